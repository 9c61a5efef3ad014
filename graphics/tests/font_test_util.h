#pragma once
// Fonts for the font tests: DejaVu from the demo content, loaded from a resource-list
// entry given as XML, and the trace lines written meanwhile.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/packed_tree.h"
#include "foundation/trace.h"
#include "graphics/freetype_font.h"

namespace fonttest {

inline const std::string kSans = QUARVEL_SOURCE_DIR "/data/fonts/DejaVuSans.ttf";
inline const std::string kMono = QUARVEL_SOURCE_DIR "/data/fonts/DejaVuSansMono.ttf";

// The trace lines written while it lives.
struct TraceCapture {
  TraceCapture() {
    Lines().clear();
    base::SetTraceOutput([](const char* text) { Lines().push_back(text); });
  }
  ~TraceCapture() { base::SetTraceOutput(nullptr); }
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }
  bool Contains(const std::string& text) const {
    for (const std::string& line : Lines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
};

// A resource-list entry from XML text.
struct Entry {
  explicit Entry(const std::string& xml) { EXPECT_TRUE(tree.ScanXml(xml.c_str(), xml.size())); }
  base::ResourceNode Node() const { return tree.Root(); }
  base::PackedTree tree;
};

inline std::string FontEntry(const std::string& file, int size, const std::string& more = "") {
  return "<FreetypeFont label=\"test\" file=\"" + file + "\" size=\"" + std::to_string(size) + "\" " + more +
         "/>";
}

// A loose font (not cached) loaded from the entry.
inline ahead::tRefPtr<gfx::cl_FreetypeFont> LoadFont(const std::string& file, int size,
                                                     const std::string& more = "") {
  ahead::tRefPtr<gfx::cl_FreetypeFont> font(new gfx::cl_FreetypeFont());
  Entry entry(FontEntry(file, size, more));
  EXPECT_TRUE(font->Load(entry.Node(), 0));
  return font;
}

// The lines of the font's last split as texts.
inline std::vector<std::u16string> LineTexts(const gfx::cl_FreetypeFont& font) {
  std::vector<std::u16string> out;
  for (const gfx::TextLine& line : font.Lines())
    out.push_back(line.count < 0 ? std::u16string(line.text) : std::u16string(line.text, size_t(line.count)));
  return out;
}

}  // namespace fonttest
