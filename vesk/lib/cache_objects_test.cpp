#include "vesk/lib/cache_objects.h"

#include <gtest/gtest.h>

#include "vesk/lib/testutil_test.h"

namespace vesk::lib {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kScript = R"(
function byText(a, b) { return a < b ? -1 : (a > b ? 1 : 0) }
function roundTrip(c) {
  c.save("a", 1)
  c.save("b", "two")
  c.delete("b")
  c.save("c", [1, 2])
  let keys = c.keys().sort(byText)
  let e = c.getWithExpiration("a")
  return [c.get("a"), c.get("missing"), keys.join(","), c.values().length, Object.keys(c.items()).length, e.value]
}
function clearWithArgs(c) { c.save("x", 1); c.clear(1, 2, 3); return c.keys().length }
function saveOne(c, k, v) { c.save(k, v) }
function saveBadCount(c) { c.save("k") }
function getOne(c, k) { return c.get(k) }
function bytesAreCopied(c) {
  let b = Convert.toBytes("abc")
  c.save("b", b)
  b[0] = 120
  let got = c.get("b")
  got[1] = 121
  return Convert.toString(c.get("b"))
}
function keysOf(c) { return c.keys().sort(byText).join(",") }
function clearScoped(c, arg) { c.clear(arg) }
function saveMap(c) { c.save("m", {x: 1}) }
function touchMap(c) { let m = c.get("m"); m.x = 2; return m.x }
)";

std::string call(testing::Script& s, std::string_view fn, std::vector<Value> args) { return s.Call(fn, args); }

TEST(CacheObjects, PrivateCacheMethods) {
  testing::Script s(kScript);
  Value c = NewCacheValue(0ns);
  EXPECT_EQ(c.hostObject()->TypeName(), "caching.Cache");
  EXPECT_EQ(call(s, "roundTrip", {c}), "array:[1,null,\"a,c\",2,2,1]");
  EXPECT_EQ(call(s, "clearWithArgs", {c}), "int:0");
  EXPECT_EQ(call(s, "saveBadCount", {c}), "error: expected 2 args, got 1");
  EXPECT_EQ(call(s, "saveOne", {c, Value::Int(1), Value::Int(2)}),
            "error: invalid argument type, expected string, got int");
  // A rune is a key too.
  EXPECT_EQ(call(s, "saveOne", {c, Value::Rune('k'), Value::Int(2)}), "null:null");
  EXPECT_EQ(call(s, "getOne", {c, Value::String("k")}), "int:2");
  auto& obj = *static_cast<CacheObj*>(c.hostObject());
  auto e = obj.Cache->GetWithExpiration("k");
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->second.IsZero());
  EXPECT_TRUE(obj.GetMethod("nope").IsNil());
}

TEST(CacheObjects, SharedCacheHoldsOnlyPlainCopies) {
  testing::Script s(kScript);
  Value c = NewSharedCacheValue(60s, true);
  EXPECT_EQ(call(s, "saveOne", {c, Value::String("k"), Value::NewArrayValues({})}),
            "error: a shared cache stores only plain values (string, number, bool, byte[]), got array");
  EXPECT_EQ(call(s, "saveOne", {c, Value::String("k"), Value::Rune('x')}),
            "error: a shared cache stores only plain values (string, number, bool, byte[]), got rune");
  EXPECT_EQ(call(s, "bytesAreCopied", {c}), "string:abc");
  EXPECT_EQ(call(s, "saveOne", {c, Value::String("s"), Value::String("text")}), "null:null");
  // What the cache holds is independent of the VM that stored it.
  auto& obj = *static_cast<CacheObj*>(c.hostObject());
  auto held = obj.Cache->Get("s");
  ASSERT_TRUE(held);
  EXPECT_TRUE(held->counted() ? (reinterpret_cast<const HeapObject*>(held->pointer())->flags & HeapObject::kShared) != 0
                              : true);
}

TEST(CacheObjects, ScopedViewsConfineKeys) {
  testing::Script s(kScript);
  Value c = NewSharedCacheValue(0ns, false);
  Value u1 = *NewScopedCacheView(c, "u1");
  Value u2 = *NewScopedCacheView(c, "u2");
  EXPECT_EQ(call(s, "saveOne", {u1, Value::String("a"), Value::Int(1)}), "null:null");
  EXPECT_EQ(call(s, "saveOne", {u2, Value::String("b"), Value::Int(2)}), "null:null");
  EXPECT_EQ(call(s, "saveOne", {c, Value::String("plain"), Value::Int(3)}), "null:null");
  EXPECT_EQ(call(s, "keysOf", {u1}), "string:a");
  EXPECT_EQ(call(s, "keysOf", {u2}), "string:b");
  EXPECT_EQ(call(s, "getOne", {u2, Value::String("a")}), "null:null");
  auto& obj = *static_cast<CacheObj*>(c.hostObject());
  EXPECT_TRUE(obj.Cache->Get(std::string("u1\0a", 4)));
  EXPECT_EQ(call(s, "saveOne", {u1, Value::Int(1), Value::Int(1)}), "error: invalid argument type, expected string key");
  EXPECT_EQ(call(s, "clearScoped", {u1, Value::Int(1)}).substr(0, 6), "error:");
  obj.DeletePrefix(std::string("u1\0", 3));
  EXPECT_EQ(call(s, "keysOf", {u1}), "string:");
  EXPECT_EQ(call(s, "keysOf", {c}), std::string("string:plain,u2\0b", 17));

  EXPECT_EQ(NewScopedCacheView(Value::Int(1), "x").error().Text(), "scoped cache view: not a cache value");
  EXPECT_EQ(NewScopedCacheView(u1, "x").error().Text(), "scoped cache view: not a cache value");
  EXPECT_FALSE(NewScopedCacheView(c, std::string_view("a\0b", 3)).has_value());
}

