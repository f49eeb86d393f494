// For tests: opens an HTML text in headless Chromium and reads back the
// screenshot it takes. Each shot runs a fresh browser profile in a fresh
// folder, removed afterwards.
#pragma once

#include <fcntl.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace pkg::testutil {

inline constexpr const char* kChromium = "/usr/bin/chromium";

inline bool HaveChromium() { return access(kChromium, X_OK) == 0; }

struct Image {
  int width = 0, height = 0;
  std::vector<unsigned char> rgba;

  const unsigned char* At(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

inline bool ReadPNG(const std::string& path, Image* img) {
  png_image p{};
  p.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&p, path.c_str())) return false;
  p.format = PNG_FORMAT_RGBA;
  img->width = static_cast<int>(p.width);
  img->height = static_cast<int>(p.height);
  img->rgba.resize(PNG_IMAGE_SIZE(p));
  const bool ok = png_image_finish_read(&p, nullptr, img->rgba.data(), 0, nullptr) != 0;
  png_image_free(&p);
  return ok;
}

// Runs argv and waits; the coreutils timeout ends a hung browser.
inline int Run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The browser's own chatter (no session bus here) stays out of the log.
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int err = posix_spawnp(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (err != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The screenshot of html in a window of the given size; none when the
// browser gave no readable image (*exit gets its exit code).
inline std::optional<Image> Screenshot(const std::string& html, int width, int height, int* exit = nullptr) {
  char tmpl[] = "/tmp/vok-shot-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return std::nullopt;
  const std::filesystem::path dir(tmpl);
  const std::string page = (dir / "page.html").string();
  const std::string png = (dir / "shot.png").string();
  std::ofstream(page) << html;
  const int rc = Run({"timeout", "90", kChromium, "--headless", "--no-sandbox", "--disable-gpu",
                      "--disable-background-networking", "--disable-component-update", "--disable-sync",
                      "--no-first-run", "--hide-scrollbars", "--user-data-dir=" + (dir / "profile").string(),
                      "--window-size=" + std::to_string(width) + "," + std::to_string(height),
                      "--screenshot=" + png, "file://" + page});
  if (exit) *exit = rc;
  Image img;
  const bool decoded = ReadPNG(png, &img);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  if (!decoded) return std::nullopt;
  return img;
}

}  // namespace pkg::testutil
