#include "vesk/net/http/websocket.h"

#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <deque>
#include <sstream>

#include "vesk/net/http/stream_impl.h"

namespace vesk::net::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bws = beast::websocket;
namespace bhttp = beast::http;

template <class S>
class Socket final : public WebSocket, public std::enable_shared_from_this<Socket<S>> {
 public:
  Socket(S stream, WebSocketOptions opts, std::string proto)
      : ws_(std::move(stream)), opts_(std::move(opts)), proto_(std::move(proto)) {}

  // Starts on the connection's strand: the server's I/O threads run it
  // from now on.
  void begin(std::string handshake) {
    asio::post(ws_.get_executor(), [self = this->shared_from_this(), h = std::move(handshake)]() mutable {
      self->start(std::move(h));
    });
  }

  void start(std::string handshake) {
    beast::get_lowest_layer(ws_).expires_never();
    ws_.set_option(bws::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(static_cast<size_t>(std::max<int64_t>(opts_.ReadLimit, 1)));
    if (!proto_.empty()) {
      ws_.set_option(bws::stream_base::decorator(
          [p = proto_](bws::response_type& res) { res.set(bhttp::field::sec_websocket_protocol, p); }));
    }
    auto self = this->shared_from_this();
    auto bytes = std::make_shared<std::string>(std::move(handshake));
    ws_.async_accept(asio::buffer(*bytes), [self, bytes](beast::error_code ec) {
      if (ec) return self->ended(ec);
      self->readLoop();
    });
  }

  void Send(std::string message, bool binary) override {
    auto self = this->shared_from_this();
    asio::post(ws_.get_executor(), [self, m = std::move(message), binary]() mutable {
      if (self->done_) return;
      if (self->queue_.size() >= self->opts_.SendQueue) {
        // a reader this slow loses the connection
        beast::get_lowest_layer(self->ws_).close();
        return;
      }
      self->queue_.emplace_back(std::move(m), binary);
      if (!self->writing_) self->writeNext();
    });
  }

  void Close(int code, std::string reason) override {
    auto self = this->shared_from_this();
    asio::post(ws_.get_executor(), [self, code, reason = std::move(reason)] {
      if (self->done_ || self->closing_) return;
      self->closing_ = true;
      bws::close_reason cr;
      cr.code = static_cast<uint16_t>(code);
      cr.reason = reason;
      self->ws_.async_close(cr, [self](beast::error_code ec) { self->ended(ec); });
    });
  }

  const std::string& Subprotocol() const override { return proto_; }

 private:
  void readLoop() {
    auto self = this->shared_from_this();
    ws_.async_read(buf_, [self](beast::error_code ec, size_t) {
      if (ec) return self->ended(ec);
      std::string msg = beast::buffers_to_string(self->buf_.data());
      self->buf_.consume(self->buf_.size());
      if (self->opts_.OnMessage) self->opts_.OnMessage(*self, std::move(msg), !self->ws_.got_text());
      self->readLoop();
    });
  }

  void writeNext() {
    if (queue_.empty() || done_) {
      writing_ = false;
      return;
    }
    writing_ = true;
    auto self = this->shared_from_this();
    ws_.binary(queue_.front().second);
    ws_.async_write(asio::buffer(queue_.front().first), [self](beast::error_code ec, size_t) {
      if (ec) return self->ended(ec);
      self->queue_.pop_front();
      self->writeNext();
    });
  }

  void ended(beast::error_code ec) {
    if (done_) return;
    done_ = true;
    int code = 1006;
    std::string reason;
    if (ec == bws::error::closed || ws_.reason().code != bws::close_code::none) {
      code = ws_.reason().code;
      reason = std::string(ws_.reason().reason.data(), ws_.reason().reason.size());
    }
    if (ec == bws::error::message_too_big) code = 1009;
    queue_.clear();
    if (opts_.OnClose) opts_.OnClose(code, std::move(reason));
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

  bws::stream<S> ws_;
  WebSocketOptions opts_;
  std::string proto_;
  beast::flat_buffer buf_;
  std::deque<std::pair<std::string, bool>> queue_;
  bool writing_ = false;
  bool closing_ = false;
  bool done_ = false;
};

}  // namespace

Result<std::shared_ptr<WebSocket>> Accept(ResponseWriter& w, Request& r, WebSocketOptions options) {
  auto refuse = [&](std::string why) -> Result<std::shared_ptr<WebSocket>> {
    w.Header().Set("Sec-Websocket-Version", "13");
    Error(w, StatusText(StatusBadRequest), StatusBadRequest);
    return std::unexpected(errorx::New("websocket: " + why));
  };
  if (r.Method != "GET") return refuse("request method is not GET");
  if (!HasToken(r.Header.Get("Connection"), "upgrade")) return refuse("'upgrade' token not found in 'Connection' header");
  if (!HasToken(r.Header.Get("Upgrade"), "websocket")) return refuse("'websocket' token not found in 'Upgrade' header");
  if (r.Header.Get("Sec-Websocket-Version") != "13") return refuse("unsupported version: 13 not found in 'Sec-Websocket-Version' header");
  if (r.Header.Get("Sec-Websocket-Key").empty()) return refuse("'Sec-WebSocket-Key' header is missing or blank");

  std::string proto;
  for (const auto& want : options.Subprotocols) {
    if (HasToken(r.Header.Get("Sec-Websocket-Protocol"), want)) {
      proto = want;
      break;
    }
  }
  // The head goes back to Beast as bytes, followed by what the client
  // already sent past it.
  std::string head = "GET " + r.RequestURI + " HTTP/1.1\r\nHost: " + r.Host + "\r\n";
  for (const auto& [k, v] : r.Header.Fields()) head += k + ": " + v + "\r\n";
  head += "\r\n";

  auto conn = Hijack(w);
  if (!conn) return std::unexpected(errorx::Wrap(conn.error(), "websocket"));
  auto& impl = (*conn)->impl();
  head += impl.buffered.substr(impl.bufferedOff);
  std::shared_ptr<WebSocket> out;
  std::visit(
      [&](auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (!std::is_same_v<S, std::monostate>) {
          auto sock = std::make_shared<Socket<S>>(std::move(s), std::move(options), proto);
          sock->begin(head);
          out = sock;
        }
      },
      impl.stream);
  impl.stream.emplace<std::monostate>();
  impl.closed = true;
  if (!out) return std::unexpected(errorx::New("websocket: connection has no stream"));
  return out;
}

}  // namespace vesk::net::http
