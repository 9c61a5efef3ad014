// The image load dialog and the crop tool over the fixture's scene: the file lists,
// the preview's rules, each kind of answer, the crop tool's keys and drag, and files
// that cannot be opened.

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "editor/crop_tool.h"
#include "editor/load_image_dialog.h"
#include "editor/tests/editor_fixture.h"
#include "editor/tests/held_input.h"
#include "graphics/image.h"
#include "platform/movie_player.h"
#include "tools/picture_writer.h"

namespace editortest {

namespace image_dialog_test {
namespace {

namespace fs = std::filesystem;
using base::InputEvent;

// Codes for the event's one-byte key field. kShift and kCtrl below go only to HeldInput::Hold,
// because the crop tool reads them as held keys.
constexpr uint8_t kEnter = 28, kEscape = 1, kLeft = 203, kRight = 205, kUp = 200, kDown = 208, kP = 25;
constexpr int kShift = 42, kCtrl = 29;

const fs::path kBrazier = fs::path(QUARVEL_SOURCE_DIR) / "data/movie/scenes/demo/brazier.bik";

// A 24-bit bitmap of one grey.
void WriteBmp(const fs::path& path, int w, int h) {
  // Bitmap rows are padded to a multiple of 4 bytes: a width of 20 needs 60 and stays at 60, a
  // width of 21 needs 63 and becomes 64.
  const int row = (w * 3 + 3) & ~3;
  std::vector<uint8_t> b(54 + size_t(row) * h, 0x80);
  // Writes the low byte first whatever the machine's own byte order, as the format demands.
  auto put32 = [&b](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
  };
  // The whole buffer began as grey 0x80; the header is zeroed so that each field not set below,
  // such as the compression, reads as 0.
  std::fill(b.begin(), b.begin() + 54, 0);
  b[0] = 'B', b[1] = 'M';
  put32(2, uint32_t(b.size()));
  // The pixels start after the 14 byte file header and the 40 byte info header.
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(w));
  put32(22, uint32_t(h));
  // One plane, 24 bits a pixel.
  b[26] = 1, b[28] = 24;
  put32(34, uint32_t(b.size() - 54));
  // On failure this returns from the helper only; the calling test is marked as failed but goes
  // on.
  ASSERT_TRUE(picture_writer::WriteFile(path.string(), b.data(), b.size()));
}

void WriteTga(const std::string& path, int w, int h) {
  ASSERT_TRUE(picture_writer::WriteTga(path, picture_writer::Picture(w, h, 0xFF336699u)));
}

// Carries no modifier state. A test that needs Shift or Ctrl has to hold it through HeldInput.
InputEvent Key(uint8_t key) {
  InputEvent e;
  e.type = InputEvent::KEY_DOWN;
  e.key = key;
  return e;
}

// Adds pictures, strips and a movie to the fixture's scene "s" and drives the dialog as a user
// would: AddOn opens it, Choose picks a file, Button presses "Ok" or "Cancel", and a Frame lets
// the windows that were opened or closed settle before Dialog or Crop looks for them.
class ImageDialogTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    gfx::RegisterPictureLoaders();
    WriteBmp(dir.path() / "Scenes/s/old.bmp", 20, 10);
    // A relative name that lands in the same tree as dir.path(), so the base SetUp has to run
    // first.
    WriteTga("Scenes/s/pic.tga", 64, 32);
    // A strip is a folder whose frames carry its name and a number. "a" has one frame; "empty"
    // below has none and is still listed.
    WriteTga("Scenes/s/TextureStrips/a/a_0.tga", 8, 8);
    fs::create_directories(dir.path() / "Scenes/s/TextureStrips/empty");
    fs::create_directories(dir.path() / "movie/scenes/s");
    fs::copy_file(kBrazier, dir.path() / "movie/scenes/s/brazier.bik");
  }

