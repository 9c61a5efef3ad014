// Savegames: the three-file write that a crash or a full disk cannot spoil, the check
// that refuses a damaged or foreign savegame before the running game is touched, and
// the load as two queued tasks (the scene change, then the rest).

#include "game/savegame.h"

#include <tinyxml.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include "backend/sys/files.h"
#include "backend/sys/folders.h"
#include "foundation/generic_tasks.h"
#include "foundation/system.h"
#include "foundation/trace.h"
#include "foundation/xml.h"
#include "game/character.h"
#include "game/game_frame.h"
#include "game/scene.h"
#include "game/session.h"
#include "game/stage.h"
#include "game/virtual_screen.h"
#include "graphics/render_target.h"
#include "gui/gui_main.h"
#include "gui/gui_module.h"
#include "platform/graphics_device.h"
#include "platform/render_state.h"
#include "platform/sound.h"
#include "script/run/thread.h"

namespace {

// Size of the preview for both ways it comes about: the scaled-down screen of CreatePreview and
// the black picture that Save puts in when there is none.
constexpr int32_t kPreviewWidth = 320, kPreviewHeight = 180;

// The channels in the order they are stopped.
constexpr const char* kSoundChannels[] = {"MUSIC",    "MUSIC2",   "MUSIC_FX", "PLAYER",
                                          "GUI",      "SPEECH",   "AMBIENT",  "AMBIENT2",
                                          "AMBIENT3", "AMBIENT4", "AMBIENT5", "AMBIENT6"};

// Doubles from 1 until it reaches n, so 1080 gives 2048 and 1024 stays 1024. Zero and negative
// values give 1, and the result stops at 65536 even if n is larger.
int32_t NextPowerOfTwo(int32_t n) {
  int32_t p = 1;
  while (p < n && p < (1 << 16)) p <<= 1;
  return p;
}

// The text is returned by value, so it outlives the printer whose buffer it comes from.
std::string Print(const TiXmlNode& node) {
  TiXmlPrinter printer;
  node.Accept(&printer);
  return printer.Str();
}

// Asks for the first match again each round, because RemoveChild deletes the node it is given.
// Only direct children of the root go.
void RemoveChildren(TiXmlElement& root, const char* name) {
  while (TiXmlElement* child = root.FirstChildElement(name)) root.RemoveChild(child);
}

SavegameLister g_savegameLister = nullptr;

// The scene a savegame starts in: "Missions/CurrentSceneFile", else "Missions/CurrentScene".
const char* SceneOf(TiXmlDocument& document) {
  // "CurrentScene" must be there even when "CurrentSceneFile" gives the answer; without it the
  // result is null, and CheckSavegame refuses the savegame.
  if (!base::XmlFindPathElement(document, "Missions/CurrentScene")) return nullptr;
  const char* file = base::XmlGetPathString(document, "Missions/CurrentSceneFile");
  if (file && *file) return file;
  return base::XmlGetPathString(document, "Missions/CurrentScene");
}

// A scene of the content: its folder, or its compiled file.
bool IsContentScene(const char* name) {
  // The name goes into the path as it stands, so CheckSavegame calls IsPlainSceneName before it
  // comes here.
  return sys::IsFolder(std::string("Scenes/") + name) || sys::IsFile(cl_Scene::MakeDatPath(name).CStr());
}

// The scene change of a load onto the stage that was loaded before the game was
// touched; RestoreAfterLoad, the next task, finishes the load on it. A task dropped
// unrun drops the stage with it.
class SavegameSceneTask : public base::i_Task {
 public:
  SavegameSceneTask(cl_Session* session, std::unique_ptr<cl_Stage> stage)
      : m_session(session), m_stage(std::move(stage)) {}
  void Execute() override {
    // The move leaves m_stage null, so the stage is handed over once and a second run would do
    // nothing.
    if (m_stage) m_session->EnterStage(std::move(m_stage));
  }

