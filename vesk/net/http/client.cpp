#include "vesk/net/http/client.h"

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <unordered_map>

#include "vesk/net/http/status.h"
#include "vesk/net/ip/hostport.h"
#include "vesk/task/thread.h"
#include "vesk/text/gofmt.h"

namespace vesk::net::http {

using errorx::Error;
using Clock = std::chrono::steady_clock;

const Error& ErrUseLastResponse() {
  static const Error err = errorx::New("net/http: use last response");
  return err;
}

EgressPolicy PublicOnly() {
  return [](const ip::Addr& raw, uint16_t) -> Error {
    ip::Addr a = raw.Unmap();
    const char* why = nullptr;
    if (a.IsLoopback()) why = "loopback";
    else if (a.IsPrivate()) why = "private";
    else if (a.IsLinkLocalUnicast()) why = "link-local";
    else if (a.IsUnspecified()) why = "unspecified";
    else if (a.IsMulticast()) why = "multicast";
    else {
      for (std::string_view m : {"169.254.169.254", "100.100.100.200", "fd00:ec2::254"}) {
        if (auto meta = ip::ParseAddr(m); meta && *meta == a.WithZone("")) why = "metadata";
      }
    }
    if (!why) return Error();
    return errorx::New(text::Sprintf("address %v is %v: not allowed", a.String(), std::string(why)),
                       errorx::Kind::Permission);
  };
}

EgressPolicy DenyAll() {
  return [](const ip::Addr& a, uint16_t) -> Error {
    return errorx::New(text::Sprintf("address %v: no outside requests allowed", a.String()), errorx::Kind::Permission);
  };
}

namespace detail {
namespace {

struct CurlInit {
  CurlInit() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

void curlInitOnce() { static CurlInit init; }

std::string_view trimSpace(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

}  // namespace

// One exchange with curl. Callbacks run on the transport thread; the caller
// waits on cv for the head, then pulls body chunks.
struct Transfer {
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::shared_ptr<Body> upload;
  Error uploadErr;
  const ClientOptions* opts = nullptr;
  std::vector<X509*>* roots = nullptr;

  std::mutex mu;
  std::condition_variable cv;
  bool headDone = false;
  bool finished = false;
  bool cancelled = false;
  bool paused = false;
  bool unpauseAsked = false;
  CURLcode result = CURLE_OK;
  int status = 0;
  std::string statusText;
  std::string proto;
  Header header;
  std::deque<std::string> chunks;
  size_t chunkOff = 0;
  size_t queued = 0;
  Error egressErr;
  std::string lastAddr;
  char errbuf[CURL_ERROR_SIZE] = {};

  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    if (headers) curl_slist_free_all(headers);
  }
};

class Transport {
 public:
  explicit Transport(ClientOptions o) : opts_(std::move(o)) {
    const ClientOptions& opt = opts_;
    curlInitOnce();
    multi_ = curl_multi_init();
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, opt.MaxIdleConns);
    for (const auto& pem : opt.ExtraRootsPEM) {
      BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
      while (X509* x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) roots_.push_back(x);
      BIO_free(bio);
    }
    auto t = task::StartThread([this] { loop(); });
    if (t) thread_ = std::move(*t);
  }
  ~Transport() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    curl_multi_wakeup(multi_);
    thread_.Join();
    for (auto& [e, t] : active_) {
      curl_multi_remove_handle(multi_, e);
      finish(*t, CURLE_ABORTED_BY_CALLBACK);
    }
    active_.clear();
    curl_multi_cleanup(multi_);
    for (X509* x : roots_) X509_free(x);
  }

  void add(std::shared_ptr<Transfer> t) {
    {
      std::lock_guard lock(mu_);
      adds_.push_back(std::move(t));
    }
    curl_multi_wakeup(multi_);
  }
  void cancel(const std::shared_ptr<Transfer>& t) {
    {
      std::lock_guard lock(mu_);
      cancels_.push_back(t);
    }
    curl_multi_wakeup(multi_);
  }
  void unpause(const std::shared_ptr<Transfer>& t) {
    {
      std::lock_guard lock(mu_);
      unpauses_.push_back(t);
    }
    curl_multi_wakeup(multi_);
  }

  std::vector<X509*>& roots() { return roots_; }
  const ClientOptions& options() const { return opts_; }

