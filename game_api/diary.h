#pragma once
// The player's diary as the game's scripts fill it: chapters, pages and items kept as
// XML under the game-state document's "dairy" element (so every savegame carries them),
// and the page layouts that say which paper a page is printed on. The book that shows
// it is the "Diary" widget (diary_widget.h).

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/refobj.h"
#include "gui/gui_texture_set.h"

class TiXmlElement;

namespace CSS {
class Context;
class t_Named;
}  // namespace CSS

namespace gameapi {

// Background variants a layout may name; more would only hold textures nobody sees.
constexpr int32_t kMaxDiaryVariants = 256;

struct DiaryLayout {
  std::string texture;  // a file name, or a pattern with one %d/%i when count is not 0
  int32_t count = 0;    // background variants; 0: one fixed picture
  float innerMargin = 0.0f, outerMargin = 0.0f, topMargin = 0.0f, bottomMargin = 0.0f;
  // Keeps the paper loaded while the layout exists.
  std::vector<ahead::tRefPtr<ahead::GuiTextureSet>> textures;

  // The paper of variant `variant` (1-based): the texture formatted when it is a safe
  // pattern (one integer conversion at most), else the texture as it stands.
  std::string VariantName(int32_t variant) const;
  // The picture of leaf n: variant n mod count + 1, or the texture itself for count 0.
  std::string LeafName(int32_t leaf) const;
};

// "name_x" -> "name_front.tga" / "name_back.tga"; a name without "_" stays as it is.
std::string DiarySideName(const std::string& name, bool front);

// "#key title" -> "key"; any other name unchanged.
std::string StripTextKey(const char* name);

class GuiDiary {
 public:
  static GuiDiary& Get();

  // The current session's "dairy" element, asked anew at each use; null without one.
  static TiXmlElement* Root();

  TiXmlElement* CreateChapter(const char* name);
  TiXmlElement* FindOrCreateChapter(const char* name);
  static TiXmlElement* FindOrCreatePage(TiXmlElement* chapter, const char* page);
  bool CreatePage(CSS::t_Named* page);
  bool AddItem(const char* chapter, const char* page, CSS::t_Named* item);

  void DefineLayout(const char* name, std::unique_ptr<DiaryLayout> layout);
  const DiaryLayout* FindLayout(const char* name) const;
  void ClearLayouts() { m_layouts.clear(); }

  // The leaf lying open on the right; lives as long as the program, never saved.
  int32_t GetCurrentLeaf() const { return m_currentLeaf; }
  void SetCurrentLeaf(int32_t leaf) { m_currentLeaf = leaf; }

 private:
  int32_t m_currentLeaf = 0;
  std::map<std::string, std::unique_ptr<DiaryLayout>> m_layouts;
};

// "DiaryDefineLayout", "DiaryCreateChapter", "DiaryCreatePage" and "DiaryAdd".
void RegisterDiaryNatives(CSS::Context& context);

}  // namespace gameapi
