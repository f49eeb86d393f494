#include "vesk/net/http/stream_impl.h"

#include <cstring>

namespace vesk::net::http {

using detail::ConnImpl;

Conn::Conn(std::unique_ptr<ConnImpl> impl) : impl_(std::move(impl)) {}
Conn::~Conn() { Close(); }

std::string Conn::RemoteAddr() const { return impl_->remoteAddr; }

Result<size_t> Conn::Read(std::span<char> buf) {
  auto& im = *impl_;
  if (im.closed) return std::unexpected(errorx::New("use of closed network connection", errorx::Kind::Closed));
  if (im.bufferedOff < im.buffered.size()) {
    size_t n = std::min(buf.size(), im.buffered.size() - im.bufferedOff);
    std::memcpy(buf.data(), im.buffered.data() + im.bufferedOff, n);
    im.bufferedOff += n;
    return n;
  }
  boost::system::error_code ec;
  size_t n = std::visit(
      [&](auto& s) -> size_t {
        if constexpr (std::is_same_v<std::decay_t<decltype(s)>, std::monostate>) {
          ec = boost::asio::error::bad_descriptor;
          return 0;
        } else {
          return s.read_some(boost::asio::buffer(buf.data(), buf.size()), ec);
        }
      },
      im.stream);
  if (ec == boost::asio::error::eof || ec == boost::asio::ssl::error::stream_truncated) {
    if (n > 0) return n;
    return std::unexpected(EndOfBody());
  }
  if (ec) return std::unexpected(errorx::New("read: " + ec.message()));
  return n;
}

Result<size_t> Conn::Write(std::string_view data) {
  auto& im = *impl_;
  if (im.closed) return std::unexpected(errorx::New("use of closed network connection", errorx::Kind::Closed));
  boost::system::error_code ec;
  size_t n = std::visit(
      [&](auto& s) -> size_t {
        if constexpr (std::is_same_v<std::decay_t<decltype(s)>, std::monostate>) {
          ec = boost::asio::error::bad_descriptor;
          return 0;
        } else {
          return boost::asio::write(s, boost::asio::buffer(data.data(), data.size()), ec);
        }
      },
      im.stream);
  if (ec) return std::unexpected(errorx::New("write: " + ec.message()));
  return n;
}

void Conn::Close() {
  auto& im = *impl_;
  if (im.closed) return;
  im.closed = true;
  std::visit(
      [](auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, std::monostate>) {
        } else {
          boost::system::error_code ec;
          if constexpr (std::is_same_v<S, detail::TlsStream>) {
            // a close_notify without waiting for the peer's
            SSL_shutdown(s.native_handle());
          }
          auto& sock = boost::beast::get_lowest_layer(s).socket();
          sock.shutdown(boost::asio::socket_base::shutdown_both, ec);
          sock.close(ec);
        }
      },
      im.stream);
}

}  // namespace vesk::net::http