  static void finish(Transfer& t, CURLcode code) {
    {
      std::lock_guard lock(t.mu);
      if (t.finished) return;
      t.finished = true;
      t.result = code;
    }
    t.cv.notify_all();
  }

 private:
  void loop() {
    for (;;) {
      std::vector<std::shared_ptr<Transfer>> adds, cancels, unpauses;
      {
        std::lock_guard lock(mu_);
        if (stop_) return;
        adds.swap(adds_);
        cancels.swap(cancels_);
        unpauses.swap(unpauses_);
      }
      for (auto& t : adds) {
        active_.emplace(t->easy, t);
        curl_multi_add_handle(multi_, t->easy);
      }
      for (auto& t : cancels) {
        if (active_.erase(t->easy)) curl_multi_remove_handle(multi_, t->easy);
        finish(*t, CURLE_ABORTED_BY_CALLBACK);
      }
      for (auto& t : unpauses) {
        if (!active_.count(t->easy)) continue;
        {
          std::lock_guard lock(t->mu);
          t->paused = false;
          t->unpauseAsked = false;
        }
        curl_easy_pause(t->easy, CURLPAUSE_CONT);
      }
      int running = 0;
      curl_multi_perform(multi_, &running);
      int left = 0;
      while (CURLMsg* m = curl_multi_info_read(multi_, &left)) {
        if (m->msg != CURLMSG_DONE) continue;
        auto it = active_.find(m->easy_handle);
        if (it == active_.end()) continue;
        auto t = it->second;
        active_.erase(it);
        curl_multi_remove_handle(multi_, t->easy);
        finish(*t, m->data.result);
      }
      curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
  }

  const ClientOptions opts_;
  CURLM* multi_ = nullptr;
  std::vector<X509*> roots_;
  task::Thread thread_;
  std::mutex mu_;
  bool stop_ = false;
  std::vector<std::shared_ptr<Transfer>> adds_, cancels_, unpauses_;
  std::unordered_map<CURL*, std::shared_ptr<Transfer>> active_;  // transport thread only
};

namespace {

size_t onHeader(char* data, size_t size, size_t n, void* arg) {
  auto& t = *static_cast<Transfer*>(arg);
  std::string_view line(data, size * n);
  std::lock_guard lock(t.mu);
  if (t.headDone) return size * n;  // trailers
  if (line.starts_with("HTTP/")) {
    t.header.Clear();
    std::string_view rest = line;
    size_t sp = rest.find(' ');
    t.proto = std::string(rest.substr(0, sp));
    rest = sp == std::string_view::npos ? std::string_view() : trimSpace(rest.substr(sp + 1));
    int code = 0;
    std::from_chars(rest.data(), rest.data() + std::min<size_t>(3, rest.size()), code);
    t.status = code;
    t.statusText = std::string(rest);
    return size * n;
  }
  std::string_view l = trimSpace(line);
  if (l.empty()) {
    if (t.status >= 200) {
      t.headDone = true;
      t.cv.notify_all();
    }
    return size * n;
  }
  size_t colon = l.find(':');
  if (colon != std::string_view::npos) t.header.Add(trimSpace(l.substr(0, colon)), trimSpace(l.substr(colon + 1)));
  return size * n;
}

size_t onWrite(char* data, size_t size, size_t n, void* arg) {
  auto& t = *static_cast<Transfer*>(arg);
  size_t len = size * n;
  {
    std::lock_guard lock(t.mu);
    if (t.cancelled) return 0;
    if (t.queued >= t.opts->BodyQueueBytes) {
      t.paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    if (!t.headDone) t.headDone = true;
    t.chunks.emplace_back(data, len);
    t.queued += len;
  }
  t.cv.notify_all();
  return len;
}

size_t onRead(char* buf, size_t size, size_t n, void* arg) {
  auto& t = *static_cast<Transfer*>(arg);
  if (!t.upload) return 0;
  size_t want = size * n;
  for (;;) {
    ReadResult r = t.upload->Read(std::span<char>(buf, want));
    if (r.err && r.err.kind() != errorx::Kind::EndOfFile) {
      t.uploadErr = r.err;
      return CURL_READFUNC_ABORT;
    }
    if (r.n > 0 || r.err) return r.n;
  }
}

curl_socket_t onOpenSocket(void* arg, curlsocktype, curl_sockaddr* sa) {
  auto& t = *static_cast<Transfer*>(arg);
  std::optional<ip::Addr> addr;
  uint16_t port = 0;
  if (sa->family == AF_INET) {
    auto* in = reinterpret_cast<const sockaddr_in*>(&sa->addr);
    std::array<uint8_t, 4> b;
    std::memcpy(b.data(), &in->sin_addr, 4);
    addr = ip::AddrFrom4(b);
    port = ntohs(in->sin_port);
  } else if (sa->family == AF_INET6) {
    auto* in = reinterpret_cast<const sockaddr_in6*>(&sa->addr);
    std::array<uint8_t, 16> b;
    std::memcpy(b.data(), &in->sin6_addr, 16);
    addr = ip::AddrFrom16(b);
    port = ntohs(in->sin6_port);
  }
  if (addr) t.lastAddr = ip::JoinHostPort(addr->String(), std::to_string(port));
  if (t.opts->Egress) {
    Error refused = addr ? t.opts->Egress(*addr, port) : errorx::New("unknown address family");
    if (refused) {
      std::lock_guard lock(t.mu);
      if (!t.egressErr) t.egressErr = refused;
      return CURL_SOCKET_BAD;
    }
  }
  return ::socket(sa->family, sa->socktype | SOCK_CLOEXEC, sa->protocol);
}

CURLcode onSSLContext(CURL*, void* sslctx, void* arg) {
  auto& t = *static_cast<Transfer*>(arg);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslctx));
  for (X509* x : *t.roots) X509_STORE_add_cert(store, x);
  return CURLE_OK;
}

// The body of an answer as the caller pulls it.
class ClientBody final : public Body {
 public:
  ClientBody(std::shared_ptr<Transfer> t, std::shared_ptr<Transport> tr, task::Context ctx, std::optional<Clock::time_point> deadline,
             std::function<Error(Error)> wrap)
      : t_(std::move(t)), tr_(std::move(tr)), ctx_(std::move(ctx)), deadline_(deadline), wrap_(std::move(wrap)) {}
  ~ClientBody() override { Close(); }

