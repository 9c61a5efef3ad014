#pragma once
// A run of the whole program in-process: a copy of data/ as the working folder (without
// what earlier runs built in it), a
// temporary home with the user's options (a window of the given size), runtime and
// cache folders of its own. The working folder is restored and everything removed at
// the end.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace apptest {

class ProgramFolder {
 public:
  ProgramFolder(const char* name, int width, int height) {
    namespace fs = std::filesystem;
    std::random_device rd;
    root = fs::temp_directory_path() / (std::string("quarvel_") + name + "_" + std::to_string(rd()));
    fs::create_directories(root / "run");
    fs::permissions(root / "run", fs::perms::owner_all, fs::perm_options::replace);
    fs::copy(std::string(QUARVEL_SOURCE_DIR) + "/data", root / "work",
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    // What a run of the game built in the source tree's "data/" (archives, actor data
    // files) is not part of the content: every run here is a first start.
    for (const auto& built : fs::directory_iterator(root / "work/data"))
      if (built.path().filename() != ".gitignore") fs::remove_all(built.path());
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    user = root / "home/Documents/Quarvel";
    fs::create_directories(user);
    std::ofstream(user / "config.xml")
        << "<Config><Options><version Value=\"2\"/><AutoConfig Value=\"0\"/><Gfx><Fullscreen Value=\"0\"/>"
           "<Window Value=\"1\"/><Width Value=\""
        << width << "\"/><Height Value=\"" << height
        << "\"/><Multisampling Value=\"0\"/></Gfx></Options><Tweakables/></Config>";
    old = fs::current_path();
    fs::current_path(root / "work");
  }
  ~ProgramFolder() {
    std::filesystem::current_path(old);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  ProgramFolder(const ProgramFolder&) = delete;
  ProgramFolder& operator=(const ProgramFolder&) = delete;

  std::filesystem::path root, user, old;
};

}  // namespace apptest