  // Finds the first dialog among the root's children that is not hidden. Null means none is open,
  // which tests use to check that it has closed.
  cl_LoadImageDialog* Dialog() {
    for (base::cl_Window* w : root->Children())
      if (auto* d = dynamic_cast<cl_LoadImageDialog*>(w); d && !d->HasFlag(base::cl_Window::HIDDEN)) return d;
    return nullptr;
  }
  // Also finds a hidden tool, unlike Dialog. Null means that no crop tool is left under the root.
  cl_CropTool* Crop() {
    for (base::cl_Window* w : root->Children())
      if (auto* c = dynamic_cast<cl_CropTool*>(w)) return c;
    return nullptr;
  }
  // "Add" on the category in the scene editor: the dialog it opens.
  cl_LoadImageDialog* AddOn(cl_SceneEditorPanel* panel, const char* category) {
    // The empty label selects the category itself and not one of its elements.
    editor->SetSelection(category, "");
    Button(panel, "Add");
    Frame();  // the list's entries are built
    return Dialog();
  }
  // Chooses a listed file as a click on its entry does.
  static void Choose(cl_LoadImageDialog* dialog, const char* name) {
    base::cl_Window* files = dialog->FindByName("FileNames");
    ASSERT_NE(files, nullptr);
    // Clears the old choice first, so that only one entry is selected when the dialog gets the
    // event. The event is sent by hand after the selection is made, because the dialog acts on it
    // at once.
    files->ClearSelection();
    files->SelectByLabel(name, true);
    base::Variant changed;
    changed.SetElement("SelectionChanged");
    dialog->OnEvent(changed);
  }
  // A control that does not exist gives an empty string, the same as one with an empty value.
  static std::string Value(base::cl_Window* dialog, const char* control) {
    base::String v;
    if (base::cl_Window* w = dialog->FindByName(control)) w->m_value.ToString(v);
    return v.CStr();
  }
  static std::vector<std::string> Labels(const base::Variant& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i) {
      base::String l;
      list.ChildAt(i)->GetAttributeString("label", l);
      out.push_back(l.CStr());
    }
    return out;
  }
};

// ---- the dialog's rules ----

TEST(ImageDialogRules, FileNamesFrom24CharactersAreCut) {
  // 23 characters pass unchanged. With 24, the first 22 are kept and two dots follow, so the
  // result is 24 long again.
  EXPECT_EQ(cl_LoadImageDialog::ShortName("abcdefghijklmnopqrs.tga"), "abcdefghijklmnopqrs.tga");  // 23
  EXPECT_EQ(cl_LoadImageDialog::ShortName("abcdefghijklmnopqrst.tga"), "abcdefghijklmnopqrst.t..");  // 24
  EXPECT_EQ(cl_LoadImageDialog::ShortName(""), "");
}

TEST(ImageDialogRules, MoviesPreviewFrom256_32NoWiderThan512) {
  struct Case {
    float w, h, right, bottom;
  };
  // 1024 x 576 is too wide and is halved to 512 x 288, so it ends at 256 + 512 = 768 and 32 + 288
  // = 320. 400 x 300 keeps its size, and so does exactly 512. Zero, negative and NaN sizes
  // collapse to an empty rectangle at the corner.
  for (const Case& c : {Case{1024, 576, 768, 320}, Case{400, 300, 656, 332}, Case{512, 100, 768, 132},
                        Case{0, 0, 256, 32}, Case{-5, NAN, 256, 32}}) {
    const base::cl_Window::Rect r = cl_LoadImageDialog::MovieRect(c.w, c.h);
    EXPECT_EQ(r.left, 256.0f);
    EXPECT_EQ(r.top, 32.0f);
    EXPECT_EQ(r.right, c.right) << c.w;
    EXPECT_EQ(r.bottom, c.bottom) << c.w;
  }
}

TEST(ImageDialogRules, PicturesBecomeTheCategorysLayerType) {
  const std::pair<const char*, const char*> cases[] = {
      {"HeavenElements", "ScrollingLayer"}, {"FrontFogElements", "ScrollingLayer"}, {"Rain", "RainLayer"},
      {"DynamicLight", "DynLightLayer"},    {"StageElements", "Layer"},             {"SpecialFX", "Layer"},
  };
  for (const auto& [category, type] : cases) EXPECT_STREQ(cl_LoadImageDialog::LayerType(category), type);
}

TEST_F(ImageDialogTest, ListsOfferBitmapsFirstAndForEffectsAlsoStripsAndMovies) {
  base::Variant list;
  cl_LoadImageDialog::FillFileList("StageElements", list);
  EXPECT_EQ(list.Count(), 0) << "no scene, no files";
  ASSERT_TRUE(Open());
  // A movie in the common folder is offered too, ahead of the scene's own ones.
  fs::copy_file(kBrazier, dir.path() / "movie/scenes/all.bik");
  cl_LoadImageDialog::FillFileList("StageElements", list);
  EXPECT_EQ(Labels(list), (std::vector<std::string>{"old.bmp", "pic.tga"}));
  cl_LoadImageDialog::FillFileList("SpecialFX", list);
  EXPECT_EQ(Labels(list), (std::vector<std::string>{"old.bmp", "pic.tga", "a.tst", "empty.tst", "all.bik",
                                                    "brazier.bik"}));
  base::String path;
  // Entry 5 is the scene's movie, which carries its full path. Entry 2 is a strip, which has none.
  ASSERT_TRUE(list.ChildAt(5)->GetAttributeString("path", path));
  EXPECT_STREQ(path.CStr(), "movie/scenes/s/brazier.bik");
  EXPECT_FALSE(list.ChildAt(2)->FindAttribute("path"));
}