  ReadResult Read(std::span<char> buf) override {
    if (err_) return {0, err_};
    std::unique_lock lock(t_->mu);
    for (;;) {
      if (!t_->chunks.empty()) break;
      if (t_->finished) {
        lock.unlock();
        err_ = endError();
        return {0, err_};
      }
      if (Error e = expired()) {
        lock.unlock();
        err_ = wrap_(e);
        tr_->cancel(t_);
        return {0, err_};
      }
      auto until = Clock::now() + std::chrono::milliseconds(100);
      if (auto d = ctx_.Deadline(); d && *d < until) until = *d;
      if (deadline_ && *deadline_ < until) until = *deadline_;
      t_->cv.wait_until(lock, until);
    }
    size_t n = 0;
    while (n < buf.size() && !t_->chunks.empty()) {
      std::string& front = t_->chunks.front();
      size_t k = std::min(buf.size() - n, front.size() - t_->chunkOff);
      std::memcpy(buf.data() + n, front.data() + t_->chunkOff, k);
      n += k;
      t_->chunkOff += k;
      t_->queued -= k;
      if (t_->chunkOff == front.size()) {
        t_->chunks.pop_front();
        t_->chunkOff = 0;
      }
    }
    bool wake = t_->paused && !t_->unpauseAsked && t_->queued < t_->opts->BodyQueueBytes / 2;
    if (wake) t_->unpauseAsked = true;
    lock.unlock();
    if (wake) tr_->unpause(t_);
    return {n, Error()};
  }

  void Close() override {
    bool running;
    {
      std::lock_guard lock(t_->mu);
      running = !t_->finished;
      t_->cancelled = true;
    }
    if (running) tr_->cancel(t_);
    if (!err_) err_ = errorx::New("http: read on closed response body");
  }