 private:
  cl_Session* m_session;
  std::unique_ptr<cl_Stage> m_stage;
};

// One of the three files, written whole to its temporary before any is renamed.
struct SavegameFile {
  const char* extension;
  // Not owned: it points at a string of Save, which has to live until WriteAll returns.
  const std::string* bytes;
  base::String path;
  sys::AtomicFile file;
};

// Returns false so that a failing step can be reported and returned in one statement. It reads
// errno, so call it straight after the step that failed, before another call can change it.
bool Failed(const SavegameFile& f, const char* step) {
  base::Trace("ERROR: savegame file %s not written (%s): %s", f.path.CStr(), step, std::strerror(errno));
  return false;
}

// Writes all files to their temporaries, makes them whole on disk, then renames them
// in order (the ".xml" last, so that a savegame is whole once its ".xml" is there).
bool WriteAll(std::vector<SavegameFile>& files) {
  // Nothing is renamed in this loop, so a full disk at the second or third file still leaves the
  // old savegame's files in place.
  for (SavegameFile& f : files) {
    bool readOnly = false;
    // The game's own folder only: a file made read-only there is written over.
    if (sys::IsReadOnly(f.path.CStr(), readOnly) && readOnly) sys::SetReadOnly(f.path.CStr(), false);
    if (!f.file.Open(f.path.CStr())) return Failed(f, "open");
    if (!f.file.Write(f.bytes->data(), f.bytes->size())) return Failed(f, "write");
    if (!f.file.Finish()) return Failed(f, "sync");
  }
  // A rename that fails after others took place gives the renamed files their old
  // bytes back, so that the savegame stays as it was.
  std::vector<std::string> before(files.size());
  // Tells the two ways back apart: a file that was read before gets its old bytes again, and one
  // that was not there is deleted.
  std::vector<bool> existed(files.size());
  // The last file is left out, because no rename follows it that could fail and call for its old
  // bytes. With three files, only ".bmp" and ".info" are read.
  for (size_t i = 0; i + 1 < files.size(); ++i)
    existed[i] = sys::ReadWholeFile(files[i].path.CStr(), before[i]);
  for (size_t i = 0; i < files.size(); ++i) {
    if (files[i].file.Commit()) continue;
    Failed(files[i], "rename");
    // Goes up to i but not including it, since file i itself was not renamed. If the ".xml" fails
    // at i = 2, files 0 and 1 are put back; one that cannot be is traced and the loop carries on
    // with the next.
    for (size_t k = 0; k < i; ++k) {
      const bool restored = existed[k] ? sys::WriteFileAtomic(files[k].path.CStr(), before[k])
                                       : sys::DeleteFile(files[k].path.CStr());
      if (!restored)
        base::Trace("ERROR: savegame file %s could not be given back its old bytes", files[k].path.CStr());
    }
    return false;
  }
  return true;
}

}  // namespace

// ---- paths and names --------------------------------------------------------------------

base::String SavegameFolder() { return base::cl_System::GetUserFolder() + "/Savegames"; }

// Accepts ASCII letters, digits, '_' and '-' only. With no dot or slash possible, a slot name
// cannot lead out of the savegame folder. Null and empty names fail; a name of exactly
// kMaxSlotName characters passes, and one more fails.
bool IsSlotName(const char* name) {
  if (!name || !*name) return false;
  size_t length = 0;
  for (const char* c = name; *c; ++c, ++length) {
    const bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
                       *c == '_' || *c == '-';
    if (!plain || length >= kMaxSlotName) return false;
  }
  return true;
}

// The extension brings its own dot. A name that is no slot name gives an empty path, so callers
// that need a reason to report check the name first.
base::String SavegamePath(const char* name, const char* extension) {
  if (!IsSlotName(name)) return base::String();
  return SavegameFolder() + "/" + name + extension;
}

// Pads to at least four digits and does not cut longer numbers: 7 gives "0007sav", 12345 gives
// "12345sav".
base::String NumberedSlotName(uint32_t slot) {
  char name[32];
  std::snprintf(name, sizeof name, "%04usav", slot);
  return base::String(name);
}

void ResetSoundChannels() {
  for (const char* channel : kSoundChannels) sfx::StopChannel(channel, 0.0f);
  sfx::ClearAllPlaylists(false, 0.0f);
  sfx::RemoveAllFx();
  sfx::PSaiStop(true);
  sfx::Update(0.0f);
}

