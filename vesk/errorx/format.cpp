#include "vesk/errorx/format.h"

#include <vector>

#include "vesk/errorx/script.h"
#include "vesk/errorx/stack.h"
#include "vesk/errorx/user.h"

namespace vesk::errorx {

namespace {

// A context message over a cause, with the stack of the wrap. It renders
// itself in detail (messages and frames) for FormatError.
class stackError final : public ErrorNode {
 public:
  stackError(std::string message, Error cause, Stack stack)
      : message_(std::move(message)), cause_(std::move(cause)), stack_(std::move(stack)) {
    text_ = message_ + ": " + cause_.Text();
  }
  std::string Text() const override { return text_; }
  Error Unwrap() const override { return cause_; }
  std::string_view TypeName() const override { return "*errors.withStack"; }

  const std::string& message() const { return message_; }
  const Stack& stack() const { return stack_; }

 private:
  std::string message_;
  Error cause_;
  Stack stack_;
  std::string text_;
};

const stackError* asStackError(const Error& e) { return dynamic_cast<const stackError*>(e.node()); }

bool hasPrefix(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool hasSuffix(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

std::string_view trimTrailingLF(std::string_view s) {
  while (!s.empty() && s.back() == '\n') s.remove_suffix(1);
  return s;
}

std::string_view trimSpace(std::string_view s) {
  constexpr std::string_view ws = " \t\n\v\f\r";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

// A sentence and, when there is one, its trace on the lines below.
std::string joinTrace(std::string text, std::string_view trace) {
  trace = trimTrailingLF(trace);
  if (!trace.empty()) {
    text += '\n';
    text += trace;
  }
  return text;
}

struct Rendered {
  std::string text;
  Error reached;  // none when the walk reached no error
};

Rendered renderChain(const Error& err) {
  std::vector<Error> remembered;
  bool prevDetailed = false;
  for (Error e = err; e; e = detail::unwrapError(e)) {
    const ErrorNode* n = e.node();
    if (auto* u = dynamic_cast<const UserError*>(n)) return {joinTrace(u->Text(), u->StackTrace()), e};
    if (auto* h = dynamic_cast<const HTTPError*>(n)) return {joinTrace(h->Text(), h->StackTrace()), e};
    if (auto* s = dynamic_cast<const ScriptError*>(n)) return {std::string(trimTrailingLF(s->Text())), e};
    bool detailed = asStackError(e) != nullptr;
    // The outermost of a run renders the whole run.
    if (detailed && !prevDetailed) remembered.push_back(e);
    prevDetailed = detailed;
  }
  if (remembered.empty()) return {detail::formatStackTrace(detail::detailedRendering(err)), Error()};
  std::string joined;
  for (size_t i = 0; i < remembered.size(); i++) {
    if (i > 0) joined += '\n';
    joined += detail::detailedRendering(remembered[i]);
  }
  return {detail::formatStackTrace(joined), remembered.front()};
}

// The wrappers' context above the reached error, as one last line.
void appendWrapContext(std::string& out, const std::string& full, const std::string& reached) {
  std::string_view left = full;
  if (hasSuffix(left, reached)) {
    left.remove_suffix(reached.size());
    if (left.size() > 1 && hasSuffix(left, ": ")) left.remove_suffix(2);
  }
  if (left.empty()) return;
  out += '\n';
  out += left;
}

}  // namespace

Error WrapError(Error err, std::string message) {
  if (!err) return err;
  // Their sentence and stack are what people and logs must see.
  if (dynamic_cast<const UserError*>(err.node()) || dynamic_cast<const HTTPError*>(err.node())) return err;
  return Error(std::make_shared<stackError>(std::move(message), std::move(err), captureStack(1)));
}

std::string FormatError(const Error& err) {
  if (!err) return std::string();
  Rendered r = renderChain(err);
  if (r.reached) appendWrapContext(r.text, err.Text(), r.reached.Text());
  return std::move(r.text);
}

std::string ManagedTrace(const Error& err, std::string_view root) {
  for (Error e = err; e; e = detail::unwrapError(e)) {
    auto* s = dynamic_cast<const ScriptError*>(e.node());
    if (s == nullptr) continue;
    std::string text(trimTrailingLF(s->Text()));
    if (root.empty()) return text;
    std::string prefix(root);
    if (hasSuffix(prefix, "/")) prefix.pop_back();
    prefix += '/';
    std::string out;
    size_t at = 0;
    for (size_t hit; (hit = text.find(prefix, at)) != std::string::npos; at = hit + prefix.size()) {
      out.append(text, at, hit - at);
    }
    out.append(text, at);
    return out;
  }
  return std::string();
}

namespace detail {

Error unwrapError(const Error& err) { return err.Unwrap(); }

std::string detailedRendering(const Error& err) {
  if (asStackError(err) == nullptr) return err.Text();
  std::vector<const stackError*> run;
  Error cause = err;
  for (const stackError* s; (s = asStackError(cause)) != nullptr; cause = s->Unwrap()) run.push_back(s);

  std::string out = cause.Text();
  bool first = !cause;
  for (auto it = run.rbegin(); it != run.rend(); ++it) {
    if (!first) out += '\n';
    first = false;
    out += (*it)->message();
    for (const Frame& f : (*it)->stack().Frames()) {
      if (f.file.empty()) continue;
      out += '\n';
      out += f.function.empty() ? std::string_view("main.?") : std::string_view(f.function);
      out += "\n\t";
      out += f.file;
      out += ':';
      out += std::to_string(f.line);
    }
  }
  return out;
}

std::string formatStackTrace(std::string_view text) {
  std::string out;
  bool any = false;
  auto keep = [&](std::string_view line) {
    if (any) out += '\n';
    out += line;
    any = true;
  };
  std::string lastFunction;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(start, end - start);
    start = end + 1;

    std::string_view line = trimSpace(raw);
    if (hasPrefix(line, "-> ")) {
      if (line.size() > 3) keep(std::string(" -> ") + std::string(line.substr(3)));
      continue;
    }
    if (line.empty() || hasPrefix(line, "<autogenerated>")) continue;
    size_t colon = line.find(':');
    if (line.find('/') != std::string_view::npos && colon != std::string_view::npos && colon + 1 < line.size() &&
        line[colon + 1] >= '0' && line[colon + 1] <= '9') {
      std::string_view file = line.substr(0, colon);
      learnMainRoot(lastFunction, file);
      ProjectPath p = projectPath(file);
      if (!p.keep || hasPrefix(p.path, "vendor/")) continue;
      keep(" -> " + p.path + ":" + std::string(line.substr(colon + 1)));
      continue;
    }
    if (line.find(' ') == std::string_view::npos && line.find('.') != std::string_view::npos) {
      lastFunction = line;
      continue;
    }
    keep(raw);
  }
  return out;
}

}  // namespace detail

}  // namespace vesk::errorx
