// The FS contract as one parameterised GoogleTest suite, FSConformance. Every
// implementation and every layer runs it: a test file of the vesk_vfs test
// binary instantiates it with factories that make a fresh FS, e.g.
//
//   VOK_INSTANTIATE_FS_CONFORMANCE(Rooted, FSCase{"RootedOverMemory", [] {
//     auto mem = std::make_shared<VirtualFS>();
//     return FSUnderTest{MakeRooted(mem, "/r"), "/"};
//   }});
//
// The tests themselves live in fs_conformance_test.cpp of the same binary
// (gtest binds instantiations to them by suite name at run time).
//
// Thread-safety: test code, one thread.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "vesk/vfs/fs.h"
#include "vesk/vfs/path.h"

namespace vesk::vfs::conformance {

// One fresh file system to test.
struct FSUnderTest {
  FSPtr fs;
  // An existing, empty directory, absolute in fs's namespace, where the tests
  // make their files ("/" for a fresh in-memory tree).
  std::string dir;
  // Kept alive for the test's duration and released after it (a temporary
  // host directory, an inner FS the layer refers to).
  std::shared_ptr<void> keep;
};

struct FSCase {
  std::string name;  // test-name suffix: letters, digits and underscores
  std::function<FSUnderTest()> make;
};
inline void PrintTo(const FSCase& c, std::ostream* os) { *os << c.name; }

// A temporary host directory, removed with everything below it on
// destruction. Path() is absolute and has no symbolic link in it.
class TempDir {
 public:
  TempDir() {
    std::error_code ec;
    auto tmp = std::filesystem::canonical(std::filesystem::temp_directory_path(ec), ec);
    std::string pattern = (ec ? std::string("/tmp") : tmp.string()) + "/vokfs-XXXXXX";
    if (char* p = mkdtemp(pattern.data())) path_ = p;
  }
  ~TempDir() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

class FSConformance : public ::testing::TestWithParam<FSCase> {
 protected:
  void SetUp() override {
    ut_ = GetParam().make();
    ASSERT_TRUE(ut_.fs) << "factory made no FS";
    ASSERT_FALSE(ut_.dir.empty()) << "factory gave no directory";
  }
  void TearDown() override {
    ut_.fs.reset();
    ut_.keep.reset();
  }
  FS& fs() { return *ut_.fs; }
  // The test's path rel inside the working directory.
  std::string P(std::string_view rel) const { return Join(ut_.dir, rel); }

  FSUnderTest ut_;
};

inline std::string CaseName(const ::testing::TestParamInfo<FSCase>& info) { return info.param.name; }

}  // namespace vesk::vfs::conformance

// Instantiates the contract suite for the given FSCase values; use it at
// namespace scope outside vesk::vfs::conformance (gtest needs the suite's
// bare name).
#define VOK_INSTANTIATE_FS_CONFORMANCE(prefix, ...)    \
  using ::vesk::vfs::conformance::FSConformance;        \
  INSTANTIATE_TEST_SUITE_P(prefix, FSConformance, ::testing::Values(__VA_ARGS__), \
                           ::vesk::vfs::conformance::CaseName)
