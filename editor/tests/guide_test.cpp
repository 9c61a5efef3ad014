// The game maker's guide stays true to the toolkit: its "Editor layouts" type table is
// the root's registrations in order, and every panel it names is in the shipped layout.
#include <filesystem>
#include <fstream>

#include "editor/crop_tool.h"
#include "editor/nav_mesh_editor.h"
#include "editor/tests/toolkit_fixture.h"
#include "game/developer_keys.h"

namespace toolkittest {
namespace guide_test {
namespace {

// Returns the lines from the "## Editor layouts" heading up to the next "## " one. A "### "
// heading does not end the section, as its third character is no space. The heading must match the
// whole line, and a file that cannot be opened gives an empty list.
std::vector<std::string> SectionLines() {
  std::ifstream in(QUARVEL_SOURCE_DIR "/docs/making-a-game.md", std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line.rfind("## ", 0) == 0) inside = line == "## Editor layouts";
    if (inside) lines.push_back(line);
  }
  return lines;
}

// The names between backquotes, in order.
std::vector<std::string> Quoted(const std::string& line) {
  std::vector<std::string> names;
  // With quotes at 0 and 3, substr(1, 2) takes the two characters between them and the search goes
  // on from 4. A quote without a partner ends the loop.
  for (size_t open = line.find('`'); open != std::string::npos; open = line.find('`', open)) {
    const size_t close = line.find('`', open + 1);
    if (close == std::string::npos) break;
    names.push_back(line.substr(open + 1, close - open - 1));
    open = close + 1;
  }
  return names;
}

// Vectors are compared, so a row out of order fails just as a missing or surplus one does.
TEST_F(ToolkitTest, GuideTypeTableIsTheRootsRegistrations) {
  std::vector<std::string> table;
  for (const std::string& line : SectionLines())
    if (line.rfind("| `", 0) == 0) table.push_back(Quoted(line).front());
  std::vector<std::string> registered;
  for (const base::String& name : root->GetRegistrationOrder()) registered.push_back(name.CStr());
  EXPECT_EQ(table, registered);
}

TEST_F(ToolkitTest, GuidePanelsAreInTheShippedLayout) {
  std::vector<std::string> panels;
  for (const std::string& line : SectionLines())
    if (line.rfind("Shipped panels:", 0) == 0) panels = Quoted(line);
  // Without this an empty list would skip the loop below and the test would pass with nothing
  // checked.
  ASSERT_FALSE(panels.empty()) << "the guide names no shipped panel";
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(QUARVEL_SOURCE_DIR "/data");
  // A failure here is not fatal, so the loop reaches every name and the working directory is put
  // back after it.
  for (const std::string& name : panels) {
    base::cl_Panel panel;
    EXPECT_TRUE(panel.LoadChildren("editor/GUI.xml", name.c_str())) << name;
  }
  std::filesystem::current_path(old);
}

}  // namespace
}  // namespace guide_test
}  // namespace toolkittest

namespace toolkittest {
namespace guide_test {
namespace {

// The rows' first quoted names of a table under a "### " heading of "The editor".
std::vector<std::string> EditorTable(const char* heading) {
  std::ifstream in(QUARVEL_SOURCE_DIR "/docs/making-a-game.md", std::ios::binary);
  std::vector<std::string> names;
  std::string line;
  bool section = false, inside = false;
  while (std::getline(in, line)) {
    // The section is settled before the "### " test, so a subheading of the same name under
    // another section is not taken.
    if (line.rfind("## ", 0) == 0) section = line == "## The editor";
    if (line.rfind("### ", 0) == 0) inside = section && line == std::string("### ") + heading;
    if (inside && line.rfind("| `", 0) == 0) names.push_back(Quoted(line).front());
  }
  return names;
}

TEST_F(ToolkitTest, GuideEditorMenuIsTheShippedMenu) {
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(QUARVEL_SOURCE_DIR "/data");
  base::cl_Panel menu;
  ASSERT_TRUE(menu.LoadChildren("editor/GUI.xml", "TestMenu"));
  std::filesystem::current_path(old);
  std::vector<std::string> shipped;
  // The buttons are the children of the panel's first child, and their labels must match the
  // guide's rows in the same order.
  for (cl_Window* w : menu.Children().front()->Children()) shipped.push_back(w->m_label.CStr());
  EXPECT_EQ(EditorTable("Menu"), shipped);
}

TEST_F(ToolkitTest, GuideEditorKeysAreTheToggleKeys) {
  std::vector<std::string> keys;
  // The table has no count; an entry whose key is zero ends it.
  for (const DeveloperToggleKey* k = GetDeveloperToggleKeys(); k->key; ++k) keys.push_back(k->name);
  EXPECT_EQ(EditorTable("Toggle keys"), keys);
}

}  // namespace
}  // namespace guide_test
}  // namespace toolkittest

// ---- the placing and painting tools' keys ----

namespace toolkittest {
namespace guide_test {
namespace {

TEST_F(ToolkitTest, GuideZonePaintingKeysAreTheZoneEditorKeys) {
  std::vector<std::string> keys;
  // This table is a plain array, so no end marker is needed.
  for (const ZoneEditorKey& k : kZoneEditorKeys) keys.push_back(k.name);
  EXPECT_EQ(EditorTable("Painting zones"), keys);
}

TEST_F(ToolkitTest, GuideCropKeysAreTheCropToolsKeys) {
  std::vector<std::string> keys;
  // Ends at the entry with code zero, like the toggle keys.
  for (const cl_CropTool::Key* k = cl_CropTool::GetKeys(); k->code; ++k) keys.push_back(k->name);
  EXPECT_EQ(EditorTable("Adding layers"), keys);
}

}  // namespace
}  // namespace guide_test
}  // namespace toolkittest
