#include "vesk/net/http/server.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "vesk/net/http/head.h"
#include "vesk/net/http/sniff.h"
#include "vesk/net/ip/hostport.h"
#include "vesk/net/http/stream_impl.h"
#include "vesk/task/pool.h"
#include "vesk/task/thread.h"
#include "vesk/text/gofmt.h"

namespace vesk::net::http {
namespace detail {

namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using errorx::Error;

namespace {

constexpr size_t kBufferBeforeChunking = 2048;  // Go's bufferBeforeChunkingSize
constexpr size_t kSendThreshold = 16 << 10;
constexpr int64_t kMaxPostHandlerRead = 256 << 10;
constexpr std::string_view kErrorHeaders = "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n";

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string hostPort(const asio::ip::address& a, unsigned short port) {
  return ip::JoinHostPort(a.to_string(), std::to_string(port));
}

template <class S>
auto& lowest(S& s) {
  return beast::get_lowest_layer(s);
}


// Go's checks of a parsed request head (the server's readRequest): on
// refusal the bare answer to send before closing, else req filled in.
std::optional<std::string> checkHead(const bhttp::request_header<>& m, Request& req) {
  auto bare = [](std::string_view publicErr) {
    std::string msg = "HTTP/1.1 ";
    msg.append(publicErr).append(kErrorHeaders).append(publicErr);
    return msg;
  };
  unsigned version = m.version();
  if (version / 10 != 1) return bare("400 Bad Request: unsupported protocol version");
  size_t hosts = 0;
  std::string_view hostValue;
  for (const auto& f : m) {
    if (f.name() == bhttp::field::host) {
      ++hosts;
      hostValue = std::string_view(f.value().data(), f.value().size());
    }
  }
  std::string_view method(m.method_string().data(), m.method_string().size());
  if (version >= 11 && hosts == 0 && method != "CONNECT") return bare("400 Bad Request: missing required Host header");
  if (hosts > 1) return bare("400 Bad Request: too many Host headers");
  if (hosts == 1 && !ValidHostHeader(hostValue)) return bare("400 Bad Request: malformed Host header");
  size_t te = 0;
  std::string_view teValue;
  size_t fields = 0;
  for (auto it = m.begin(); it != m.end(); ++it) ++fields;
  req.Header.Reserve(fields);
  for (const auto& f : m) {
    std::string_view name(f.name_string().data(), f.name_string().size());
    std::string_view value(f.value().data(), f.value().size());
    if (!ValidHeaderFieldName(name)) return bare("400 Bad Request: invalid header name");
    if (!ValidHeaderFieldValue(value)) return bare("400 Bad Request: invalid header value");
    if (f.name() == bhttp::field::host) continue;
    if (f.name() == bhttp::field::transfer_encoding) {
      ++te;
      teValue = value;
    }
    req.Header.AddCanonical(CanonicalHeaderKey(name), std::string(value));
  }
  if (te > 1 || (te == 1 && !iequals(teValue, "chunked"))) {
    std::string msg = "HTTP/1.1 501 Not Implemented";
    msg.append(kErrorHeaders).append("Unsupported transfer encoding");
    return msg;
  }
  std::string_view target(m.target().data(), m.target().size());
  auto u = url::ParseRequestURI(target);
  if (!u) return bare("400 Bad Request");
  req.Method = method;
  req.URL = std::move(*u);
  req.RequestURI = target;
  req.ProtoMinor = static_cast<int>(version % 10);
  req.Proto = "HTTP/1." + std::to_string(version % 10);
  req.Host = req.URL.Host.empty() ? std::string(hostValue) : req.URL.Host;
  return std::nullopt;
}

}  // namespace

class ConnBase;

class ServerImpl {
 public:
  ServerImpl(Handler h, ServerOptions o);
  ~ServerImpl();

  void log(std::string_view line) {
    if (opts.ErrorLog) {
      opts.ErrorLog(line);
      return;
    }
    std::string l(line);
    l += '\n';
    std::fwrite(l.data(), 1, l.size(), stderr);
  }

  void track(uint64_t id, std::weak_ptr<ConnBase> c) {
    std::lock_guard lock(mu);
    conns.emplace(id, std::move(c));
  }
  void untrack(uint64_t id) {
    std::lock_guard lock(mu);
    conns.erase(id);
  }
  template <class F>
  void eachConn(F&& f);

  timex::Time now() const { return opts.Now ? opts.Now() : timex::Now(); }

  Handler handler;
  ServerOptions opts;
  task::Context base;
  std::unique_ptr<task::Pool> pool;
  std::optional<asio::io_context> ioc;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::vector<task::Thread> threads;

  std::mutex mu;
  std::condition_variable doneCv;
  std::unordered_map<uint64_t, std::weak_ptr<ConnBase>> conns;
  std::vector<std::function<void()>> closeListeners;
  std::atomic<uint64_t> nextId{1};
  std::atomic<bool> shuttingDown{false};
  std::atomic<bool> closed{false};
  bool done = false;
};

// The part of a connection a handler's worker talks to. Every method runs
// its work on the connection's strand; the sync ones wait for it.
class ConnBase : public std::enable_shared_from_this<ConnBase> {
 public:
  ConnBase(ServerImpl& srv, std::string remote) : srv_(srv), remote_(std::move(remote)), id_(srv.nextId++) {}
  virtual ~ConnBase() { srv_.untrack(id_); }

  virtual ReadResult readBody(std::span<char> buf) = 0;
  virtual Error send(std::string bytes) = 0;
  virtual void finish(std::string bytes, bool closeAfter) = 0;
  virtual Result<std::unique_ptr<Conn>> hijack(std::string pending) = 0;
  virtual void abort() = 0;
  virtual void closeIfIdle() = 0;
  virtual void closeNow() = 0;

  ServerImpl& srv() { return srv_; }
  const std::string& remote() const { return remote_; }
  uint64_t id() const { return id_; }

  // Body progress, written on the strand, read by the worker between its
  // synchronous calls.
  std::atomic<bool> bodyDone{true};
  std::atomic<bool> bodyClosed{false};
  std::atomic<int64_t> bodyRead{0};
  int64_t contentLength = 0;  // of the current request, -1 chunked
  bool expectContinue = false;
  std::atomic<bool> continueSent{false};
  std::optional<Clock::time_point> readDeadline, writeDeadline;

  const std::string& date();

