// The key puzzle on a real device (software OpenGL, offscreen window): the TGA reader's
// depths and bad files, cutting in first-seen order, the jigsaw's layout, turns, drops
// near and far, the "IsFitting" array and the last piece, the lock's angle row, and
// docked pieces drawn where the key picture has its pixels.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/random.h"
#include "foundation/tests/trace_capture.h"
#include "game/tests/session_fixture.h"
#include "game/tests/stage_fixture.h"
#include "game_api/game_widgets.h"
#include "game_api/key_puzzle.h"
#include "game_api/key_puzzle_tga.h"
#include "gui/gui_controls.h"
#include "gui/gui_picture_widgets.h"
#include "game_api/tests/scripted_device_fixture.h"
#include "gui/tests/gui_test_util.h"
#include "script/run/named.h"

namespace key_puzzle_test {

namespace {

using gameapi::KeyImage;
using gameapi::KeyParts;
using gameapi::KeyPiece;
using gameapi::KeyRotate;
using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;
using sessiontest::TakeSaid;

// ---- pictures ------------------------------------------------------------------------

Bytes Header(uint8_t type, uint8_t depth, int w, int h, uint8_t idLength = 0, int mapLength = 0,
             uint8_t mapBits = 0) {
  // Eighteen bytes, zeroed first so that fields not set here stay 0. Two-byte numbers are stored
  // low byte first: a width of 1280 gives 0x00 in b[12] and 0x05 in b[13].
  Bytes b(18, 0);
  b[0] = idLength;
  // The colour map flag follows the length, so a case cannot announce a map without entries or
  // give entries without the flag.
  b[1] = mapLength ? 1 : 0;
  b[2] = type;
  b[5] = uint8_t(mapLength), b[6] = uint8_t(mapLength >> 8), b[7] = mapBits;
  b[12] = uint8_t(w), b[13] = uint8_t(w >> 8), b[14] = uint8_t(h), b[15] = uint8_t(h >> 8);
  b[16] = depth;
  // In the TGA format this bit says that the first stored row is the top one, so the picture
  // builders can write their rows from y = 0 downwards.
  b[17] = 0x20;
  return b;
}

// The left side is taken by value and returned, so a chain such as header + map + pixels builds
// one file from left to right and leaves the named operands, such as idField, untouched.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A mask of w x h piece numbers.
template <class F>
Bytes Mask(int w, int h, F value) {
  // Uncompressed grey at 8 bits, one byte per pixel, row by row. The value is cut to a byte, so
  // piece numbers must stay within 0 to 255; 0 stands for no piece.
  Bytes b = Header(3, 8, w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.push_back(uint8_t(value(x, y)));
  return b;
}

// One colour all over, run-length coded, so that screen-sized pictures stay small.
Bytes Flat(int w, int h, uint32_t argb) {
  // Type 10 is run-length coded true colour. ParseKeyTga refuses that type, so this builder suits
  // the back, top and inlay pictures but not the key or its mask.
  Bytes b = Header(10, 32, w, h);
  for (int left = w * h; left > 0; left -= 128) {
    const int n = left < 128 ? left : 128;
    // A run packet has its top bit set and the length less one in the low seven bits, hence at
    // most 128 pixels. For 100 x 100 there are 78 full runs, 9984 pixels, and a last one of 16
    // with the byte 0x8F. The colour follows as blue, green, red, alpha.
    b.push_back(uint8_t(0x80 | (n - 1)));
    b.insert(b.end(), {uint8_t(argb), uint8_t(argb >> 8), uint8_t(argb >> 16), uint8_t(argb >> 24)});
  }
  return b;
}

// The stream is a temporary that closes at the end of its statement, so the file is complete on
// disk when the function returns and can be read at once. The name needs a folder part, since that
// folder is created first.
void WriteFile(const std::string& name, const Bytes& bytes) {
  std::filesystem::create_directories(std::filesystem::path(name).parent_path());
  std::ofstream(name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The test key: twelve 20 x 20 pieces in a 4 x 3 grid two pixels in from the corner,
// numbered out of order so that first-seen order and number order differ.
constexpr int kCell = 20, kMargin = 2, kKeyW = 4 * kCell + 2 * kMargin, kKeyH = 3 * kCell + 2 * kMargin;
// The index is the grid cell, counted row by row, which is also the order in which a scan from the
// top left first meets each piece. The value is the piece's number in the mask.
constexpr int kNumbers[12] = {3, 1, 2, 4, 5, 6, 7, 8, 9, 10, 12, 11};

// Gives the piece number at a key pixel, 0 in the margin. The margin test comes first and keeps
// the index within 0 to 11. For (45, 25): 23 / 20 * 4 + 43 / 20 = 4 + 2 = 6, and kNumbers[6] is 7.
int GridValue(int x, int y) {
  if (x < kMargin || y < kMargin || x >= kKeyW - kMargin || y >= kKeyH - kMargin) return 0;
  return kNumbers[(y - kMargin) / kCell * 4 + (x - kMargin) / kCell];
}
// A different opaque colour for each number, so a drawn pixel tells which piece it came from.
// Piece 7 has red 126 and green 129. The factor 18 keeps both within a byte up to number 14; a
// larger factor or more pieces could spill into the neighbouring channel.
uint32_t PieceColour(int v) {
  return 0xFF000000u | uint32_t(v * 18) << 16 | uint32_t(255 - v * 18) << 8 | 0x40u;
}
// Margin pixels are opaque white, a colour no piece has, so white on the screen would mean that
// pixels with mask value 0 had been cut and drawn.
uint32_t KeyColour(int x, int y) {
  const int v = GridValue(x, y);
  return v ? PieceColour(v) : 0xFFFFFFFFu;
}

// ---- the reader and the cutting (no device) ------------------------------------------

TEST(KeyTga, DepthsAndColourMaps) {
  // The depth here is the expected one after reading, not the file's own: 24-bit pixels come out
  // as 32-bit ones with 255 added as alpha.
  struct Case {
    const char* name;
    Bytes file;
    int depth;
    Bytes pixels;
  };
  const Bytes idField = {'k', 'e', 'y'};
  // The map cases give the map exactly its size in bytes, 3 entries of 16 bits being 6, and fill
  // it with 0xEE. A reader that skipped the wrong number of bytes would return 0xEE among the
  // pixels. The indices themselves come back unchanged; they are not looked up in the map.
  const Case cases[] = {
      {"grey", Header(3, 8, 2, 1) + Bytes{7, 9}, 8, {7, 9}},
      {"map16", Header(1, 8, 2, 1, 0, 3, 16) + Bytes(6, 0xEE) + Bytes{1, 2}, 8, {1, 2}},
      {"map24", Header(1, 8, 2, 1, 0, 2, 24) + Bytes(6, 0xEE) + Bytes{0, 1}, 8, {0, 1}},
      {"map32", Header(1, 8, 2, 1, 0, 2, 32) + Bytes(8, 0xEE) + Bytes{1, 0}, 8, {1, 0}},
      {"id field", Header(3, 8, 2, 1, 3) + idField + Bytes{4, 5}, 8, {4, 5}},
      {"rgb24", Header(2, 24, 2, 1) + Bytes{1, 2, 3, 4, 5, 6}, 32, {1, 2, 3, 255, 4, 5, 6, 255}},
      {"argb32", Header(2, 32, 1, 1) + Bytes{1, 2, 3, 4}, 32, {1, 2, 3, 4}},
      // Rows stay in stored order: the second stored row comes second.
      {"rows", Header(3, 8, 1, 2) + Bytes{10, 20}, 8, {10, 20}},
      {"trailing bytes", Header(3, 8, 1, 1) + Bytes{6, 0, 0}, 8, {6}},
  };
  for (const Case& c : cases) {
    KeyImage image;
    ASSERT_TRUE(gameapi::ParseKeyTga(c.file.data(), c.file.size(), c.name, image)) << c.name;
    EXPECT_EQ(image.depth, c.depth) << c.name;
    EXPECT_EQ(image.pixels, c.pixels) << c.name;
  }
}

TEST(KeyTga, BadFilesAreRefusedWithATrace) {
  struct Case {
    const char* name;
    Bytes file;
    const char* trace;
  };
  // The unsupported types carry data for their one pixel, so they are refused for their format and
  // not for their length. "truncated pixels" is one byte short of 2 * 2 * 4 = 16. 65535 * 65535 is
  // more than a signed 32-bit int holds, so the size check must not be done in one.
  const Case cases[] = {
      {"empty", {}, "Unable to load tga empty"},
      {"short header", Bytes(17, 0), "Unable to load tga short header"},
      {"rle", Header(10, 32, 1, 1) + Bytes{0x80, 1, 2, 3, 4}, "Unsupported Format in rle\n"},
      {"rle grey", Header(11, 8, 1, 1) + Bytes{0x80, 1}, "Unsupported Format in rle grey\n"},
      {"16 bit", Header(2, 16, 1, 1) + Bytes{1, 2}, "Unsupported Format in 16 bit\n"},
      {"no image", Header(0, 8, 1, 1) + Bytes{1}, "Unsupported Format in no image\n"},
      {"truncated pixels", Header(2, 32, 2, 2) + Bytes(15, 1), "Unable to load tga truncated pixels"},
      {"huge size", Header(3, 8, 65535, 65535) + Bytes(64, 1), "Unable to load tga huge size"},
      {"id beyond file", Header(3, 8, 1, 1, 200) + Bytes{1}, "Unable to load tga id beyond file"},
      {"map beyond file", Header(1, 8, 1, 1, 0, 65535, 32) + Bytes(8, 1),
       "Unable to load tga map beyond file"},
  };
  for (const Case& c : cases) {
    // A new capture for each case, so a trace from an earlier file cannot satisfy a later one.
    testutil::TraceCapture trace;
    KeyImage image;
    EXPECT_FALSE(gameapi::ParseKeyTga(c.file.data(), c.file.size(), c.name, image)) << c.name;
    EXPECT_TRUE(image.pixels.empty()) << c.name;
    EXPECT_TRUE(trace.Contains(std::string("KeyParts : ") + c.trace)) << c.name << ": " << trace.All();
  }
}

// The pixel count is deliberately not checked against the size and depth: the cutting test uses
// this to make a picture with too few bytes.
KeyImage Image(int w, int h, int depth, Bytes pixels) {
  KeyImage image;
  image.width = w, image.height = h, image.depth = depth;
  image.pixels = std::move(pixels);
  return image;
}

TEST(KeyCut, OneScanGivesFirstSeenOrderBoxesAndMaskedCopies) {
  // 4 x 3: value 2 is met first, then 1, whose box spans an L; 3 is a single pixel.
  const Bytes mask = {0, 2, 2, 1,  //
                      1, 1, 0, 1,  //
                      0, 3, 0, 0};
  Bytes key;
  // Each key pixel holds its own index in the blue byte with full alpha, so a cut piece shows
  // exactly which source pixels it was copied from.
  for (int i = 0; i < 12; ++i) key.insert(key.end(), {uint8_t(i), 0, 0, 255});
  std::vector<KeyPiece> pieces;
  ASSERT_TRUE(gameapi::CutKeyPieces(Image(4, 3, 32, key), Image(4, 3, 8, mask), pieces));
  ASSERT_EQ(pieces.size(), 3u);
  struct Want {
    int value, left, top, width, height;
    std::vector<uint32_t> pixels;
  };
  auto px = [](int i) { return 0xFF000000u | uint32_t(i); };
  // Value 1 lies at indices 3, 4, 5 and 7, so its box starts at (0, 0) and is 4 x 2. Places in the
  // box that belong to another piece or to none are 0, fully transparent: indices 1 and 2 are
  // piece 2's and must not be copied here as well.
  const Want want[] = {
      {2, 1, 0, 2, 1, {px(1), px(2)}},
      {1, 0, 0, 4, 2, {0, 0, 0, px(3), px(4), px(5), 0, px(7)}},
      {3, 1, 2, 1, 1, {px(9)}},
  };
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(pieces[i].value, want[i].value) << i;
    EXPECT_EQ(pieces[i].left, want[i].left) << i;
    EXPECT_EQ(pieces[i].top, want[i].top) << i;
    EXPECT_EQ(pieces[i].width, want[i].width) << i;
    EXPECT_EQ(pieces[i].height, want[i].height) << i;
    EXPECT_EQ(pieces[i].pixels, want[i].pixels) << i;
  }
  // Pictures that do not fit together cut nothing.
  EXPECT_FALSE(gameapi::CutKeyPieces(Image(4, 3, 8, mask), Image(4, 3, 8, mask), pieces));
  // 3 x 4 and 4 x 3 both have 12 pixels, so comparing pixel counts would not catch this; width and
  // height have to match one by one.
  EXPECT_FALSE(gameapi::CutKeyPieces(Image(3, 4, 32, key), Image(4, 3, 8, mask), pieces));
  // Sizes and depths agree here, but the key has 8 bytes where 4 * 3 * 4 = 48 are needed.
  EXPECT_FALSE(gameapi::CutKeyPieces(Image(4, 3, 32, Bytes(8)), Image(4, 3, 8, mask), pieces));
  // The vector still held the three pieces of the successful cut, so a refusal must also empty
  // what the caller passed in.
  EXPECT_TRUE(pieces.empty());
}

// ---- the screens ---------------------------------------------------------------------

const char kKeyParts[] = R"(
bool fits = true;
function bool IsFitting(auto docked, int tile) {
  string line = "IsFitting " + tostring(tile) + " of " + tostring(GetSize(docked)) + ":";
  int i;
  for (i = 0; i < GetSize(docked); i++) { if (docked[i]) { line = line + " " + tostring(i); } }
  Debugout(line);
  return fits;
}
function SetFits(bool f) { fits = f; }
function OnCorrectTurn() { Debugout("OnCorrectTurn"); }
function OnIncorrectTurn() { Debugout("OnIncorrectTurn"); }
function Leave(bool done) { Debugout("Leave ", done); }
)";

// The lock's script has no IsFitting, because the lock judges angles itself. Its functions only
// write their names, and the tests compare these lines, order included, through TakeSaid.
const char kKeyRotate[] = R"(
function OnCorrectTurn() { Debugout("OnCorrectTurn"); }
function OnIncorrectTurn() { Debugout("OnIncorrectTurn"); }
function Leave(bool done) { Debugout("Leave ", done); }
)";

// Sets up the GUI, the scripts and the shared pictures once for each test; a test then opens one
// of the two screens with Open and works it with events sent straight to widgets. Pieces and the
// lock's rotor are looked up afresh rather than stored here.
class KeyPuzzleTest : public gameapitest::ScriptedDeviceTest {
 protected:
  void SetUp() override {
    ScriptedDeviceTest::SetUp();
    // A failed ASSERT in the base SetUp returns from that function only, so without this check the
    // set-up would go on without a working device.
    if (HasFatalFailure()) return;
    ahead::GuiMain& gui = ahead::GuiMain::Get();
    gui.RegisterScriptInterface(CSS::GetContext());
    ahead::RegisterPictureWidgets(gui);
    RegisterGameWidgets(CSS::GetContext());
    testutil::WriteText("scripts/keyparts.cis", kKeyParts);
    testutil::WriteText("scripts/keyrotate.cis", kKeyRotate);
    ASSERT_TRUE(CSS::GetContext().CompileFile("keyparts.cis", true))
        << ::testing::PrintToString(stagetest::Said());
    ASSERT_TRUE(CSS::GetContext().CompileFile("keyrotate.cis", true));
    // The seed makes the starting angles repeat from run to run. Tests that depend on an angle
    // still set it themselves instead of relying on what this seed yields.
    base::Random::Seed(7);
    std::filesystem::create_directories("data");
    // The back is opaque and the top fully transparent, so the drawing test can see the pieces
    // between them and recognise the background by its colour.
    WriteFile("resources/gui/kp/QuarvelKey_back.tga", Flat(1280, 720, 0xFF203040));
    WriteFile("resources/gui/kp/QuarvelKey_top.tga", Flat(1280, 720, 0x00000000));
    WriteFile("resources/gui/kp/QuarvelKey_inlay.tga", Flat(100, 100, 0xFFC08020));
    root = gui.CreateWidget("Frame");
  }
  // The references are members and would otherwise live until the fixture is destroyed, after the
  // base has torn down. Root may be null if SetUp stopped early.
  void TearDown() override {
    puzzle.Reset();
    if (root) ahead::GuiWidget::Close(root.Get());
    root.Reset();
    ScriptedDeviceTest::TearDown();
  }

