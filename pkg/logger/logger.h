// The server log: lines with a time stamp, written to one sink (a file, the
// standard error stream, or a test sink that keeps them). Every line reaches
// a file or the stream with a single write(2), so lines of concurrent
// writers, and of several processes appending to one file, never interleave.
//
// Messages are built with the Go formatter from a format that is the
// caller's own literal text; outside text travels only as an argument.
// LogTenant collapses runs of white space (line breaks included) to one
// blank, so a message cannot forge a second line.
//
// A Logger belongs to its owner (the registry, the server); there is no
// process-wide log. A null Logger* is "the log is not open": the free
// functions then do nothing.
//
// Thread-safety: a Logger and its sinks may be used from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/clock/clock.h"
#include "vesk/errorx/error.h"
#include "vesk/text/gofmt.h"

namespace pkg::logger {

// Receives whole lines, each ending in "\n".
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void WriteLine(std::string_view line) = 0;
};
using SinkPtr = std::shared_ptr<Sink>;

// Appends to a file opened once with O_APPEND.
class FileSink final : public Sink {
 public:
  static vesk::Result<std::shared_ptr<FileSink>> Open(const std::string& path);
  ~FileSink() override;
  void WriteLine(std::string_view line) override;

 private:
  explicit FileSink(int fd) : fd_(fd) {}
  int fd_;
};

// The standard error stream.
class StderrSink final : public Sink {
 public:
  void WriteLine(std::string_view line) override;
};

// Keeps the lines in memory, for tests.
class TestSink final : public Sink {
 public:
  void WriteLine(std::string_view line) override;
  std::vector<std::string> Lines() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

class Logger {
 public:
  // clock: the time of the stamps (a live UTC clock when null).
  explicit Logger(SinkPtr sink, vesk::clock::ClockPtr clock = nullptr);

  // One line: the stamp and the message as it is (white space collapsed).
  void Line(std::string_view message);
  // One line about a store: the stamp, the store name ("-" when empty) and
  // the message.
  void Tenant(std::string_view store, std::string_view message);

  template <class... A>
  void Printf(std::string_view format, const A&... args) {
    Line(vesk::text::Sprintf(format, args...));
  }

  const SinkPtr& sink() const { return sink_; }

 private:
  std::string stamp() const;

  SinkPtr sink_;
  vesk::clock::ClockPtr clock_;
};

// Runs of white space (the Unicode White_Space code points) become one
// blank; leading and trailing runs are dropped.
std::string CollapseSpace(std::string_view text);

// LogTenant: one line about a store when the log is open (log not null).
template <class... A>
void LogTenant(Logger* log, std::string_view store, std::string_view format, const A&... args) {
  if (log == nullptr) return;
  log->Tenant(store, vesk::text::Sprintf(format, args...));
}

}  // namespace pkg::logger