// ---- saving ------------------------------------------------------------------------------

std::unique_ptr<TiXmlElement> cl_Session::BuildSavegameInfo(const char* displayName) {
  // The same record goes into the ".info" file and into the ".xml"; the "version" set at the end
  // is what CheckSavegame compares when loading.
  auto info = std::make_unique<TiXmlElement>("savegame");
  info->SetAttribute("name", displayName ? displayName : "");
  info->SetDoubleAttribute("game_time", gameTime);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 are stored as 2024 and 1.
  info->SetAttribute("year", local.tm_year + 1900);
  info->SetAttribute("month", local.tm_mon + 1);
  info->SetAttribute("day", local.tm_mday);
  info->SetAttribute("hour", local.tm_hour);
  info->SetAttribute("minute", local.tm_min);
  info->SetAttribute("second", local.tm_sec);
  const cl_Scene* scene = GetScene();
  info->SetAttribute("scene", scene ? scene->label.CStr() : "");
  std::string region;
  ahead::tRefPtr<CSS::Thread> thread(new CSS::Thread);
  // If the script function cannot be started, region stays empty and the save goes on.
  if (thread->StartIfValid("c", "Progress2Label", false)) region = thread->GetResult().ToText();
  info->SetAttribute("region", region.c_str());
  info->SetAttribute("version", kSavegameVersion);
  return info;
}