TEST(CacheObjects, SharingFreezesWhatIsStoredLater) {
  testing::Script s(kScript);
  Value c = NewCacheValue(0ns);
  EXPECT_EQ(call(s, "saveMap", {c}), "null:null");
  EXPECT_EQ(call(s, "touchMap", {c}), "int:2");
  s.vm().Share(std::span<const Value>(&c, 1));
  EXPECT_TRUE(static_cast<CacheObj*>(c.hostObject())->Frozen());
  EXPECT_EQ(call(s, "saveMap", {c}), "null:null");
  EXPECT_EQ(call(s, "touchMap", {c}).substr(0, 6), "error:");
}

TEST(CacheObjects, CallerSizes) {
  testing::Script s("function f() {}");
  EXPECT_FALSE(chargeCallerSize(s.vm(), 1'000'000'000, "the length"));
  EXPECT_EQ(chargeCallerSize(s.vm(), 1'000'000'001, "the length").Text(), "the length is too large: 1000000001");
  EXPECT_EQ(chargeCallerSize(s.vm(), -1, "the padding").Text(), "the padding cannot be negative: -1");
}

}  // namespace
}  // namespace vesk::lib

namespace vesk::lib {
namespace {

// A ZIP archive of central-directory entries only (nothing is decompressed,
// so no entry needs its data).
class ZipBytes : public SizedReaderAt {
 public:
  void entry(uint32_t declared, std::string_view name = "f", uint64_t zip64 = 0) {
    std::string h;
    put(h, 0x02014b50, 4);
    h.append(20, '\0');  // versions, flags, method, time, crc, compressed size
    put(h, declared, 4);
    put(h, name.size(), 2);
    put(h, zip64 ? 12 : 0, 2);
    h.append(14, '\0');  // comment, disk, attributes, offset
    h.append(name);
    if (zip64) {
      put(h, 1, 2);
      put(h, 8, 2);
      put(h, zip64, 8);
    }
    cd_ += h;
    n_++;
  }
  void finish() {
    data_ = cd_;
    put(data_, 0x06054b50, 4);
    data_.append(4, '\0');
    put(data_, n_, 2);
    put(data_, n_, 2);
    put(data_, cd_.size(), 4);
    put(data_, 0, 4);
    put(data_, 0, 2);
  }
  Result<void> ReadAt(std::span<char> buf, int64_t off) override {
    if (off < 0 || static_cast<size_t>(off) + buf.size() > data_.size()) return std::unexpected(errorx::New("EOF"));
    std::copy_n(data_.data() + off, buf.size(), buf.data());
    return {};
  }
  int64_t size() const { return static_cast<int64_t>(data_.size()); }

 private:
  static void put(std::string& s, uint64_t v, int n) {
    for (int i = 0; i < n; i++) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  }
  std::string cd_, data_;
  uint64_t n_ = 0;
};

TEST(ArchiveCharge, DeclaredSizesAreChargedBeforeDecompressing) {
  testing::Script s("function f() {}");
  ZipBytes small;
  small.entry(1000);
  small.entry(2000, "g");
  small.finish();
  EXPECT_FALSE(chargeArchiveDeclaredSize(s.vm(), small, small.size()));

  ZipBytes big;
  big.entry(600'000'000);
  big.entry(600'000'000, "g");
  big.finish();
  EXPECT_EQ(chargeArchiveDeclaredSize(s.vm(), big, big.size()).Text(),
            "the archive says it expands to more than 1000000000 bytes");

  // A zip64 size at 2^63 is refused and never wraps the total.
  ZipBytes huge;
  huge.entry(0xffffffff, "h", uint64_t{1} << 63);
  huge.entry(10, "g");
  huge.finish();
  EXPECT_EQ(chargeArchiveDeclaredSize(s.vm(), huge, huge.size()).Text(),
            "the archive says it expands to more than 1000000000 bytes");

  ZipBytes junk;
  junk.finish();
  std::string notZip = "this is not an archive at all, not even close to one";
  struct Plain : SizedReaderAt {
    std::string d;
    Result<void> ReadAt(std::span<char> buf, int64_t off) override {
      std::copy_n(d.data() + off, buf.size(), buf.data());
      return {};
    }
  } plain;
  plain.d = notZip;
  EXPECT_EQ(chargeArchiveDeclaredSize(s.vm(), plain, static_cast<int64_t>(notZip.size())).Text(),
            "zip: not a valid zip file");
}

}  // namespace
}  // namespace vesk::lib