 protected:
  // Runs start(done) on the strand and waits until done() is called.
  template <class Exec, class F>
  void runSync(const Exec& ex, F&& start) {
    {
      std::lock_guard lock(syncMu_);
      syncDone_ = false;
    }
    asio::post(ex, [self = shared_from_this(), start = std::forward<F>(start)]() mutable {
      start([self] {
        {
          std::lock_guard lock(self->syncMu_);
          self->syncDone_ = true;
        }
        self->syncCv_.notify_all();
      });
    });
    std::unique_lock lock(syncMu_);
    syncCv_.wait(lock, [&] { return syncDone_; });
  }

  ServerImpl& srv_;
  std::string remote_;
  uint64_t id_;

 private:
  std::mutex syncMu_;
  std::condition_variable syncCv_;
  bool syncDone_ = false;
  int64_t dateSec_ = -1;
  std::string date_;
};

const std::string& ConnBase::date() {
  timex::Time t = srv_.now();
  if (t.Unix() != dateSec_) {
    dateSec_ = t.Unix();
    date_ = t.UTC().Format("Mon, 02 Jan 2006 15:04:05 GMT");
  }
  return date_;
}

template <class F>
void ServerImpl::eachConn(F&& f) {
  std::vector<std::shared_ptr<ConnBase>> live;
  {
    std::lock_guard lock(mu);
    for (auto& [id, w] : conns) {
      if (auto c = w.lock()) live.push_back(std::move(c));
    }
  }
  for (auto& c : live) f(*c);
}

// The handler's ResponseWriter: Go's response + chunkWriter.
class ServerResponse final : public ResponseWriter {
 public:
  ServerResponse(ConnBase& conn, const Request& req) : conn_(conn), req_(req) {
    isHead_ = req.Method == "HEAD";
    is11_ = req.ProtoAtLeast(1, 1);
  }

  http::Header& Header() override {
    calledHeader_ = true;
    return header_;
  }

  void WriteHeader(int code) override {
    if (hijacked_) {
      conn_.srv().log("http: response.WriteHeader on hijacked connection");
      return;
    }
    if (wroteHeader_) return;
    if (code < 100 || code > 999) throw std::invalid_argument(text::Sprintf("invalid WriteHeader code %v", code));
    wroteHeader_ = true;
    status_ = code;
    // later changes to the handler's header do not reach the wire
    if (calledHeader_) sent_ = header_;
    if (const std::string* cl = sent_.FindCanonical("Content-Length")) {
      int64_t v = -1;
      auto [p, ec] = std::from_chars(cl->data(), cl->data() + cl->size(), v);
      if (ec == std::errc() && p == cl->data() + cl->size() && v >= 0 && !cl->empty()) {
        declared_ = v;
      } else {
        conn_.srv().log(text::Sprintf("http: invalid Content-Length of %q", *cl));
        sent_.Del("Content-Length");
      }
    }
  }

  Result<size_t> Write(std::string_view data) override {
    if (hijacked_) return std::unexpected(ErrHijacked());
    if (failed_) return std::unexpected(failed_);
    if (!wroteHeader_) WriteHeader(StatusOK);
    if (data.empty()) return 0;
    if (!BodyAllowedForStatus(status_)) return std::unexpected(ErrBodyNotAllowed());
    written_ += static_cast<int64_t>(data.size());
    if (declared_ >= 0 && written_ > declared_) return std::unexpected(ErrContentLength());
    if (!committed_) {
      body_.append(data);
      if (body_.size() > kBufferBeforeChunking) {
        commit(false);
        emit(body_);
        body_.clear();
      }
    } else {
      emit(data);
    }
    if (out_.size() >= kSendThreshold) {
      if (Error e = sendOut()) return std::unexpected(e);
    }
    return data.size();
  }

  Error Flush() override {
    if (hijacked_) return ErrHijacked();
    if (!wroteHeader_) WriteHeader(StatusOK);
    if (!committed_) {
      commit(false);
      emit(body_);
      body_.clear();
    }
    return sendOut();
  }

  Error SetReadDeadline(Clock::time_point t) override {
    conn_.readDeadline = t;
    return Error();
  }
  Error SetWriteDeadline(Clock::time_point t) override {
    conn_.writeDeadline = t;
    return Error();
  }

  Result<std::unique_ptr<Conn>> Hijack() override {
    if (hijacked_) return std::unexpected(ErrHijacked());
    std::string pending;
    if (committed_) pending = std::move(out_);
    auto c = conn_.hijack(std::move(pending));
    if (c) hijacked_ = true;
    return c;
  }

  void RequestTooLarge() override {
    closeAfter_ = true;
    if (!wroteHeader_) header_.Set("Connection", "close");
  }

  bool hijacked() const { return hijacked_; }

  // After the handler returned: the rest of the answer, then keep-alive.
  void finish() {
    if (!wroteHeader_) WriteHeader(StatusOK);
    if (!committed_) {
      commit(true);
      emit(body_);
      body_.clear();
    }
    if (chunked_) out_ += "0\r\n\r\n";
    if (!isHead_ && declared_ >= 0 && BodyAllowedForStatus(status_) && written_ != declared_) closeAfter_ = true;
    if (failed_) closeAfter_ = true;
    if (conn_.bodyClosed.load() && !conn_.bodyDone.load()) closeAfter_ = true;
    conn_.finish(std::move(out_), closeAfter_);
  }

 private:
  // Body bytes to the output, framed; HEAD eats them.
  void emit(std::string_view data) {
    if (data.empty() || isHead_ || !BodyAllowedForStatus(status_)) return;
    if (chunked_) {
      char hex[20];
      auto [p, ec] = std::to_chars(hex, hex + sizeof hex, data.size(), 16);
      out_.append(hex, p);
      out_ += "\r\n";
      out_.append(data);
      out_ += "\r\n";
    } else {
      out_.append(data);
    }
  }

  Error sendOut() {
    if (out_.empty()) return Error();
    Error e = conn_.send(std::move(out_));
    out_.clear();
    if (e) failed_ = e;
    return e;
  }

