#pragma once
// A copy of the demo's data folder in a fresh temporary folder, with a private home,
// runtime and cache folder, for tests that run the game on it: in-process, or as the
// program itself with what it writes to the terminal.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "testing/data_copy.h"

namespace demotest {

namespace fs = std::filesystem;

class DemoCopy {
 public:
  DemoCopy() {
    std::random_device rd;
    root = fs::temp_directory_path() / ("quarvel_demo_" + std::to_string(rd()) + "_" + std::to_string(rd()));
    fs::create_directories(root / "run");
    fs::permissions(root / "run", fs::perms::owner_all, fs::perm_options::replace);
    fs::copy(std::string(QUARVEL_SOURCE_DIR) + "/data", work(),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    DropCaches();
    SkipLogos();
    fs::create_directories(user());
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime().c_str(), 1);
    setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    unsetenv("XDG_DOCUMENTS_DIR");
    unsetenv("XDG_CONFIG_HOME");
    old = fs::current_path();
  }
  ~DemoCopy() {
    fs::current_path(old);
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  DemoCopy(const DemoCopy&) = delete;
  DemoCopy& operator=(const DemoCopy&) = delete;

  fs::path work() const { return root / "work"; }

  // The copy as a fresh clone has it: without the caches (archives, packs, mesh and
  // skeleton caches) that tests running in the source tree's data folder leave there.
  void DropCaches() const {
    std::error_code ec;
    fs::remove_all(work() / "data", ec);
    for (const auto& entry : fs::directory_iterator(work() / "packs", ec))
      if (entry.path().filename() != ".gitignore") fs::remove(entry.path(), ec);
    datacopy::DropCaches(work());
  }
  // The logo sequence holds the splash for seconds that most tests do not look at: the
  // copy's sequence is empty, so it ends at once; KeepLogos brings the demo's back.
  void SkipLogos() const { Write(work() / "xml/logos.xml", "<logos/>"); }
  void KeepLogos() const {
    fs::copy_file(std::string(QUARVEL_SOURCE_DIR) + "/data/xml/logos.xml", work() / "xml/logos.xml",
                  fs::copy_options::overwrite_existing);
  }
  fs::path user() const { return root / "home/Documents/Quarvel"; }
  fs::path runtime() const { return root / "run"; }

  void Write(const fs::path& path, const std::string& text) const {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }
  // The user's options: a window of this size (or full screen), chosen, not automatic.
  void WriteConfig(int width, int height, bool fullscreen = false) const {
    Write(user() / "config.xml",
          "<Config><Options><version Value=\"2\"/><AutoConfig Value=\"0\"/><Gfx><Fullscreen Value=\"" +
              std::string(fullscreen ? "1" : "0") + "\"/><Window Value=\"1\"/><Width Value=\"" +
              std::to_string(width) + "\"/><Height Value=\"" + std::to_string(height) +
              "\"/><Multisampling Value=\"0\"/></Gfx></Options><Tweakables/></Config>");
  }

  // The program itself, started in `folder` (the copy's data folder by default), as a
  // player would start it; what it wrote to the terminal and its exit status.
  int RunProgram(std::string& terminal, const fs::path& folder = {}) const {
    const fs::path log = root / "terminal.txt";
    const std::string command = "cd '" + (folder.empty() ? work() : folder).string() + "' && " +
                                QUARVEL_BINARY + " > '" + log.string() + "' 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(log);
    terminal.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path root;
  fs::path old;
};

// What this process writes to its standard error while one lives (the graphics
// backend's lines go there).
class StderrCapture {
 public:
  explicit StderrCapture(const fs::path& file) : path(file) {
    std::fflush(stderr);
    saved = dup(2);
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
      dup2(fd, 2);
      close(fd);
    }
  }
  ~StderrCapture() { Stop(); }
  std::string Stop() {
    if (saved >= 0) {
      std::fflush(stderr);
      dup2(saved, 2);
      close(saved);
      saved = -1;
    }
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  fs::path path;
  int saved = -1;
};

inline size_t CountOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

}  // namespace demotest
