// Setting up characters: the material script import into an entry, and the
// new-character and set-up dialogs over a scratch "characters/" folder, down to the
// entry that the actor manager reads at the next start.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "editor/character_list.h"
#include "editor/material_import.h"
#include "editor/new_character.h"
#include "editor/setup_character.h"
#include "editor/tests/editor_fixture.h"
#include "foundation/file_helpers.h"
#include "foundation/tests/trace_capture.h"
#include "game/actor_manager.h"
#include "graphics/image.h"
#include "graphics/mesh_import.h"
#include "graphics/model.h"
#include "testing/data_copy.h"

namespace character_setup_test {

namespace {

namespace fs = std::filesystem;

// "a:texture0:alpha b:texture1 | texture0=f/x.tga" for an entry's materials and textures.
std::string Materials(const base::Variant& entry) {
  std::string out;
  // Materials are children of "Mesh" while textures are children of the entry itself. An entry
  // without a "Mesh" gives an empty part before the "|".
  if (const base::Variant* mesh = entry.FindChild("Mesh")) {
    for (int i = 0; i < mesh->Count(); ++i) {
      const base::Variant* m = mesh->ChildAt(i);
      // A child may have no name, and building a std::string from a null pointer is undefined,
      // hence the fallback to "".
      if (std::string(m->GetName() ? m->GetName() : "") != "Material") continue;
      base::String label, texture, shader;
      m->GetAttributeString("label", label);
      m->GetAttributeString("texture", texture);
      m->GetAttributeString("shader", shader);
      if (!out.empty()) out += " ";
      out.append(label.CStr()).append(":").append(texture.CStr());
      int alpha = 0;
      if (m->GetAttributeInt("alpha", alpha)) out += ":alpha" + std::to_string(alpha);
      // The expected strings leave the shader out as long as it is "lambert"; another or a missing
      // one adds ":shader?" and fails the comparison. The "Old" material of OldEntry has no
      // shader, so it would show as "Old:texture0:shader?" if an import left it in place.
      if (!(shader == "lambert")) out += ":shader?";
    }
  }
  out += " |";
  for (int i = 0; i < entry.Count(); ++i) {
    const base::Variant* t = entry.ChildAt(i);
    if (std::string(t->GetName() ? t->GetName() : "") != "Texture") continue;
    base::String label, file;
    t->GetAttributeString("label", label);
    t->GetAttributeString("file", file);
    // A texture without a "file" still appears, as "texture0=", so a leftover one cannot go
    // unnoticed.
    out.append(" ").append(label.CStr()).append("=").append(file.CStr());
  }
  return out;
}

// An entry holding an older import, a skeleton and something of its own.
base::Variant OldEntry() {
  base::Variant entry = editor::MakeCharacterEntry("hero");
  // ChildAt(0) is the "Mesh" of a newly made entry; the character list tests hold that order
  // fixed.
  base::Variant& old = entry.ChildAt(0)->AppendElement("Material");
  old.Attribute("label")->SetString("Old");
  old.Attribute("texture")->SetString("texture0");
  entry.AppendElement("Texture").Attribute("label")->SetString("texture0");
  // An element that the importer has no use for, there to show that it survives.
  entry.AppendElement("Notes");
  return entry;
}

struct ImportCase {
  const char* name;
  const char* script;
  // The entry after the import, in the form that Materials() gives. The part before " |" lists the
  // materials in script order, the part after it the textures.
  const char* materials;
};

// Makes the scratch folder the working directory, so that scripts can be named by a bare file
// name. The old directory is restored after each test.
class MaterialImportTest : public ::testing::TestWithParam<ImportCase> {
 protected:
  void SetUp() override {
    old = fs::current_path();
    fs::current_path(dir.path());
  }
  void TearDown() override { fs::current_path(old); }
  testutil::ScratchDir dir;
  fs::path old;
};

TEST_P(MaterialImportTest, ReplacesTheMaterialsAndTexturesOnly) {
  testutil::WriteText(dir / "hero_material.txt", GetParam().script);
  base::Variant entry = OldEntry();
  // The third argument is the folder put before each texture name, so "cloth.tga" is stored as
  // "characters/hero/cloth.tga".
  ASSERT_TRUE(editor::ImportMaterialScript(&entry, "hero_material.txt", "characters/hero"));
  EXPECT_EQ(Materials(entry), GetParam().materials);
  // The second import meets the results of the first. It must remove them and number the textures
  // from texture0 again, not go on from texture1.
  ASSERT_TRUE(editor::ImportMaterialScript(&entry, "hero_material.txt", "characters/hero"));
  EXPECT_EQ(Materials(entry), GetParam().materials) << "a second import gives the same, not doubled";
  EXPECT_NE(entry.FindChild("Skeleton"), nullptr);
  EXPECT_NE(entry.FindChild("Notes"), nullptr);
}

// Textures are numbered by distinct file name, compared with case: two materials with "cloth.tga"
// share texture0, while "X.tga" and "x.tga" get one each. With two texture lines the later one
// wins, and "first.tga" takes no number, so B still gets texture1. Lines before the first material
// are ignored; A then has no texture line and ends with a texture whose file is just the folder. A
// script without materials empties both lists.
INSTANTIATE_TEST_SUITE_P(
    Cases, MaterialImportTest,
    ::testing::Values(
        ImportCase{"SharedTexture", "material Coat\n texture cloth.tga\nmaterial Hat\n texture cloth.tga\n",
                   "Coat:texture0 Hat:texture0 | texture0=characters/hero/cloth.tga"},
        ImportCase{"SceneBlend",
                   "material Glass\n{\n scene_blend alpha_blend\n texture glass.tga\n}\nmaterial Body\n texture "
                   "body.tga\n",
                   "Glass:texture0:alpha1 Body:texture1 | texture0=characters/hero/glass.tga "
                   "texture1=characters/hero/body.tga"},
        ImportCase{"TwoTextureLines", "material A\n texture first.tga\n texture second.tga\nmaterial B\ntexture b.tga",
                   "A:texture0 B:texture1 | texture0=characters/hero/second.tga texture1=characters/hero/b.tga"},
        ImportCase{"LinesBeforeTheFirstMaterial", "texture early.tga\nscene_blend add\nmaterial A\n",
                   "A:texture0 | texture0=characters/hero/"},
        ImportCase{"CommasTabsAndCarriageReturns", "\tmaterial,Skin\r\n\r\n texture\t skin.tga\r\n",
                   "Skin:texture0 | texture0=characters/hero/skin.tga"},
        ImportCase{"CaseMattersForTextures", "material A\ntexture X.tga\nmaterial B\ntexture x.tga\n",
                   "A:texture0 B:texture1 | texture0=characters/hero/X.tga texture1=characters/hero/x.tga"},
        ImportCase{"NoMaterialLines", "// an empty script\n", " |"}),
    [](const auto& info) { return std::string(info.param.name); });

// A plain TEST_F on the parameterised fixture: it shares the scratch folder but has no case, so
// GetParam() must not be called here.
TEST_F(MaterialImportTest, AnUnreadableScriptKeepsTheOldEntriesAndAMissingMeshIsMade) {
  base::Variant entry = OldEntry();
  const std::string before = Materials(entry);
  testutil::TraceCapture trace;
  EXPECT_FALSE(editor::ImportMaterialScript(&entry, "none.txt", "characters/hero"));
  // The script has to be read before the old materials are dropped; in the other order a wrong
  // file name would empty the entry.
  EXPECT_EQ(Materials(entry), before);
  EXPECT_TRUE(trace.Contains("Material script none.txt cannot be read"));

  testutil::WriteText(dir / "m.txt", "material A\ntexture a.tga\n");
  // Has no "Mesh" child, unlike an entry from MakeCharacterEntry, so the import must add one to
  // have a place for the material.
  base::Variant bare;
  bare.SetElement("Character");
  ASSERT_TRUE(editor::ImportMaterialScript(&bare, "m.txt", "f"));
  EXPECT_EQ(Materials(bare), "A:texture0 | texture0=f/a.tga");
}

// ---- the dialogs ----------------------------------------------------------------------

base::cl_Window* FindLabelled(base::cl_Window* window, const char* label) {
  // Looks at the window itself first and then goes depth first through its children. With equal
  // labels the first one met wins; null means that nothing below the window matches.
  if (window->m_label == label) return window;
  for (base::cl_Window* child : window->Children())
    if (base::cl_Window* found = FindLabelled(child, label)) return found;
  return nullptr;
}

// "male" stands before "keeper" on purpose, so the sort after an import can be seen. "keeper"
// names its mesh with capitals, uses the "female" animations and has materials but no
// "material_file", which the tests below rely on.
const char* const kList =
    "<Characters>\n"
    "  <Character label=\"male\"><Mesh file=\"characters/male/male.xml\"/><Skeleton "
    "file=\"characters/male/male_skeleton.xml\"/></Character>\n"
    "  <Character label=\"keeper\" animations=\"female\">\n"
    "    <Mesh file=\"characters/keeper/Keeper_Mesh.xml\"><Material label=\"Dress\" shader=\"lambert\" "
    "texture=\"texture0\"/></Mesh>\n"
    "    <Skeleton file=\"characters/keeper/keeper_skeleton.xml\"/>\n"
    "    <Texture label=\"texture0\" file=\"characters/keeper/dress.tga\"/>\n"
    "  </Character>\n"
    "</Characters>\n";

// 40 characters, four more than the 36 that the "Materials" list shows; kLong36 fits exactly. The
// two names test both sides of that limit.
const std::string kLong40 = "M234567890123456789012345678901234567890";
const std::string kLong36 = "N23456789012345678901234567890123456";

class CharacterDialogTest : public editortest::EditorTest {
 protected:
  // The base SetUp has to come first, as it prepares the folder and the root window used here. The
  // list and the folders must be in place before the manager loads them and before a test opens a
  // dialog.
  void SetUp() override {
    EditorTest::SetUp();
    Write("characters/characters.xml", kList);
    Write("characters/male/male.xml", "<mesh/>");
    Write("characters/keeper/Keeper_Mesh.xml", "<mesh/>");
    Write("characters/keeper/keeper_skeleton.xml", "<skeleton/>");
    // The free folder, named as a tool on another system may name its files.
    Write("characters/hero/Hero_Mesh.XML", "<mesh/>");
    Write("characters/hero/HERO_Skeleton.xml", "<skeleton/>");
    // Both materials name the same picture, so the import must give them one shared texture0. The
    // first has a "scene_blend" line, which marks it as alpha even with "x" as its value.
    Write("characters/hero/Hero_Material.TXT", "material " + kLong40 + "\nscene_blend x\ntexture Hero.tga\n" +
                                                   "material " + kLong36 + "\ntexture Hero.tga\n");
    // Has the extension of a script but not "material" in its name, so it must not appear in the
    // "MaterialList".
    Write("characters/hero/notes.txt", "material X\n");
    Write("characters/hero/Hero.tga", "");
    // This folder and ".svn" have no entry in the list, as "hero" has none, and yet must not be
    // offered as new characters.
    fs::create_directories(dir.path() / "characters/Animations");
    fs::create_directories(dir.path() / "characters/.svn");
    manager = std::make_unique<cl_ActorManager>();
    manager->LoadCharacterList("characters/characters.xml");
    // Stands for the panel that opened the dialog: it records the events sent to it, and Take()
    // hands them over as text.
    requester = new toolkittest::RecordingPanel();
    root->AddChild(requester);
  }
  void TearDown() override {
    // The manager goes before the base fixture takes down what SetUp built first, the reverse of
    // the order in which they were made.
    manager.reset();
    EditorTest::TearDown();
  }
  // The labels held in a list window's value, joined by "; ". "missing" means that there is no
  // such window, which keeps a misspelt name apart from a list that is there but empty. Each
  // element must have a "label", since the attribute is used without a check.
  std::string Entries(const char* list, base::cl_Window* dialog) {
    base::cl_Window* window = dialog->FindByName(list);
    if (!window) return "missing";
    std::string out;
    const base::Variant& value = window->m_value;
    for (int i = 0; i < value.Count(); ++i)
      out.append(out.empty() ? "" : "; ").append(value.ChildAt(i)->FindAttribute("label")->AsCString());
    return out;
  }
  std::string Selected(const char* list, base::cl_Window* dialog) {
    base::cl_Window* window = dialog->FindByName(list);
    return window ? window->GetSelectedLabel().CStr() : "missing";
  }
  // "-" stands for a missing child as well as for a missing attribute, so it can be told from an
  // attribute that is present but empty.
  static std::string Attr(const base::Variant& entry, const char* child, const char* name) {
    const base::Variant* c = entry.FindChild(child);
    base::String v;
    return c && c->GetAttributeString(name, v) ? v.CStr() : "-";
  }
  // Closing a panel only queues it; it goes at a later update. This is why the tests look in the
  // queue and may still use the dialog's pointer after "Ok" or "Cancel".
  bool Closing(base::cl_Window* w) {
    for (base::cl_Window* pending : root->GetPendingCloses())
      if (pending == w) return true;
    return false;
  }
  // Builds the event for a choice in a list, so that a test can hand it straight to OnEvent. That
  // also allows labels which the list does not contain.
  static base::Variant Selection(const char* list, const char* label) {
    base::Variant e;
    e.SetElement("SelectionChanged");
    e.Attribute("ctrl_label")->SetString(list);
    e.Attribute("element_label")->SetString(label);
    return e;
  }

