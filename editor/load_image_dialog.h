#pragma once
// The image load dialog: the scene's pictures, texture strips (".tst") and movies
// (".bik") in a list, the chosen one previewed with its size, a label to type, and
// on "Ok" the answer to the window that asked: "AddElement" with a new layer element
// (pictures of the placed categories go through the crop tool first), or
// "SelectImage", "SelectXML", "SelectFolder" for the other uses. A picture or movie
// that cannot be opened is refused there: the dialog says so and stays open.

#include <string>

#include "editor/tool_factories.h"
#include "foundation/refobj.h"
#include "platform/movie_player.h"

namespace gfx {
class cl_Image;
}

class cl_LoadImageDialog : public editor::cl_EditorPanel {
 public:
  // The movie preview's place in the dialog and the widest it is shown.
  static constexpr float kMovieLeft = 256.0f;
  static constexpr float kMovieTop = 32.0f;
  static constexpr float kMovieWidth = 512.0f;
  // "File" shows names this long whole; longer ones are cut to kShownLength + "..".
  static constexpr size_t kShownLength = 22;

  // A dialog for the requester and the use (a scene category, "MinigameImage",
  // "MinigameLoadXML", "MinigameSaveXML" or "SelectFolder"), its layout built.
  static cl_LoadImageDialog* Create(base::cl_Window* requester, const char* category);
  // The tool table's entry: a dialog for the scene editor panel on the editor's chosen
  // category, its list filled with that category's files.
  static editor::cl_EditorPanel* CreateForSceneEditor();
  ~cl_LoadImageDialog() override;

  bool Open() override;
  bool HoldsScene() const override { return true; }
  void Update(float dt) override;
  void Reposition(float px, float py) override;
  bool OnEvent(base::Variant& event) override;

  // The files the scene editor offers for a category: the scene folder's bitmaps, then
  // its targas; for "Rain", "DynamicLight" and "SpecialFX" also its texture strips and
  // the movies of "movie/scenes/" and of the scene's own folder there. Empty without
  // an edited scene.
  static void FillFileList(const char* category, base::Variant& list);
  // Puts the list into the dialog's "FileNames".
  void SetFileList(const base::Variant& list);
  // The movie preview for a movie of that size: from (256, 32), shrunk to 512 wide.
  static base::cl_Window::Rect MovieRect(float width, float height);
  // What "File" shows for a chosen name.
  static std::string ShortName(const char* name);
  // The element type a picture becomes in a category.
  static const char* LayerType(const char* category);
  // The path of a listed name: its entry's "path", else the scene folder + the name.
  std::string FullPath(const char* name);
  void Preview(const char* path);

  const std::string& GetPreviewPath() const { return m_previewPath; }
  const std::string& GetChosen() const { return m_chosen; }
  const base::cl_Window::Rect& GetPreviewRect() const { return m_previewRect; }
  gfx::cl_Image* GetPreviewImage() const { return m_image.Get(); }
  bool IsMovieOpen() const { return m_movie.GetState() != BinkVideoPlayer::NO_MOVIE; }
  // Why the last "Ok" was refused ("" when it was not).
  const std::string& GetRefusal() const { return m_refusal; }

 private:
  bool IsPreviewOn();
  void SelectionChanged();
  void Ok();
  void Refuse(const std::string& text);
  void ShowImage();
  bool LoadImage(const std::string& path);

  BinkVideoPlayer m_movie;
  base::cl_Window::Rect m_previewRect;
  ahead::tRefPtr<gfx::cl_Image> m_image;
  std::string m_chosen;
  std::string m_category;
  std::string m_previewPath;
  std::string m_refusal;
  base::cl_WindowRef m_requester;
  bool m_closed = false;
};