 private:
  Error expired() {
    if (Error e = ctx_.Err()) return e;
    if (deadline_ && Clock::now() >= *deadline_) {
      return errorx::New("context deadline exceeded (Client.Timeout or context cancellation while reading body)",
                         errorx::Kind::Deadline);
    }
    return Error();
  }
  Error endError() {
    if (t_->result == CURLE_OK) return EndOfBody();
    if (t_->result == CURLE_PARTIAL_FILE || t_->result == CURLE_RECV_ERROR) {
      return errorx::New("unexpected EOF", errorx::Kind::UnexpectedEOF);
    }
    if (t_->cancelled) return errorx::New("http: read on closed response body");
    return errorx::New(t_->errbuf[0] ? t_->errbuf : curl_easy_strerror(t_->result));
  }

  std::shared_ptr<Transfer> t_;
  // the body may outlive its Client
  std::shared_ptr<Transport> tr_;
  task::Context ctx_;
  std::optional<Clock::time_point> deadline_;
  std::function<Error(Error)> wrap_;
  Error err_;
};

// Go's "Get", "Post": the method with only its first letter upper case.
std::string urlErrorOp(std::string_view method) {
  std::string op(method);
  for (size_t i = 1; i < op.size(); ++i) {
    if (op[i] >= 'A' && op[i] <= 'Z') op[i] = static_cast<char>(op[i] - 'A' + 'a');
  }
  return op;
}

// The host without port, lower case (for the same-domain test).
std::string canonHost(const url::URL& u) {
  std::string h(u.Hostname());
  for (char& c : h) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return h;
}

bool isDomainOrSubdomain(std::string_view sub, std::string_view parent) {
  if (sub == parent) return true;
  if (sub.find_first_of(":%") != std::string_view::npos) return false;  // IPv6 literal
  if (!sub.ends_with(parent)) return false;
  return sub.size() > parent.size() && sub[sub.size() - parent.size() - 1] == '.';
}

std::string refererFor(const url::URL& last, const url::URL& next) {
  if (last.Scheme == "https" && next.Scheme == "http") return "";
  url::URL u = last;
  u.User.reset();
  u.Fragment.clear();
  u.RawFragment.clear();
  return u.String();
}

}  // namespace
}  // namespace detail

using namespace detail;

Client::Client(ClientOptions options) : opts_(std::move(options)) {
  transport_ = std::make_shared<Transport>(opts_);
}

Client::~Client() = default;

Result<Response> Client::Get(std::string_view rawURL, const task::Context& ctx) {
  auto req = NewRequest(ctx, "GET", rawURL);
  if (!req) return std::unexpected(req.error());
  return Do(*req);
}

