// The app's menu and mount in a website page, and the app page inside the
// website's home page.
#include <re2/re2.h>

#include "pkg/site/impl.h"
#include "vesk/locale/program.h"

namespace pkg::site {
namespace detail {

std::string injectAppMenu(std::string_view html, std::string_view, const Tree&) { return std::string(html); }
std::string injectAppMount(std::string_view html, const HostRequest&) { return std::string(html); }

}  // namespace detail

bool Server::ServeApp(http::ResponseWriter&, http::Request&, Tree) { return false; }
bool HasAppPlace(std::string_view) { return false; }

}  // namespace pkg::site
