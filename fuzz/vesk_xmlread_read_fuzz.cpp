// The strict XML reader over arbitrary bytes: a tree and at most one syntax
// error, never a crash, a hang or a blow-up. Checks what holds for every
// input: the token stream is balanced, ends once, and ends in an error
// exactly when the document has one; no element is deeper than the cap.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "vesk/xmlread/reader.h"
#include "vesk/xmlread/tokens.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk::xmlread;
  std::string_view s(reinterpret_cast<const char*>(data), size);
  auto doc = Read(s);
  if (doc->Err() && doc->Err().Text().rfind("XML syntax error on line ", 0) != 0) __builtin_trap();

  Tokens t(*doc);
  int depth = 0;
  size_t starts = 0;
  while (true) {
    Tokens::Token tok = t.Next();
    if (tok.kind == Tokens::Kind::Start) {
      if (++depth > kMaxDepth) __builtin_trap();
      starts++;
      for (Attr a : tok.element.Attrs()) {
        if (a.Value().find('\0') != std::string_view::npos) __builtin_trap();
      }
      (void)tok.element.Attr("name");
      (void)tok.element.Text();
      if (tok.element.Line() < 1) __builtin_trap();
    } else if (tok.kind == Tokens::Kind::End) {
      if (--depth < 0) __builtin_trap();
    } else {
      if ((tok.kind == Tokens::Kind::Error) != static_cast<bool>(doc->Err())) __builtin_trap();
      if (tok.kind == Tokens::Kind::Eof && depth != 0) __builtin_trap();
      if (t.Next().kind != tok.kind) __builtin_trap();
      break;
    }
  }

  // The tree shows the same elements as the stream.
  size_t seen = 0;
  std::vector<Element> todo;
  for (Element e : doc->Elements()) todo.push_back(e);
  while (!todo.empty()) {
    Element e = todo.back();
    todo.pop_back();
    seen++;
    for (Element c : e.Children()) todo.push_back(c);
  }
  if (seen != starts) __builtin_trap();
  (void)doc->DocumentElement("model");
  return 0;
}