// One hop: the request as it is, no redirects.
Result<Response> Client::send(const Request& req, bool& timedOut) {
  timedOut = false;
  auto t = std::make_shared<Transfer>();
  t->opts = &transport_->options();
  t->roots = &transport_->roots();
  t->easy = curl_easy_init();
  if (!t->easy) return std::unexpected(errorx::New("net/http: cannot start a transfer"));
  CURL* e = t->easy;
  std::string target = req.URL.String();
  curl_easy_setopt(e, CURLOPT_URL, target.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROXY, opts_.Proxy.c_str());
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errbuf);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onWrite);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, onOpenSocket);
  curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, t.get());
  curl_easy_setopt(e, CURLOPT_TCP_NODELAY, 1L);
  if (!opts_.ExtraRootsPEM.empty()) {
    curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, onSSLContext);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, t.get());
  }
  // Deadline: the context's, and the client's own limit.
  std::optional<Clock::time_point> deadline = req.Context().Deadline();
  if (deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<int64_t>(left, 1)));
  }

  bool wantGzip = false;
  const Header& h = req.Header;
  if (!h.Has("Accept-Encoding") && !h.Has("Range") && req.Method != "HEAD") {
    wantGzip = true;
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip");
  } else {
    curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  }
  // curl's own defaults give way: no Accept, no form type, no Expect.
  auto add = [&](const std::string& line) { t->headers = curl_slist_append(t->headers, line.c_str()); };
  for (const auto& [k, v] : h.Fields()) {
    if (k == "Host" || k == "Content-Length" || k == "Transfer-Encoding" || k == "Connection") continue;
    if (!ValidHeaderFieldName(k) || !ValidHeaderFieldValue(v)) {
      return std::unexpected(errorx::New(text::Sprintf("net/http: invalid header field %q", k)));
    }
    add(v.empty() ? k + ";" : k + ": " + v);
  }
  if (!h.Has("Accept")) add("Accept:");
  if (!h.Has("Content-Type")) add("Content-Type:");
  if (!h.Has("User-Agent")) add("User-Agent: Go-http-client/1.1");
  add("Expect:");
  if (!req.Host.empty() && req.Host != req.URL.Host) add("Host: " + req.Host);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);

  bool hasBody = req.Body && req.ContentLength != 0;
  if (req.Method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (req.Method == "GET" && !hasBody) {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    if (req.Method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, req.Method.c_str());
    if (hasBody) {
      t->upload = req.Body;
      curl_easy_setopt(e, CURLOPT_READFUNCTION, onRead);
      curl_easy_setopt(e, CURLOPT_READDATA, t.get());
      if (req.ContentLength > 0) curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.ContentLength));
    } else {
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, 0L);
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, "");
    }
  }

  transport_->add(t);
  // Wait for the head (or the end, or the context).
  {
    std::unique_lock lock(t->mu);
    for (;;) {
      if (t->headDone || t->finished) break;
      if (Error ce = req.Context().Err()) {
        lock.unlock();
        transport_->cancel(t);
        return std::unexpected(ce);
      }
      auto until = Clock::now() + std::chrono::milliseconds(100);
      if (deadline && *deadline < until) until = *deadline;
      t->cv.wait_until(lock, until);
    }
    if (!t->headDone) {
      // finished without an answer
      lock.unlock();
      if (t->egressErr) {
        return std::unexpected(errorx::Wrap(t->egressErr, "dial tcp " + t->lastAddr));
      }
      CURLcode rc = t->result;
      if (rc == CURLE_OPERATION_TIMEDOUT) {
        timedOut = true;
        if (Error ce = req.Context().Err()) return std::unexpected(ce);
        return std::unexpected(task::DeadlineExceeded());
      }
      if (rc == CURLE_COULDNT_CONNECT) {
        return std::unexpected(
            errorx::New(text::Sprintf("dial tcp %v: connect: connection refused", t->lastAddr)));
      }
      if (rc == CURLE_COULDNT_RESOLVE_HOST) {
        return std::unexpected(errorx::New(
            text::Sprintf("dial tcp: lookup %v: no such host", std::string(req.URL.Hostname())), errorx::Kind::NotExist));
      }
      if (rc == CURLE_PEER_FAILED_VERIFICATION || rc == CURLE_SSL_CACERT_BADFILE) {
        return std::unexpected(errorx::New(std::string("tls: failed to verify certificate: ") + t->errbuf));
      }
      if (rc == CURLE_ABORTED_BY_CALLBACK && t->uploadErr) return std::unexpected(t->uploadErr);
      if (rc == CURLE_GOT_NOTHING) return std::unexpected(errorx::New("EOF", errorx::Kind::EndOfFile));
      return std::unexpected(errorx::New(t->errbuf[0] ? std::string(t->errbuf) : curl_easy_strerror(rc)));
    }
  }

  Response resp;
  {
    std::lock_guard lock(t->mu);
    resp.StatusCode = t->status;
    resp.Status = t->statusText;
    if (resp.Status.size() == 3) {
      resp.Status += ' ';
      resp.Status += StatusText(t->status);
    }
    resp.Proto = t->proto;
    resp.Header = t->header;
  }
  if (wantGzip && resp.Header.Get("Content-Encoding") == "gzip") {
    resp.Header.Del("Content-Encoding");
    resp.Header.Del("Content-Length");
    resp.Uncompressed = true;
  }
  if (std::string cl = resp.Header.Get("Content-Length"); !cl.empty()) {
    int64_t v = -1;
    auto [p, ec] = std::from_chars(cl.data(), cl.data() + cl.size(), v);
    if (ec == std::errc() && p == cl.data() + cl.size()) resp.ContentLength = v;
  }
  if (req.Method == "HEAD" || resp.StatusCode == 204 || resp.StatusCode == 304) {
    if (req.Method != "HEAD") resp.ContentLength = 0;
  }
  std::string method = req.Method;
  std::string redacted = req.URL.Redacted();
  auto wrap = [method, redacted](Error cause) { return url::NewURLError(urlErrorOp(method), redacted, cause); };
  resp.Body = std::make_shared<ClientBody>(t, transport_, req.Context(), deadline, wrap);
  resp.Request = req;
  return resp;
}