TEST_F(ImageDialogTest, ChoosingAPicturePreviewsItWithItsSizeAndLabel) {
  cl_SceneEditorPanel* panel = OpenSceneEditor();
  ASSERT_NE(panel, nullptr);
  cl_LoadImageDialog* dialog = AddOn(panel, "StageElements");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(Value(dialog, "label"), "default");  // the panel's proposal
  Choose(dialog, "pic.tga");
  EXPECT_EQ(dialog->GetPreviewPath(), "Scenes/s/pic.tga");
  EXPECT_EQ(Value(dialog, "File"), "pic.tga");
  EXPECT_EQ(Value(dialog, "Width"), "64");
  EXPECT_EQ(Value(dialog, "Height"), "32");
  // Choosing a file replaces the proposed label with the file's name without its extension.
  EXPECT_EQ(Value(dialog, "label"), "pic");
  auto* preview = dynamic_cast<cl_SystemStaticImage*>(dialog->FindByName("Preview"));
  ASSERT_NE(preview, nullptr);
  // The widget shows the very image object that the dialog holds, not a second copy.
  EXPECT_EQ(preview->GetImage(), dialog->GetPreviewImage());
  // A strip shows its first frame from its folder.
  Button(dialog, "Cancel");
  Frame();
  dialog = AddOn(panel, "SpecialFX");
  ASSERT_NE(dialog, nullptr);
  Choose(dialog, "a.tst");
  EXPECT_EQ(dialog->GetPreviewPath(), "Scenes/s/TextureStrips/a/a_0.tga");
  EXPECT_EQ(Value(dialog, "Width"), "8");
  // With the preview off nothing is loaded until "Ok", and the strip's frame is not
  // taken for the picture's size.
  dialog->FindByName("ShowPreview")->m_value.SetInt(0);
  Choose(dialog, "pic.tga");
  // The path is already the new file's, but without loading it the size is unknown and shows as 0.
  EXPECT_EQ(Value(dialog, "Width"), "0");
  EXPECT_EQ(dialog->GetPreviewPath(), "Scenes/s/pic.tga");
  Button(dialog, "Ok");
  Frame();
  ASSERT_NE(Crop(), nullptr);
  // 64 is the picture's own width; 8 would mean that the strip's frame had been used.
  EXPECT_EQ(Crop()->GetW(), 64);
}

TEST_F(ImageDialogTest, AMoviePlaysInItsRectangleAndBecomesAVideoLayer) {
  cl_SceneEditorPanel* panel = OpenSceneEditor();
  cl_LoadImageDialog* dialog = AddOn(panel, "SpecialFX");
  ASSERT_NE(dialog, nullptr);
  Choose(dialog, "brazier.bik");
  EXPECT_EQ(dialog->GetPreviewPath(), "movie/scenes/s/brazier.bik");
  ASSERT_TRUE(dialog->IsMovieOpen());
  // Opens the same movie on its own, so the expected size comes from the file and not from a
  // number written here.
  BinkVideoPlayer probe;
  ASSERT_TRUE(probe.Open(kBrazier.c_str(), false));
  float size[2];
  probe.GetSize(size);
  // A wider movie would be scaled down by the preview, and the comparisons with the raw size below
  // would no longer hold.
  ASSERT_LE(size[0], 512.0f);
  const base::cl_Window::Rect r = dialog->GetPreviewRect();
  EXPECT_EQ(r.left, 256.0f);
  EXPECT_EQ(r.right - r.left, size[0]);
  EXPECT_EQ(r.bottom - r.top, size[1]);
  // Lets some time pass with the movie open before "Ok" is pressed.
  Frame(0.1f);
  Button(dialog, "Ok");
  Frame();
  EXPECT_EQ(Dialog(), nullptr);
  // The conversion to int drops any fraction, as the layer's size is in whole pixels.
  EXPECT_EQ(Attr("SpecialFX", "brazier", "w"), float(int(size[0])));
  EXPECT_EQ(Attr("SpecialFX", "brazier", "ysort"), float(int(size[1])));
  base::String file;
  ASSERT_NE(Desc("SpecialFX", "brazier"), nullptr);
  EXPECT_STREQ(Desc("SpecialFX", "brazier")->GetName(), "VideoLayer");
  Desc("SpecialFX", "brazier")->GetAttributeString("file", file);
  EXPECT_STREQ(file.CStr(), "movie/scenes/s/brazier.bik");
  EXPECT_NE(Project().find("<VideoLayer"), std::string::npos);
}

