#include "vesk/timex/zone.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include <cctz/zone_info_source.h>

#include "vesk/timex/tzdata_embed.h"

namespace vesk::timex {
namespace {

// Zone file bytes of the built-in database by name (links resolved).
using ZoneBytes = std::unordered_map<std::string_view, std::string_view>;

const ZoneBytes& zoneBytes() {
  static const ZoneBytes bytes = [] {
    const auto& db = detail::Embedded();
    ZoneBytes m;
    m.reserve(db.names.size() + db.links.size());
    for (size_t i = 0; i < db.names.size(); i++) {
      const char* base = reinterpret_cast<const char*>(db.blob);
      m.emplace(db.names[i], std::string_view(base + db.offsets[i], db.offsets[i + 1] - db.offsets[i]));
    }
    for (const auto& l : db.links) {
      auto it = m.find(l.target);
      if (it != m.end()) m.emplace(l.name, it->second);
    }
    return m;
  }();
  return bytes;
}

// A zone file in memory, read by cctz like a FILE.
class MemorySource : public cctz::ZoneInfoSource {
 public:
  explicit MemorySource(std::string_view data) : data_(data) {}
  std::size_t Read(void* ptr, std::size_t size) override {
    size_t n = std::min(size, data_.size());
    std::memcpy(ptr, data_.data(), n);
    data_.remove_prefix(n);
    return n;
  }
  int Skip(std::size_t offset) override {
    if (offset > data_.size()) {
      data_ = {};
      return -1;
    }
    data_.remove_prefix(offset);
    return 0;
  }
  std::string Version() const override { return std::string(detail::Embedded().version); }

 private:
  std::string_view data_;
};

// cctz asks here for every zone it loads. Names of the built-in database are
// served from memory; only absolute paths (the host's local zone, from TZ or
// /etc/localtime) go to cctz's own file loader; nothing else is found.
std::unique_ptr<cctz::ZoneInfoSource> embeddedFactory(
    const std::string& name, const std::function<std::unique_ptr<cctz::ZoneInfoSource>(const std::string&)>& fallback) {
  const auto& bytes = zoneBytes();
  if (auto it = bytes.find(name); it != bytes.end()) return std::make_unique<MemorySource>(it->second);
  if (!name.empty() && name[0] == '/') return fallback(name);
  return nullptr;
}

bool validName(std::string_view name) {
  if (name.empty() || name.size() > 128 || name[0] == '/') return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '+' ||
              c == '_' || c == '/';
    if (!ok) return false;
  }
  return true;
}

// Far past or future instants are clamped before cctz sees them: its rule
// extension does arithmetic that could overflow, and no offset changes there.
constexpr int64_t kLookupLimit = int64_t{1} << 50;

cctz::time_point<cctz::seconds> toPoint(int64_t unix_sec) {
  unix_sec = std::clamp(unix_sec, -kLookupLimit, kLookupLimit);
  return cctz::time_point<cctz::seconds>(cctz::seconds(unix_sec));
}

struct Cache {
  std::shared_mutex mu;
  std::unordered_map<std::string, ZonePtr> zones;  // bounded by the database's names
};

Cache& cache() {
  static Cache c;
  return c;
}

}  // namespace

ZonePeriod Zone::Lookup(int64_t unix_sec) const {
  if (kind_ != Kind::Named) return ZonePeriod{offset_, name_, false};
  auto al = tz_.lookup(toPoint(unix_sec));
  return ZonePeriod{static_cast<int32_t>(al.offset), al.abbr, al.is_dst};
}

std::optional<int32_t> Zone::LookupAbbrev(std::string_view abbr, int64_t unix_sec) const {
  if (kind_ != Kind::Named) {
    if (abbr == name_) return offset_;
    return std::nullopt;
  }
  // The periods around the instant: the one in force and those half a year
  // before and after (the other side of a daylight-saving change).
  constexpr int64_t kHalfYear = 183 * 86400;
  std::optional<int32_t> any;
  for (int64_t probe : {unix_sec, unix_sec - kHalfYear, unix_sec + kHalfYear}) {
    ZonePeriod z = Lookup(probe);
    if (z.abbr != abbr) continue;
    ZonePeriod at = Lookup(unix_sec - z.offset);
    if (at.abbr == abbr) return at.offset;
    if (!any) any = z.offset;
  }
  return any;
}

const ZonePtr& UTC() {
  static const ZonePtr utc = std::make_shared<const Zone>(Zone::Kind::UTC, "UTC", 0, cctz::time_zone());
  return utc;
}

const ZonePtr& Local() {
  static const ZonePtr local =
      std::make_shared<const Zone>(Zone::Kind::Named, "Local", 0, cctz::local_time_zone());
  return local;
}

ZonePtr FixedZone(std::string name, int32_t offset) {
  return std::make_shared<const Zone>(Zone::Kind::Fixed, std::move(name), offset, cctz::time_zone());
}

bool HasZone(std::string_view name) { return zoneBytes().contains(name); }

std::vector<std::string_view> ZoneNames() {
  std::vector<std::string_view> names;
  for (const auto& [name, _] : zoneBytes()) names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

std::string_view DatabaseVersion() { return detail::Embedded().version; }

Result<ZonePtr> LoadLocation(std::string_view name) {
  if (name.empty() || name == "UTC") return UTC();
  if (name == "Local") return Local();
  if (!validName(name)) return std::unexpected(errorx::New("time: invalid location name"));
  auto& c = cache();
  {
    std::shared_lock lock(c.mu);
    if (auto it = c.zones.find(std::string(name)); it != c.zones.end()) return it->second;
  }
  if (!HasZone(name)) return std::unexpected(errorx::New("unknown time zone " + std::string(name)));
  cctz::time_zone tz;
  if (!cctz::load_time_zone(std::string(name), &tz)) {
    return std::unexpected(errorx::New("unknown time zone " + std::string(name)));
  }
  auto zone = std::make_shared<const Zone>(Zone::Kind::Named, std::string(name), 0, tz);
  std::unique_lock lock(c.mu);
  auto [it, _] = c.zones.emplace(std::string(name), std::move(zone));
  return it->second;
}

}  // namespace vesk::timex

namespace cctz_extension {
ZoneInfoSourceFactory zone_info_source_factory = vesk::timex::embeddedFactory;
}  // namespace cctz_extension
