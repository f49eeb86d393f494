#include "vesk/net/http/request.h"

#include "vesk/text/gofmt.h"

namespace vesk::net::http {

bool ValidMethod(std::string_view method) {
  return ValidHeaderFieldName(method);
}

Result<Cookie> Request::Cookie(std::string_view name) const {
  auto found = ReadCookies(Header, name);
  if (found.empty()) return std::unexpected(errorx::New("http: named cookie not present", errorx::Kind::NotExist));
  return std::move(found.front());
}

void Request::AddCookie(const http::Cookie& c) {
  http::Cookie pair;
  pair.Name = c.Name;
  pair.Value = c.Value;
  std::string s = pair.String();
  if (s.empty()) return;
  const std::string* have = Header.FindCanonical("Cookie");
  if (have) Header.Set("Cookie", *have + "; " + s);
  else Header.Add("Cookie", s);
}

Result<Request> NewRequest(task::Context ctx, std::string_view method, std::string_view rawURL,
                           std::optional<std::string> body) {
  if (method.empty()) method = "GET";
  if (!ValidMethod(method)) {
    return std::unexpected(errorx::New(text::Sprintf("net/http: invalid method %q", std::string(method))));
  }
  auto u = url::Parse(rawURL);
  if (!u) return std::unexpected(u.error());
  Request r;
  r.Method = method;
  r.URL = std::move(*u);
  r.Host = r.URL.Host;
  r.SetContext(std::move(ctx));
  if (body) {
    auto text = std::make_shared<const std::string>(std::move(*body));
    r.ContentLength = static_cast<int64_t>(text->size());
    r.GetBody = [text] { return std::make_shared<StringBody>(*text); };
    r.Body = r.GetBody();
  }
  return r;
}

}  // namespace vesk::net::http
