// The game maker's guide stays true to the toolkit: its "Editor layouts" type table is
// the root's registrations in order, and every panel it names is in the shipped layout.
#include <filesystem>
#include <fstream>

#include "editor/tests/toolkit_fixture.h"

namespace toolkittest {
namespace {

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
  for (size_t open = line.find('`'); open != std::string::npos; open = line.find('`', open)) {
    const size_t close = line.find('`', open + 1);
    if (close == std::string::npos) break;
    names.push_back(line.substr(open + 1, close - open - 1));
    open = close + 1;
  }
  return names;
}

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
  ASSERT_FALSE(panels.empty()) << "the guide names no shipped panel";
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(QUARVEL_SOURCE_DIR "/data");
  for (const std::string& name : panels) {
    base::cl_Panel panel;
    EXPECT_TRUE(panel.LoadChildren("editor/GUI.xml", name.c_str())) << name;
  }
  std::filesystem::current_path(old);
}

}  // namespace
}  // namespace toolkittest