// SAVE_REFUSED means that the request or the game's state did not allow a save, and it is returned
// before gameState is changed. SAVE_FAILED means that the folder or the files could not be
// written; by then gameState already holds the new record, stage and properties.
int32_t cl_Session::Save(const char* name, const char* displayName) {
  if (IsChangeQueued()) {
    base::Trace("ERROR: savegame \"%s\" not written: a scene change or load is waiting", name ? name : "");
    return SAVE_REFUSED;
  }
  base::String slot;
  // Null, empty and one-character names ask for the next free numbered slot. With nextSlot at 3
  // and "0003sav.xml" and "0004sav.xml" on disk, the loop stops at 5. The counter is not moved
  // past the slot used; the next save finds that file and steps on.
  if (!name || std::strlen(name) < 2) {
    while (sys::Exists(SavegamePath(NumberedSlotName(nextSlot).CStr(), ".xml").CStr())) ++nextSlot;
    slot = NumberedSlotName(nextSlot);
  } else {
    slot = name;
  }
  if (!IsSlotName(slot.CStr())) {
    base::Trace(
        "ERROR: savegame \"%s\" not written: a savegame name is letters, digits, '_' and '-' (at most %d)",
        slot.CStr(), int(kMaxSlotName));
    return SAVE_REFUSED;
  }
  TiXmlElement* root = gameState->RootElement();
  if (!root) {
    base::Trace("ERROR: savegame \"%s\" not written: there is no game state", slot.CStr());
    return SAVE_REFUSED;
  }
  // Checked before the state is touched, because one unusable label refuses the whole save; a game
  // property with an unusable name is only left out further down.
  if (stage)
    for (const cl_Character* c : stage->characters)
      if (!cl_Stage::IsElementName(c->label.CStr())) {
        base::Trace(
            "ERROR: savegame \"%s\" not written: character '%s' has a label that cannot name an XML element",
            slot.CStr(), c->label.CStr());
        return SAVE_REFUSED;
      }

  // The game time goes with the values, where the load reads it back.
  base::XmlSetPathFloat(*gameState, "Missions/GameTime", gameTime);
  std::unique_ptr<TiXmlElement> info = BuildSavegameInfo(displayName);
  // gameState still carries the record of the last save or of the savegame it was loaded from.
  // Removing it first keeps a single record, which matters because the check on loading reads the
  // first one.
  RemoveChildren(*root, "savegame");
  // InsertEndChild inserts a clone, so the same record can be inserted into the info document as
  // well.
  root->InsertEndChild(*info);

  TiXmlDocument infoDocument;
  infoDocument.InsertEndChild(TiXmlDeclaration("1.0", "utf-8", ""));
  infoDocument.InsertEndChild(*info);
  const std::string infoText = Print(infoDocument);

  // Removed even when there is no stage now, so that an element from an earlier save is not
  // written again as the current one.
  RemoveChildren(*root, "stage");
  if (stage) {
    TiXmlElement stageElement("stage");
    stage->WriteXml(stageElement);
    root->InsertEndChild(stageElement);
  }
  RemoveChildren(*root, "game_props");
  TiXmlElement props("game_props");
  // Only the names carry information: each is written with the value 1, and RestoreAfterLoad sets
  // its own flag for them.
  for (const auto& property : gameProperties) {
    if (cl_Stage::IsElementName(property.first.c_str()))
      props.SetAttribute(property.first.c_str(), 1);
    else
      base::Trace("ERROR: game property '%s' is not saved: its name cannot name an XML attribute",
                  property.first.c_str());
  }
  root->InsertEndChild(props);
  // Printed only now, when record, stage and properties are all in the tree.
  const std::string xmlText = Print(*gameState);

  // An empty preview is saved black at the preview's size.
  base::PixelBuffer24 black;
  const base::PixelBuffer24* picture = &preview;
  if (!preview.data) {
    black.Create(kPreviewWidth, kPreviewHeight);
    picture = &black;
  }
  std::vector<uint8_t> bmpBytes;
  picture->EncodeBmp(bmpBytes);
  // Built from a range and not from a C string, since picture data can hold zero bytes.
  const std::string bmpText(bmpBytes.begin(), bmpBytes.end());

  const base::String folder = SavegameFolder();
  if (!sys::IsFolder(folder.CStr()) && !sys::CreateFolders(folder.CStr())) {
    base::Trace("ERROR: savegame \"%s\" not written: folder %s cannot be made: %s", slot.CStr(),
                folder.CStr(), std::strerror(errno));
    return SAVE_FAILED;
  }
  // Temporaries of this slot that a process ended while saving left behind: only one
  // game runs at a time, so none of them is still being written.
  std::vector<sys::FolderEntry> stale;
  // For the slot "auto" the pattern is ".auto.*.tmp*". The dot after the name keeps it from
  // matching temporaries of a slot such as "auto2".
  sys::ListFolder(folder.CStr(), stale, (std::string(".") + slot.CStr() + ".*.tmp*").c_str());
  for (const sys::FolderEntry& entry : stale)
    if (!entry.is_folder) sys::DeleteFile(entry.path);
  std::vector<SavegameFile> files(3);
  // The two arrays belong together by index, and their order is the order of the renames in
  // WriteAll, so ".xml" has to stay last.
  const std::string* texts[3] = {&bmpText, &infoText, &xmlText};
  const char* extensions[3] = {".bmp", ".info", ".xml"};
  for (int i = 0; i < 3; ++i) {
    files[size_t(i)].extension = extensions[i];
    files[size_t(i)].bytes = texts[i];
    files[size_t(i)].path = SavegamePath(slot.CStr(), extensions[i]);
  }
  if (!WriteAll(files)) return SAVE_FAILED;
  // Cleared only after all three files are in place; a refused or failed save leaves the flag as
  // it was.
  needsSave = false;
  return SAVE_WRITTEN;
}

int32_t cl_Session::Autosave() {
  // Save writes whatever preview holds and renders nothing itself, so the picture has to be taken
  // first.
  CreatePreview();
  return Save("auto", "Autosave");
}

int32_t cl_Session::Quicksave() {
  CreatePreview();
  return Save("quicksave", "Quicksave");
}

