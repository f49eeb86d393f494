// Describe turns a User-Agent text into a short label for people, a browser
// and a system joined by " · " ("Chrome · Windows"), for session lists, logs
// and audit entries.
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace pkg::useragent {

// "Browser · System", or only the one that is recognised, or "".
std::string Describe(std::string_view ua);

// The browser name, or "" (case-sensitive substring tests, first row wins).
std::string_view BrowserName(std::string_view ua);
// The system name, or "".
std::string_view OSName(std::string_view ua);

}  // namespace pkg::useragent
