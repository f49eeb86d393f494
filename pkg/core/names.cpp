#include "pkg/core/names.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "vesk/errorx/user.h"
#include "vesk/text/unicode.h"
#include "vesk/vfs/path.h"

namespace pkg::core {

namespace {

// The reserved sign-up names, sorted by bytes for binary search. The last
// rows hold the product's and the brand's own words.
constexpr std::array kReservedSignup = std::to_array<std::string_view>({
    "404", "500", "about", "abuse", "academy", "account", "accounts", "acme", "addon", "addons", "admin",
    "administrator", "affiliate", "affiliates", "agencies", "agency", "agent", "agents", "ai", "alert",
    "alerts", "all", "alpha", "amex", "amp", "analytics", "android", "anonymous", "api", "apis", "app",
    "apple", "apps", "archive", "asia", "asset", "assets", "assistant", "auth", "autoconfig", "autodiscover",
    "backup", "backups", "benchmark", "beta", "billing", "bizum", "blog", "book", "booking", "bookings",
    "bot", "bots", "bounce", "bounces", "brand", "branding", "builder", "business", "cache", "calendar",
    "callback", "canary", "careers", "cart", "catalog", "catalogue", "cdn", "cdn1", "cdn2", "ceo", "cert",
    "certs", "changelog", "chat", "chatbot", "checkout", "client", "clients", "cloud", "cluster",
    "community", "compliance", "conference", "console", "contact", "contacts", "control", "cookies",
    "copilot", "core", "cp", "crm", "cto", "customer", "customers", "dashboard", "database", "db", "de",
    "default", "demo", "demos", "design", "desktop", "dev", "dev-portal", "devel", "developer", "developers",
    "development", "devops", "directory", "discord", "discover", "display", "dns", "doc", "docs",
    "documentation", "donotreply", "download", "downloads", "edge", "editor", "email", "embed", "emea", "en",
    "enterprise", "erp", "error", "errors", "es", "eu", "event", "events", "everyone", "example", "examples",
    "explore", "export", "extensions", "facebook", "faq", "feedback", "file", "files", "finance", "forum",
    "forums", "founder", "fr", "free", "ftp", "gallery", "gateway", "gdpr", "git", "github", "gitlab",
    "global", "go", "google", "grafana", "guest", "guide", "guides", "gw", "health", "hello", "help",
    "helpdesk", "hi", "hire", "hiring", "home", "hook", "hooks", "host", "hosting", "hostmaster", "hr", "id",
    "ideas", "identity", "image", "images", "imap", "img", "import", "info", "infra", "instagram",
    "integrations", "internal", "international", "intranet", "investor", "investors", "invoice", "invoices",
    "invoicing", "ios", "ipad", "iphone", "it", "it-dept", "job", "jobs", "kb", "kiosk", "knowledge",
    "knowledgebase", "lab", "labs", "landing", "latam", "lb", "learn", "legal", "letsencrypt", "link",
    "linkedin", "links", "list", "lists", "live", "local", "localhost", "log", "login", "logout", "logs",
    "m", "mac", "mail", "manage", "management", "manager", "market", "marketing", "marketplace",
    "mastercard", "mcp", "me", "media", "meet", "meetings", "member", "members", "meta", "metrics",
    "microsoft", "mobile", "mod", "moderator", "module", "modules", "monitor", "monitoring", "mta", "music",
    "mx", "mx1", "mx2", "my", "mysql", "new", "news", "newsletter", "nil", "no-reply", "nobody", "node",
    "none", "noreply", "notification", "notifications", "notify", "ns", "ns1", "ns2", "ns3", "ns4", "null",
    "oauth", "oauth2", "official", "old", "open", "openid", "ops", "order", "orders", "origin", "owner",
    "page", "pages", "panel", "partner", "partners", "passport", "pay", "payment", "payments", "paypal",
    "pdf", "photo", "photos", "ping", "plan", "plans", "platform", "playground", "plugin", "plugins",
    "podcast", "policies", "policy", "pop", "pop3", "portal", "pos", "postmaster", "premium", "preprod",
    "preproduction", "press", "preview", "price", "prices", "pricing", "print", "privacy", "private", "pro",
    "prod", "production", "project", "projects", "prometheus", "proxy", "pt", "public", "push", "qa",
    "radio", "realtime", "redirect", "redis", "redsys", "register", "release", "releases", "reseller",
    "resellers", "reservations", "reserve", "roadmap", "root", "rtmp", "s3", "saas", "sales", "sample",
    "samples", "sandbox", "schedule", "screen", "search", "secure", "security", "sentry", "server",
    "servers", "service", "services", "sftp", "share", "shop", "shopfront", "short", "sign", "signage",
    "signin", "signup", "site", "sites", "slack", "sms", "smtp", "socket", "sockets", "sql", "ssh", "ssl",
    "sso", "staff", "stage", "staging", "static", "stats", "status", "statuspage", "storage", "store",
    "stream", "streaming", "stripe", "studio", "subscribe", "subscription", "subscriptions", "summit",
    "superadmin", "superuser", "support", "svn", "sync", "sys", "sysadmin", "system", "tablet", "team",
    "teams", "teams-app", "teamtelvora", "telegram", "telemetry", "telv", "telvora", "telvora-app",
    "telvoras", "temp", "template", "templates", "tenant", "tenants", "terminal", "terms", "test", "testing",
    "tests", "theme", "themes", "tiktok", "tls", "tmp", "token", "tpv", "tracking", "trial", "trials",
    "trust", "tutorial", "tutorials", "tv", "twitter", "uk", "undefined", "unknown", "update", "updates",
    "upload", "uploads", "uptime", "url", "us", "user", "users", "verification", "verified", "verify",
    "video", "visa", "void", "vok", "voks", "vpn", "wap", "web", "webhook", "webhooks", "webinar",
    "webinars", "webmail", "webmaster", "website", "websites", "whatsapp", "widget", "widgets", "wiki",
    "windows", "workspace", "workspaces", "world", "ws", "wss", "www", "www2", "x", "youtube", "zoom",
});

constexpr bool sortedUnique() {
  for (size_t i = 1; i < kReservedSignup.size(); i++) {
    if (!(kReservedSignup[i - 1] < kReservedSignup[i])) return false;
  }
  return true;
}
static_assert(sortedUnique(), "the reserved sign-up names must stay sorted");
static_assert(kReservedSignup.size() == 505);

constexpr bool isLower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

[[gnu::cold]] Error invalidName(std::string_view name) {
  return vesk::errorx::Errorf("invalid tenant name %q: must match %s", name, kTenantNamePattern);
}

}  // namespace

std::string Env::DirName() const {
  if (name_.empty()) return {};
  return vesk::vfs::Join(std::string_view("envs"), std::string_view(name_));
}

namespace {

// Eight bytes at a time: a byte b below 0x80 is at least lo when b + (0x80 -
// lo) sets its top bit, and at most hi when b + (0x7f - hi) leaves it clear;
// neither sum carries into the next byte.
constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHigh = 0x80 * kOnes;

constexpr uint64_t inRange(uint64_t x, uint8_t lo, uint8_t hi) {
  return (x + (0x80 - lo) * kOnes) & ~(x + (0x7f - hi) * kOnes) & kHigh;
}

constexpr bool nameWord(uint64_t x) {
  if (x & kHigh) return false;
  return (inRange(x, 'a', 'z') | inRange(x, '0', '9')) == kHigh;
}

}  // namespace

bool IsTenantName(std::string_view name) {
  size_t n = name.size();
  if (n == 0 || n > 63 || !isLower(name[0])) return false;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x;
    std::memcpy(&x, name.data() + i, 8);
    if (!nameWord(x)) return false;
  }
  if (i == n) return true;
  // the tail: the last eight bytes, overlapping checked ones when n >= 8
  if (n >= 8) {
    uint64_t x;
    std::memcpy(&x, name.data() + n - 8, 8);
    return nameWord(x);
  }
  bool ok = true;
  for (; i < n; i++) ok &= isLower(name[i]) || isDigit(name[i]);
  return ok;
}