Result<Response> Client::Do(const Request& initial) {
  Request req = initial;
  // The client's own limit joins the request's context.
  task::CancelFunc cancelTimeout;
  if (opts_.Timeout.count() > 0) {
    auto [ctx, cancel] = task::WithTimeout(req.Context(), opts_.Timeout);
    req.SetContext(ctx);
    cancelTimeout = cancel;
  }
  std::vector<Request> via;
  auto uerr = [&](const Request& r, Error cause) {
    return std::unexpected(url::NewURLError(urlErrorOp(r.Method), r.URL.Redacted(), std::move(cause)));
  };
  if (req.URL.Scheme != "http" && req.URL.Scheme != "https") {
    if (req.URL.Scheme.empty()) return uerr(req, errorx::New("unsupported protocol scheme \"\""));
    return uerr(req, errorx::New(text::Sprintf("unsupported protocol scheme %q", req.URL.Scheme)));
  }
  if (req.URL.Host.empty()) return uerr(req, errorx::New("http: no Host in request URL"));

  std::optional<Response> last;
  for (;;) {
    if (last) {
      // Go's redirectBehavior and the new request.
      const Request& prev = via.back();
      std::string loc = last->Header.Get("Location");
      auto u = prev.URL.Parse(loc);
      if (!u) {
        last->Body->Close();
        return uerr(prev, errorx::New(text::Sprintf("failed to parse Location header %q: %v", loc, u.error())));
      }
      Request next;
      int code = last->StatusCode;
      next.Method = prev.Method;
      bool includeBody = code == 307 || code == 308;
      if ((code == 301 || code == 302 || code == 303) && prev.Method != "GET" && prev.Method != "HEAD") {
        next.Method = "GET";
      }
      next.URL = *u;
      next.SetContext(prev.Context());
      next.Host = "";
      if (!initial.Host.empty() && initial.Host != initial.URL.Host) {
        if (auto lu = url::Parse(loc); lu && !lu->IsAbs()) next.Host = initial.Host;
      }
      if (next.Host.empty()) next.Host = next.URL.Host;
      if (includeBody && initial.GetBody) {
        next.Body = initial.GetBody();
        next.GetBody = initial.GetBody;
        next.ContentLength = initial.ContentLength;
      }
      // Headers of the first request, credentials only to the same domain.
      std::string ihost = canonHost(initial.URL), dhost = canonHost(next.URL);
      for (const auto& [k, v] : initial.Header.Fields()) {
        if ((k == "Authorization" || k == "Www-Authenticate" || k == "Cookie" || k == "Cookie2") &&
            !isDomainOrSubdomain(dhost, ihost)) {
          continue;
        }
        next.Header.AddCanonical(k, v);
      }
      if (std::string ref = refererFor(prev.URL, next.URL); !ref.empty()) next.Header.Set("Referer", ref);
      Error stop = opts_.CheckRedirect ? opts_.CheckRedirect(next, via)
                                       : (via.size() >= 10 ? errorx::New("stopped after 10 redirects") : Error());
      if (stop) {
        if (stop.SameAs(ErrUseLastResponse())) return std::move(*last);
        last->Body->Close();
        return uerr(next, stop);
      }
      // drop what is left of the redirect's body (a small one keeps the connection)
      if (last->ContentLength == -1 || last->ContentLength <= 2048) {
        char sink[2048];
        (void)last->Body->Read(sink);
      }
      last->Body->Close();
      last.reset();
      req = std::move(next);
    }
    via.push_back(req);
    bool timedOut = false;
    auto resp = send(req, timedOut);
    if (!resp) {
      Error cause = resp.error();
      if (opts_.Timeout.count() > 0 && errorx::IsKind(cause, errorx::Kind::Deadline) && !initial.Context().Err()) {
        cause = errorx::New("context deadline exceeded (Client.Timeout exceeded while awaiting headers)",
                            errorx::Kind::Deadline);
      }
      return uerr(req, cause);
    }
    int code = resp->StatusCode;
    bool redirect = code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
    if (redirect && (code == 307 || code == 308) && !req.GetBody && req.ContentLength != 0 && req.Body) {
      redirect = false;
    }
    if (!redirect || resp->Header.Get("Location").empty()) return resp;
    last = std::move(*resp);
  }
}

}  // namespace vesk::net::http