TEST_F(ImageDialogTest, StripsAreAddedAsTheyAreEvenWithoutFrames) {
  cl_SceneEditorPanel* panel = OpenSceneEditor();
  for (const char* strip : {"a.tst", "empty.tst"}) {
    cl_LoadImageDialog* dialog = AddOn(panel, "SpecialFX");
    ASSERT_NE(dialog, nullptr);
    Choose(dialog, strip);
    Button(dialog, "Ok");
    Frame();
    // Cuts the four characters of ".tst": "empty.tst" has nine, which leaves "empty".
    const std::string label = std::string(strip).substr(0, std::string(strip).size() - 4);
    ASSERT_NE(Desc("SpecialFX", label.c_str()), nullptr) << strip;
    EXPECT_STREQ(Desc("SpecialFX", label.c_str())->GetName(), "TextureStripLayer");
    // A strip layer gets no width from its frames, not even for "a.tst", whose frame could be
    // read.
    EXPECT_EQ(Attr("SpecialFX", label.c_str(), "w"), 0.0f);
  }
  // The missing first frame is reported in the trace, but it does not stop the layer from being
  // added.
  EXPECT_NE(Traces().find("empty.tst shows no picture (Scenes/s/TextureStrips/empty/empty_0.tga)"), std::string::npos);
}

TEST_F(ImageDialogTest, HeavenPicturesGoStraightInStagePicturesThroughTheCropTool) {
  cl_SceneEditorPanel* panel = OpenSceneEditor();
  cl_LoadImageDialog* dialog = AddOn(panel, "HeavenElements");
  Choose(dialog, "pic.tga");
  Button(dialog, "Ok");
  Frame();
  // For this category "Ok" adds the layer at once, without a crop step.
  EXPECT_EQ(Crop(), nullptr);
  ASSERT_NE(Desc("HeavenElements", "pic"), nullptr);
  EXPECT_STREQ(Desc("HeavenElements", "pic")->GetName(), "ScrollingLayer");
  EXPECT_EQ(Attr("HeavenElements", "pic", "w"), 64.0f);

  dialog = AddOn(panel, "StageElements");
  Choose(dialog, "old.bmp");
  // A label the category has already, or none, is refused before any cropping.
  for (const char* taken : {"a", ""}) {
    dialog->FindByName("label")->m_value.SetString(taken);
    Button(dialog, "Ok");
    Frame();
    EXPECT_EQ(Crop(), nullptr) << taken;
    // Comparing the pointer shows that the same dialog stayed open and was not replaced by a new
    // one.
    EXPECT_EQ(Dialog(), dialog);
    EXPECT_NE(dialog->GetRefusal().find("empty or taken"), std::string::npos);
  }
  dialog->FindByName("label")->m_value.SetString("old");
  Button(dialog, "Ok");
  Frame();
  cl_CropTool* crop = Crop();
  ASSERT_NE(crop, nullptr);
  EXPECT_TRUE(panel->HasFlag(base::cl_Window::HIDDEN));
  // Nothing is added when the tool opens; the layer appears only after Enter.
  EXPECT_EQ(Desc("StageElements", "old"), nullptr);
  // (background allowed, power-of-two off): the scene has a background, so P turns it off.
  EXPECT_TRUE(crop->GetUseBackground());
  EXPECT_EQ(crop->GetW(), 20);
  // One step of 10 gives 30. In power-of-two mode the width could not become 30.
  crop->HandleEvent(Key(kRight));
  EXPECT_EQ(crop->GetW(), 30);  // a step, not a doubling
  ASSERT_NE(crop->GetImage(), nullptr);
  // Resizing changes the rectangle only; the picture keeps its 20 pixels.
  EXPECT_EQ(crop->GetImage()->GetWidth(), 20);
  crop->HandleEvent(Key(kP));
  EXPECT_FALSE(crop->GetUseBackground());
  crop->HandleEvent(Key(kEnter));
  Frame();
  EXPECT_EQ(Crop(), nullptr);
  // The panel was hidden while the tool was open and must come back when it ends.
  EXPECT_FALSE(panel->HasFlag(base::cl_Window::HIDDEN));
  EXPECT_EQ(Attr("StageElements", "old", "w"), 30.0f);
  EXPECT_EQ(Attr("StageElements", "old", "ysort"), 8.0f);
  EXPECT_EQ(Attr("StageElements", "old", "use_background_pixels"), 0.0f);
  EXPECT_NE(Project().find("label=\"old\""), std::string::npos);
}