void cl_Session::CreatePreview() {
  if (!stage) return;
  // From here on the old picture is gone, and each early return below leaves the new buffer
  // without one.
  if (!preview.Create(kPreviewWidth, kPreviewHeight)) return;
  const int32_t width = base::cl_System::GetScreenWidth(), height = base::cl_System::GetScreenHeight();
  gpu::Device* device = grGetD3DDevice();
  if (width <= 0 || height <= 0 || !device) return;
  gfx::cl_RenderTarget target;
  // The target's sides are rounded up to powers of two, so a 1920 by 1080 screen gets 2048 by
  // 2048. Only the screen-sized part is read back below.
  if (!target.Create(NextPowerOfTwo(width), NextPowerOfTwo(height))) return;
  // Remembered so that it can be set again after the stage is drawn; the target made here is a
  // local and must not stay the current one when the function ends.
  win32dx9::cl_RenderTargetSurfaces* previous = grGetRenderTarget();
  if (!grSetRenderTarget(&target)) return;
  grClearAll(0xFF000000);
  const ScreenRect rect = GetScreenToVirtualScale(ScreenSize{float(width), float(height)});
  stage->Render(rect.left, rect.top, rect.right, rect.bottom);
  grSetRenderTarget(previous);

  // Four bytes for each pixel in rows without padding, matching the width * 4 passed to
  // ReadPixels. Widening to size_t first keeps the product out of 32-bit arithmetic.
  std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
  gpu::Rect area;
  area.right = width;
  area.bottom = height;
  if (!gpu::Succeeded(device->ReadPixels(target.GetSurface(), &area, pixels.data(), width * 4))) {
    base::Trace("ERROR: the savegame preview cannot be read back; it stays black");
    return;
  }
  for (int32_t y = 0; y < kPreviewHeight; ++y)
    for (int32_t x = 0; x < kPreviewWidth; ++x) {
      // Takes the nearest source pixel without blending. Multiplying before dividing keeps the
      // fraction: at 1920 by 1080 the last pixel (319, 179) reads from (1914, 1074). As x and y
      // stay below the preview's size, the source stays inside the screen.
      const size_t sx = size_t(x) * size_t(width) / kPreviewWidth,
                   sy = size_t(y) * size_t(height) / kPreviewHeight;
      // Copies the first three of the pixel's four bytes, as the preview has no place for the
      // fourth.
      std::memcpy(preview.Pixel(x, y), &pixels[(sy * size_t(width) + sx) * 4], 3);
    }
}

// ---- loading -----------------------------------------------------------------------------

bool cl_Session::CheckSavegame(const char* name, TiXmlDocument* out) {
  TiXmlDocument local;
  TiXmlDocument& document = out ? *out : local;
  // Emptied before the first check, so that a caller's document holds nothing from earlier use if
  // the name is refused.
  document.Clear();
  if (!IsSlotName(name)) {
    base::Trace("ERROR: savegame \"%s\" cannot be loaded: a savegame name is letters, digits, '_' and '-'",
                name ? name : "");
    return false;
  }
  const base::String path = SavegamePath(name, ".xml");
  // Traces before it clears, because detail can point into the document, as the text of
  // ErrorDesc() does. After a refusal the caller's document is empty.
  const auto refuse = [&](const char* reason, const char* detail = "") {
    base::Trace("ERROR: savegame %s cannot be loaded: %s%s", path.CStr(), reason, detail);
    document.Clear();
    return false;
  };
  std::string text;
  if (!sys::ReadWholeFile(path.CStr(), text))
    return refuse("the file cannot be read: ", std::strerror(errno));
  if (text.empty()) return refuse("the file is empty");
  // The length as a C string is shorter than the file if a zero byte lies inside: a zero at offset
  // 1200 of 5000 bytes gives 1200. A parser that stops at the zero would see only the front part.
  if (std::strlen(text.c_str()) != text.size()) return refuse("the file holds a zero byte");
  if (!base::ParseTinyXml(document, std::move(text), true))
    return refuse("the XML does not parse: ", document.ErrorDesc());
  const TiXmlElement* root = document.RootElement();
  const TiXmlElement* record = root ? root->FirstChildElement("savegame") : nullptr;
  if (!record) return refuse("there is no \"savegame\" record");
  int version = 0;
  // A missing or non-numeric version is refused like a different one, and the comparison is exact,
  // so older and newer savegames are both turned away.
  if (record->QueryIntAttribute("version", &version) != TIXML_SUCCESS || version != kSavegameVersion)
    return refuse("the savegame is of another version");
  const char* scene = SceneOf(document);
  if (!scene || !*scene) return refuse("there is no \"Missions/CurrentScene\"");
  if (!cl_Scene::IsPlainSceneName(scene)) return refuse("the scene is no plain scene name: ", scene);
  if (!IsContentScene(scene)) return refuse("no scene of the game is called ", scene);
  return true;
}