  // The screen as a layout makes it, moved left so that the key's pixels fall on the
  // window's from its corner on.
  void Open(const char* type, const Bytes& key, const Bytes& mask, const std::string& path = "kp/") {
    // An empty picture means that nothing is written, not that the file is removed: one left by an
    // earlier Open in the same folder stays in use.
    if (!key.empty()) WriteFile("resources/gui/" + path + "QuarvelKey_new.tga", key);
    if (!mask.empty()) WriteFile("resources/gui/" + path + "QuarvelKey_mask.tga", mask);
    ASSERT_TRUE(ahead::GuiMain::Get().OpenArchive("data/gui.dat2", "resources/gui"));
    CSS::Var t, p, x, w, h;
    t.SetString(type), p.SetString(path.c_str()), x.SetFloat(-float(KeyParts::kKeyLeft)), w.SetFloat(1280),
        h.SetFloat(720);
    puzzle = ahead::CreateGuiElement(root.Get(),
                                     {{"type", t}, {"path", p}, {"xpos", x}, {"xsize", w}, {"ysize", h}});
    // This ASSERT, like the one on the archive, leaves only Open. Callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE so that they stop too and do not go on with a null puzzle.
    ASSERT_NE(puzzle, nullptr);
  }
  void OpenGrid() {
    Open("KeyParts", guitest::Tga32(kKeyW, kKeyH, KeyColour), Mask(kKeyW, kKeyH, GridValue));
  }