  // Go's chunkWriter.writeHeader: the status line and header, with the
  // server's own fields; p is the body buffered so far.
  void commit(bool handlerDone) {
    committed_ = true;
    std::string_view p = body_;
    const int code = status_;
    bool hasTE = sent_.Has("Transfer-Encoding");
    bool hasCL = declared_ >= 0;
    std::string setCL, setCT, setConn, setTE;
    std::vector<std::string_view> skip;
    if (handlerDone && !hasTE && BodyAllowedForStatus(code) && !hasCL && (!isHead_ || !p.empty())) {
      declared_ = static_cast<int64_t>(p.size());
      setCL = std::to_string(p.size());
      hasCL = true;
    }
    // Unread request body: drain it after the answer if small, else close.
    if (!conn_.bodyDone.load()) {
      if (conn_.expectContinue && !conn_.continueSent.load()) {
        closeAfter_ = true;
      } else if (conn_.contentLength >= 0 && conn_.contentLength - conn_.bodyRead.load() > kMaxPostHandlerRead) {
        closeAfter_ = true;
      }
    }
    if (req_.Close) closeAfter_ = true;
    if (!conn_.srv().opts.KeepAlives || conn_.srv().shuttingDown.load()) closeAfter_ = true;
    if (const std::string* c = sent_.FindCanonical("Connection"); c && HasToken(*c, "close")) closeAfter_ = true;
    bool keepAlive10 = false;
    if (!is11_) {
      std::string rc = req_.Header.Get("Connection");
      if (HasToken(rc, "keep-alive") && hasCL && !closeAfter_) keepAlive10 = true;
      else closeAfter_ = true;
    }
    if (conn_.srv().opts.SniffContentType && !sent_.Has("Content-Type") && !hasTE &&
        BodyAllowedForStatus(code) && !p.empty()) {
      setCT = DetectContentType(p);
    }
    bool setDate = !sent_.Has("Date");
    if (isHead_ || !BodyAllowedForStatus(code)) {
      if (hasTE) skip.push_back("Transfer-Encoding");
    } else if (hasCL) {
      if (hasTE) skip.push_back("Transfer-Encoding");
    } else if (is11_) {
      // the handler's own Transfer-Encoding gives way to ours
      if (hasTE) skip.push_back("Transfer-Encoding");
      chunked_ = true;
      setTE = "chunked";
    } else {
      closeAfter_ = true;
    }
    if (closeAfter_) {
      const std::string* c = sent_.FindCanonical("Connection");
      if (!c || !HasToken(*c, "close")) {
        if (c) skip.push_back("Connection");
        if (is11_) setConn = "close";
      }
    } else if (keepAlive10) {
      setConn = "keep-alive";
    }
    std::string& o = out_;
    o.reserve(o.size() + 256 + p.size());
    o += is11_ ? "HTTP/1.1 " : "HTTP/1.0 ";
    char num[16];
    auto [e, ec] = std::to_chars(num, num + sizeof num, code);
    o.append(num, e);
    o += ' ';
    std::string_view txt = StatusText(code);
    if (txt.empty()) o += "status code " + std::to_string(code);
    else o += txt;
    o += "\r\n";
    writeFields(o, skip);
    if (!setCT.empty()) o.append("Content-Type: ").append(setCT).append("\r\n");
    if (!setConn.empty()) o.append("Connection: ").append(setConn).append("\r\n");
    if (!setTE.empty()) o.append("Transfer-Encoding: ").append(setTE).append("\r\n");
    if (setDate) o.append("Date: ").append(conn_.date()).append("\r\n");
    if (!setCL.empty()) o.append("Content-Length: ").append(setCL).append("\r\n");
    o += "\r\n";
  }

  void writeFields(std::string& o, const std::vector<std::string_view>& skip) {
    if (sent_.empty()) return;
    switch (skip.size()) {
      case 0: sent_.Write(o); break;
      case 1: sent_.Write(o, {skip[0]}); break;
      default: sent_.Write(o, {skip[0], skip[1]}); break;
    }
  }

  ConnBase& conn_;
  const Request& req_;
  http::Header header_;
  http::Header sent_;  // header_ as it was at WriteHeader
  bool calledHeader_ = false;
  int status_ = 0;
  bool wroteHeader_ = false;
  bool committed_ = false;
  bool chunked_ = false;
  bool hijacked_ = false;
  bool closeAfter_ = false;
  bool isHead_ = false;
  bool is11_ = true;
  int64_t declared_ = -1;
  int64_t written_ = 0;
  std::string body_;
  std::string out_;
  Error failed_;
};

// The request body as the handler pulls it.
class ServerBody final : public Body {
 public:
  explicit ServerBody(std::shared_ptr<ConnBase> conn) : conn_(std::move(conn)) {}
  ReadResult Read(std::span<char> buf) override {
    if (err_) return {0, err_};
    if (conn_->bodyClosed.load()) return {0, errorx::New("http: invalid Read on closed Body")};
    ReadResult r = conn_->readBody(buf);
    if (r.err) err_ = r.err;
    return r;
  }
  void Close() override { conn_->bodyClosed = true; }

 private:
  std::shared_ptr<ConnBase> conn_;
  Error err_;
};

class EmptyBody final : public Body {
 public:
  ReadResult Read(std::span<char>) override { return {0, EndOfBody()}; }
};

template <class S>
class Connection final : public ConnBase {
 public:
  Connection(ServerImpl& srv, S stream, std::string remote, std::shared_ptr<const TLSState> tls)
      : ConnBase(srv, std::move(remote)), stream_(std::move(stream)), buf_(srv.opts.MaxHeaderBytes + 4096),
        tls_(std::move(tls)) {}

  void start() {
    srv_.track(id_, weak_from_this());
    if (srv_.closed.load() || srv_.shuttingDown.load()) return closeNow();
    readHead(true);
  }

  ReadResult readBody(std::span<char> buf) override {
    ReadResult out;
    runSync(stream_.get_executor(), [this, buf, &out](auto done) { startBodyRead(buf, out, std::move(done)); });
    return out;
  }

  Error send(std::string bytes) override {
    Error out;
    runSync(stream_.get_executor(), [this, &bytes, &out](auto done) {
      if (closed_) {
        out = errorx::New("http: connection closed");
        return done();
      }
      setWriteExpiry();
      asio::async_write(stream_, asio::buffer(bytes), [this, &out, done](beast::error_code ec, size_t) {
        if (ec) {
          out = errorx::New("write: " + ec.message());
          fail();
        }
        done();
      });
    });
    return out;
  }

  void finish(std::string bytes, bool closeAfter) override {
    asio::post(stream_.get_executor(), [self = sharedThis(), bytes = std::move(bytes), closeAfter]() mutable {
      self->finishOnStrand(std::move(bytes), closeAfter);
    });
  }

