// The JSON forms of the model records, as the default endpoints describe a
// model to clients: keys in record order, empty ones left out (a field's
// name and type always written; view overrides and server-side flags never).
//
// Thread-safe: pure functions.
#pragma once

#include <string>

#include "pkg/models/model.h"
#include "vesk/jsonx/writer.h"

namespace pkg::models {

void WriteJSON(vesk::jsonx::Writer& w, const Option& o);
void WriteJSON(vesk::jsonx::Writer& w, const Field& f);
void WriteJSON(vesk::jsonx::Writer& w, const Action& a);
void WriteJSON(vesk::jsonx::Writer& w, const RelatedList& r);
void WriteJSON(vesk::jsonx::Writer& w, const ListColumn& c);
void WriteJSON(vesk::jsonx::Writer& w, const LayoutNode& n);
void WriteJSON(vesk::jsonx::Writer& w, const Section& s);

// One record as compact JSON text.
template <class T>
std::string MarshalRecordJSON(const T& v) {
  vesk::jsonx::Writer w;
  WriteJSON(w, v);
  return w.Finish().value_or("");
}

}  // namespace pkg::models