  // The casts here and in Lock are unchecked: use this one only after opening "KeyParts" and Lock
  // only after "KeyRotate".
  KeyParts& Parts() const { return static_cast<KeyParts&>(*puzzle); }
  KeyRotate& Lock() { return static_cast<KeyRotate&>(*puzzle); }
  // Children of the back sprite count as pieces if they have a "tile" property. The list keeps the
  // child order, which is the drawing order: front() lies beneath the others and back() on top.
  // Drags and turns change that order, so collect it again after each of them.
  std::vector<ahead::GuiWidget*> Pieces() {
    std::vector<ahead::GuiWidget*> out;
    for (ahead::GuiWidget* c = Parts().GetBackSprite()->GetFirstChild(); c; c = c->GetNext())
      if (c->Properties().FindMember("tile")) out.push_back(c);
    return out;
  }
  // Finds a piece by the value its "tile" property has now, so rewriting that property changes
  // which name finds it. Returns null when no piece matches, and the callers use the result
  // unchecked.
  ahead::GuiWidget* Piece(int tile) {
    for (ahead::GuiWidget* c : Pieces())
      if (c->Properties().FindMember("tile")->GetInt() == tile) return c;
    return nullptr;
  }
  // The window point of a point in the back sprite's space.
  void ToWindow(float& x, float& y) const { Parts().GetBackSprite()->LocalToWorld(x, y); }
  // The event is given to the widget directly, so the point need not lie on it; the turning test
  // sends (0, 0). Button 0 drags and button 1 turns.
  static void Send(ahead::GuiWidget* w, int32_t code, int button, float x, float y) {
    ahead::GuiEventData data;
    data.button = button, data.x = x, data.y = y;
    w->SendEvent(code, w, data);
  }
  // Picks the piece up at its centre, drags it to (toX, toY) in the back sprite's space
  // and lets go there.
  void Drag(ahead::GuiWidget* piece, float toX, float toY) {
    // The position of a piece is its centre. Pressing exactly there leaves no offset between mouse
    // and piece, so it ends up at the target point itself unless a limit or docking moves it.
    float x = piece->GetFloatValue("xpos", 0), y = piece->GetFloatValue("ypos", 0);
    ToWindow(x, y);
    Send(piece, ahead::GUI_MOUSE_DOWN, 0, x, y);
    float tx = toX, ty = toY;
    ToWindow(tx, ty);
    // The piece follows the mouse because it tracks it.
    EXPECT_TRUE(piece->GetFlags() & ahead::GuiWidget::TRACK_MOUSE);
    Send(piece, ahead::GUI_MOUSE_MOVE, 0, tx, ty);
    Send(piece, ahead::GUI_MOUSE_UP, 0, tx, ty);
  }