  Result<std::unique_ptr<Conn>> hijack(std::string pending) override {
    Result<std::unique_ptr<Conn>> out = std::unexpected(ErrHijacked());
    runSync(stream_.get_executor(), [this, &pending, &out](auto done) {
      if (closed_) {
        out = std::unexpected(errorx::New("http: connection closed"));
        return done();
      }
      auto take = [this, &pending, &out, done] { takeStream(std::move(pending), out, done); };
      if (!watching_) return take();
      // the watching read gives way first; what it read stays buffered
      afterWatch_ = take;
      beast::error_code ec;
      lowest(stream_).socket().cancel(ec);
    });
    return out;
  }

  void takeStream(std::string pending, Result<std::unique_ptr<Conn>>& out, std::function<void()> done) {
    if (closed_) {
      out = std::unexpected(errorx::New("http: connection closed"));
      return done();
    }
    auto finishHijack = [this, &out, done] {
      auto impl = std::make_unique<ConnImpl>();
      auto data = buf_.data();
      impl->buffered.assign(static_cast<const char*>(data.data()), data.size());
      impl->remoteAddr = remote_;
      impl->stream.template emplace<S>(std::move(stream_));
      hijacked_ = true;
      closed_ = true;
      out = std::make_unique<Conn>(std::move(impl));
      done();
    };
    if (pending.empty()) return finishHijack();
    lowest(stream_).expires_never();
    auto keep = std::make_shared<std::string>(std::move(pending));
    asio::async_write(stream_, asio::buffer(*keep), [this, keep, &out, done, finishHijack](beast::error_code ec, size_t) {
      if (ec) {
        out = std::unexpected(errorx::New("write: " + ec.message()));
        fail();
        return done();
      }
      finishHijack();
    });
  }

  void abort() override {
    asio::post(stream_.get_executor(), [self = sharedThis()] { self->closeSocket(); });
  }

  void closeIfIdle() override {
    asio::post(stream_.get_executor(), [self = sharedThis()] {
      if (self->idle_) self->closeSocket();
    });
  }

  void closeNow() override {
    asio::post(stream_.get_executor(), [self = sharedThis()] { self->closeSocket(); });
  }

  S& stream() { return stream_; }

 private:
  std::shared_ptr<Connection> sharedThis() { return std::static_pointer_cast<Connection>(shared_from_this()); }

  // --- the head ---

  void readHead(bool first) {
    parser_.emplace();
    parser_->header_limit(static_cast<uint32_t>(std::min<size_t>(srv_.opts.MaxHeaderBytes, UINT32_MAX)));
    parser_->body_limit(boost::none);
    first_ = first;
    headStarted_ = false;
    parseHead();
  }

  void parseHead() {
    if (buf_.size() > 0) {
      if (!headStarted_) startHeadClock();
      beast::error_code ec;
      size_t n = parser_->put(buf_.data(), ec);
      buf_.consume(n);
      if (!ec && parser_->is_header_done()) return onHead();
      if (ec && ec != bhttp::error::need_more) return badHead(ec);
    }
    if (buf_.size() >= buf_.max_size()) return bareAnswer("431 Request Header Fields Too Large");
    idle_ = buf_.size() == 0;
    auto& low = lowest(stream_);
    if (!headStarted_) {
      auto wait = first_ ? srv_.opts.ReadHeaderTimeout : srv_.opts.IdleTimeout;
      if (wait.count() == 0) wait = srv_.opts.ReadHeaderTimeout.count() ? srv_.opts.ReadHeaderTimeout : srv_.opts.ReadTimeout;
      if (wait.count() > 0) low.expires_after(wait);
      else low.expires_never();
    } else if (headDeadline_) {
      low.expires_at(*headDeadline_);
    } else {
      low.expires_never();
    }
    if (srv_.closed.load() || (idle_ && srv_.shuttingDown.load())) return closeSocket();
    // small reads while heads are small: an idle connection keeps 4 KiB
    size_t room = std::min(std::max<size_t>(4096, buf_.capacity() - buf_.size()), buf_.max_size() - buf_.size());
    stream_.async_read_some(buf_.prepare(room), [self = sharedThis()](beast::error_code ec, size_t n) {
      self->buf_.commit(n);
      self->idle_ = false;
      if (ec) return self->closeSocket();
      self->parseHead();
    });
  }

  void startHeadClock() {
    headStarted_ = true;
    requestStart_ = Clock::now();
    auto d = srv_.opts.ReadHeaderTimeout.count() ? srv_.opts.ReadHeaderTimeout : srv_.opts.ReadTimeout;
    if (d.count() > 0) headDeadline_ = requestStart_ + d;
    else headDeadline_.reset();
  }

  void badHead(beast::error_code ec) {
    if (ec == bhttp::error::header_limit) return bareAnswer("431 Request Header Fields Too Large");
    bareAnswer("400 Bad Request");
  }

  // Go's answers to requests it cannot serve: a status line, two fields,
  // the public text, and the connection closed.
  void bareAnswer(std::string_view publicErr) {
    auto msg = std::make_shared<std::string>("HTTP/1.1 ");
    msg->append(publicErr).append(kErrorHeaders).append(publicErr);
    writeThenClose(msg);
  }

  void writeThenClose(std::shared_ptr<std::string> msg) {
    idle_ = false;
    auto& low = lowest(stream_);
    low.expires_after(std::chrono::seconds(5));
    asio::async_write(stream_, asio::buffer(*msg), [self = sharedThis(), msg](beast::error_code ec, size_t) {
      if (ec) return self->closeSocket();
      self->lingerClose();
    });
  }

  // Closes the write side, then reads what the peer still sends for a
  // moment, so that closing does not reset an answer it has not read.
  void lingerClose() {
    if constexpr (std::is_same_v<S, TlsStream>) {
      closeSocket();
    } else {
      beast::error_code ec;
      lowest(stream_).socket().shutdown(asio::socket_base::shutdown_send, ec);
      lowest(stream_).expires_after(std::chrono::milliseconds(500));
      lingerRead(0);
    }
  }

  void lingerRead(size_t total) {
    if (total > (256 << 10)) return closeSocket();
    buf_.clear();
    stream_.async_read_some(buf_.prepare(16384), [self = sharedThis(), total](beast::error_code ec, size_t n) {
      if (ec) return self->closeSocket();
      self->lingerRead(total + n);
    });
  }

