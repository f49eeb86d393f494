// Schema checks and schema loading over arbitrary bytes: a list of problems
// or one error, never a crash or a hang. The input is checked against the
// built-in views and model schemas, run through the model validator, and
// loaded as a schema of its own (which then checks the input itself).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pkg/xml/schema/registry.h"
#include "pkg/xml/schema/schema.h"
#include "pkg/xml/schema/validate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pkg::xml::schema;
  std::string_view s(reinterpret_cast<const char*>(data), size);
  static const SchemaPtr views = *GetSchema("views");
  static const SchemaPtr model = *GetSchema("model");
  (void)ValidateWithSchema(s, *views);
  (void)ValidateWithSchema(s, *model);
  (void)ValidateModelXML(s);
  (void)ValidateDatasetXML(s);
  auto own = LoadSchema(s);
  if (own) (void)ValidateWithSchema(s, **own);
  return 0;
}
