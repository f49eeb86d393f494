// Sliding: a sliding-window rate limiter. Each key may be hit at most Max
// times within any span of Window; a hit beyond that is refused and not
// counted. Memory is bounded: at most MaxKeys keys are kept; keys whose hits
// have all left the window are swept, and when every kept key is still live
// the key whose newest hit is oldest makes room.
//
// The clock is injectable (a function giving a monotonic instant), so tests
// move time instead of sleeping.
//
// Thread-safety: every operation may be called from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace pkg::ratelimit {

class Sliding {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  using Now = std::function<Instant()>;

  static constexpr size_t kDefaultMaxKeys = 100000;

  // A limiter of max hits per window and key; now defaults to the steady
  // clock.
  Sliding(std::chrono::nanoseconds window, int max, Now now = {}, size_t maxKeys = kDefaultMaxKeys);
  Sliding(const Sliding&) = delete;
  Sliding& operator=(const Sliding&) = delete;

  // Records a hit for key when the window has room: true. A refused hit
  // (false) is not recorded.
  bool Allow(std::string_view key);
  // The hits of key inside the window now.
  int Count(std::string_view key);
  // Forgets key's hits (after a successful sign-in, say).
  void Reset(std::string_view key);
  // The number of keys kept (tests).
  size_t Keys();

  std::chrono::nanoseconds Window() const { return window_; }
  int Max() const { return max_; }

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  using Hits = std::deque<Instant>;

  // Drops the hits that left the window; called under mu_.
  void trim(Hits& hits, Instant now) const;
  // Makes room for one more key; called under mu_.
  void makeRoom(Instant now);

  const std::chrono::nanoseconds window_;
  const int max_;
  const size_t maxKeys_;
  Now now_;
  std::mutex mu_;
  std::unordered_map<std::string, Hits, Hash, std::equal_to<>> keys_;
};

}  // namespace pkg::ratelimit