TEST_F(ImageDialogTest, OnlyPathsBeginningWithLocaAddALocapath) {
  WriteTga("loca/en/sign.tga", 16, 16);
  toolkittest::RecordingPanel requester;
  base::Variant answer;
  // Keeps a copy of the event, as its contents are examined after the dialog has finished sending
  // it.
  requester.onEvent = [&](base::Variant& e) { answer = e; };
  ASSERT_TRUE(Open());
  // Both rounds list the same name and differ only in the path, so the path alone decides whether
  // "locapath" appears.
  for (const char* path : {"loca/en/sign.tga", "Scenes/s/pic.tga"}) {
    cl_LoadImageDialog* dialog = cl_LoadImageDialog::Create(&requester, "HeavenElements");
    root->AddModal(dialog);
    base::Variant list;
    list.SetElement("List");
    base::AppendStringEntry(list, "sign.tga");
    list.ChildAt(0)->Attribute("path")->SetString(path);
    dialog->SetFileList(list);
    Frame();
    Choose(dialog, "sign.tga");
    Button(dialog, "Ok");
    EXPECT_EQ(requester.Take(), "AddElement category=HeavenElements") << path;
    const base::Variant* e = answer.ChildAt(0);
    ASSERT_NE(e, nullptr);
    base::String loca, file;
    EXPECT_EQ(e->GetAttributeString("locapath", loca), std::string(path).rfind("loca", 0) == 0) << path;
    if (!loca.IsEmpty()) {
      EXPECT_STREQ(loca.CStr(), path);
    }
    e->GetAttributeString("file", file);
    // "file" holds the listed name, not the path behind it.
    EXPECT_STREQ(file.CStr(), "sign.tga");
    Frame();
  }
  // A path out of the data folder is never opened: the picture is refused.
  cl_LoadImageDialog* dialog = cl_LoadImageDialog::Create(&requester, "HeavenElements");
  root->AddModal(dialog);
  base::Variant list;
  list.SetElement("List");
  base::AppendStringEntry(list, "sign.tga");
  list.ChildAt(0)->Attribute("path")->SetString("Scenes/../../outside.tga");
  dialog->SetFileList(list);
  Frame();
  Choose(dialog, "sign.tga");
  Button(dialog, "Ok");
  // The refused picture sends nothing to the requester, and the dialog is still there to be
  // cancelled.
  EXPECT_EQ(requester.Take(), "");
  EXPECT_NE(dialog->GetRefusal().find("cannot be opened"), std::string::npos);
  Button(dialog, "Cancel");
  Frame();
  // The crop tool finds a localised picture where the dialog did.
  base::Variant add;
  add.SetElement("AddElement");
  add.Attribute("category")->SetString("SpecialFX");
  // A reference to the child inside add, so the attributes set through it are part of the event
  // handed to the tool.
  base::Variant& e = add.AppendElement("Layer");
  e.Attribute("file")->SetString("sign.tga");
  e.Attribute("locapath")->SetString("loca/en/sign.tga");
  cl_CropTool* crop = cl_CropTool::Create(&requester, add, true, true);
  // This test writes sign.tga only under loca/en, so the 16 pixel image can have come only through
  // "locapath".
  ASSERT_NE(crop->GetImage(), nullptr);
  EXPECT_EQ(crop->GetImage()->GetWidth(), 16);
  // This tool was not added to the root, so the test has to delete it.
  delete crop;
}

TEST_F(ImageDialogTest, OtherUsesAnswerWithTheChosenFile) {
  toolkittest::RecordingPanel requester;
  // Four uses and the answer each must give. Only "MinigameImage" leaves the category out of its
  // answer.
  const std::pair<const char*, const char*> cases[] = {
      {"MinigameImage", "SelectImage file=pic.tga"},
      {"MinigameLoadXML", "SelectXML file=pic.tga category=MinigameLoadXML"},
      {"MinigameSaveXML", "SelectXML file=pic.tga category=MinigameSaveXML"},
      {"SelectFolder", "SelectFolder file=pic.tga category=SelectFolder"},
  };
  ASSERT_TRUE(Open());
  for (const auto& [use, expected] : cases) {
    cl_LoadImageDialog* dialog = cl_LoadImageDialog::Create(&requester, use);
    root->AddModal(dialog);
    base::Variant list;
    // The dialog is created directly here and not by the scene editor, so the test fills its list
    // itself.
    cl_LoadImageDialog::FillFileList(use, list);
    dialog->SetFileList(list);
    Frame();
    Choose(dialog, "pic.tga");
    Button(dialog, "Ok");
    EXPECT_EQ(requester.Take(), expected);
    Frame();
    EXPECT_EQ(Dialog(), nullptr);
  }
}

// ---- files that cannot be opened ----

struct BadFile {
  const char* name;
  // Makes the broken file at the path it is given. For "gone.tga" it makes nothing.
  std::function<void(const fs::path&)> write;
};

