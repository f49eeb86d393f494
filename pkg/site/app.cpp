// The app's menu and mount in a website page, and the app page inside the
// website's home page. Patterns are compiled once; positions are byte
// offsets into the page.
#include <re2/re2.h>

#include "pkg/site/impl.h"
#include "vesk/locale/program.h"

namespace pkg::site {
namespace detail {
namespace {

using Piece = re2::StringPiece;

struct Match {
  size_t start = std::string_view::npos, end = 0;
  std::vector<std::pair<size_t, size_t>> groups;  // [start, end) per group, npos when unset
  explicit operator bool() const { return start != std::string_view::npos; }
  std::string_view group(std::string_view text, int i) const {
    auto [s, e] = groups[i - 1];
    return s == std::string_view::npos ? std::string_view() : text.substr(s, e - s);
  }
};

Match find(const RE2& re, std::string_view text, size_t from = 0, size_t to = std::string_view::npos) {
  if (to == std::string_view::npos) to = text.size();
  Match m;
  if (from > to) return m;
  const int n = re.NumberOfCapturingGroups() + 1;
  std::vector<Piece> g(n);
  if (!re.Match(Piece(text.data(), text.size()), from, to, RE2::UNANCHORED, g.data(), n)) return m;
  m.start = g[0].data() - text.data();
  m.end = m.start + g[0].size();
  for (int i = 1; i < n; i++) {
    if (g[i].data() == nullptr) {
      m.groups.emplace_back(std::string_view::npos, std::string_view::npos);
    } else {
      size_t s = g[i].data() - text.data();
      m.groups.emplace_back(s, s + g[i].size());
    }
  }
  return m;
}

template <class F>
void forEach(const RE2& re, std::string_view text, size_t from, size_t to, F&& f) {
  while (from <= to) {
    Match m = find(re, text, from, to);
    if (!m) return;
    f(m);
    from = m.end > m.start ? m.end : m.end + 1;
  }
}

const RE2 kMarkedMenu(R"re((?is)(<nav\b[^>]*\bdata-vok-app-nav\b[^>]*>)(.*?)</nav>)re");
const RE2 kHeaderMenu(R"re((?is)<header\b[^>]*>.*?(<nav\b[^>]*>)(.*?)</nav>)re");
const RE2 kHeader(R"re((?is)<header\b[^>]*>.*?</header>)re");
const RE2 kLinkTag(R"re((?i)<a\b[^>]*?\bhref=["']([^"']*)["'][^>]*>)re");
const RE2 kLiStart(R"re((?i)<li\b[^>]*>)re");
const RE2 kListEnd(R"re((?i)</(?:ul|ol)\s*>)re");
const RE2 kClassAttr(R"re(\sclass="([^"]*)")re");
const RE2 kMount(R"re((?i)<[a-zA-Z][^>]*?\sdata-vok-app(?:="[^"]*")?[\s/>])re");

const RE2 kHeadEnd(R"re((?i)</head>)re");
const RE2 kTitle(R"re((?is)<title\b[^>]*>.*?</title>)re");
const RE2 kCanonical(R"re((?i)<link\b[^>]*\brel=["']?canonical[^>]*>\s*)re");
const RE2 kAlternate(R"re((?i)<link\b[^>]*\bhreflang=[^>]*>\s*)re");
const RE2 kOgMeta(R"re((?i)<meta\b[^>]*\bproperty=["']?og:(?:title|url)\b[^>]*>\s*)re");
const RE2 kMainStart(R"re((?i)<main(?:\s[^>]*)?>)re");
const RE2 kMainEnd(R"re((?i)</main\s*>)re");
const RE2 kHeaderStart(R"re((?i)<header\b)re");
const RE2 kHeaderEnd(R"re((?i)</header\s*>)re");
const RE2 kFooterStart(R"re((?i)<footer\b)re");
const RE2 kNavStart(R"re((?i)<nav\b)re");
const RE2 kInPageLink(R"re((?i)<a\b[^>]*\shref=["']#([^"']+)["'][^>]*>)re");
const RE2 kInPageHref(R"re((?i)(\shref=["'])#)re");
const RE2 kElementID(R"re((?i)\sid=["']?([^"'\s>]+))re");
const RE2 kAnyTag(R"re(<(/?)([a-zA-Z][a-zA-Z0-9-]*)\b[^>]*?(/?)>)re");

constexpr std::string_view kMountElement =
    "<div class=\"vok-app-page\" data-vok-app data-vok-app-page "
    "style=\"box-sizing:border-box;padding-top:24px;padding-bottom:64px\"></div>";

std::string tr(std::string_view lang, std::string_view key) {
  return vesk::locale::T(lang.empty() ? "en" : lang, key);
}

std::string accountAddress(const Tree& tree) { return "/api/" + escape(tree.App->Realm) + "/whoami"; }

// The section an address leads to under base, or nullopt.
std::optional<std::string> appSection(std::string_view addr, std::string_view base, std::string_view start,
                                      const Tree& tree) {
  if (!tree.Origin.empty() && addr.starts_with(tree.Origin)) addr.remove_prefix(tree.Origin.size());
  addr = addr.substr(0, addr.find_first_of("?#"));
  if (addr.ends_with("/")) addr.remove_suffix(1);
  if (addr == base) return std::string(start);
  if (addr.size() > base.size() && addr.starts_with(base) && addr[base.size()] == '/') {
    std::string_view rest = addr.substr(base.size() + 1);
    return std::string(rest.substr(0, rest.find('/')));
  }
  return std::nullopt;
}

std::string markAccountLinks(std::string_view page, std::string_view base, const Tree& tree) {
  Match header = find(kHeader, page);
  if (!header) return std::string(page);
  std::string me = accountAddress(tree);
  std::string out;
  size_t last = 0;
  forEach(kLinkTag, page, header.start, header.end, [&](const Match& link) {
    std::string_view tag = page.substr(link.start, link.end - link.start);
    auto section = appSection(link.group(page, 1), base, "", tree);
    if (!section || *section != "account" || tag.find("data-vok-me") != std::string_view::npos) return;
    std::string t(tag);
    Match cls = find(kClassAttr, t);
    if (!cls) {
      t.insert(2, " class=\"account-link\" data-vok-me=\"" + me + "\"");
    } else {
      std::string value(cls.group(t, 1));
      if ((" " + value + " ").find(" account-link ") == std::string::npos) {
        value += " account-link";
        size_t a = value.find_first_not_of(' '), b = value.find_last_not_of(' ');
        value = a == std::string::npos ? "" : value.substr(a, b - a + 1);
      }
      std::string attr = " class=\"" + value + "\" data-vok-me=\"" + me + "\"";
      t.replace(cls.start, cls.end - cls.start, attr);
    }
    out.append(page.substr(last, link.start - last)).append(t);
    last = link.end;
  });
  if (last == 0) return std::string(page);
  out.append(page.substr(last));
  return out;
}

// Where the built links go when the menu is a list; nullopt when it is not.
std::optional<size_t> listItemAround(std::string_view content, size_t pos, bool appLinkFound) {
  size_t lastItem = std::string_view::npos, lastItemEnd = 0;
  forEach(kLiStart, content, 0, pos, [&](const Match& m) {
    if (m.end <= pos) {
      lastItem = m.start;
      lastItemEnd = m.end;
    }
  });
  if (lastItem == std::string_view::npos) return std::nullopt;
  if (appLinkFound) {
    if (findFold(content.substr(lastItemEnd, pos - lastItemEnd), "</li") == std::string_view::npos) return lastItem;
    return std::nullopt;
  }
  size_t listEnd = std::string_view::npos;
  forEach(kListEnd, content, 0, content.size(), [&](const Match& m) { listEnd = m.start; });
  if (listEnd == std::string_view::npos) return std::nullopt;
  return listEnd;
}

size_t siteHeaderEnd(std::string_view html) {
  Match nav = find(kMarkedMenu, html);
  size_t navAt = nav ? nav.start : std::string_view::npos;
  if (!nav) {
    Match any = find(kNavStart, html);
    if (!any) return std::string_view::npos;
    navAt = any.start;
  }
  size_t lastHeader = std::string_view::npos;
  forEach(kHeaderStart, html, 0, navAt, [&](const Match& m) {
    if (m.end <= navAt) lastHeader = m.start;
  });
  if (lastHeader == std::string_view::npos) return std::string_view::npos;
  if (find(kHeaderEnd, html, lastHeader, navAt)) return std::string_view::npos;
  Match end = find(kHeaderEnd, html, navAt);
  return end ? end.end : std::string_view::npos;
}

size_t firstHeaderEnd(std::string_view text) {
  size_t i = text.find_first_not_of(" \t\r\n");
  if (i == std::string_view::npos) return 0;
  Match h = find(kHeaderStart, text, i);
  if (!h || h.start != i) return 0;
  Match end = find(kHeaderEnd, text);
  return end ? end.end : 0;
}

}  // namespace

size_t outermostOpen(std::string_view html) {
  static const std::string_view kVoid[] = {"area", "base", "br",   "col",   "embed",  "hr",  "img",
                                           "input", "link", "meta", "source", "track", "wbr"};
  struct Open {
    std::string name;
    size_t at;
  };
  std::vector<Open> stack;
  forEach(kAnyTag, html, 0, html.size(), [&](const Match& m) {
    std::string name(m.group(html, 2));
    for (char& c : name) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    if (!m.group(html, 3).empty()) return;
    for (std::string_view v : kVoid) {
      if (name == v) return;
    }
    if (!m.group(html, 1).empty()) {
      for (size_t i = stack.size(); i-- > 0;) {
        if (stack[i].name == name) {
          stack.resize(i);
          break;
        }
      }
      return;
    }
    // Bounded: a page of unclosed tags keeps one entry per tag at most.
    stack.push_back({std::move(name), m.start});
  });
  return stack.empty() ? html.size() : stack.front().at;
}

std::string injectAppMenu(std::string_view html, std::string_view lang, const Tree& tree) {
  if (!tree.App) return std::string(html);
  auto tabsIt = tree.App->Tabs.find(std::string(lang));
  if (tabsIt == tree.App->Tabs.end() || tabsIt->second.empty()) return std::string(html);
  const std::vector<AppTab>& tabs = tabsIt->second;
  if (!find(kMarkedMenu, html) && !find(kHeaderMenu, html)) return std::string(html);

  std::string base = "/" + tree.App->Realm;
  std::string page = markAccountLinks(html, base, tree);
  Match menu = find(kMarkedMenu, page);
  if (!menu) menu = find(kHeaderMenu, page);
  if (!menu) return page;
  auto [openStart, openEnd] = menu.groups[0];
  auto [contentStart, contentEnd] = menu.groups[1];
  std::string_view open = std::string_view(page).substr(openStart, openEnd - openStart);
  std::string_view content = std::string_view(page).substr(contentStart, contentEnd - contentStart);

  std::set<std::string> present;
  size_t insertion = std::string_view::npos;
  forEach(kLinkTag, content, 0, content.size(), [&](const Match& link) {
    auto section = appSection(link.group(content, 1), base, tabs.front().ID, tree);
    if (!section) return;
    present.insert(*section);
    if (insertion == std::string_view::npos) insertion = link.start;
  });
  if (Match header = find(kHeader, page)) {
    forEach(kLinkTag, page, header.start, header.end, [&](const Match& link) {
      if (link.start >= menu.start && link.start < menu.end) return;
      if (auto section = appSection(link.group(page, 1), base, tabs.front().ID, tree)) present.insert(*section);
    });
  }

  std::vector<std::string> built;
  for (const AppTab& tab : tabs) {
    if (present.contains(tab.ID)) continue;
    std::string link = "<a ";
    if (tab.ID == "account") link += "class=\"account-link\" data-vok-me=\"" + accountAddress(tree) + "\" ";
    // Tab titles and ids are tenant text: escaped.
    link += "href=\"" + escape(base + "/" + tab.ID) + "\">" + escape(tab.Title) + "</a>";
    built.push_back(std::move(link));
  }

  std::string newOpen(open);
  if (newOpen.find("data-vok-app-nav") == std::string::npos) newOpen.insert(newOpen.size() - 1, " data-vok-app-nav");
  newOpen.insert(newOpen.size() - 1, " data-vok-app-start=\"" + escape(tabs.front().ID) + "\"");

  bool appLink = insertion != std::string_view::npos;
  size_t at = appLink ? insertion : content.size();
  std::string links;
  if (auto li = listItemAround(content, at, appLink)) {
    at = *li;
    for (const std::string& l : built) links += "<li>" + l + "</li>";
  } else {
    for (const std::string& l : built) links += l;
  }
  std::string out;
  out.reserve(page.size() + links.size() + 64);
  out.append(std::string_view(page).substr(0, openStart)).append(newOpen);
  out.append(content.substr(0, at)).append(links).append(content.substr(at));
  out.append(std::string_view(page).substr(contentEnd));
  return out;
}

std::string injectAppMount(std::string_view html, const HostRequest& hr) {
  const Tree& tree = hr.tree;
  if (!tree.App) return std::string(html);
  Match m = find(kMount, html);
  if (!m) return std::string(html);
  std::string lang = hr.servedLang();
  std::string attrs = " data-realm=\"" + escape(tree.App->Realm) + "\" data-nonce=\"" + escape(hr.nonce) +
                      "\" data-version=\"" + escape(tree.Software) + "\" data-failed=\"" +
                      escape(tr(lang, "::Could not reach the server. Please try again.")) + "\" data-retry=\"" +
                      escape(tr(lang, "::Try again")) + "\"";
  if (!tree.App->Accent.empty()) attrs += " data-accent=\"" + escape(tree.App->Accent) + "\"";
  if (!tree.App->AccentContrast.empty()) attrs += " data-accent-contrast=\"" + escape(tree.App->AccentContrast) + "\"";
  std::string out = insertAt(html, m.end - 1, attrs);
  return injectBeforeHeadEnd(out, "<script type=\"module\" src=\"" + escape(tree.App->Script) + "\" nonce=\"" +
                                      escape(hr.nonce) + "\"></script>");
}

std::optional<std::string> appPlace(std::string_view html) {
  Match mainStart = find(kMainStart, html);
  Match lastMainEnd;
  forEach(kMainEnd, html, 0, html.size(), [&](const Match& m) { lastMainEnd = m; });
  if (mainStart && lastMainEnd && lastMainEnd.start >= mainStart.end) {
    size_t in = mainStart.end, out = lastMainEnd.start;
    size_t header = siteHeaderEnd(html);
    size_t f;
    if (header != std::string_view::npos && header > in && header <= out) {
      f = header;
    } else if (header == std::string_view::npos) {
      size_t h = firstHeaderEnd(html.substr(in, out - in));
      f = h > 0 ? in + h : in;
    } else {
      f = in;
    }
    size_t e = out;
    if (!find(kFooterStart, html, out)) {
      size_t lastFooter = std::string_view::npos;
      forEach(kFooterStart, html, f, out, [&](const Match& m) {
        if (m.start < out) lastFooter = m.start;
      });
      if (lastFooter != std::string_view::npos) e = f + outermostOpen(html.substr(f, lastFooter - f));
    }
    std::string result(html.substr(0, f));
    result.append(kMountElement).append(html.substr(e));
    return result;
  }
  Match headerEnd = find(kHeaderEnd, html);
  if (!headerEnd) return std::nullopt;
  size_t lastFooter = std::string_view::npos;
  forEach(kFooterStart, html, headerEnd.end, html.size(), [&](const Match& m) { lastFooter = m.start; });
  if (lastFooter == std::string_view::npos) return std::nullopt;
  std::string result(html.substr(0, headerEnd.end));
  result.append("\n<main>").append(kMountElement).append("</main>\n").append(html.substr(lastFooter));
  return result;
}

std::optional<std::string> appPage(std::string_view html, std::string_view title) {
  if (!find(kHeadEnd, html)) return std::nullopt;
  auto placed = appPlace(html);
  if (!placed) return std::nullopt;
  std::string page = std::move(*placed);
  std::string t = escape(title);
  std::string titleTag = "<title>" + t + "</title>";
  Match headEnd = find(kHeadEnd, page);
  Match titleEl = find(kTitle, page);
  if (headEnd && titleEl && titleEl.start < headEnd.start) {
    page.replace(titleEl.start, titleEl.end - titleEl.start, titleTag);
  } else {
    page = injectBeforeHeadEnd(page, titleTag);
  }
  for (const RE2* re : {&kCanonical, &kAlternate, &kOgMeta}) {
    RE2::GlobalReplace(&page, *re, "");
  }
  page = injectBeforeHeadEnd(page, "<meta property=\"og:title\" content=\"" + t + "\">");

  std::set<std::string> ids;
  forEach(kElementID, page, 0, page.size(), [&](const Match& m) { ids.insert(std::string(m.group(page, 1))); });
  std::string out;
  size_t last = 0;
  forEach(kInPageLink, page, 0, page.size(), [&](const Match& m) {
    std::string_view tag = std::string_view(page).substr(m.start, m.end - m.start);
    if (ids.contains(std::string(m.group(page, 1))) || tag.find("data-vok-open") != std::string_view::npos) return;
    std::string t2(tag);
    RE2::Replace(&t2, kInPageHref, "\\1/#");
    out.append(std::string_view(page).substr(last, m.start - last)).append(t2);
    last = m.end;
  });
  if (last == 0) return page;
  out.append(std::string_view(page).substr(last));
  return out;
}

std::string appTitle(std::string_view lang, std::string_view path, const Tree& tree) {
  const SiteApp& app = *tree.App;
  std::string base = "/" + app.Realm;
  if (path.starts_with(base)) path.remove_prefix(base.size());
  while (path.starts_with("/")) path.remove_prefix(1);
  while (path.ends_with("/")) path.remove_suffix(1);
  std::string_view id = path.substr(0, path.find('/'));
  auto it = app.Tabs.find(std::string(lang));
  if (it != app.Tabs.end() && !it->second.empty()) {
    for (const AppTab& tab : it->second) {
      if (tab.ID == id || (id.empty() && tab.ID == it->second.front().ID)) {
        return app.Name.empty() ? tab.Title : tab.Title + " \u00b7 " + app.Name;
      }
    }
  }
  return app.Name;
}

}  // namespace detail

bool HasAppPlace(std::string_view html) {
  return detail::findFold(html, "</head>") != std::string_view::npos && detail::appPlace(html).has_value();
}

bool Server::ServeApp(http::ResponseWriter& w, http::Request& r, Tree tree) {
  if (!tree.App || (r.Method != "GET" && r.Method != "HEAD")) return false;
  auto home = impl_->resolveTreePath("/", tree, false);
  if (!home || !home->endsHTML()) return false;
  detail::HostRequest hr;
  hr.nonce = detail::newNonce();
  if (hr.nonce.empty()) {
    impl_->answerBare(w, r, 500, vesk::errorx::New("mint a content-policy nonce: random source failed"));
    return true;
  }
  hr.inApp = true;
  hr.policyPath = "/";
  hr.tree = std::move(tree);
  const Tree& t = hr.tree;
  detail::keepLangChoice(w, r);
  std::string visitor = impl_->detectLang(r, t);
  if (visitor != t.DefaultLang && hr.speaks(visitor)) hr.lang = visitor;
  std::string lang = hr.servedLang();

  auto text = impl_->read(*home);
  if (!text) {
    impl_->answerError(w, r, home->name, 500, text.error(), hr);
    return true;
  }
  if (text->find("[INCLUDE") == std::string::npos && !HasAppPlace(*text)) return false;
  auto html = impl_->renderTemplate("/", lang, *text, hr.nonce, t);
  if (!html) {
    bool pageError = false;
    for (Error e = html.error(); e; e = e.Unwrap()) {
      if (dynamic_cast<const PageError*>(e.node())) pageError = true;
    }
    if (!pageError) impl_->onError(r, 500, vesk::errorx::Wrap(html.error(), "render the home around the app"));
    return false;
  }
  auto page = detail::appPage(*html, detail::appTitle(lang, r.URL.Path, t));
  if (!page) return false;
  impl_->finishHTML(w, r, "/" + t.App->Realm, 200, std::move(*page), hr);
  return true;
}

}  // namespace pkg::site