std::unique_ptr<cl_Stage> cl_Session::LoadSavegameScene(const char* name, const char* scene) {
  std::unique_ptr<cl_Stage> next = LoadStageBeside(scene);
  if (!next)
    base::Trace("ERROR: savegame %s cannot be loaded: its scene \"%s\" does not load",
                SavegamePath(name, ".xml").CStr(), scene);
  return next;
}

// Constructor and destructor are defined here, where TiXmlDocument and cl_Stage are complete
// types, as deleting through their unique_ptr members requires.
cl_Session::LoadedSavegame::LoadedSavegame() = default;
cl_Session::LoadedSavegame::~LoadedSavegame() = default;

// Gives either a complete result (document, stage and name) or null with the reason already
// traced. The running session is not changed, but a whole scene is loaded, so the call is not
// cheap.
std::unique_ptr<cl_Session::LoadedSavegame> cl_Session::PreloadSavegame(const char* name) {
  auto loaded = std::make_unique<LoadedSavegame>();
  loaded->document = std::make_unique<TiXmlDocument>();
  if (!CheckSavegame(name, loaded->document.get())) return nullptr;
  loaded->stage = LoadSavegameScene(name, SceneOf(*loaded->document));
  if (!loaded->stage) return nullptr;
  // The name cannot be null here, since CheckSavegame has refused that.
  loaded->name = name;
  return loaded;
}

std::unique_ptr<cl_Session::LoadedSavegame> cl_Session::PreloadNewestSavegame() {
  // Takes the first slot in the lister's order that loads completely, so "newest" rests on that
  // order. Slots that fail are traced and passed over.
  for (const std::string& slot : ListSavegames())
    if (std::unique_ptr<LoadedSavegame> loaded = PreloadSavegame(slot.c_str())) return loaded;
  return nullptr;
}

// Does the full load, scene included, and drops the result at once.
bool cl_Session::CheckSavegameLoads(const char* name) { return PreloadSavegame(name) != nullptr; }

void cl_Session::BeginWithSavegame(std::unique_ptr<LoadedSavegame> savegame) {
  if (!savegame) return;
  BeginWith(Begin::LOAD, savegame->name.c_str());
  // Kept for LoadSavegame, which uses it if it is asked for this same name.
  m_preloaded = std::move(savegame);
}

bool cl_Session::IsChangeQueued() const {
  // Scene changes and loads are the frame's queued tasks; a save in between would
  // write a half-built scene.
  const cl_GameFrame* frame = cl_GameFrame::GetInstance();
  // loadQueued covers the time from LoadSavegame until RestoreAfterLoad starts. Without a game
  // frame it decides alone.
  return loadQueued || (frame && frame->HasLoadingTasks());
}

// Tests only that the file opens. Its content is checked by the load, so Quickload can still
// return false after this returned true.
bool cl_Session::CanQuickload() {
  FILE* file = sys::OpenFile(SavegamePath("quicksave", ".xml").CStr(), "rb");
  if (!file) return false;
  std::fclose(file);
  return true;
}

bool cl_Session::Quickload() { return LoadSavegame("quicksave"); }

