// Fuzzes applying a view file to a fixed model.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pkg/models/parse.h"
#include "pkg/models/view.h"

using namespace pkg::models;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Model base = [] {
    auto m = ParseModelXML(
        "<model><field name=\"name\" type=\"string\" translatable=\"true\"/><field name=\"status\" type=\"string\" "
        "default=\"x\"/><field name=\"customerId\" type=\"lookup\" ref=\"c\" nullable=\"true\" refFields=\"email\"/>"
        "</model>");
    Model out = m ? *m : Model{};
    out.Name = "crm_contact";
    return out;
  }();
  Model m = base;
  (void)ApplyViewXML(std::string_view(reinterpret_cast<const char*>(data), size), m);
  return 0;
}
