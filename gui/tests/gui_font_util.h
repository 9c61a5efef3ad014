#pragma once
// A GUI archive holding the demo's DejaVu Sans, built once for a test binary.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <unistd.h>

#include "gui/gui_main.h"

namespace guitest {

constexpr const char* kFont = "DejaVuSans.ttf";

inline const std::filesystem::path& FontArchiveDir() {
  static const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("quarvel_gui_fonts_" + std::to_string(::getpid()));
  return dir;
}

// Opens (building on first use) an archive with the font; the GUI manager keeps it.
inline bool OpenFontArchive() {
  const std::filesystem::path& dir = FontArchiveDir();
  std::error_code ec;
  if (!std::filesystem::exists(dir / "src" / kFont)) {
    std::filesystem::create_directories(dir / "src", ec);
    std::filesystem::copy_file(std::filesystem::path(QUARVEL_SOURCE_DIR) / "data" / "fonts" / kFont,
                               dir / "src" / kFont, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return false;
  }
  return ahead::GuiMain::Get().OpenArchive((dir / "gui.dat2").c_str(), (dir / "src").c_str());
}

inline void RemoveFontArchive() {
  ahead::GuiMain::Get().OpenArchive("", "");
  std::error_code ec;
  std::filesystem::remove_all(FontArchiveDir(), ec);
}

}  // namespace guitest
