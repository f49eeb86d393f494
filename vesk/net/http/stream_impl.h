// Internal: the stream types the server speaks over and the state of a
// hijacked connection. Only the server, websocket and Conn code include it.
#pragma once

#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <memory>
#include <string>
#include <variant>

#include "vesk/net/http/response.h"

namespace vesk::net::http::detail {

namespace asio = boost::asio;
namespace beast = boost::beast;

using TcpStream = beast::tcp_stream;
using UnixStream = beast::basic_stream<asio::local::stream_protocol>;
using TlsStream = asio::ssl::stream<beast::tcp_stream>;
using AnyStream = std::variant<std::monostate, TcpStream, UnixStream, TlsStream>;

struct ConnImpl {
  AnyStream stream;
  std::string buffered;  // read past the request head, not yet consumed
  size_t bufferedOff = 0;
  std::string remoteAddr;
  bool closed = false;
};

}  // namespace vesk::net::http::detail