TEST_F(ImageDialogTest, PicturesAndMoviesThatCannotBeOpenedAreRefusedAndTheDialogStays) {
  const fs::path folder = dir.path() / "Scenes/s";
  auto cut = [](const fs::path& from, size_t keep) {
    // Captures by value, because the returned function runs after cut and its parameters are gone.
    return [from, keep](const fs::path& to) {
      std::ifstream in(from, std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), {});
      // Without the min, asking for more bytes than the file has would pad it with zeros.
      bytes.resize(std::min(bytes.size(), keep));
      std::ofstream(to, std::ios::binary) << bytes;
    };
  };
  auto noise = [](const fs::path& to) {
    std::string bytes;
    // Looks random but is the same in each run, so a failure can be repeated.
    for (int i = 0; i < 3000; ++i) bytes += char((i * 7919) >> 3);
    std::ofstream(to, std::ios::binary) << bytes;
  };
  const BadFile cases[] = {
      {"truncated.tga", cut(folder / "pic.tga", 200)},
      {"header.tga", cut(folder / "pic.tga", 10)},
      {"noise.tga", noise},
      {"noise.bmp", noise},
      {"huge.tga", [](const fs::path& to) { WriteTga(to.string(), gfx::cl_Image::kMaxExtent + 1, 1); }},
      {"truncated.bik", cut(kBrazier, 40)},
      {"noise.bik", noise},
      {"gone.tga", [](const fs::path&) {}},
  };
  cl_SceneEditorPanel* panel = OpenSceneEditor();
  for (const BadFile& bad : cases) {
    // Files are written to the scene's folder first; the movies are then moved to the folder in
    // which the dialog lists them. All exist before the first dialog opens.
    bad.write(folder / bad.name);
    if (std::string(bad.name).find(".bik") != std::string::npos)
      fs::rename(folder / bad.name, dir.path() / "movie/scenes/s" / bad.name);
  }
  for (const BadFile& bad : cases) {
    // The project's text before the attempt. Finding it unchanged after "Ok" shows that a refused
    // file leaves no trace in the project.
    const std::string project = Project();
    cl_LoadImageDialog* dialog = AddOn(panel, "SpecialFX");
    ASSERT_NE(dialog, nullptr);
    base::Variant list;
    cl_LoadImageDialog::FillFileList("SpecialFX", list);
    base::AppendStringEntry(list, "gone.tga");  // listed, then deleted
    dialog->SetFileList(list);
    Frame();
    Choose(dialog, bad.name);
    EXPECT_EQ(dialog->GetChosen(), bad.name);
    EXPECT_EQ(Value(dialog, "Width"), "0") << bad.name;
    Button(dialog, "Ok");
    Frame();
    EXPECT_EQ(Dialog(), dialog) << bad.name << " closed the dialog";
    // The refusal has to come before the crop tool opens, not from inside it.
    EXPECT_EQ(Crop(), nullptr);
    EXPECT_NE(dialog->GetRefusal().find("cannot be opened"), std::string::npos) << bad.name;
    // The user reads the same text that GetRefusal returns.
    EXPECT_EQ(Value(dialog, "Message"), dialog->GetRefusal());
    EXPECT_EQ(Project(), project) << bad.name;
    // A good file then goes in.
    Choose(dialog, "pic.tga");
    // A new choice clears the old refusal. The round then ends with "Cancel", so the project is
    // the same for the next file.
    EXPECT_EQ(dialog->GetRefusal(), "");
    Button(dialog, "Cancel");
    Frame();
  }
}

// ---- the crop tool ----

base::Variant StageEvent(const char* category, int x, int y, int w, int h) {
  // The request a crop tool starts from: one "Layer" child with the rectangle as integers. There
  // is no "file", so a test that wants a picture adds one.
  base::Variant add;
  add.SetElement("AddElement");
  add.Attribute("category")->SetString(category);
  base::Variant& e = add.AppendElement("Layer");
  e.Attribute("label")->SetString("new");
  e.Attribute("x")->SetInt(x);
  e.Attribute("y")->SetInt(y);
  e.Attribute("w")->SetInt(w);
  e.Attribute("h")->SetInt(h);
  return add;
}

TEST(CropSizes, PowerOfTwoStepsHalveDoubleAndComeBackToTheStart) {
  struct Case {
    int initial, from;
    bool larger;
    int to;
  };
  // From the start size 640, smaller gives 512 and then 256, while larger from 512 would be 1024
  // and stops at the start, 640. For a start of 8192, 2048 grows no further. A size other than the
  // start is halved as an integer, so 3 gives 1. Nothing goes below 1, and the largest int stays
  // as it is instead of overflowing.
  const Case cases[] = {
      {640, 640, false, 512}, {640, 512, false, 256}, {640, 256, true, 512}, {640, 512, true, 640},
      {8192, 2048, true, 2048}, {8192, 8192, false, 4096}, {8192, 8192, true, 8192}, {2048, 1024, true, 2048},
      {2, 2, false, 1},       {1, 1, false, 1},       {640, 3, false, 1},   {640, 2, true, 4},
      {0, 0, false, 1},       {2147483647, 2147483647, true, 2147483647},
  };
  for (const Case& c : cases) {
    const int got = c.larger ? cl_CropTool::Larger(c.from, c.initial) : cl_CropTool::Smaller(c.from, c.initial);
    EXPECT_EQ(got, c.to) << c.initial << " " << c.from << (c.larger ? " larger" : " smaller");
  }
}

