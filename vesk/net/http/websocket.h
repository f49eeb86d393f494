// Websockets on hijacked server connections (Beast): Accept checks the
// upgrade request, takes the connection (with the bytes already read) and
// answers 101; the socket then runs asynchronously on the server's I/O
// threads and holds no worker. Messages arrive through OnMessage on an I/O
// thread (keep it short); Send queues, and a full queue drops the
// connection. Messages over the read limit close it with 1009. Pings are
// answered, idle connections pinged, the close handshake done.
//
// Thread-safety: Send and Close may be called from any thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vesk/net/http/response.h"

namespace vesk::net::http {

class WebSocket;

struct WebSocketOptions {
  int64_t ReadLimit = 8192;  // bytes of one message
  size_t SendQueue = 64;     // messages waiting to be sent
  // Offered by the client, chosen in this order.
  std::vector<std::string> Subprotocols;
  std::function<void(WebSocket& ws, std::string message, bool binary)> OnMessage;
  // Once, when the connection ends: the close code (1006 when it broke).
  std::function<void(int code, std::string reason)> OnClose;
};

class WebSocket {
 public:
  virtual ~WebSocket() = default;
  virtual void Send(std::string message, bool binary = false) = 0;
  virtual void Close(int code = 1000, std::string reason = {}) = 0;
  virtual const std::string& Subprotocol() const = 0;
};

// Upgrades the request. A request that is not a valid upgrade gets 400
// with "Sec-Websocket-Version: 13" and an error.
Result<std::shared_ptr<WebSocket>> Accept(ResponseWriter& w, Request& r, WebSocketOptions options = {});

}  // namespace vesk::net::http