  ahead::tRefPtr<ahead::GuiWidget> root, puzzle;
};

TEST_F(KeyPuzzleTest, TwelvePiecesInThreeRowsOfFourInFirstSeenOrder) {
  ASSERT_NO_FATAL_FAILURE(OpenGrid());
  const std::vector<ahead::GuiWidget*> pieces = Pieces();
  ASSERT_EQ(pieces.size(), 12u);
  for (size_t i = 0; i < pieces.size(); ++i) {
    ahead::GuiWidget* p = pieces[i];
    const int v = kNumbers[i];
    // The destination follows from the cell in the key, while the starting place follows from the
    // number. Piece 7 is at index 6: it starts at 340 + 208 * 2 = 756, 100 + 256 = 356, and
    // belongs at 42 + 10 + 280 = 332, 22 + 10 = 32.
    const int left = kMargin + int(i % 4) * kCell, top = kMargin + int(i / 4) * kCell;
    EXPECT_EQ(p->Properties().FindMember("tile")->GetInt(), v) << i;
    EXPECT_EQ(p->GetFloatValue("xpos", -1), 340.0f + 208.0f * float((v - 1) % 4)) << v;
    EXPECT_EQ(p->GetFloatValue("ypos", -1), 100.0f + 256.0f * float((v - 1) / 4)) << v;
    EXPECT_EQ(p->GetFloatValue("destx", -1), float(left + kCell / 2 + 280)) << v;
    EXPECT_EQ(p->GetFloatValue("desty", -1), float(top + kCell / 2)) << v;
    const float angle = p->GetFloatValue("angle", -1);
    EXPECT_TRUE(angle == 0 || angle == 90 || angle == 180 || angle == 270) << angle;
    EXPECT_FALSE(p->GetBoolValue("docked", true));
    EXPECT_TRUE(p->GetBoolValue("pick", false));
    // The picture is held by the rotator; nothing a script can rewrite points at it.
    auto* rotator = dynamic_cast<ahead::GuiRotator*>(p);
    ASSERT_NE(rotator, nullptr);
    ASSERT_NE(rotator->GetTexture(), nullptr);
    EXPECT_EQ(rotator->GetTexture()->GetWidth(), float(kCell));
    EXPECT_EQ(p->Properties().FindMember("image"), nullptr);
  }
  EXPECT_EQ(Parts().GetMaskWidth(), kKeyW);
  // The array is indexed by piece number, so it has one element more than the highest number, 12;
  // element 0 belongs to no piece.
  EXPECT_EQ(Parts().FittingCount(), 13);
}

TEST_F(KeyPuzzleTest, ANarrowPieceIsMadeAfterItsTrace) {
  // The capture has to exist before Open, because the trace is written while the pieces are being
  // cut.
  testutil::TraceCapture trace;
  // Columns 0 to 19 are piece 1 and columns 20 to 28 piece 2, which is therefore 9 wide. The 20 x
  // 20 piece must not be traced, so that size still counts as wide enough.
  ASSERT_NO_FATAL_FAILURE(Open("KeyParts", guitest::Tga32(29, 20, [](int, int) { return 0xFF808080u; }),
                               Mask(29, 20, [](int x, int) { return x < 20 ? 1 : 2; })));
  EXPECT_TRUE(trace.Contains("KeyParts : Found Tile in Puzzle with only 9x20 Pixels\n")) << trace.All();
  EXPECT_FALSE(trace.Contains("20x20 Pixels"));
  ASSERT_EQ(Pieces().size(), 2u);
  EXPECT_EQ(Piece(2)->GetXSize(), 9.0f);
}

TEST_F(KeyPuzzleTest, PicturesThatDoNotFitGiveNoPieces) {
  struct Case {
    const char* name;
    Bytes key, mask;
    const char* trace;
  };
  const Bytes key = guitest::Tga32(4, 4, [](int, int) { return 0xFF00FF00u; });
  // A null trace means that only the outcome is checked. In the last case the mask file is well
  // formed as a run of 16 pixels, and it is its type that makes the reader refuse it.
  const Case cases[] = {
      {"other size", key, Mask(5, 4, [](int, int) { return 1; }), nullptr},
      {"mask of 32 bits", key, key, nullptr},
      {"key of 8 bits", Mask(4, 4, [](int, int) { return 1; }), Mask(4, 4, [](int, int) { return 1; }),
       nullptr},
      {"run-length mask", key, Header(11, 8, 4, 4) + Bytes{0x8F, 1},
       "Unsupported Format in kp/QuarvelKey_mask.tga"},
  };
  for (const Case& c : cases) {
    testutil::TraceCapture trace;
    ASSERT_NO_FATAL_FAILURE(Open("KeyParts", c.key, c.mask));
    EXPECT_TRUE(Pieces().empty()) << c.name;
    EXPECT_EQ(Parts().GetMaskWidth(), 0) << c.name;
    if (c.trace) {
      EXPECT_TRUE(trace.Contains(c.trace)) << c.name << ": " << trace.All();
    }
    // The loop opens a new screen under the same root each time, so the old one is closed first;
    // assigning puzzle anew would only drop this reference.
    ahead::GuiWidget::Close(puzzle.Get());
  }
  // A missing key picture is named.
  std::filesystem::remove("resources/gui/kp/QuarvelKey_new.tga");
  // Open writes nothing for two empty pictures, so the key just removed stays missing and the
  // trace must name it.
  testutil::TraceCapture trace;
  ASSERT_NO_FATAL_FAILURE(Open("KeyParts", {}, {}));
  EXPECT_TRUE(trace.Contains("KeyParts : Unable to load tga kp/QuarvelKey_new.tga")) << trace.All();
  EXPECT_TRUE(Pieces().empty());
}

TEST_F(KeyPuzzleTest, WithoutItsBackgroundTheJigsawStillHasItsPieces) {
  // A folder of its own: the GUI remembers a picture it could not load.
  ASSERT_NO_FATAL_FAILURE(
      Open("KeyParts", guitest::Tga32(kKeyW, kKeyH, KeyColour), Mask(kKeyW, kKeyH, GridValue), "bare/"));
  ahead::GuiWidget* back = Parts().GetBackSprite();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetXSize(), 1280.0f);
  EXPECT_EQ(Pieces().size(), 12u);
}

TEST_F(KeyPuzzleTest, FourTurnsBringAPieceBackAndLeaveItLoose) {
  ASSERT_NO_FATAL_FAILURE(OpenGrid());
  ahead::GuiWidget* piece = Piece(5);
  // The starting angle is one of four at random, so it is set here. Docked is forced to true to
  // show that the first turn clears it.
  piece->SetFloatValue("angle", 0);
  piece->SetBoolValue("docked", true);
  for (float want : {90.0f, 180.0f, 270.0f, 0.0f}) {
    Send(piece, ahead::GUI_MOUSE_DOWN, 1, 0, 0);
    EXPECT_EQ(piece->GetFloatValue("angle", -1), want);
    EXPECT_FALSE(piece->GetBoolValue("docked", true));
    // The turned piece lies above the others.
    EXPECT_EQ(Pieces().back(), piece);
  }
  EXPECT_EQ(Parts().GetDragged(), nullptr);
  // Turning alone asks the script nothing; only a drop is judged.
  EXPECT_TRUE(TakeSaid().empty());
}

TEST_F(KeyPuzzleTest, ADropNearItsPlaceAsksWhetherItFits) {
  ASSERT_NO_FATAL_FAILURE(OpenGrid());
  struct Case {
    const char* name;
    float angle, dx, dy;
    bool fits;
    Lines said;
    bool docked;
  };
  // The limit is a distance of 32, itself excluded. The diagonal case is 22.55 * sqrt(2), about
  // 31.89, so it still counts. At 32, or with the piece turned, IsFitting is not even called. Its
  // line lists no docked pieces, which shows that piece 7 is not yet marked while the question is
  // asked.
  const Case cases[] = {
      {"31.9 away", 0, 31.9f, 0, true, {"IsFitting 7 of 13:", "OnCorrectTurn"}, true},
      {"31.9 away diagonally", 0, 22.55f, 22.55f, true, {"IsFitting 7 of 13:", "OnCorrectTurn"}, true},
      {"32 away", 0, 32, 0, true, {}, false},
      {"turned", 90, 0, 0, true, {}, false},
      {"does not fit", 0, 5, 5, false, {"IsFitting 7 of 13:", "OnIncorrectTurn"}, false},
  };
  for (const Case& c : cases) {
    ahead::GuiWidget* piece = Piece(7);
    piece->SetFloatValue("angle", c.angle);
    CSS::Var fits;
    fits.SetBool(c.fits);
    ahead::tRefPtr<CSS::Thread> thread(new CSS::Thread);
    // The script's answer is set before the drop, because IsFitting is called while the drop is
    // being handled.
    thread->Start("keyparts", "SetFits", false, &fits, 1);
    // Throws away lines left from the previous case, so that the comparison below sees this drop
    // alone.
    TakeSaid();
    const float destX = piece->GetFloatValue("destx", 0), destY = piece->GetFloatValue("desty", 0);
    // Away from the screen's edges, so that the drag's limits do not move it.
    ASSERT_GT(destX + c.dx, 100.0f);
    Drag(piece, destX + c.dx, destY + c.dy);
    EXPECT_EQ(TakeSaid(), c.said) << c.name;
    EXPECT_EQ(piece->GetBoolValue("docked", false), c.docked) << c.name;
    // A piece that fits snaps to its exact destination; a refused one stays where it was let go.
    // The refused position is compared with a tolerance because it has been through window
    // coordinates.
    if (c.docked) {
      EXPECT_EQ(piece->GetFloatValue("xpos", 0), destX) << c.name;
      EXPECT_EQ(Pieces().front(), piece) << c.name;  // drawn beneath the loose ones
    } else {
      EXPECT_NEAR(piece->GetFloatValue("xpos", 0), destX + c.dx, 1e-3) << c.name;
    }
    EXPECT_EQ(Parts().GetDragged(), nullptr);
    EXPECT_FALSE(piece->GetFlags() & ahead::GuiWidget::TRACK_MOUSE);
    // The same piece serves all the cases, so it is made loose again for the next one.
    piece->SetBoolValue("docked", false);
  }
}

TEST_F(KeyPuzzleTest, DragsStayOnTheScreen) {
  ASSERT_NO_FATAL_FAILURE(OpenGrid());
  ahead::GuiWidget* piece = Piece(1);
  piece->SetFloatValue("angle", 90);  // no drop is judged
  // The centre is held within 70 to 1210 across and 5 to 715 down, that is 70 and 5 in from the
  // edges of the 1280 x 720 screen. The last case lies inside and must not be moved.
  const struct {
    float x, y, wantX, wantY;
  } cases[] = {{0, 0, 70, 5}, {5000, 5000, 1210, 715}, {600, 300, 600, 300}};
  for (const auto& c : cases) {
    Drag(piece, c.x, c.y);
    EXPECT_EQ(piece->GetFloatValue("xpos", 0), c.wantX);
    EXPECT_EQ(piece->GetFloatValue("ypos", 0), c.wantY);
  }
}

TEST_F(KeyPuzzleTest, TheTwelfthPieceSolvesItAndEveryNumberHasItsElement) {
  ASSERT_NO_FATAL_FAILURE(OpenGrid());
  for (int v = 1; v <= 12; ++v)
    if (v != 4) Piece(v)->SetBoolValue("docked", true);
  ahead::GuiWidget* last = Piece(4);
  last->SetFloatValue("angle", 0);
  TakeSaid();
  Drag(last, last->GetFloatValue("destx", 0), last->GetFloatValue("desty", 0));
  // The script prints the indices that are set, and these are the piece numbers themselves. 4 is
  // absent because the question comes before the piece is docked. Leave follows OnCorrectTurn once
  // all twelve are in place.
  EXPECT_EQ(TakeSaid(), (Lines{"IsFitting 4 of 13: 1 2 3 5 6 7 8 9 10 11 12", "OnCorrectTurn", "Leave 1"}));
  EXPECT_TRUE(last->GetBoolValue("docked", false));
}

TEST_F(KeyPuzzleTest, PieceNumbersAboveTwelveGetTheirElements) {
  // Pieces numbered 1 and 20 side by side.
  ASSERT_NO_FATAL_FAILURE(Open("KeyParts", guitest::Tga32(40, 20, [](int, int) { return 0xFF808080u; }),
                               Mask(40, 20, [](int x, int) { return x < 20 ? 20 : 1; })));
  // Two pieces, but the highest number is 20, so the array needs 21 elements; sizing it by the
  // number of pieces would leave 20 without one.
  EXPECT_EQ(Parts().FittingCount(), 21);
  Piece(1)->SetBoolValue("docked", true);
  ahead::GuiWidget* piece = Piece(20);
  piece->SetFloatValue("angle", 0);
  // A number a script wrote out of range has no element and does no harm.
  Piece(1)->Properties().FindMember("tile")->SetInt(100000);
  Piece(100000)->Properties().FindMember("tile")->SetInt(1);
  TakeSaid();
  Drag(piece, piece->GetFloatValue("destx", 0), piece->GetFloatValue("desty", 0));
  // Both pieces are docked now and still no Leave is sent, unlike with the twelfth piece of the
  // full key.
  EXPECT_EQ(TakeSaid(), (Lines{"IsFitting 20 of 21: 1", "OnCorrectTurn"}));
}

TEST_F(KeyPuzzleTest, DockedPiecesAreDrawnWhereTheKeyHasItsPixels) {
  ASSERT_NO_FATAL_FAILURE(OpenGrid());
  for (ahead::GuiWidget* p : Pieces()) {
    // A turned piece would put its pixels elsewhere in its square, so all angles are set to 0
    // before the pieces are placed at their destinations.
    p->SetFloatValue("angle", 0);
    p->SetPosition(p->GetFloatValue("destx", 0), p->GetFloatValue("desty", 0));
  }
  Clear();
  root->Draw(0, 0, 1, 1);
  Read();
  // Inside every piece the key's own colour, one pixel in from the cut; outside the
  // key, the background.
  for (int y = kMargin + 1; y < kKeyH - kMargin - 1; ++y)
    for (int x = kMargin + 1; x < kKeyW - kMargin - 1; ++x) {
      // The outermost pixels of each cell are left out, since blending at a piece's edge may
      // change them; what lies further in must match exactly.
      if ((x - kMargin) % kCell == 0 || (x - kMargin) % kCell == kCell - 1 || (y - kMargin) % kCell == 0 ||
          (y - kMargin) % kCell == kCell - 1)
        continue;
      ASSERT_EQ(At(x, y), KeyColour(x, y) & 0xFFFFFF) << x << ", " << y;
    }
  // Two different reasons for background: this point lies beyond the key's 84 columns, while (0,
  // 0) is inside the key picture, white there, but has mask value 0 and so belongs to no piece.
  EXPECT_EQ(At(kKeyW + 20, 10), 0x203040u);
  EXPECT_EQ(At(0, 0), 0x203040u);
}

TEST_F(KeyPuzzleTest, LockAnglesRoundTheInlay) {
  ASSERT_NO_FATAL_FAILURE(Open("KeyRotate", {}, {}));
  ahead::GuiWidget* rotor = Lock().GetRotor();
  ASSERT_NE(rotor, nullptr);
  EXPECT_EQ(Lock().GetStep(), 1);
  float cx = 640, cy = 360;
  Lock().GetRotor()->GetParent()->LocalToWorld(cx, cy);
  // Angles run clockwise from the top, with y growing downwards. Straight up gives 360 and not 0,
  // and the centre, which has no direction, gives 180.
  const struct {
    float dx, dy, angle;
  } cases[] = {{0, 50, 180}, {50, 0, 90}, {0, -50, 360}, {-50, 0, 270}, {0, 0, 180}};
  for (const auto& c : cases) EXPECT_NEAR(Lock().MouseAngle(cx + c.dx, cy + c.dy), c.angle, 1e-3);

  // A drag from straight below to the right turns the inlay by -90: 270 once wrapped.
  Send(rotor, ahead::GUI_MOUSE_DOWN, 0, cx, cy + 50);
  EXPECT_TRUE(Lock().IsDragging());
  EXPECT_TRUE(rotor->GetFlags() & ahead::GuiWidget::TRACK_MOUSE);
  Send(rotor, ahead::GUI_MOUSE_MOVE, 0, cx + 50, cy);
  // The press was at 180 and the mouse is now at 90, so the turn is 90 - 180 = -90. While dragging
  // the angle is left unwrapped; letting go brings it to 270 and has it judged.
  EXPECT_NEAR(rotor->GetFloatValue("angle", 0), -90, 1e-3);
  Send(rotor, ahead::GUI_MOUSE_UP, 0, cx + 50, cy);
  EXPECT_NEAR(rotor->GetFloatValue("angle", 0), 270, 1e-3);
  EXPECT_FALSE(Lock().IsDragging());
  EXPECT_FALSE(rotor->GetFlags() & ahead::GuiWidget::TRACK_MOUSE);
  EXPECT_EQ(TakeSaid(), (Lines{"OnIncorrectTurn"}));
  // A press beside the inlay does not turn it.
  Send(puzzle.Get(), ahead::GUI_MOUSE_DOWN, 0, cx, cy);
  EXPECT_FALSE(Lock().IsDragging());
}

TEST_F(KeyPuzzleTest, LockJudgesTheRowOfAngles) {
  struct Case {
    const char* name;
    std::vector<float> turns;
    Lines said;
    int step;
  };
  const Lines five(5, "OnCorrectTurn");
  Lines solved = five;
  solved.push_back("Leave 1");
  // A new lock is at step 1, and each right angle moves it on, up to 6 when solved. A wrong one
  // drops it to 0, from where an angle near rest, such as 355, leads back to 1. 50 is refused and
  // 50.01 accepted: the difference must be under 10. After solving, further turns say nothing.
  const Case cases[] = {
      {"the code", {58, 305, 170, 330, 2}, solved, 6},
      {"wrong after the first", {58, 100}, {"OnCorrectTurn", "OnIncorrectTurn"}, 0},
      {"355 starts again", {58, 100, 355}, {"OnCorrectTurn", "OnIncorrectTurn", "OnCorrectTurn"}, 1},
      {"back to rest starts again", {58, 300, 0}, {"OnCorrectTurn", "OnCorrectTurn", "OnCorrectTurn"}, 1},
      {"350 off counts as 10", {50}, {"OnIncorrectTurn"}, 0},
      {"9.99 off", {50.01f}, {"OnCorrectTurn"}, 2},
      {"solved stays solved", {58, 305, 170, 330, 2, 0, 60}, solved, 6},
  };
  // Each case opens its own lock, since the step carries over from turn to turn. CheckSolution is
  // called directly, so the angles are exact and no drag is involved.
  for (const Case& c : cases) {
    ASSERT_NO_FATAL_FAILURE(Open("KeyRotate", {}, {}));
    testutil::TraceCapture trace;
    TakeSaid();
    for (float a : c.turns) Lock().CheckSolution(a);
    EXPECT_EQ(TakeSaid(), c.said) << c.name;
    EXPECT_EQ(Lock().GetStep(), c.step) << c.name;
    // Only the start of the number is matched, with no closing bracket, so 50.01 is found as
    // "CheckSolution(50".
    EXPECT_TRUE(trace.Contains("KeyRotate : CheckSolution(" + std::to_string(int(c.turns[0]))))
        << trace.All();
    ahead::GuiWidget::Close(puzzle.Get());
  }
}

}  // namespace

}  // namespace key_puzzle_test