TEST_F(ImageDialogTest, CropKeysStepBy10With100UnderShiftAnd1UnderCtrlNeverBelow1) {
  heldinput::HeldInput held;
  ASSERT_TRUE(Open());
  toolkittest::RecordingPanel requester;
  std::unique_ptr<cl_CropTool> crop(cl_CropTool::Create(&requester, StageEvent("SpecialFX", 0, 0, 50, 50), true, false));
  crop->HandleEvent(Key(kRight));
  EXPECT_EQ(crop->GetW(), 60);
  held.Hold(kShift);
  crop->HandleEvent(Key(kRight));
  EXPECT_EQ(crop->GetW(), 160);
  crop->HandleEvent(Key(kDown));
  EXPECT_EQ(crop->GetH(), 150);
  held.Clear();
  held.Hold(kCtrl);
  crop->HandleEvent(Key(kRight));
  EXPECT_EQ(crop->GetW(), 161);
  crop->HandleEvent(Key(kUp));
  EXPECT_EQ(crop->GetH(), 149);
  held.Clear();
  // From 161, sixteen steps of 10 reach exactly 1; the other fourteen must leave it there.
  for (int i = 0; i < 30; ++i) crop->HandleEvent(Key(kLeft));
  EXPECT_EQ(crop->GetW(), 1);
  held.Hold(kShift);
  // 149 falls to 49, and the next step of 100 would make it negative, so it stops at 1.
  for (int i = 0; i < 3; ++i) crop->HandleEvent(Key(kUp));
  EXPECT_EQ(crop->GetH(), 1);
  // Changing the size sends nothing; the requester hears only of Enter.
  EXPECT_EQ(requester.Take(), "");
}

TEST_F(ImageDialogTest, EnterWritesTheRectangleAndForStageElementsTheYSort) {
  ASSERT_TRUE(Open());
  struct Case {
    const char* category;
    bool ysort;
  };
  for (const Case& c : {Case{"StageElements", true}, Case{"ForegroundElements", false}}) {
    toolkittest::RecordingPanel requester;
    base::Variant answer;
    requester.onEvent = [&](base::Variant& e) { answer = e; };
    // Hidden as a panel is while cropping, so that the check after Enter can see the tool show it
    // again.
    requester.Show(false);
    cl_CropTool* crop = cl_CropTool::Create(&requester, StageEvent(c.category, 30, 100, 40, 50), false, false);
    root->AddModal(crop);
    // The key still counts as handled although background pixels are not allowed for this tool.
    EXPECT_TRUE(crop->HandleEvent(Key(kP)));  // not allowed: nothing changes
    EXPECT_FALSE(crop->GetUseBackground());
    EXPECT_TRUE(crop->HandleEvent(Key(kEnter)));
    EXPECT_EQ(requester.Take(), std::string("AddElement category=") + c.category);
    EXPECT_FALSE(requester.HasFlag(base::cl_Window::HIDDEN));
    const base::Variant* e = answer.ChildAt(0);
    ASSERT_NE(e, nullptr);
    float v = 0;
    EXPECT_TRUE(e->GetAttributeFloat("y", v));
    // StageEvent gave x as an integer; the answer carries it as a float.
    EXPECT_TRUE(e->FindAttribute("x")->IsFloat());
    EXPECT_EQ(e->FindAttribute("ysort") != nullptr, c.ysort);
    if (c.ysort) {
      e->GetAttributeFloat("ysort", v);
      // The rectangle's bottom less 10: 100 + 50 - 10 = 140.
      EXPECT_EQ(v, 140.0f);
    }
    // Starts at -1, so that a 0 can come only from the event.
    int use = -1;
    e->GetAttributeInt("use_background_pixels", use);
    EXPECT_EQ(use, 0);
    // The tool can still be used here because it leaves the root only once a frame has run.
    crop->HandleEvent(Key(kEnter));  // ended: a second Enter sends nothing
    EXPECT_EQ(requester.Take(), "");
    Frame();
    EXPECT_EQ(Crop(), nullptr);
  }
  // Escape sends nothing and shows the requester again.
  toolkittest::RecordingPanel requester;
  requester.Show(false);
  cl_CropTool* crop = cl_CropTool::Create(&requester, StageEvent("StageElements", 0, 0, 8, 8), true, true);
  root->AddModal(crop);
  crop->HandleEvent(Key(kEscape));
  EXPECT_EQ(requester.Take(), "");
  EXPECT_FALSE(requester.HasFlag(base::cl_Window::HIDDEN));
  Frame();
}

