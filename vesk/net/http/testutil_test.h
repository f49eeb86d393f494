// Helpers of the package's tests: raw sockets and small servers.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "vesk/net/ip/hostport.h"

namespace vesk::net::http::testing {

// A blocking client socket for hand-written requests.
class RawConn {
 public:
  explicit RawConn(const std::string& addr) {
    auto hp = ip::SplitHostPort(addr);
    bool v6 = hp && hp->Host.find(':') != std::string::npos;
    fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    int port = std::stoi(hp->Port);
    if (v6) {
      sockaddr_in6 sa{};
      sa.sin6_family = AF_INET6;
      sa.sin6_port = htons(static_cast<uint16_t>(port));
      inet_pton(AF_INET6, hp->Host.c_str(), &sa.sin6_addr);
      ok_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    } else {
      sockaddr_in sa{};
      sa.sin_family = AF_INET;
      sa.sin_port = htons(static_cast<uint16_t>(port));
      inet_pton(AF_INET, hp->Host.c_str(), &sa.sin_addr);
      ok_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    }
  }
  static RawConn Unix(const std::string& path) {
    RawConn c;
    c.fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    path.copy(sa.sun_path, sizeof sa.sun_path - 1);
    c.ok_ = ::connect(c.fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    return c;
  }
  RawConn(RawConn&& o) noexcept : fd_(o.fd_), ok_(o.ok_), pending_(std::move(o.pending_)) { o.fd_ = -1; }
  ~RawConn() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return ok_; }

  void Send(std::string_view data) {
    while (!data.empty()) {
      ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      data.remove_prefix(static_cast<size_t>(n));
    }
  }
  void CloseWrite() { ::shutdown(fd_, SHUT_WR); }

  // Everything until the peer closes (or the time runs out).
  std::string ReadAll(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::string out = std::move(pending_);
    pending_.clear();
    auto end = std::chrono::steady_clock::now() + limit;
    while (readSome(out, end)) {
    }
    return out;
  }

  // Bytes until `marker` is seen (inclusive) plus what came with it.
  std::string ReadUntil(std::string_view marker, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::string out = std::move(pending_);
    pending_.clear();
    auto end = std::chrono::steady_clock::now() + limit;
    while (out.find(marker) == std::string::npos && readSome(out, end)) {
    }
    return out;
  }

  // One answer: head, then a Content-Length body or chunks up to "0\r\n\r\n".
  std::string ReadResponse(bool head = false) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string buf = std::move(pending_);
    pending_.clear();
    size_t he;
    while ((he = buf.find("\r\n\r\n")) == std::string::npos && readSome(buf, end)) {
    }
    if (he == std::string::npos) return buf;
    size_t total = he + 4;
    std::string h = buf.substr(0, total);
    size_t cl = h.find("Content-Length: ");
    if (head) {
    } else if (cl != std::string::npos) {
      total += std::stoul(h.substr(cl + 16));
      while (buf.size() < total && readSome(buf, end)) {
      }
    } else if (h.find("Transfer-Encoding: chunked") != std::string::npos) {
      size_t z;
      while ((z = buf.find("\r\n0\r\n\r\n", he)) == std::string::npos && readSome(buf, end)) {
      }
      if (z != std::string::npos) total = z + 7;
    } else {
      while (readSome(buf, end)) {
      }
      total = buf.size();
    }
    total = std::min(total, buf.size());
    pending_ = buf.substr(total);
    return buf.substr(0, total);
  }

  // True when the peer closed (EOF or reset) within the time.
  bool PeerClosed(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::string s;
    auto end = std::chrono::steady_clock::now() + limit;
    while (readSome(s, end)) {
    }
    return closedSeen_;
  }

 private:
  RawConn() = default;
  bool readSome(std::string& out, std::chrono::steady_clock::time_point end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char b[65536];
    ssize_t n = ::recv(fd_, b, sizeof b, 0);
    if (n <= 0) {
      closedSeen_ = true;
      return false;
    }
    out.append(b, static_cast<size_t>(n));
    return true;
  }
  int fd_ = -1;
  bool ok_ = false;
  bool closedSeen_ = false;
  std::string pending_;
};

// The head of an answer with its Date line dropped (it changes).
inline std::string WithoutDate(std::string s) {
  size_t d = s.find("Date: ");
  if (d != std::string::npos) s.erase(d, s.find("\r\n", d) + 2 - d);
  return s;
}

}  // namespace vesk::net::http::testing