Result<void> validateTenantName(std::string_view name) {
  if (IsTenantName(name)) return {};
  return std::unexpected(invalidName(name));
}

TextTransformer tenantNameFolder() {
  return [](std::string_view text) -> Result<std::string> { return vesk::text::RemoveAccents(text); };
}

Result<std::string> SlugifyTenantName(std::string_view text) {
  auto fold = tenantNameFolder();
  auto plain = fold(text);
  if (!plain) return std::unexpected(vesk::errorx::Errorf("fold %q: %w", text, plain.error()));
  std::string folded = vesk::text::ToLower(*plain);
  std::string out;
  for (char c : folded) {
    if (out.size() == 63) break;
    if (isLower(c) || (isDigit(c) && !out.empty())) out += c;
  }
  return out;
}

bool IsReservedSignupName(std::string_view name) {
  return std::binary_search(kReservedSignup.begin(), kReservedSignup.end(), name);
}

bool IsReservedTenantName(std::string_view name) { return name == "superadmin" || name == "telvora"; }

Result<void> ValidateSignupTenantName(std::string_view name) {
  if (!IsTenantName(name)) {
    return std::unexpected(
        vesk::errorx::NewUserError("::Subdomain must be lowercase letters and digits, starting with a letter"));
  }
  if (name.size() <= 3) {
    return std::unexpected(vesk::errorx::NewUserErrorKey("::Subdomain must be at least %d characters", {int64_t{4}}));
  }
  if (IsReservedSignupName(name)) return std::unexpected(vesk::errorx::NewUserError(std::string(kReservedSubdomainText)));
  return {};
}

bool ValidEnv(std::string_view name) { return name != "live" && IsTenantName(name); }

std::string StoreName(std::string_view tenant, const Env& env) {
  if (env.empty()) return std::string(tenant);
  std::string s(tenant);
  s += '_';
  s += env.str();
  return s;
}

std::pair<std::string, Env> splitStore(std::string_view store) {
  size_t cut = store.find('_');
  if (cut != std::string_view::npos && ValidEnv(store.substr(cut + 1))) {
    return {std::string(store.substr(0, cut)), Env(store.substr(cut + 1))};
  }
  return {std::string(store), Env()};
}

std::string storeOfTable(std::string_view tenant, std::string_view table, const std::vector<Env>& envs) {
  std::string_view rest = table.substr(std::min(table.size(), tenant.size() + 1));
  size_t cut = rest.find('_');
  if (cut == std::string_view::npos || cut == 0) return std::string(tenant);
  std::string_view head = rest.substr(0, cut);
  for (const Env& e : envs) {
    if (e.str() == head) return StoreName(tenant, e);
  }
  return std::string(tenant);
}

std::string StoreDir(std::string_view tenantsDir, std::string_view platformDir, std::string_view tenant,
                     const Env& env) {
  if (tenant == kPlatformStore && env.empty()) return std::string(platformDir);
  std::string dir = vesk::vfs::Join(tenantsDir, tenant);
  if (env.empty()) return dir;
  return vesk::vfs::Join(std::string_view(dir), std::string_view(env.DirName()));
}

}  // namespace pkg::core
