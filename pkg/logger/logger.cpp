#include "pkg/logger/logger.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "vesk/text/unicode.h"
#include "vesk/text/utf8.h"

namespace pkg::logger {

namespace {

// One write(2) per line; a short write (a full disk, a signal) retries the
// rest, which only a file past its limit can split.
void writeAll(int fd, std::string_view line) {
  while (!line.empty()) {
    ssize_t n = ::write(fd, line.data(), line.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere left to report a log that cannot be written
    }
    line.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

vesk::Result<std::shared_ptr<FileSink>> FileSink::Open(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
  if (fd < 0) return std::unexpected(vesk::errorx::Wrap(vesk::errorx::Errno(errno), "open log " + path));
  return std::shared_ptr<FileSink>(new FileSink(fd));
}

FileSink::~FileSink() { ::close(fd_); }

void FileSink::WriteLine(std::string_view line) { writeAll(fd_, line); }

void StderrSink::WriteLine(std::string_view line) { writeAll(2, line); }

void TestSink::WriteLine(std::string_view line) {
  std::lock_guard lock(mu_);
  std::string_view l = line;
  if (l.ends_with('\n')) l.remove_suffix(1);
  lines_.emplace_back(l);
}

std::vector<std::string> TestSink::Lines() const {
  std::lock_guard lock(mu_);
  return lines_;
}

std::string CollapseSpace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending = false;
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    char32_t r;
    size_t w = 1;  // bytes of the rune at i
    if (c < 0x80) {
      r = c;
    } else {
      auto d = vesk::text::utf8::Decode(text.substr(i));
      r = d.rune;
      w = static_cast<size_t>(d.size);
    }
    if (vesk::text::IsSpace(r)) {
      pending = !out.empty();
    } else {
      if (pending) out += ' ';
      pending = false;
      out.append(text.substr(i, w));
    }
    i += w;
  }
  return out;
}

Logger::Logger(SinkPtr sink, vesk::clock::ClockPtr clock) : sink_(std::move(sink)), clock_(std::move(clock)) {
  if (!clock_) clock_ = vesk::clock::NewUTC();
}

std::string Logger::stamp() const { return clock_->Now().Format("2006-01-02T15:04:05.000Z07:00"); }

void Logger::Line(std::string_view message) {
  if (!sink_) return;
  std::string line = stamp();
  line += ' ';
  line += CollapseSpace(message);
  line += '\n';
  sink_->WriteLine(line);
}

void Logger::Tenant(std::string_view store, std::string_view message) {
  if (!sink_) return;
  std::string line = stamp();
  line += ' ';
  line += store.empty() ? std::string_view("-") : store;
  line += ' ';
  line += CollapseSpace(message);
  line += '\n';
  sink_->WriteLine(line);
}

}  // namespace pkg::logger