  std::unique_ptr<cl_ActorManager> manager;
  toolkittest::RecordingPanel* requester = nullptr;
};

TEST_F(CharacterDialogTest, NewCharacterOffersTheFreeFoldersAndAnswersWithTheChosenOne) {
  cl_NewCharacter* dialog = OpenNewCharacterDialog(requester);
  ASSERT_NE(dialog, nullptr);
  // "male" and "keeper" have entries and are therefore taken, which leaves "hero" as the one free
  // folder.
  EXPECT_EQ(Entries("CharacterNames", dialog), "hero") << "listed, special and hidden folders are left out";

  // Ok with nothing chosen keeps the dialog open and says nothing.
  EXPECT_TRUE(Button(dialog, "Ok"));
  EXPECT_FALSE(Closing(dialog));
  EXPECT_EQ(requester->Take(), "");

  dialog->FindByName("CharacterNames")->SelectByLabel("hero", true);
  EXPECT_TRUE(Button(dialog, "Ok"));
  // The dialog does not add anything to the list itself; it just passes the chosen name on to the
  // panel that asked for it.
  EXPECT_EQ(requester->Take(), "AddCharacter name=hero");
  EXPECT_TRUE(Closing(dialog));

  cl_NewCharacter* other = OpenNewCharacterDialog(requester);
  EXPECT_TRUE(Button(other, "Cancel"));
  EXPECT_TRUE(Closing(other));
  EXPECT_EQ(requester->Take(), "");
}

TEST_F(CharacterDialogTest, SetupOfAFreeFolderPreselectsItsFilesAndImportAddsASortedEntry) {
  cl_SetupCharacterDialog* dialog = OpenSetupCharacterDialog(requester, "hero");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(std::string(dialog->FindByName("actor")->m_text.CStr()), "Actor: hero");
  // The lists hold the names in lower case: the file on disk is "Hero_Mesh.XML".
  EXPECT_EQ(Entries("MeshList", dialog), "hero_mesh.xml");
  EXPECT_EQ(Entries("SkeletonList", dialog), "hero_skeleton.xml");
  EXPECT_EQ(Entries("MaterialList", dialog), "hero_material.txt");
  EXPECT_EQ(Entries("CategoryList", dialog), "male; female");
  EXPECT_EQ(Selected("MeshList", dialog), "hero_mesh.xml");
  EXPECT_EQ(Selected("SkeletonList", dialog), "hero_skeleton.xml");
  EXPECT_EQ(Selected("MaterialList", dialog), "hero_material.txt");
  EXPECT_EQ(Selected("CategoryList", dialog), "male");
  // A name of more than 36 characters is cut to 33 and "..." is added, which makes 36 again, so
  // the 40-character one is shortened and the 36-character one is shown whole. ", alpha" follows
  // the shortened name and is not counted in it.
  EXPECT_EQ(Entries("Materials", dialog),
            kLong40.substr(0, 33) + "..., alpha (texture0); " + kLong36 + " (texture0)");
  // One line for the two materials that share the picture. The file name keeps the case it has in
  // the script, unlike the names in the file lists.
  EXPECT_EQ(Entries("Textures", dialog), "texture0 (\"characters/hero/Hero.tga\")");
  base::cl_Window* shown = dialog->FindByName("Materials");
  // Without any child windows the loop below would have nothing to look at and the check would
  // pass for no reason.
  ASSERT_GT(shown->GetChildCount(), 0);
  bool allDisabled = true;
  // std::function and not auto, because the lambda calls itself to reach the windows at each
  // depth.
  std::function<void(base::cl_Window*)> visit = [&](base::cl_Window* w) {
    for (base::cl_Window* c : w->Children()) {
      allDisabled = allDisabled && c->HasFlag(base::cl_Window::DISABLED);
      visit(c);
    }
  };
  visit(shown);
  EXPECT_TRUE(allDisabled) << "the materials and textures only show";

  // The paths are in the entry before any click, and the lower-cased names still open.
  const base::Variant& entry = dialog->GetEntry();
  // Choosing an entry in a list and opening the dialog must lead to the same state: the
  // preselected files are already stored as paths, made of the folder and the lower-cased name.
  EXPECT_EQ(Attr(entry, "Mesh", "file"), "characters/hero/hero_mesh.xml");
  EXPECT_EQ(Attr(entry, "Mesh", "material_file"), "characters/hero/hero_material.txt");
  EXPECT_EQ(Attr(entry, "Skeleton", "file"), "characters/hero/hero_skeleton.xml");
  EXPECT_TRUE(base::FileExists(Attr(entry, "Mesh", "file").c_str()));
  EXPECT_TRUE(base::FileExists(Attr(entry, "Skeleton", "file").c_str()));

  // Nothing reaches the list before "Import"; "Import" lets the button close the panel.
  EXPECT_EQ(Read("characters/characters.xml"), kList);
  EXPECT_FALSE(Button(dialog, "Import"));
  base::Variant list = ReadTree("characters/characters.xml");
  // Three entries, the two old ones and "hero", which the write also sorted to the front: "hero",
  // "keeper", "male".
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(std::string(list.ChildAt(0)->FindAttribute("label")->AsCString()), "hero");
  EXPECT_EQ(std::string(list.ChildAt(1)->FindAttribute("label")->AsCString()), "keeper");
  EXPECT_EQ(std::string(list.ChildAt(0)->FindAttribute("animations")->AsCString()), "male");

  // The running manager is not told; the next start reads the new actor.
  EXPECT_EQ(manager->PeekActor("hero"), nullptr);
  // A second manager stands for the next start of the game. The first one still holds the list as
  // it was before the import.
  cl_ActorManager next;
  ASSERT_TRUE(next.LoadCharacterList("characters/characters.xml"));
  ASSERT_NE(next.PeekActor("hero"), nullptr);
  EXPECT_EQ(std::string(next.PeekActor("hero")->type.CStr()), "character");
  EXPECT_EQ(next.GetActorCount(), 3u);
}

TEST_F(CharacterDialogTest, AnEntryWithoutAScriptKeepsItsMaterialsAndChoicesGoIntoTheWorkingCopy) {
  cl_SetupCharacterDialog* dialog = OpenSetupCharacterDialog(requester, "keeper");
  ASSERT_NE(dialog, nullptr);
  // No script is named in the entry and none lies in the folder, so opening the dialog must not
  // run an import, which would drop "Dress".
  EXPECT_EQ(Materials(dialog->GetEntry()), "Dress:texture0 | texture0=characters/keeper/dress.tga");
  EXPECT_EQ(Entries("Materials", dialog), "Dress (texture0)");
  // The entry's own mesh is the one selected, matched without regard to the capitals in
  // "Keeper_Mesh.xml".
  EXPECT_EQ(Selected("MeshList", dialog), "keeper_mesh.xml");
  EXPECT_EQ(Selected("CategoryList", dialog), "female");
  EXPECT_EQ(Attr(dialog->GetEntry(), "Mesh", "material_file"), "-");

  // The animation set shown is not stored; mesh and skeleton choices are.
  base::Variant category = Selection("CategoryList", "male");
  EXPECT_TRUE(dialog->OnEvent(category));
  // No file of this name exists in the folder. The dialog stores the label it is given and does
  // not look for the file.
  base::Variant mesh = Selection("MeshList", "other_mesh.xml");
  EXPECT_TRUE(dialog->OnEvent(mesh));
  EXPECT_EQ(Attr(dialog->GetEntry(), "Mesh", "file"), "characters/keeper/other_mesh.xml");
  base::Variant partial;
  partial.SetElement("SelectionChanged");
  partial.Attribute("ctrl_label")->SetString("MeshList");
  // The event has no "element_label", so there is no choice to store; it is left unhandled, and
  // the mesh chosen above stays.
  EXPECT_FALSE(dialog->OnEvent(partial));

  // A script chosen later replaces the materials.
  Write("characters/keeper/keeper_material.txt", "material Apron\ntexture apron.tga\n");
  base::Variant material = Selection("MaterialList", "keeper_material.txt");
  EXPECT_TRUE(dialog->OnEvent(material));
  EXPECT_EQ(Materials(dialog->GetEntry()), "Apron:texture0 | texture0=characters/keeper/apron.tga");
  // The new file now shows, which means that the list was filled again after the dialog opened.
  EXPECT_EQ(Entries("MaterialList", dialog), "keeper_material.txt");
  EXPECT_EQ(Attr(dialog->GetEntry(), "Mesh", "material_file"), "characters/keeper/keeper_material.txt");

  // Writes the working copy under its label. The checks below find the chosen mesh in the file but
  // still "female", although "male" was picked in the "CategoryList".
  ASSERT_TRUE(dialog->WriteEntry());
  base::Variant list = ReadTree("characters/characters.xml");
  const base::Variant* keeper = list.FindChildWhere("label", "keeper");
  ASSERT_NE(keeper, nullptr);
  EXPECT_EQ(std::string(keeper->FindAttribute("animations")->AsCString()), "female");
  EXPECT_EQ(Attr(*keeper, "Mesh", "file"), "characters/keeper/other_mesh.xml");
  // Still two entries: the old "keeper" was replaced, not joined by a second one.
  EXPECT_EQ(list.Count(), 2);
}

TEST_F(CharacterDialogTest, AClickedMeshStaysChosenAcrossFrames) {
  Write("characters/hero/Second_mesh.xml", "<mesh/>");
  cl_SetupCharacterDialog* dialog = OpenSetupCharacterDialog(requester, "hero");
  ASSERT_NE(dialog, nullptr);
  // Lays the windows out once, so that the entries have the screen positions from which the click
  // is worked out below.
  root->Reposition(0.0f, 0.0f);
  base::cl_Window* meshes = dialog->FindByName("MeshList");
  ASSERT_EQ(Entries("MeshList", dialog), "hero_mesh.xml; second_mesh.xml");
  const std::string first = Selected("MeshList", dialog);
  // Takes whichever of the two is not selected yet, so the click is a real change and the test
  // does not depend on which one the dialog preselects.
  const char* other = first == "hero_mesh.xml" ? "second_mesh.xml" : "hero_mesh.xml";
  base::cl_Window* entry = FindLabelled(meshes, other);
  ASSERT_NE(entry, nullptr);
  // The middle of the entry's rectangle, well away from its borders.
  const int x = int((entry->m_left + entry->m_right) / 2), y = int((entry->m_top + entry->m_bottom) / 2);
  root->HandleEvent(toolkittest::Down(x, y));
  root->HandleEvent(toolkittest::Up(x, y));
  // The frames after the click are the point of the test: the dialog's updates must not bring back
  // the preselected file.
  for (int i = 0; i < 2; ++i) root->Reposition(0.0f, 0.0f);
  EXPECT_EQ(std::string(dialog->GetMesh().CStr()), other);
  EXPECT_EQ(Selected("MeshList", dialog), other);
  EXPECT_EQ(Attr(dialog->GetEntry(), "Mesh", "file"), std::string("characters/hero/") + other);
}

TEST_F(CharacterDialogTest, FilesAreSortedIntoTheListsByNameAndExtension) {
  // A file needs both the word in its name and the right extension: ".xml" for meshes and
  // skeletons, ".txt" for materials, in any case of letters. "material.xml", "mesh.txt" and
  // "skeleton" each have the word but not the extension, and "body.xml" has the extension alone.
  for (const char* name : {"A_Mesh.XML", "Mesh_Skeleton.xml", "body.xml", "Skin_Material.TXT", "material.xml",
                           "mesh.txt", "skeleton", "readme.txt"})
    Write(std::string("characters/kinds/") + name, "");
  // A folder with a fitting name; it must not be taken for a mesh file.
  fs::create_directories(dir.path() / "characters/kinds/old_mesh.xml");
  cl_SetupCharacterDialog* dialog = OpenSetupCharacterDialog(requester, "kinds");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(Entries("MeshList", dialog), "a_mesh.xml");
  EXPECT_EQ(Entries("SkeletonList", dialog), "mesh_skeleton.xml") << "a name with both is a skeleton only";
  EXPECT_EQ(Entries("MaterialList", dialog), "skin_material.txt");
}

TEST_F(CharacterDialogTest, AnEntryWithItsFilesElsewhereKeepsItsPaths) {
  Write("characters/characters.xml",
        "<Characters><Character label=\"lamp\" type=\"handheld\"><Mesh file=\"props/lamp/Lamp.xml\" "
        "material_file=\"props/lamp/lamp_material.txt\"><Material label=\"Glass\" texture=\"texture0\"/></Mesh>"
        "<Skeleton file=\"props/lamp/lamp_skeleton.xml\"/><Texture label=\"texture0\" "
        "file=\"props/lamp/lamp.tga\"/></Character></Characters>");
  // ReadTree returns a temporary, so the entry is copied here. A pointer or reference into that
  // tree would dangle after this line.
  const base::Variant before = *ReadTree("characters/characters.xml").FindChildWhere("label", "lamp");
  cl_SetupCharacterDialog* dialog = OpenSetupCharacterDialog(requester, "lamp");
  ASSERT_NE(dialog, nullptr);
  // The list is empty because the files are not in "characters/lamp", yet the dialog still knows
  // the mesh from the entry, as the next check shows.
  EXPECT_EQ(Entries("MeshList", dialog), "");
  EXPECT_EQ(std::string(dialog->GetMesh().CStr()), "lamp.xml");
  ASSERT_TRUE(dialog->WriteEntry());
  base::Text a, b;
  base::Variant::WriteXmlNode(a, before, 0);
  base::Variant::WriteXmlNode(b, *ReadTree("characters/characters.xml").FindChildWhere("label", "lamp"), 0);
  // The whole entry has to come back unchanged. Paths made again from the folder and the file name
  // would turn "props/lamp/Lamp.xml" into "characters/lamp/lamp.xml".
  EXPECT_EQ(std::string(b.CStr()), std::string(a.CStr()));
}

TEST_F(CharacterDialogTest, LabelsThatLeaveTheCharacterFolderAreRefused) {
  // The label becomes part of a path, so it must be one plain folder name. The cases cover an
  // empty name, the parent folder, both kinds of slash, a hidden folder, a drive letter and an
  // absolute path.
  for (const char* label : {"", "..", "../scenes", "a/b", "a\\b", ".svn", "c:x", "/etc"}) {
    SCOPED_TRACE(label);
    testutil::TraceCapture trace;
    EXPECT_EQ(OpenSetupCharacterDialog(requester, label), nullptr);
    EXPECT_TRUE(trace.Contains("cannot name a folder in characters/"));
    // Goes round the opening function to test the dialog by itself: after a refused label,
    // reading, refreshing and writing must do nothing, even though the caller goes on.
    cl_SetupCharacterDialog dialog(requester);
    EXPECT_FALSE(dialog.SetLabel(label));
    dialog.ReadEntry();
    dialog.RefreshLists();
    EXPECT_FALSE(dialog.WriteEntry());
    // No working copy was made, not even the new entry that is given for an unknown label.
    EXPECT_TRUE(dialog.GetEntry().IsVoid());
    EXPECT_EQ(Entries("MeshList", &dialog), "");
  }
  EXPECT_EQ(Read("characters/characters.xml"), kList);
}

TEST_F(CharacterDialogTest, ListHelpersTraceAMissingWindow) {
  cl_SetupCharacterDialog dialog(requester);
  testutil::TraceCapture trace;
  // A list name without a window leaves a trace line and must not crash.
  dialog.SelectListEntry("Nope", "x");
  EXPECT_TRUE(trace.Contains("GUI: Nope does not exist"));
  // Works on a dialog whose label was not set; the entries stay in the order in which they were
  // added.
  dialog.AddListEntry("MeshList", "a.xml");
  dialog.AddListEntry("MeshList", "b.xml");
  EXPECT_EQ(Entries("MeshList", &dialog), "a.xml; b.xml");
}

// The demo's own actors: the barrel imports as a "misc" actor, and "buoy", the folder
// without an entry, goes through "New Character" and the set-up into the list and is
// read and imported at the next start.
class DemoCharacterTest : public editortest::EditorTest {
 protected:
  // Works on copies of the demo's folders, because the test writes to the character list. The
  // picture loaders and mesh importers have to be registered before the first actor is asked for,
  // as its model is imported from these files.
  void SetUp() override {
    EditorTest::SetUp();
    datacopy::CopyDataPart("characters", dir.path() / "characters");
    datacopy::CopyDataPart("props", dir.path() / "props");
    fs::create_directories(dir.path() / "data");
    // Sends cache files to the scratch folder, so that a model is imported here and not taken from
    // an earlier run. The variable is not set back after the test.
    setenv("XDG_CACHE_HOME", (dir.path() / "cache").c_str(), 1);
    gfx::RegisterPictureLoaders();
    base::RegisterMeshImporters();
    requester = new toolkittest::RecordingPanel();
    root->AddChild(requester);
  }
  toolkittest::RecordingPanel* requester = nullptr;
};

TEST_F(DemoCharacterTest, TheBarrelImportsAndTheBuoyIsSetUpFromItsFolder) {
  testutil::TraceCapture trace;
  {
    // This manager lives in the inner block, so it is gone before "next" is made, as it would be
    // between two runs of the game.
    cl_ActorManager manager;
    ASSERT_TRUE(manager.LoadCharacterList("characters/characters.xml"));
    cl_Actor* barrel = manager.FindActor("barrel");
    ASSERT_NE(barrel, nullptr);
    EXPECT_EQ(std::string(barrel->type.CStr()), "misc");
    EXPECT_FALSE(barrel->rotate);
    ASSERT_NE(barrel->model, nullptr) << trace.All();
    EXPECT_NE(barrel->GetSkeleton(), nullptr);
    EXPECT_EQ(manager.PeekActor("buoy"), nullptr);

    cl_NewCharacter* dialog = OpenNewCharacterDialog(requester);
    ASSERT_NE(dialog, nullptr);
    base::cl_Window* names = dialog->FindByName("CharacterNames");
    ASSERT_NE(names, nullptr);
    // One name, "buoy": the other folders either have an entry or are not offered.
    EXPECT_EQ(names->m_value.Count(), 1);
    names->SelectByLabel("buoy", true);
    // Builds the event of a pressed "Ok" by hand and passes it to the dialog directly, without a
    // click on the button.
    base::Variant ok;
    ok.SetElement("ButtonPressed");
    ok.Attribute("ctrl_label")->SetString("Ok");
    dialog->OnEvent(ok);
    EXPECT_EQ(requester->Take(), "AddCharacter name=buoy");

    cl_SetupCharacterDialog* setup = OpenSetupCharacterDialog(requester, "buoy");
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(std::string(setup->GetMesh().CStr()), "buoy_mesh.xml");
    EXPECT_EQ(std::string(setup->GetSkeleton().CStr()), "buoy_skeleton.xml");
    // The set-up has already imported the script it found in the folder, before anything was
    // chosen by hand.
    EXPECT_EQ(Materials(setup->GetEntry()),
              "BuoyFloat:texture0 BuoyLamp:texture1:alpha1 | texture0=characters/buoy/buoy.tga "
              "texture1=characters/buoy/buoy_lamp.tga");
    ASSERT_TRUE(setup->WriteEntry());
  }
  cl_ActorManager next;
  ASSERT_TRUE(next.LoadCharacterList("characters/characters.xml"));
  cl_Actor* buoy = next.FindActor("buoy");
  ASSERT_NE(buoy, nullptr);
  ASSERT_NE(buoy->model, nullptr) << trace.All();
  // Two parts, in line with the two materials imported above.
  EXPECT_EQ(buoy->model->parts.size(), 2u);
  EXPECT_NE(next.PeekActor("barrel"), nullptr);
  // The actors that were in the list before must come through the write as well.
  EXPECT_NE(next.PeekActor("lantern"), nullptr);
}

// What the game takes of an entry the editor keeps whole: the last "Mesh" and the last
// "Skeleton" that have a "file", and no "Texture" without a label.
TEST_F(DemoCharacterTest, TheGameTakesTheLastMeshAndSkeletonWithAFile) {
  Write("characters/test.xml",
        "<Characters><Character label=\"twice\">"
        "<Mesh file=\"characters/none/none.xml\"/><Mesh file=\"characters/male/male.xml\"/><Mesh/>"
        "<Skeleton file=\"characters/none/none_skeleton.xml\"/>"
        "<Skeleton file=\"characters/male/male_skeleton.xml\"/><Skeleton label=\"x\"/>"
        "<Texture file=\"characters/male/texture0.tga\"/></Character></Characters>");
  // Set up before the list is loaded, so that messages from the loading and from the import are
  // both caught.
  testutil::TraceCapture trace;
  cl_ActorManager manager;
  ASSERT_TRUE(manager.LoadCharacterList("characters/test.xml"));
  cl_Actor* twice = manager.FindActor("twice");
  ASSERT_NE(twice, nullptr);
  // The second "Mesh" replaces the first, and the third, having no "file", does not clear it. The
  // skeletons follow the same rule.
  EXPECT_EQ(std::string(twice->meshFile.CStr()), "characters/male/male.xml");
  EXPECT_EQ(std::string(twice->skeletonFile.CStr()), "characters/male/male_skeleton.xml");
  EXPECT_NE(twice->model, nullptr);
  EXPECT_TRUE(trace.Contains("Character twice has texture without label"));
  // The file of the first "Mesh" is not mentioned anywhere in the trace, so it is overruled
  // without a message.
  EXPECT_FALSE(trace.Contains("none.xml"));
}

}  // namespace

}  // namespace character_setup_test
