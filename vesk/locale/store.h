// TranslationStore: layered translations held in memory. A store maps a
// language to texts by key and falls back to its parent; the server chains
// them (its own words, a tenant's, a module's, one request's overrides) and
// hands one to every script run and to date formatting.
//
// Keys: an English text is its own key; "context::text" names the text in a
// context and falls back to the text (translated if it has its own entry); a
// key beginning with "::" is the same key without them.
//
// Thread-safety: a store is shared by std::shared_ptr between threads. Each
// store has its own reader-writer lock; readers take it and keep it while
// they descend to the parent, so locks are always taken from a store towards
// its ancestors. A store never changes its parent or scope.
//
// A null store is a valid empty store: the free functions below accept a
// null pointer and behave as the Go methods on a nil receiver.
#pragma once

#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vesk::locale {

// Hash for unordered maps keyed by std::string that are looked up with
// string_view (no temporary strings on the lookup path).
struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// Texts of one language by key.
using Translation = std::unordered_map<std::string, std::string, StringHash, std::equal_to<>>;

class TranslationStore;
using StorePtr = std::shared_ptr<TranslationStore>;

class TranslationStore : public std::enable_shared_from_this<TranslationStore> {
 public:
  // Use NewTranslationStore, Extend or Scope.
  TranslationStore(StorePtr parent, std::string scope) : parent_(std::move(parent)), scope_(std::move(scope)) {}
  TranslationStore(const TranslationStore&) = delete;
  TranslationStore& operator=(const TranslationStore&) = delete;

  // The text of key in this store's layer for language, else the parent's;
  // empty when no store of the chain has it. An entry set to "" is found and
  // hides the parent's.
  std::string Get(std::string_view language, std::string_view key) const;
  void Set(std::string_view language, std::string_view key, std::string_view text);
  // Stores every pair; an empty map creates no layer.
  void SetBatch(std::string_view language, const Translation& texts);
  // Removes this store's layers; the parent is untouched.
  void Clear();
  // Languages with a layer here or in an ancestor, each once, in no fixed order.
  std::vector<std::string> Languages() const;
  bool HasLanguageLayer(std::string_view language) const;
  bool HasLanguage(std::string_view language) const;
  // The merged texts of language (nearer stores win), or null when no store
  // of the chain has a layer for it.
  std::unique_ptr<Translation> GetLanguageData(std::string_view language) const;
  // A new empty child of this store.
  StorePtr Extend();
  // A child whose Translate tries "context::key" first; this store for an
  // empty context.
  StorePtr Scope(std::string_view context);
  // Whether Get of key is non-empty in at least one language of Languages.
  bool Knows(std::string_view key) const;
  // The translated text of key; never fails (see the key rule above).
  std::string Translate(std::string_view language, std::string_view key) const;
  std::string TranslateTo(std::string_view language, std::string_view key) const { return Translate(language, key); }
  const StorePtr& GetParent() const { return parent_; }
  const std::string& scope() const { return scope_; }

 private:
  // Get: true when a layer of the chain has the key (possibly with an empty
  // text), which is then copied to *out.
  bool lookup(std::string_view language, std::string_view key, std::string* out) const;
  void collectLanguages(std::vector<std::string>* out) const;
  void mergeInto(std::string_view language, Translation* out, bool* any) const;

  const StorePtr parent_;
  const std::string scope_;
  mutable std::shared_mutex mu_;
  std::unordered_map<std::string, Translation, StringHash, std::equal_to<>> data_;
};

// An empty store with no parent and no scope.
StorePtr NewTranslationStore();

// Null-tolerant forms: a null store has no texts, no languages and no parent.
std::string Get(const TranslationStore* store, std::string_view language, std::string_view key);
std::string Translate(const TranslationStore* store, std::string_view language, std::string_view key);
std::vector<std::string> Languages(const TranslationStore* store);
bool HasLanguage(const TranslationStore* store, std::string_view language);
bool Knows(const TranslationStore* store, std::string_view key);
StorePtr Extend(const StorePtr& store);                            // null for a null store
StorePtr Scope(const StorePtr& store, std::string_view context);  // store itself for null or ""

}  // namespace vesk::locale