  void onHead() {
    auto& m = parser_->get();
    unsigned version = m.version();
    Request req;
    if (auto refused = checkHead(m, req)) return writeThenClose(std::make_shared<std::string>(std::move(*refused)));
    req.RemoteAddr = remote_;
    req.TLS = tls_;
    const std::string* connHdr = req.Header.FindCanonical("Connection");
    req.Close = version >= 11 ? (connHdr && HasToken(*connHdr, "close"))
                              : !(connHdr && HasToken(*connHdr, "keep-alive"));
    if (parser_->chunked()) contentLength = -1;
    else contentLength = static_cast<int64_t>(parser_->content_length().value_or(0));
    req.ContentLength = contentLength;
    bodyDone = parser_->is_done();
    bodyClosed = false;
    bodyRead = 0;
    continueSent = false;
    expectContinue = false;
    readDeadline.reset();
    writeDeadline.reset();
    if (srv_.opts.ReadTimeout.count() > 0) readDeadline = requestStart_ + srv_.opts.ReadTimeout;
    if (srv_.opts.WriteTimeout.count() > 0) writeDeadline = Clock::now() + srv_.opts.WriteTimeout;
    if (const std::string* ex = req.Header.FindCanonical("Expect")) {
      if (version >= 11 && iequals(*ex, "100-continue")) {
        expectContinue = true;
      } else if (!ex->empty()) {
        auto msg = std::make_shared<std::string>("HTTP/1.1 417 Expectation Failed\r\nConnection: close\r\nDate: ");
        msg->append(date()).append("\r\nContent-Length: 0\r\n\r\n");
        return writeThenClose(msg);
      }
    }
    auto self = sharedThis();
    req.Body = bodyDone ? std::shared_ptr<Body>(std::make_shared<EmptyBody>())
                        : std::shared_ptr<Body>(std::make_shared<ServerBody>(self));
    auto [ctx, cancel] = task::WithCancel(srv_.base);
    req.SetContext(ctx);
    cancel_ = cancel;
    idle_ = false;
    lowest(stream_).expires_never();
    bool ok = srv_.pool->TrySubmit([self, req = std::move(req)]() mutable { self->serve(req); });
    if (!ok) {
      cancel_();
      return bareAnswer("503 Service Unavailable");
    }
    if (bodyDone.load()) startWatch();
  }

  // Go's background read: once the body is read, a read runs beside the
  // handler. An error or EOF means the client went away and cancels the
  // request's context; bytes that come (a pipelined request) wait in the
  // buffer for the next head.
  void startWatch() {
    if (closed_ || watching_ || peerGone_ || buf_.size() > 0) return;
    watching_ = true;
    lowest(stream_).expires_never();
    stream_.async_read_some(buf_.prepare(4096), [self = sharedThis()](beast::error_code ec, size_t n) {
      self->watching_ = false;
      if (self->idleTimer_) self->idleTimer_->cancel();
      self->idle_ = false;
      self->buf_.commit(n);
      if (ec && ec != asio::error::operation_aborted) {
        self->peerGone_ = true;
        self->cancel_();
      }
      if (auto next = std::move(self->afterWatch_)) {
        self->afterWatch_ = nullptr;
        next();
      }
    });
  }

  // --- the handler, on a worker ---

  void serve(Request& req) {
    ServerResponse w(*this, req);
    bool aborted = false;
    try {
      srv_.handler(w, req);
    } catch (const AbortHandler&) {
      aborted = true;
    } catch (const std::exception& e) {
      aborted = true;
      srv_.log(text::Sprintf("http: panic serving %v: %v", remote_, std::string(e.what())));
    } catch (...) {
      aborted = true;
      srv_.log(text::Sprintf("http: panic serving %v: %v", remote_, std::string("unknown exception")));
    }
    cancel_();
    if (w.hijacked()) return;
    if (aborted) return abort();
    try {
      w.finish();
    } catch (const std::exception& e) {
      srv_.log(text::Sprintf("http: panic serving %v: %v", remote_, std::string(e.what())));
      abort();
    }
  }

  // --- the body, on the strand ---

  void startBodyRead(std::span<char> buf, ReadResult& out, std::function<void()> done) {
    if (closed_) {
      out.err = errorx::New("http: connection closed", errorx::Kind::UnexpectedEOF);
      return done();
    }
    if (parser_->is_done()) {
      bodyDone = true;
      out.err = EndOfBody();
      return done();
    }
    int64_t cap = srv_.opts.MaxBodyBytes;
    if (cap > 0 && (contentLength > cap || bodyRead.load() > cap)) {
      bodyClosed = true;
      out.err = ErrBodyTooLarge();
      return done();
    }
    if (buf.empty()) return done();
    if (expectContinue && !continueSent.load()) {
      continueSent = true;
      static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      setWriteExpiry();
      asio::async_write(stream_, asio::buffer(kContinue),
                        [this, buf, &out, done](beast::error_code ec, size_t) mutable {
                          if (ec) {
                            out.err = errorx::New("write: " + ec.message());
                            fail();
                            return done();
                          }
                          bodyStep(buf, out, std::move(done));
                        });
      return;
    }
    bodyStep(buf, out, std::move(done));
  }

  void bodyStep(std::span<char> buf, ReadResult& out, std::function<void()> done) {
    auto& body = parser_->get().body();
    body.data = buf.data();
    body.size = buf.size();
    body.more = true;
    auto& low = lowest(stream_);
    if (readDeadline) low.expires_at(*readDeadline);
    else low.expires_never();
    bhttp::async_read_some(stream_, buf_, *parser_,
                           [this, buf, &out, done = std::move(done)](beast::error_code ec, size_t) mutable {
                             size_t n = buf.size() - parser_->get().body().size;
                             if (ec == bhttp::error::need_buffer) ec = {};
                             bodyRead += static_cast<int64_t>(n);
                             out.n = n;
                             int64_t cap = srv_.opts.MaxBodyBytes;
                             if (cap > 0 && bodyRead.load() > cap) {
                               bodyClosed = true;
                               out.err = ErrBodyTooLarge();
                               return done();
                             }
                             if (ec) {
                               out.err = ec == bhttp::error::partial_message || ec == asio::error::eof
                                             ? errorx::New("unexpected EOF", errorx::Kind::UnexpectedEOF)
                                             : errorx::New("read: " + ec.message());
                               fail();
                               return done();
                             }
                             if (parser_->is_done()) {
                               bodyDone = true;
                               out.err = EndOfBody();
                               startWatch();
                               return done();
                             }
                             if (n == 0) return bodyStep(buf, out, std::move(done));
                             done();
                           });
  }

