#include "vesk/clock/clock.h"

#include <charconv>

#include "vesk/text/gofmt.h"

namespace vesk::clock {
namespace {

std::shared_ptr<const Clock::NowFunc> liveClock(const ZonePtr& location) {
  return std::make_shared<const Clock::NowFunc>([location] { return timex::Now().In(location); });
}

std::shared_ptr<const Clock::NowFunc> fixedClock(Time t) {
  return std::make_shared<const Clock::NowFunc>([t = std::move(t)] { return t; });
}

// Two digits of v (0..99) at p.
void put2(char* p, int v) {
  p[0] = static_cast<char>('0' + v / 10);
  p[1] = static_cast<char>('0' + v % 10);
}

}  // namespace

Clock::Clock(ZonePtr location)
    : location_(location ? std::move(location) : timex::UTC()), now_(liveClock(location_)) {}

const std::string& Clock::Timezone() const { return location_->Name(); }

std::string Clock::FormatDB(const Time& t) const {
  timex::Civil c = t.In(location_).Fields();
  if (c.year < 0 || c.year > 9999) return t.In(location_).Format(kDBLayout);
  // The hot path of every SQL statement: written by hand.
  char buf[19] = {'0', '0', '0', '0', '-', '0', '0', '-', '0', '0', ' ', '0', '0', ':', '0', '0', ':', '0', '0'};
  int y = static_cast<int>(c.year);
  put2(buf, y / 100);
  put2(buf + 2, y % 100);
  put2(buf + 5, c.month);
  put2(buf + 8, c.day);
  put2(buf + 11, c.hour);
  put2(buf + 14, c.minute);
  put2(buf + 17, c.second);
  return std::string(buf, sizeof buf);
}

Time Clock::FromDB(const Time& t) const {
  timex::Civil c = t.Fields();
  return timex::Date(c.year, c.month, c.day, c.hour, c.minute, c.second, c.nanosecond, location_);
}

Result<Time> Clock::ParseLocal(std::string_view layout, std::string_view text) const {
  auto t = timex::ParseInLocation(layout, text, location_);
  if (!t) {
    return std::unexpected(
        errorx::Wrap(std::move(t).error(), text::Sprintf("failed to parse '%s' with layout '%s'", text, layout)));
  }
  return t;
}

void Clock::setNow(std::shared_ptr<const NowFunc> f) {
  std::lock_guard lock(mu_);
  now_.swap(f);  // the old function is released outside the lock
}

void Clock::SetFixed(Time t) { setNow(fixedClock(std::move(t))); }

void Clock::Freeze() { SetFixed(Now()); }

void Clock::Advance(Duration d) { SetFixed(Now().Add(d)); }

void Clock::Reset() { setNow(liveClock(location_)); }

Result<ClockPtr> New(std::string_view zone) {
  auto loc = timex::LoadLocation(zone);
  if (!loc) return std::unexpected(errorx::Wrap(std::move(loc).error(), text::Sprintf("invalid timezone '%s'", zone)));
  return std::make_shared<Clock>(std::move(*loc));
}

ClockPtr NewUTC() { return std::make_shared<Clock>(timex::UTC()); }

ClockPtr NewClock() { return std::make_shared<Clock>(timex::Local()); }

Time Now() { return timex::Now(); }

}  // namespace vesk::clock
