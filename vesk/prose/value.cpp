#include "vesk/prose/value.h"

#include <algorithm>

#include "vesk/text/numfmt.h"
#include "vesk/text/unicode.h"

namespace vesk::prose {

Map::Map(std::initializer_list<std::pair<std::string, Value>> entries) {
  for (const auto& [k, v] : entries) Set(k, v);
}

void Map::reindex() {
  index_.clear();
  for (size_t i = 0; i < entries_.size(); i++) index_.emplace(entries_[i].first, static_cast<uint32_t>(i));
}

void Map::Set(std::string key, Value v) {
  if (index_.empty()) {
    for (auto& e : entries_) {
      if (e.first == key) {
        e.second = std::move(v);
        return;
      }
    }
  } else if (auto it = index_.find(key); it != index_.end()) {
    entries_[it->second].second = std::move(v);
    return;
  }
  const size_t cap = entries_.capacity();
  entries_.emplace_back(std::move(key), std::move(v));
  if (entries_.size() <= kLinearMax) return;
  if (index_.empty() || entries_.capacity() != cap) {
    reindex();
  } else {
    index_.emplace(entries_.back().first, static_cast<uint32_t>(entries_.size() - 1));
  }
}

Map::Map(const Map& o) : entries_(o.entries_) {
  if (!o.index_.empty()) reindex();
}

Map& Map::operator=(const Map& o) {
  if (this != &o) {
    entries_ = o.entries_;
    index_.clear();
    if (!o.index_.empty()) reindex();
  }
  return *this;
}

const Value* Map::Find(std::string_view key) const {
  if (index_.empty()) {
    // Keys are short: compare sizes, then bytes, without a call to memcmp.
    for (const auto& e : entries_) {
      const std::string& k = e.first;
      if (k.size() != key.size()) continue;
      size_t i = 0;
      while (i < key.size() && k[i] == key[i]) i++;
      if (i == key.size()) return &e.second;
    }
    return nullptr;
  }
  auto it = index_.find(key);
  return it == index_.end() ? nullptr : &entries_[it->second].second;
}

const Value* Record::Field(std::string_view name) const {
  for (const auto& f : fields) {
    if (text::EqualFold(f.first, name)) return &f.second;
  }
  return nullptr;
}

ListPtr MakeList(List items) { return std::make_shared<const List>(std::move(items)); }
MapPtr MakeMap(Map m) { return std::make_shared<const Map>(std::move(m)); }
RecordPtr MakeRecord(std::vector<std::pair<std::string, Value>> fields) {
  return std::make_shared<const Record>(Record{std::move(fields)});
}

namespace {

void appendValue(std::string& out, const Value& v, int depth);

void appendComposite(std::string& out, const Value& v, int depth) {
  // Cyclic data cannot be built from immutable parts, but deep data can.
  if (depth > 100) {
    out += "...";
    return;
  }
  switch (v.kind()) {
    case Value::Kind::List: {
      out += '[';
      bool first = true;
      for (const Value& e : v.AsList()) {
        if (!first) out += ' ';
        first = false;
        appendValue(out, e, depth + 1);
      }
      out += ']';
      break;
    }
    case Value::Kind::Map: {
      std::vector<const std::pair<std::string, Value>*> sorted;
      for (const auto& e : v.AsMap().entries()) sorted.push_back(&e);
      std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });
      out += "map[";
      bool first = true;
      for (const auto* e : sorted) {
        if (!first) out += ' ';
        first = false;
        out += e->first;
        out += ':';
        appendValue(out, e->second, depth + 1);
      }
      out += ']';
      break;
    }
    case Value::Kind::Record: {
      out += '{';
      bool first = true;
      for (const auto& f : v.AsRecord().fields) {
        if (!first) out += ' ';
        first = false;
        appendValue(out, f.second, depth + 1);
      }
      out += '}';
      break;
    }
    case Value::Kind::Ref: {
      const Ref& r = v.AsRef();
      if (!r) {
        out += "<nil>";
        break;
      }
      out += '&';
      appendValue(out, *r, depth + 1);
      break;
    }
    default: break;
  }
}

void appendValue(std::string& out, const Value& v, int depth) {
  switch (v.kind()) {
    case Value::Kind::Null: out += "<nil>"; break;
    case Value::Kind::Text: out += v.AsText(); break;
    case Value::Kind::Safe: out += v.AsSafe(); break;
    case Value::Kind::Bool: out += v.AsBool() ? "true" : "false"; break;
    case Value::Kind::Int: out += text::FormatInt(v.AsInt()); break;
    case Value::Kind::Uint: out += text::FormatUint(v.AsUint()); break;
    case Value::Kind::Float:
      text::AppendFloat(out, v.AsFloat().v, 'g', -1, v.AsFloat().f32 ? 32 : 64);
      break;
    case Value::Kind::Time: out += v.AsTime().String(); break;
    default: appendComposite(out, v, depth); break;
  }
}

}  // namespace

void Value::AppendString(std::string& out) const { appendValue(out, *this, 0); }

std::string Value::String() const {
  std::string out;
  AppendString(out);
  return out;
}

}  // namespace vesk::prose