  // --- the end of an exchange ---

  void finishOnStrand(std::string bytes, bool closeAfter) {
    if (closed_) return;
    auto msg = std::make_shared<std::string>(std::move(bytes));
    setWriteExpiry();
    asio::async_write(stream_, asio::buffer(*msg), [self = sharedThis(), msg, closeAfter](beast::error_code ec, size_t) {
      if (ec) return self->closeSocket();
      // Kept in afterWatch_ and run only by the watch's handler, which holds
      // the connection; a strong capture would be a cycle that outlives a
      // watch the server's stop never completes.
      auto next = [self = self.get(), closeAfter] {
        if (self->peerGone_) return self->closeSocket();
        if (closeAfter || self->srv_.shuttingDown.load() || self->srv_.closed.load()) return self->lingerClose();
        if (!self->parser_->is_done()) return self->drain(0);
        self->readHead(false);
      };
      if (self->watching_) {
        self->afterWatch_ = next;
        if (closeAfter || self->srv_.shuttingDown.load() || self->srv_.closed.load()) {
          // stop the watch; what it read stays buffered
          beast::error_code ignored;
          lowest(self->stream_).socket().cancel(ignored);
          return;
        }
        // the watch goes on as the wait for the next head, under the idle
        // time limit of its own timer
        self->idle_ = true;
        self->armIdleTimer();
        return;
      }
      next();
    });
  }

  void armIdleTimer() {
    auto wait = srv_.opts.IdleTimeout.count() ? srv_.opts.IdleTimeout
                                              : (srv_.opts.ReadHeaderTimeout.count() ? srv_.opts.ReadHeaderTimeout
                                                                                     : srv_.opts.ReadTimeout);
    if (wait.count() == 0) return;
    if (!idleTimer_) idleTimer_.emplace(stream_.get_executor());
    idleTimer_->expires_after(wait);
    idleTimer_->async_wait([self = sharedThis()](beast::error_code ec) {
      if (!ec && self->watching_) self->closeSocket();
    });
  }

  // Reads and drops what the handler left of the body, up to 256 KiB.
  void drain(int64_t total) {
    if (total > kMaxPostHandlerRead) return closeSocket();
    if (parser_->is_done()) return readHead(false);
    if (!scratch_) scratch_ = std::make_unique<char[]>(16384);
    auto& body = parser_->get().body();
    body.data = scratch_.get();
    body.size = 16384;
    body.more = true;
    lowest(stream_).expires_after(srv_.opts.ReadHeaderTimeout.count() ? srv_.opts.ReadHeaderTimeout
                                                                      : std::chrono::seconds(10));
    bhttp::async_read_some(stream_, buf_, *parser_, [self = sharedThis(), total](beast::error_code ec, size_t) {
      size_t n = 16384 - self->parser_->get().body().size;
      if (ec == bhttp::error::need_buffer) ec = {};
      if (ec) return self->closeSocket();
      self->drain(total + static_cast<int64_t>(n));
    });
  }

  void setWriteExpiry() {
    auto& low = lowest(stream_);
    if (writeDeadline) low.expires_at(*writeDeadline);
    else low.expires_never();
  }

  void fail() {
    cancel_();
    closeSocket();
  }

  void closeSocket() {
    if (closed_) return;
    closed_ = true;
    idle_ = false;
    cancel_();
    beast::error_code ec;
    lowest(stream_).socket().shutdown(asio::socket_base::shutdown_both, ec);
    lowest(stream_).close();
  }

