#include "vesk/types/driver.h"

namespace vesk::types {

std::string_view DriverTypeName(const DriverValue& v) {
  static constexpr std::string_view kNames[] = {"<nil>", "int64", "uint64",  "float64",
                                                "bool",  "[]uint8", "string", "time.Time"};
  static_assert(std::size(kNames) == std::variant_size_v<DriverValue>);
  return kNames[v.index()];
}

namespace {

// A time inside a formatter argument: prints as Go's Time.String.
class TimeArg : public text::Formattable {
 public:
  explicit TimeArg(timex::Time t) : t_(std::move(t)) {}
  std::string String() const override { return t_.String(); }
  std::string_view TypeName() const override { return "time.Time"; }

 private:
  timex::Time t_;
};

}  // namespace

text::Arg DriverArg(const DriverValue& v) {
  struct Visit {
    text::Arg operator()(std::monostate) const { return text::Arg(); }
    text::Arg operator()(int64_t i) const { return text::Arg(static_cast<long long>(i)); }
    text::Arg operator()(uint64_t u) const { return text::Arg(static_cast<unsigned long long>(u)); }
    text::Arg operator()(double d) const { return text::Arg(d); }
    text::Arg operator()(bool b) const { return text::Arg(b); }
    text::Arg operator()(const Bytes& b) const { return text::Arg(b); }
    text::Arg operator()(const std::string& s) const { return text::Arg(s); }
    text::Arg operator()(const timex::Time& t) const {
      return text::Arg(std::static_pointer_cast<const text::Formattable>(std::make_shared<TimeArg>(t)));
    }
  };
  return std::visit(Visit{}, v);
}

}  // namespace vesk::types
