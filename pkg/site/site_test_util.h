// A fixture site in a fresh temporary folder of the host.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "pkg/site/site.h"
#include "vesk/net/http/recorder.h"

namespace pkg::site::testing {

class TempSite {
 public:
  TempSite() {
    char tmpl[] = "/tmp/vok-site-XXXXXX";
    root_ = mkdtemp(tmpl);
  }
  ~TempSite() { std::filesystem::remove_all(root_); }

  // Writes a file below the root ("site/about.html").
  void Put(const std::string& rel, const std::string& text) {
    std::filesystem::path p = std::filesystem::path(root_) / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  std::string Dir(const std::string& rel) const { return root_ + "/" + rel; }
  const std::string& Root() const { return root_; }

 private:
  std::string root_;
};

inline http::Request Get(std::string_view target) { return http::NewTestRequest("GET", target); }

}  // namespace pkg::site::testing