  S stream_;
  beast::flat_buffer buf_;
  std::shared_ptr<const TLSState> tls_;
  std::optional<bhttp::request_parser<bhttp::buffer_body>> parser_;
  std::unique_ptr<char[]> scratch_;
  task::CancelFunc cancel_;
  Clock::time_point requestStart_;
  std::optional<Clock::time_point> headDeadline_;
  bool first_ = true;
  bool headStarted_ = false;
  bool watching_ = false;
  bool peerGone_ = false;
  std::function<void()> afterWatch_;
  std::optional<asio::steady_timer> idleTimer_;
  std::atomic<bool> idle_{false};
  bool closed_ = false;
  bool hijacked_ = false;
};

ParsedHead ParseHead(std::string_view raw, size_t maxHeaderBytes) {
  ParsedHead out;
  bhttp::request_parser<bhttp::buffer_body> parser;
  parser.header_limit(static_cast<uint32_t>(std::min<size_t>(maxHeaderBytes, UINT32_MAX)));
  parser.body_limit(boost::none);
  beast::error_code ec;
  parser.put(asio::buffer(raw.data(), raw.size()), ec);
  if (ec || !parser.is_header_done()) {
    out.answer = ec == bhttp::error::header_limit ? "431" : "400";
    return out;
  }
  if (auto refused = checkHead(parser.get(), out.req)) {
    out.answer = std::move(*refused);
    return out;
  }
  out.ok = true;
  return out;
}

ServerImpl::ServerImpl(Handler h, ServerOptions o) : handler(std::move(h)), opts(std::move(o)) {
  // Requests hang off the caller's base directly (no shared parent of our
  // own: registering every request with one would serialise them); Close
  // cancels each through its connection.
  base = opts.BaseContext;
  size_t cores = std::max(1u, std::thread::hardware_concurrency());
  size_t workers = opts.Workers ? opts.Workers : std::max<size_t>(64, 4 * cores);
  pool = std::make_unique<task::Pool>(workers, opts.QueueSize);
  size_t ioThreads = opts.IOThreads ? opts.IOThreads : std::max<size_t>(1, cores / 2);
  ioc.emplace(static_cast<int>(ioThreads));
  work.emplace(ioc->get_executor());
  for (size_t i = 0; i < ioThreads; ++i) {
    auto t = task::StartThread([this] { ioc->run(); });
    if (t) threads.push_back(std::move(*t));
  }
}

ServerImpl::~ServerImpl() {
  pool->Stop();
  work.reset();
  ioc->stop();
  for (auto& t : threads) t.Join();
  // pending handlers (and the connections they hold) go with the context
  ioc.reset();
}

namespace {

// The endpoint of "host:port" ("[::1]:0", ":8080"); a name is resolved.
Result<tcp::endpoint> resolveListen(asio::io_context& ioc, std::string_view addr) {
  auto hp = ip::SplitHostPort(addr);
  if (!hp) return std::unexpected(errorx::Wrap(hp.error(), "listen tcp"));
  unsigned p = 0;
  const std::string& port = hp->Port;
  auto [ptr, ec] = std::from_chars(port.data(), port.data() + port.size(), p);
  if (ec != std::errc() || ptr != port.data() + port.size() || p > 65535) {
    return std::unexpected(errorx::New(text::Sprintf("listen tcp %v: unknown port", std::string(addr))));
  }
  if (hp->Host.empty()) return tcp::endpoint(asio::ip::address_v6::any(), static_cast<unsigned short>(p));
  beast::error_code e;
  auto a = asio::ip::make_address(hp->Host, e);
  if (!e) return tcp::endpoint(a, static_cast<unsigned short>(p));
  tcp::resolver r(ioc);
  auto found = r.resolve(hp->Host, port, e);
  if (e || found.empty()) {
    return std::unexpected(
        errorx::New(text::Sprintf("listen tcp %v: lookup %v: no such host", std::string(addr), hp->Host)));
  }
  return found.begin()->endpoint();
}

std::shared_ptr<const TLSState> tlsState(SSL* ssl) {
  auto st = std::make_shared<TLSState>();
  st->Version = static_cast<uint16_t>(SSL_version(ssl));
  if (const SSL_CIPHER* c = SSL_get_current_cipher(ssl)) {
    const char* name = SSL_CIPHER_standard_name(c);
    st->CipherSuite = name ? name : SSL_CIPHER_get_name(c);
  }
  if (const char* sn = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name)) st->ServerName = sn;
  const unsigned char* alpn = nullptr;
  unsigned alpnLen = 0;
  SSL_get0_alpn_selected(ssl, &alpn, &alpnLen);
  if (alpn) st->NegotiatedProtocol.assign(reinterpret_cast<const char*>(alpn), alpnLen);
  if (STACK_OF(X509)* chain = SSL_get_peer_cert_chain(ssl)) {
    for (int i = 0; i < sk_X509_num(chain); ++i) {
      X509* x = sk_X509_value(chain, i);
      int len = i2d_X509(x, nullptr);
      if (len <= 0) continue;
      std::string der(static_cast<size_t>(len), '\0');
      auto* p = reinterpret_cast<unsigned char*>(der.data());
      i2d_X509(x, &p);
      st->PeerCertificates.push_back(std::move(der));
    }
  }
  st->HandshakeComplete = true;
  return st;
}

// Go's texts for the usual handshake failures; OpenSSL's otherwise.
std::string handshakeError(const beast::error_code& ec) {
  if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated) return "EOF";
  if (ec.category() == asio::error::get_ssl_category()) {
    int reason = ERR_GET_REASON(static_cast<unsigned long>(ec.value()));
    if (reason == SSL_R_HTTP_REQUEST || reason == SSL_R_HTTPS_PROXY_REQUEST || reason == SSL_R_WRONG_VERSION_NUMBER) {
      return "tls: first record does not look like a TLS handshake";
    }
  }
  return ec.message();
}

// The TLS settings a listener installs on the caller's context.
struct TLSListener {
  asio::ssl::context ctx;
  std::function<bool(SSL*, std::string_view)> getCert;
  std::string alpnWire;  // the server's protocols, length-prefixed
  std::vector<std::string> extra;

  explicit TLSListener(SSL_CTX* c) : ctx(c) {}
};

int alpnSelect(SSL*, const unsigned char** out, unsigned char* outlen, const unsigned char* in, unsigned inlen,
               void* arg) {
  auto* l = static_cast<TLSListener*>(arg);
  unsigned char* o = nullptr;
  auto* server = reinterpret_cast<const unsigned char*>(l->alpnWire.data());
  if (SSL_select_next_proto(&o, outlen, server, static_cast<unsigned>(l->alpnWire.size()), in, inlen) ==
      OPENSSL_NPN_NEGOTIATED) {
    *out = o;
    return SSL_TLSEXT_ERR_OK;
  }
  return SSL_TLSEXT_ERR_NOACK;
}

int serverName(SSL* ssl, int*, void* arg) {
  auto* l = static_cast<TLSListener*>(arg);
  if (!l->getCert) return SSL_TLSEXT_ERR_OK;
  const char* sn = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
  return l->getCert(ssl, sn ? sn : "") ? SSL_TLSEXT_ERR_OK : SSL_TLSEXT_ERR_ALERT_FATAL;
}

template <class Proto, class MakeConn>
void acceptLoop(ServerImpl& srv, std::shared_ptr<typename Proto::acceptor> acc, MakeConn make) {
  acc->async_accept(asio::make_strand(*srv.ioc), [&srv, acc, make](beast::error_code ec, typename Proto::socket s) {
    if (ec == asio::error::operation_aborted || !acc->is_open()) return;
    if (ec) {
      // out of descriptors or similar: try again shortly
      auto t = std::make_shared<asio::steady_timer>(*srv.ioc, std::chrono::milliseconds(10));
      t->async_wait([&srv, acc, make, t](beast::error_code) { acceptLoop<Proto>(srv, acc, make); });
      return;
    }
    make(std::move(s));
    acceptLoop<Proto>(srv, acc, make);
  });
}

// Closes the acceptor when the server stops accepting; keep rides along
// (state the accept loop uses).
template <class Acc, class Keep = int>
void closeOnStop(ServerImpl& srv, const std::shared_ptr<Acc>& acc, Keep keep = {}) {
  std::lock_guard lock(srv.mu);
  srv.closeListeners.push_back([acc, keep] {
    asio::post(acc->get_executor(), [acc] {
      beast::error_code e;
      acc->close(e);
    });
  });
}

// A listening TCP acceptor on "host:port" (an empty host listens on every
// address, IPv4 and IPv6).
Result<std::shared_ptr<tcp::acceptor>> openTCP(ServerImpl& srv, std::string_view addr) {
  auto ep = VOK_TRY(resolveListen(*srv.ioc, addr));
  auto acc = std::make_shared<tcp::acceptor>(*srv.ioc);
  beast::error_code ec;
  acc->open(ep.protocol(), ec);
  if (!ec && ep.address().is_v6() && ep.address().is_unspecified()) acc->set_option(asio::ip::v6_only(false), ec);
  if (!ec) acc->set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acc->bind(ep, ec);
  if (!ec) acc->listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return std::unexpected(errorx::New(text::Sprintf("listen tcp %v: %v", std::string(addr), ec.message())));
  return acc;
}

}  // namespace
}  // namespace detail