TEST_F(ImageDialogTest, DraggingKeepsTheRectangleInsideTheScene) {
  ASSERT_TRUE(Open());  // 1920 x 720 on a 1280 x 720 view
  toolkittest::RecordingPanel requester;
  std::unique_ptr<cl_CropTool> crop(
      cl_CropTool::Create(&requester, StageEvent("StageElements", 100, 100, 100, 50), true, false));
  crop->HandleEvent(toolkittest::Move(500, 500));  // no button: nothing moves
  EXPECT_EQ(crop->GetX(), 100);
  // Grabs the rectangle 50 right of and 20 below its corner. That offset is kept, so a pointer at
  // (350, 220) puts the corner at (300, 200).
  crop->HandleEvent(toolkittest::Down(150, 120));
  crop->HandleEvent(toolkittest::Move(350, 220));
  EXPECT_EQ(crop->GetX(), 300);
  EXPECT_EQ(crop->GetY(), 200);
  // The pointer goes through the view: scrolled by 400, the same screen point is 400 on.
  editor->GetScene()->viewX = 400.0f;
  crop->HandleEvent(toolkittest::Move(350, 220));
  // The pointer is now at 350 + 400 = 750 in the scene, less the grab offset of 50.
  EXPECT_EQ(crop->GetX(), 700);
  editor->GetScene()->viewX = 0.0f;
  crop->HandleEvent(toolkittest::Move(32000, 220));
  // The limit is the scene's width less the rectangle's, so its right edge stops at 1920. The
  // height works the same way: 720 - 50 = 670.
  EXPECT_EQ(crop->GetX(), 1920 - 100);
  crop->HandleEvent(toolkittest::Move(-32000, 32000));
  EXPECT_EQ(crop->GetX(), 0);
  EXPECT_EQ(crop->GetY(), 720 - 50);
  crop->HandleEvent(toolkittest::Up(0, 0));
  // After the release a move changes nothing; x stays at the 0 it was pushed to.
  crop->HandleEvent(toolkittest::Move(500, 100));
  EXPECT_EQ(crop->GetX(), 0);
  EXPECT_EQ(requester.Take(), "");
}


TEST_F(ImageDialogTest, TheCropToolWorksWithoutAPictureItCannotLoad) {
  ASSERT_TRUE(Open());
  std::ofstream(dir.path() / "Scenes/s/noise.tga", std::ios::binary) << std::string(300, '\x7f');
  WriteTga("Scenes/s/huge.tga", gfx::cl_Image::kMaxExtent + 1, 1);
  // No such file, a file of rubbish, a picture one pixel too wide, and a path that leaves the
  // scene's folder.
  for (const char* file : {"missing.tga", "noise.tga", "huge.tga", "../../outside.tga"}) {
    toolkittest::RecordingPanel requester;
    base::Variant add = StageEvent("StageElements", 5, 5, 20, 20);
    add.ChildAt(0)->Attribute("file")->SetString(file);
    cl_CropTool* crop = cl_CropTool::Create(&requester, add, true, false);
    root->AddModal(crop);
    // Either outcome will do: no image object, or one that was not initialised.
    EXPECT_FALSE(crop->GetImage() && crop->GetImage()->IsInitialised()) << file;
    Frame();
    crop->HandleEvent(Key(kEnter));
    // The rectangle is usable without a picture, so Enter still sends the element.
    EXPECT_EQ(requester.Take(), "AddElement category=StageElements") << file;
    Frame();
  }
}


TEST_F(ImageDialogTest, WithoutASceneOnlyTargasArePreviewed) {
  toolkittest::RecordingPanel requester;
  cl_LoadImageDialog* dialog = cl_LoadImageDialog::Create(&requester, "MinigameImage");
  root->AddModal(dialog);
  // The path shown before anything is chosen. It is still there after the bitmap is picked below,
  // which shows that the choice was noted but not previewed.
  EXPECT_EQ(dialog->GetPreviewPath(), "Scenes/Test/Test.bmp");
  base::Variant list;
  list.SetElement("List");
  base::AppendStringEntry(list, "old.bmp");
  base::AppendStringEntry(list, "pic.tga");
  list.ChildAt(0)->Attribute("path")->SetString("Scenes/s/old.bmp");
  list.ChildAt(1)->Attribute("path")->SetString("Scenes/s/pic.tga");
  dialog->SetFileList(list);
  Frame();
  Choose(dialog, "old.bmp");
  EXPECT_EQ(dialog->GetChosen(), "old.bmp");
  EXPECT_EQ(dialog->GetPreviewPath(), "Scenes/Test/Test.bmp");
  EXPECT_EQ(Value(dialog, "Width"), "0");
  // The targa chosen next is loaded, so the earlier skipped bitmap does not block later previews.
  Choose(dialog, "pic.tga");
  EXPECT_EQ(dialog->GetPreviewPath(), "Scenes/s/pic.tga");
  EXPECT_EQ(Value(dialog, "Width"), "64");
  Button(dialog, "Ok");
  EXPECT_EQ(requester.Take(), "SelectImage file=pic.tga");
  Frame();
}

}  // namespace
}  // namespace image_dialog_test

}  // namespace editortest
