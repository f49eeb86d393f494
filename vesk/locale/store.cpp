#include "vesk/locale/store.h"

#include <algorithm>
#include <mutex>

namespace vesk::locale {

bool TranslationStore::lookup(std::string_view language, std::string_view key, std::string* out) const {
  std::shared_lock lock(mu_);
  if (auto layer = data_.find(language); layer != data_.end()) {
    if (auto it = layer->second.find(key); it != layer->second.end()) {
      *out = it->second;
      return true;
    }
  }
  // the lock stays held while the parent takes its own: child before ancestor
  return parent_ && parent_->lookup(language, key, out);
}

std::string TranslationStore::Get(std::string_view language, std::string_view key) const {
  std::string text;
  lookup(language, key, &text);
  return text;
}

void TranslationStore::Set(std::string_view language, std::string_view key, std::string_view text) {
  std::unique_lock lock(mu_);
  auto layer = data_.find(language);
  if (layer == data_.end()) layer = data_.emplace(std::string(language), Translation{}).first;
  layer->second.insert_or_assign(std::string(key), std::string(text));
}

void TranslationStore::SetBatch(std::string_view language, const Translation& texts) {
  if (texts.empty()) return;
  std::unique_lock lock(mu_);
  auto layer = data_.find(language);
  if (layer == data_.end()) layer = data_.emplace(std::string(language), Translation{}).first;
  for (const auto& [k, v] : texts) layer->second.insert_or_assign(k, v);
}

void TranslationStore::Clear() {
  std::unique_lock lock(mu_);
  data_.clear();
}

void TranslationStore::collectLanguages(std::vector<std::string>* out) const {
  std::shared_lock lock(mu_);
  for (const auto& [lang, layer] : data_) {
    if (std::find(out->begin(), out->end(), lang) == out->end()) out->push_back(lang);
  }
  if (parent_) parent_->collectLanguages(out);
}

std::vector<std::string> TranslationStore::Languages() const {
  std::vector<std::string> out;
  collectLanguages(&out);
  return out;
}

bool TranslationStore::HasLanguageLayer(std::string_view language) const {
  std::shared_lock lock(mu_);
  return data_.find(language) != data_.end();
}

bool TranslationStore::HasLanguage(std::string_view language) const {
  std::shared_lock lock(mu_);
  if (data_.find(language) != data_.end()) return true;
  return parent_ && parent_->HasLanguage(language);
}

void TranslationStore::mergeInto(std::string_view language, Translation* out, bool* any) const {
  std::shared_lock lock(mu_);
  // ancestors first, so nearer stores override them
  if (parent_) parent_->mergeInto(language, out, any);
  auto layer = data_.find(language);
  if (layer == data_.end()) return;
  *any = true;
  for (const auto& [k, v] : layer->second) out->insert_or_assign(k, v);
}

std::unique_ptr<Translation> TranslationStore::GetLanguageData(std::string_view language) const {
  auto out = std::make_unique<Translation>();
  bool any = false;
  mergeInto(language, out.get(), &any);
  if (!any) return nullptr;
  return out;
}

StorePtr TranslationStore::Extend() { return std::make_shared<TranslationStore>(shared_from_this(), std::string()); }

StorePtr TranslationStore::Scope(std::string_view context) {
  if (context.empty()) return shared_from_this();
  return std::make_shared<TranslationStore>(shared_from_this(), std::string(context));
}

bool TranslationStore::Knows(std::string_view key) const {
  for (const auto& lang : Languages()) {
    if (!Get(lang, key).empty()) return true;
  }
  return false;
}

std::string TranslationStore::Translate(std::string_view language, std::string_view key) const {
  return locale::Translate(this, language, key);
}

StorePtr NewTranslationStore() { return std::make_shared<TranslationStore>(nullptr, std::string()); }

std::string Get(const TranslationStore* store, std::string_view language, std::string_view key) {
  return store ? store->Get(language, key) : std::string();
}

std::string Translate(const TranslationStore* store, std::string_view language, std::string_view key) {
  if (key.empty()) return {};
  if (key.starts_with("::")) key.remove_prefix(2);
  std::string text;
  if (store && !store->scope().empty()) {
    std::string scoped;
    scoped.reserve(store->scope().size() + 2 + key.size());
    scoped.append(store->scope()).append("::").append(key);
    text = store->Get(language, scoped);
    if (!text.empty()) return text;
  }
  text = Get(store, language, key);
  if (!text.empty()) {
    if (size_t cut = text.find("::"); cut != std::string::npos) text.erase(0, cut + 2);
    return text;
  }
  if (size_t cut = key.find("::"); cut != std::string_view::npos) {
    std::string_view rest = key.substr(cut + 2);
    text = Get(store, language, rest);
    if (!text.empty()) return text;
    return std::string(rest);
  }
  return std::string(key);
}

std::vector<std::string> Languages(const TranslationStore* store) {
  return store ? store->Languages() : std::vector<std::string>();
}

bool HasLanguage(const TranslationStore* store, std::string_view language) {
  return store && store->HasLanguage(language);
}

bool Knows(const TranslationStore* store, std::string_view key) { return store && store->Knows(key); }

StorePtr Extend(const StorePtr& store) { return store ? store->Extend() : nullptr; }

StorePtr Scope(const StorePtr& store, std::string_view context) { return store ? store->Scope(context) : store; }

}  // namespace vesk::locale