using namespace detail;

Server::Server(Handler handler, ServerOptions options)
    : impl_(std::make_shared<ServerImpl>(std::move(handler), std::move(options))) {}

Server::~Server() { Close(); }

Result<std::string> Server::ListenTCP(std::string_view addr) {
  auto& srv = *impl_;
  auto acc = VOK_TRY(openTCP(srv, addr));
  beast::error_code ec;
  auto local = acc->local_endpoint(ec);
  closeOnStop(srv, acc);
  acceptLoop<tcp>(srv, acc, [&srv](tcp::socket s) {
    beast::error_code e;
    s.set_option(tcp::no_delay(true), e);
    auto peer = s.remote_endpoint(e);
    auto c = std::make_shared<Connection<TcpStream>>(srv, TcpStream(std::move(s)), hostPort(peer.address(), peer.port()),
                                                     nullptr);
    c->start();
  });
  return hostPort(local.address(), local.port());
}

errorx::Error Server::ListenUnix(const std::string& path) {
  auto& srv = *impl_;
  using local = asio::local::stream_protocol;
  ::unlink(path.c_str());
  auto acc = std::make_shared<local::acceptor>(*srv.ioc);
  beast::error_code ec;
  acc->open(local(), ec);
  if (!ec) acc->bind(local::endpoint(path), ec);
  if (!ec) acc->listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return errorx::New(text::Sprintf("listen unix %v: %v", path, ec.message()));
  closeOnStop(srv, acc);
  acceptLoop<local>(srv, acc, [&srv](local::socket s) {
    auto c = std::make_shared<Connection<UnixStream>>(srv, UnixStream(std::move(s)), "@", nullptr);
    c->start();
  });
  return errorx::Error();
}

Result<std::string> Server::ListenTLS(std::string_view addr, TLSConfig tls) {
  auto& srv = *impl_;
  if (!tls.Context) return std::unexpected(errorx::New("http: TLS listener needs an SSL_CTX"));
  // listen first: a failure leaves the caller's context untouched
  auto acc = VOK_TRY(openTCP(srv, addr));
  beast::error_code ec;
  auto local = acc->local_endpoint(ec);
  SSL_CTX_up_ref(tls.Context);
  auto l = std::make_shared<TLSListener>(tls.Context);
  l->getCert = std::move(tls.GetCertificate);
  l->extra = tls.NextProtos;
  for (const auto& p : tls.NextProtos) {
    if (p.empty() || p.size() > 255 || p == "h2") continue;
    l->alpnWire += static_cast<char>(p.size());
    l->alpnWire += p;
  }
  l->alpnWire += "\x08http/1.1";
  SSL_CTX_set_alpn_select_cb(tls.Context, alpnSelect, l.get());
  SSL_CTX_set_tlsext_servername_callback(tls.Context, serverName);
  SSL_CTX_set_tlsext_servername_arg(tls.Context, l.get());

  closeOnStop(srv, acc, l);
  acceptLoop<tcp>(srv, acc, [&srv, l](tcp::socket s) {
    beast::error_code e;
    s.set_option(tcp::no_delay(true), e);
    auto peer = s.remote_endpoint(e);
    std::string remote = hostPort(peer.address(), peer.port());
    auto stream = std::make_shared<TlsStream>(TcpStream(std::move(s)), l->ctx);
    auto wait = srv.opts.ReadHeaderTimeout.count() ? srv.opts.ReadHeaderTimeout : std::chrono::seconds(10);
    beast::get_lowest_layer(*stream).expires_after(wait);
    stream->async_handshake(asio::ssl::stream_base::server, [&srv, l, stream, remote](beast::error_code ec) {
      if (ec) {
        std::string why = handshakeError(ec);
        srv.log(text::Sprintf("http: TLS handshake error from %s: %v", remote, why));
        beast::error_code e;
        beast::get_lowest_layer(*stream).socket().close(e);
        return;
      }
      auto state = tlsState(stream->native_handle());
      for (const auto& p : l->extra) {
        if (state->NegotiatedProtocol == p) {
          // the handshake was the whole exchange (acme-tls/1)
          beast::error_code e;
          beast::get_lowest_layer(*stream).socket().close(e);
          return;
        }
      }
      auto c = std::make_shared<Connection<TlsStream>>(srv, std::move(*stream), remote, std::move(state));
      c->start();
    });
  });
  return hostPort(local.address(), local.port());
}

void Server::Close() {
  auto& srv = *impl_;
  std::vector<std::function<void()>> closers;
  {
    std::lock_guard lock(srv.mu);
    if (srv.closed.exchange(true)) return;
    closers.swap(srv.closeListeners);
  }
  for (auto& c : closers) c();
  srv.eachConn([](ConnBase& c) { c.closeNow(); });
  {
    std::lock_guard lock(srv.mu);
    srv.done = true;
  }
  srv.doneCv.notify_all();
}

errorx::Error Server::Shutdown(const task::Context& ctx) {
  auto& srv = *impl_;
  std::vector<std::function<void()>> closers;
  {
    std::lock_guard lock(srv.mu);
    srv.shuttingDown = true;
    closers.swap(srv.closeListeners);
  }
  for (auto& c : closers) c();
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    srv.eachConn([](ConnBase& c) { c.closeIfIdle(); });
    bool empty;
    {
      std::lock_guard lock(srv.mu);
      empty = srv.conns.empty();
    }
    if (empty) break;
    if (ctx.WaitUntil(Clock::now() + pause)) return ctx.Err();
    pause = std::min(pause * 2, std::chrono::milliseconds(100));
  }
  {
    std::lock_guard lock(srv.mu);
    srv.done = true;
  }
  srv.doneCv.notify_all();
  return errorx::Error();
}

errorx::Error Server::Wait() {
  auto& srv = *impl_;
  std::unique_lock lock(srv.mu);
  srv.doneCv.wait(lock, [&] { return srv.done; });
  return ErrServerClosed();
}

}  // namespace vesk::net::http
