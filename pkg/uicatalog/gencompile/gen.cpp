// Writes the catalog's Go outputs into a module laid out for the compile
// check: engine/interfaces.go, engine/natives.go and engine/fakes.go in the
// engine package, bridge.go in the module root (package main, importing
// native/engine), and glue.cs beside them. The catalog is the carried one, or
// the file named by the second argument.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "pkg/uicatalog/catalog.h"
#include "pkg/uicatalog/embedded.h"

namespace {

bool writeFile(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
  return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: gen <module dir> [catalog.xml]\n";
    return 2;
  }
  std::string dir = argv[1];
  std::string data(pkg::uicatalog::EmbeddedCurrent());
  if (argc > 2) {
    std::ifstream f(argv[2], std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    data = ss.str();
  }
  auto c = pkg::uicatalog::Parse(data);
  if (!c) {
    std::cerr << "gen: " << c.error().Text() << "\n";
    return 1;
  }
  auto bridge = c->Bridge("native/engine");
  if (!bridge) {
    std::cerr << "gen: bridge: " << bridge.error().Text() << "\n";
    return 1;
  }
  auto glue = c->WindowsGlue("Telvora.Engine");
  if (!glue) {
    std::cerr << "gen: glue: " << glue.error().Text() << "\n";
    return 1;
  }
  bool ok = writeFile(dir + "/engine/interfaces.go", c->EngineInterfaces("engine")) &&
            writeFile(dir + "/engine/natives.go", c->Natives("engine")) &&
            writeFile(dir + "/engine/fakes.go", c->Fakes("engine")) && writeFile(dir + "/bridge.go", *bridge) &&
            writeFile(dir + "/glue.cs", *glue);
  if (!ok) {
    std::cerr << "gen: cannot write into " << dir << "\n";
    return 1;
  }
  return 0;
}
