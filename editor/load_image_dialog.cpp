/*
 * Turns a file chosen from a list into an answer for the window that opened the dialog. Picking an
 * entry sets m_chosen, the name as listed, and m_previewPath, the path to load; Preview then fills
 * either m_image or m_movie from that path. A picture is handed to the "Preview" control, while an
 * open movie is advanced in Update and drawn in Reposition. Ok works from these same members plus
 * the typed label, and m_category decides the shape of the answer and whether the crop tool gets
 * it before the requester does. Once m_closed is set, no further event is handled.
 */
#include "editor/load_image_dialog.h"

#include <cmath>
#include <cstring>

#include "editor/crop_tool.h"
#include "editor/editor_state.h"
#include "editor/placing_tool.h"
#include "editor/toolkit/edit.h"
#include "editor/toolkit/gui_root.h"
#include "foundation/file_helpers.h"
#include "foundation/trace.h"
#include "game/scene.h"
#include "game/scene_io.h"
#include "graphics/image.h"
#include "platform/draw.h"

namespace {

// The name's extension in lower case without the dot; "" for a name without one.
std::string Extension(const std::string& name) {
  // A dot counts only after the last slash, so "a.b/rain" has no extension although its folder
  // name holds a dot.
  const size_t slash = name.find_last_of("/\\");
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = name.substr(dot + 1);
  // The cast matters because tolower is undefined for negative values, which a plain char above
  // 127 may have.
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// Finds the dot by the same rule as Extension, so "a.b/rain" comes back whole and
// "TextureStrips/rain.tst" becomes "TextureStrips/rain".
std::string WithoutExtension(const std::string& name) {
  const size_t slash = name.find_last_of("/\\");
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name;
  return name.substr(0, dot);
}

// Compares the text itself, case included, so "rain" does not match "Rain".
bool IsOneOf(const std::string& text, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (text == n) return true;
  return false;
}

// The files of the folder that match, as list entries with their scanned path; with
// `asStrips` each sub-folder becomes "<folder>.tst" (no path: a strip is found by name).
void AppendScanned(base::Variant& list, const std::string& folder, const char* pattern, bool asStrips) {
  base::Variant scanned;
  base::ScanFolder(scanned, folder.c_str(), pattern, false);
  for (int i = 0; i < scanned.Count(); ++i) {
    const base::Variant* item = scanned.ChildAt(i);
    base::String name, path;
    if (!item || !item->GetAttributeString("name", name) || name.IsEmpty()) continue;
    const bool folderItem = item->GetName() && std::strcmp(item->GetName(), "Folder") == 0;
    // Keeps folders when strips are wanted and files otherwise; the other kind is skipped.
    if (asStrips != folderItem) continue;
    if (asStrips) {
      // These folder entries would otherwise be offered as strips such as "...tst".
      if (name == "." || name == ".." || name == ".svn") continue;
      base::AppendStringEntry(list, (std::string(name.CStr()) + ".tst").c_str());
      continue;
    }
    base::AppendStringEntry(list, name.CStr());
    // The entry just appended is the last child, so the path goes there. An entry without a path
    // is later resolved against the scene folder by FullPath.
    if (item->GetAttributeString("path", path)) {
      base::Variant& entry = *list.ChildAt(list.Count() - 1);
      entry.Attribute("path")->SetString(path.CStr());
    }
  }
}

}  // namespace

// ---- making and the file list ----

cl_LoadImageDialog* cl_LoadImageDialog::Create(base::cl_Window* requester, const char* category) {
  auto* dialog = new cl_LoadImageDialog();
  dialog->m_requester.Set(requester);
  dialog->m_category = category ? category : "";
  dialog->Open();
  return dialog;
}

// Without an editor the category is "", which lists the scene's pictures but no strips or movies.
editor::cl_EditorPanel* cl_LoadImageDialog::CreateForSceneEditor() {
  cl_Editor* editor = cl_Editor::GetInstance();
  const char* category = editor ? editor->GetSelectedCategory().CStr() : "";
  cl_LoadImageDialog* dialog = Create(editor::SceneEditorPanel(), category);
  base::Variant list;
  FillFileList(category, list);
  dialog->SetFileList(list);
  return dialog;
}

cl_LoadImageDialog::~cl_LoadImageDialog() { m_movie.Close(); }

bool cl_LoadImageDialog::Open() {
  if (GetChildCount() > 0) return true;  // built once, however often it is opened
  m_label = "ImageLoad";
  const bool ok = LoadChildren(editor::kGuiFile, "ImageLoad");
  // Sets m_previewPath but leaves m_chosen empty, so "Ok" still asks for a choice before it makes
  // a layer element.
  Preview("Scenes/Test/Test.bmp");
  return ok;
}

void cl_LoadImageDialog::FillFileList(const char* category, base::Variant& list) {
  // Made an element before the scene is looked up, so the caller gets a valid, empty list even
  // when nothing is edited.
  list.SetElement("List");
  cl_Scene* scene = editor::EditedScene();
  if (!scene) return;
  const std::string folder = scene->MakeScenePath().CStr();
  AppendScanned(list, folder, "*.bmp", false);
  AppendScanned(list, folder, "*.tga", false);
  const std::string use = category ? category : "";
  // Other categories stop here with bitmaps and targas alone.
  if (!IsOneOf(use, {"Rain", "DynamicLight", "SpecialFX"})) return;
  AppendScanned(list, folder + "TextureStrips", "*.*", true);
  AppendScanned(list, "movie/scenes/", "*.bik", false);
  AppendScanned(list, std::string("movie/scenes/") + scene->label.CStr() + "/", "*.bik", false);
}

void cl_LoadImageDialog::SetFileList(const base::Variant& list) {
  base::cl_Window* files = FindByName("FileNames");
  if (!files) return;
  // The cast gives null both for a window without an edit and for an edit of another class; the
  // list then goes into the window's own value.
  if (auto* edit = dynamic_cast<base::cl_Edit*>(files->GetEdit()))
    edit->SetValue(list);
  else
    files->m_value = list;
  files->SetFlag(SELECTABLE | REBUILD, true);
}

// ---- preview ----

base::cl_Window::Rect cl_LoadImageDialog::MovieRect(float width, float height) {
  // A size that is negative, infinite or not a number becomes 0, which gives an empty rectangle
  // that Reposition does not draw.
  float w = std::isfinite(width) && width > 0.0f ? width : 0.0f;
  float h = std::isfinite(height) && height > 0.0f ? height : 0.0f;
  if (w > kMovieWidth) {
    // The height is scaled before the width is overwritten, since it needs the old width. A 1024 x
    // 768 movie gets 768 * 512 / 1024 = 384, so the rectangle is (256, 32, 768, 416).
    h = h * kMovieWidth / w;
    w = kMovieWidth;
  }
  return {kMovieLeft, kMovieTop, kMovieLeft + w, kMovieTop + h};
}

std::string cl_LoadImageDialog::ShortName(const char* name) {
  std::string shown = name ? name : "";
  // The two dots count too: a name of 23 characters stays whole, because cutting it would make it
  // 24 long. From 24 characters on, the result is always 22 characters and "..", so the shown text
  // never exceeds 24.
  if (shown.size() >= kShownLength + 2) shown = shown.substr(0, kShownLength) + "..";
  return shown;
}

const char* cl_LoadImageDialog::LayerType(const char* category) {
  const std::string c = category ? category : "";
  if (c == "HeavenElements" || c == "FrontFogElements") return "ScrollingLayer";
  if (c == "Rain") return "RainLayer";
  if (c == "DynamicLight") return "DynLightLayer";
  return "Layer";
}

// Searches the labels in "FileNames" in list order and stops at the first match, so of two entries
// with the same name the earlier one gives the path. A name that is not listed, such as the first
// frame of a strip, gets the scene folder in front.
std::string cl_LoadImageDialog::FullPath(const char* name) {
  const std::string wanted = name ? name : "";
  if (base::cl_Window* files = FindByName("FileNames")) {
    for (int i = 0; i < files->m_value.Count(); ++i) {
      const base::Variant* entry = files->m_value.ChildAt(i);
      base::String label, path;
      if (!entry || !entry->GetAttributeString("label", label) || wanted != label.CStr()) continue;
      if (entry->GetAttributeString("path", path) && !path.IsEmpty()) return path.CStr();
      // The entry is found but carries no path, so the search ends and the scene folder is used.
      break;
    }
  }
  cl_Scene* scene = editor::EditedScene();
  return (scene ? std::string(scene->MakeScenePath().CStr()) : std::string()) + wanted;
}

bool cl_LoadImageDialog::LoadImage(const std::string& path) {
  // A new picture each time: the "Preview" control may still hold the old one.
  ahead::tRefPtr<gfx::cl_Image> image(new gfx::cl_Image());
  // The name is checked before the load, so a refused path is never opened.
  const bool ok = IsSafeSceneFileName(path.c_str(), "previewed picture") && image->Load(path.c_str()) &&
                  image->GetWidth() > 0;
  // A failure also drops the previous picture; otherwise its size would be shown, and used by Ok,
  // for the new file.
  m_image = ok ? image : ahead::tRefPtr<gfx::cl_Image>();
  return ok;
}

bool cl_LoadImageDialog::IsPreviewOn() {
  base::String on;
  // If the "ShowPreview" control is missing, the text stays empty and the preview counts as off.
  if (base::cl_Window* show = FindByName("ShowPreview")) show->m_value.ToString(on);
  return on == "1";
}

// Picture and movie exclude each other: each path through here closes or replaces the one and
// clears or reloads the other, so the controls never mix two files.
void cl_LoadImageDialog::Preview(const char* path) {
  m_previewPath = path ? path : "";
  if (IsPreviewOn()) {
    if (Extension(m_previewPath) == "bik") {
      m_image = nullptr;
      m_movie.Close();
      float size[2] = {0.0f, 0.0f};
      if (IsSafeSceneFileName(m_previewPath.c_str(), "previewed movie") &&
          m_movie.Open(m_previewPath.c_str(), false)) {  // a failure is traced by the player
        m_movie.Play(BinkVideoPlayer::LOOP);
        m_movie.GetSize(size);
      }
      // If the movie was refused or did not open, the size is still 0 x 0 and the rectangle is
      // empty.
      m_previewRect = MovieRect(size[0], size[1]);
    } else {
      m_movie.Close();
      m_previewRect = Rect{};
      LoadImage(m_previewPath);
    }
  } else {
    // Nothing is previewed; "Ok" loads the file then, never taking an older picture's size.
    m_movie.Close();
    m_previewRect = Rect{};
    m_image = nullptr;
  }
  ShowImage();
}

void cl_LoadImageDialog::ShowImage() {
  if (base::cl_Window* preview = FindByName("Preview")) {
    base::Variant set;
    set.SetElement("SetImage");
    base::Variant* ptr = set.Attribute("ptr");
    if (m_image && m_image->GetWidth() > 0)
      ptr->SetPointer(m_image.Get());
    else
      ptr->SetPointer(nullptr);
    preview->OnEvent(set);
  }
  // A movie leaves m_image null, so "Width" and "Height" show 0 for it; Ok asks the movie itself
  // for its size.
  const int w = m_image ? m_image->GetWidth() : 0, h = m_image ? m_image->GetHeight() : 0;
  if (base::cl_Window* file = FindByName("File"))
    file->m_value.SetString(ShortName(m_chosen.c_str()).c_str());
  if (base::cl_Window* width = FindByName("Width")) width->m_value.SetInt(w);
  if (base::cl_Window* height = FindByName("Height")) height->m_value.SetInt(h);
  // Runs with each preview, so the proposed label replaces what was typed before. For "sky.tga" it
  // is "sky".
  if (base::cl_Window* label = FindByName("label"))
    label->m_value.SetString(WithoutExtension(base::GetFileName(m_chosen.c_str()).CStr()).c_str());
}

// ---- frame ----

void cl_LoadImageDialog::Update(float dt) {
  cl_EditorPanel::Update(dt);
  if (IsMovieOpen()) m_movie.Update(dt);
}

void cl_LoadImageDialog::Reposition(float px, float py) {
  if (HasFlag(HIDDEN)) return;
  cl_EditorPanel::Reposition(px, py);
  base::cl_Window* sheet = FindChildByLabel("ImageLoad");
  // The preview rectangle is relative to the layout's sheet, so it moves with the dialog; the
  // panel's own corner stands in when the sheet is not found.
  const float ox = sheet ? sheet->m_left : m_left, oy = sheet ? sheet->m_top : m_top;
  const Rect& r = m_previewRect;
  // Pictures have an empty rectangle and end here, as the "Preview" control shows them; what
  // follows is for movies.
  if (!(r.right > r.left && r.bottom > r.top)) return;
  const float rect[4] = {ox + r.left, oy + r.top, ox + r.right, oy + r.bottom};
  if (IsMovieOpen()) m_movie.RenderRect(rect);
  grDrawRectF(rect[0] - 1.0f, rect[1] - 1.0f, rect[2], rect[3], 0xFF000000u);
}

// ---- events ----

bool cl_LoadImageDialog::OnEvent(base::Variant& event) {
  // Closing may be followed by more events; ignoring them keeps a second "Ok" from answering
  // twice.
  if (m_closed) return false;
  const char* name = base::EventName(event);
  if (std::strcmp(name, "SelectionChanged") == 0) {
    SelectionChanged();
  } else if (std::strcmp(name, "ButtonPressed") == 0) {
    base::String button;
    event.GetAttributeString("ctrl_label", button);
    if (button == "Cancel") {
      m_closed = true;
      Close();
    } else if (button == "Ok") {
      Ok();
    }
  }
  return false;
}

void cl_LoadImageDialog::SelectionChanged() {
  base::cl_Window* files = FindByName("FileNames");
  const base::String chosen = files ? files->GetSelectedLabel() : base::String("");
  // A selection event with nothing selected keeps the earlier choice and its preview.
  if (chosen.IsEmpty()) return;
  m_chosen = chosen.CStr();
  m_refusal.clear();
  if (base::cl_Window* message = FindByName("Message")) message->m_value.SetString("");
  const std::string ext = Extension(m_chosen);
  if (editor::EditedScene()) {
    if (ext == "tst") {
      // A strip is previewed by its first frame: "rain.tst" leads to
      // "TextureStrips/rain/rain_0.tga" under the scene folder.
      const std::string strip = WithoutExtension(m_chosen);
      m_previewPath = FullPath(("TextureStrips/" + strip + "/" + strip + "_0.tga").c_str());
    } else {
      m_previewPath = FullPath(m_chosen.c_str());
    }
  } else if (ext == "tga") {
    m_previewPath = FullPath(m_chosen.c_str());
  }
  Preview(m_previewPath.c_str());
  // A movie that does not open is traced by its player.
  if (IsPreviewOn() && !m_image && Extension(m_previewPath) != "bik")
    base::Trace("editor: %s shows no picture (%s)", m_chosen.c_str(), m_previewPath.c_str());
}

void cl_LoadImageDialog::Refuse(const std::string& text) {
  // Kept until the next selection clears it, so GetRefusal and the "Message" control agree.
  m_refusal = text;
  base::Trace("editor: %s", text.c_str());
  if (base::cl_Window* message = FindByName("Message")) message->m_value.SetString(text.c_str());
}

void cl_LoadImageDialog::Ok() {
  base::Variant answer;
  const std::string ext = Extension(m_chosen);
  base::String label;
  if (base::cl_Window* field = FindByName("label")) field->m_value.ToString(label);
  // Stays null unless the picture has to be cropped; after the branches it decides who gets the
  // answer.
  base::cl_Window* crop = nullptr;
  if (m_category == "MinigameImage") {
    answer.SetElement("SelectImage");
    answer.Attribute("file")->SetString(m_chosen.c_str());
  } else if (m_category == "MinigameLoadXML" || m_category == "MinigameSaveXML" ||
             m_category == "SelectFolder") {
    answer.SetElement(m_category == "SelectFolder" ? "SelectFolder" : "SelectXML");
    answer.Attribute("file")->SetString(m_chosen.c_str());
    answer.Attribute("category")->SetString(m_category.c_str());
  } else {
    if (m_chosen.empty()) {
      Refuse("choose a file first");
      return;
    }
    // The scene editor would drop an element without a label of its own; said here, the
    // choice and the cropping are not lost.
    cl_Editor* editor = cl_Editor::GetInstance();
    if (label.IsEmpty() || (editor && editor->FindElementDesc(m_category.c_str(), label.CStr()))) {
      Refuse("the label '" + std::string(label.CStr()) + "' is empty or taken");
      return;
    }
    answer.SetElement("AddElement");
    answer.Attribute("category")->SetString(m_category.c_str());
    if (ext == "tst") {
      base::Variant& e = answer.AppendElement("TextureStripLayer");
      // The file is stored as the listed ".tst" name, not as a path, and the place and size are
      // written as 0.
      for (const char* n : {"x", "y", "w", "h", "ysort"}) e.Attribute(n)->SetInt(0);
      e.Attribute("label")->SetString(label.CStr());
      e.Attribute("file")->SetString(m_chosen.c_str());
    } else if (ext == "bik") {
      // A player of its own: the preview's may be off or showing something else.
      BinkVideoPlayer probe;
      float size[2] = {0.0f, 0.0f};
      if (!IsSafeSceneFileName(m_previewPath.c_str(), "movie") || !probe.Open(m_previewPath.c_str(), false)) {
        Refuse("the movie " + m_previewPath + " cannot be opened");
        return;
      }
      probe.GetSize(size);
      probe.Close();
      // The range is checked before the cast, because converting a float that does not fit an int
      // is undefined. Anything unusable becomes 0 and is refused below.
      auto whole = [](float v) { return std::isfinite(v) && v > 0.0f && v < 1e6f ? int(v) : 0; };
      const int w = whole(size[0]), h = whole(size[1]);
      if (w <= 0 || h <= 0) {
        Refuse("the movie " + m_previewPath + " has no picture");
        return;
      }
      base::Variant& e = answer.AppendElement("VideoLayer");
      e.Attribute("x")->SetInt(0);
      e.Attribute("y")->SetInt(0);
      e.Attribute("w")->SetInt(w);
      e.Attribute("h")->SetInt(h);
      // With y at 0, the sort value equals the movie's lower edge.
      e.Attribute("ysort")->SetInt(h);
      e.Attribute("label")->SetString(label.CStr());
      e.Attribute("file")->SetString(m_previewPath.c_str());
    } else {
      // Happens when the preview is off or its load failed; the file is tried once more before it
      // is refused.
      if (!m_image || m_image->GetWidth() <= 0) LoadImage(m_previewPath);
      if (!m_image || m_image->GetWidth() <= 0 || m_image->GetHeight() <= 0) {
        // An element of no size would sit unseen in the scene.
        Refuse("the picture " + m_previewPath + " cannot be opened");
        return;
      }
      base::Variant& e = answer.AppendElement(LayerType(m_category.c_str()));
      e.Attribute("x")->SetInt(0);
      e.Attribute("y")->SetInt(0);
      e.Attribute("w")->SetInt(m_image->GetWidth());
      e.Attribute("h")->SetInt(m_image->GetHeight());
      e.Attribute("label")->SetString(label.CStr());
      e.Attribute("file")->SetString(m_chosen.c_str());
      // Searching backwards from position 0 can only match at the start, so this tests for the
      // prefix "loca". Such a picture keeps its full path beside the bare name in "file".
      if (m_previewPath.rfind("loca", 0) == 0) e.Attribute("locapath")->SetString(m_previewPath.c_str());
      e.Attribute("use_background_pixels")->SetInt(0);
      if (IsOneOf(m_category,
                  {"StageElements", "ForegroundElements", "SpecialFX", "FrontFogElements", "Rain"})) {
        // Of the categories that reach this point, "SpecialFX", "StageElements" and
        // "ForegroundElements" give true; "FrontFogElements" and "Rain" give false.
        const bool backgroundAllowed =
            IsOneOf(m_category, {"BackgroundElements", "SpecialFX", "StageElements", "ForegroundElements"});
        crop =
            cl_CropTool::Create(m_requester.Get(), answer, backgroundAllowed, m_category != "StageElements");
      }
    }
  }
  // No refusal is possible from here on. The flag is set before the answer goes out, so an event
  // that comes back meanwhile is ignored.
  m_closed = true;
  if (crop) {
    // The requester is hidden while the crop tool is up, and this dialog sends it nothing; the
    // tool was given both the requester and the answer.
    if (base::cl_Window* requester = m_requester.Get()) requester->Show(false);
    // Without a GUI nobody would take the tool over, so it is deleted here.
    if (base::cl_GUI* gui = GetGUI())
      gui->AddModal(crop);
    else
      delete crop;
  } else {
    m_requester.Send(answer);
  }
  Close();
}