bool cl_Session::LoadSavegame(const char* name) {
  // What a start from this savegame preloaded is used once, or dropped.
  std::unique_ptr<LoadedSavegame> preloaded = std::move(m_preloaded);
  // A preload of "auto" is dropped when "quicksave" is asked for, and the file is then read
  // afresh. It was moved out of the member beforehand, so even a load refused below uses it up.
  if (preloaded && preloaded->name != (name ? name : "")) preloaded.reset();
  if (RefusesStageChange("savegame load of", name)) return false;
  if (IsChangeQueued()) {
    base::Trace("ERROR: savegame \"%s\" not loaded: a scene change or load is waiting", name ? name : "");
    return false;
  }
  cl_GameFrame* frame = cl_GameFrame::GetInstance();
  if (!frame) {
    base::Trace("ERROR: savegame \"%s\" not loaded: there is no game frame to run the load",
                name ? name : "");
    return false;
  }
  // Parsed and checked, and its scene loaded, before anything of the running game is
  // reset: a scene that fails would leave the savegame's state over the old scene.
  std::unique_ptr<LoadedSavegame> loaded = preloaded ? std::move(preloaded) : PreloadSavegame(name);
  // The last way out with the running game as it was; nothing below returns false.
  if (!loaded) return false;

  ResetSoundChannels();
  actionMgr.Reset();
  layerTranslations.clear();
  ahead::GuiMain::Get().CancelDrag();
  GetSessionGlobals().loadedFromSavegame = true;
  actionMgr.FinishBackground();
  actionMgr.StopSkipping();
  actionMgr.CheckStoppableMove();
  sfx::RemoveAllFx();
  // Replaced before the queued scene change runs, so the new stage is entered with the loaded
  // state already in place.
  gameState = std::move(loaded->document);

  loadQueued = true;
  // The order of the two tasks matters: RestoreAfterLoad fills whatever stage is current, so the
  // new one has to be entered first.
  frame->AddTask(new SavegameSceneTask(this, std::move(loaded->stage)));
  frame->AddTask(new base::tGenericTask_MethodCall<cl_Session>(this, &cl_Session::RestoreAfterLoad));
  return true;
}

void cl_Session::RestoreAfterLoad() {
  // Cleared first, so that the early returns below do not leave saves and loads blocked.
  loadQueued = false;
  SetGameProperty(nullptr, 0x7FFFFFFF, false);
  TiXmlElement* root = gameState->RootElement();
  if (!root) {
    base::Trace("ERROR: the loaded game state has no root element");
    return;
  }
  if (TiXmlElement* stageElement = root->FirstChildElement("stage")) {
    // The loop takes the front character anew each round because RemoveCharacter shortens the list
    // it walks. Without a stage the saved element is not read, but it is still removed.
    if (stage) {
      // The saved stage holds every character: none of the running game stays.
      while (!stage->characters.empty()) stage->RemoveCharacter(stage->characters.front()->label.CStr());
      stage->ReadXml(*stageElement);
    }
    // Its content now lives in the stage, and the next save writes a new element from there.
    root->RemoveChild(stageElement);
  }
  // Restored properties take flag 2 (no walking), whatever they held: the stored value
  // is always 1, and restoring 1 would hold the whole game on its GUI.
  if (const TiXmlElement* props = root->FirstChildElement("game_props"))
    for (const TiXmlAttribute* a = props->FirstAttribute(); a; a = a->Next())
      SetGameProperty(a->Name(), 2, true);
  EnsureDiaryNode();
  gui.Reset();
  CreateHud();
  if (!stage) return;
  stage->AttachCharactersToScene();
  stage->ResetCharacterScales();
  MergeGameStateData();
  // Set first, so that a state without a stored game time starts at 0.
  gameTime = 0.0f;
  if (const char* text = base::XmlGetPathString(*gameState, "Missions/GameTime")) {
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // "abc" leaves end at text and is refused. strtod also accepts "inf" and "nan", hence the
    // isfinite test, and the limit of 1e30 lies within the range of float, so the conversion
    // cannot overflow. Text after a number is ignored: "12.5x" gives 12.5.
    if (end != text && std::isfinite(value) && std::fabs(value) < 1e30)
      gameTime = float(value);
    else
      base::Trace("ERROR: savegame game time '%s' is not a number; the game time starts at 0", text);
  }
  stage->PrepareCharacters();
  stage->RunSceneScript("OnAlphaHack");
  // Last, so that what the steps above changed does not count as unsaved progress.
  needsSave = false;
}

void SetSavegameLister(SavegameLister lister) { g_savegameLister = lister; }

// With no lister set the list is empty, and PreloadNewestSavegame then returns null.
std::vector<std::string> ListSavegames() {
  return g_savegameLister ? g_savegameLister() : std::vector<std::string>();
}

// Loads the savegame completely to find its name, then drops the stage. To start from it, pass the
// result of PreloadNewestSavegame to BeginWithSavegame, which spares a second load.
std::string NewestLoadableSavegame() {
  const std::unique_ptr<cl_Session::LoadedSavegame> loaded = cl_Session::PreloadNewestSavegame();
  return loaded ? loaded->name : std::string();
}
