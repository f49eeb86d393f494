// Package-private steps of the model, field and view readers, shared by
// their files and tests.
//
// Thread-safety: pure functions, except the pattern cache (a shared map
// under its own lock).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <re2/re2.h>

#include "pkg/models/model.h"
#include "vesk/xmlread/reader.h"

namespace pkg::models {

// A <field> element read by local attribute name (the last of a repeat).
RawField readRawField(const vesk::xmlread::Element& el);

vesk::Result<Field> parseField(const RawField& raw);
bool formulaReadsID(std::string_view formula);
vesk::Error checkBounds(const Field& f);
vesk::Result<double> parseBound(std::string_view field, std::string_view bound, std::string_view text);
// The pattern compiled alone and matched whole (FullMatch), through a bounded
// process-wide cache.
vesk::Result<std::shared_ptr<const re2::RE2>> compilePattern(std::string_view pattern);

vesk::Result<HistoryPolicy> parseHistoryPolicy(std::string_view value);
vesk::Error checkOrder(const Model& m);
bool hasRefFieldAlias(const Model& m, std::string_view name);
void enrichWithAutoFields(Model& m);

// The model reader over a document already read.
vesk::Result<Model> parseModelDocument(const vesk::xmlread::Document& doc);
// The view reader over a document already read (validates first).
vesk::Error applyViewDocument(const vesk::xmlread::Document& doc, Model& m);

vesk::Result<Action> parseAction(const vesk::xmlread::Element& el);
vesk::Result<bool> layoutHidden(const vesk::xmlread::Element& el);

}  // namespace pkg::models
