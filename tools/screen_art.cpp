// Paints the game screens' pictures into the GUI's source folder: the diary's book,
// paper, buttons and the hud's book. Run from the top of the tree:
// screen_art [data folder].
#include <string>

void PaintDiaryArt(const std::string& guiFolder);

int main(int argc, char** argv) {
  const std::string data = argc > 1 ? argv[1] : "data";
  PaintDiaryArt(data + "/resources/gui");
  return 0;
}
