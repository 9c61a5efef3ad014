#pragma once
// The one GUI manager: the registries that turn type names into widgets and animators,
// the GUI archive, the texture cache, the draw-mode cache every widget draws through,
// the drag-and-drop state and the off-screen renderer.

#include <cstdint>
#include <map>
#include <string>

#include "backend/gpu.h"
#include "backend/sys/files.h"
#include "foundation/archive.h"
#include "foundation/module.h"
#include "foundation/refobj.h"

namespace CSS {
class Context;
}

namespace ahead {

class Font;
class GuiAnimator;
class GuiTexture;
class GuiWidget;

class GuiMain {
 public:
  using WidgetCreator = GuiWidget* (*)();
  using AnimatorCreator = GuiAnimator* (*)();

  static GuiMain& Get();

  GuiMain();
  virtual ~GuiMain();
  GuiMain(const GuiMain&) = delete;
  GuiMain& operator=(const GuiMain&) = delete;

  // Registers the built-in types, the script types and natives, opens (or builds)
  // "data/gui.dat2" from "resources/gui" and joins the device's reset steps.
  void Init();
  // The script side alone, for a context that was reset (tests).
  void RegisterScriptInterface(CSS::Context& context);
  // Opens the archive (built from `sourceFolder` when out of date); the texture cache
  // starts again, its failed names with it.
  bool OpenArchive(const char* archivePath, const char* sourceFolder);

  void RegisterWidgetType(const char* name, WidgetCreator creator);
  void RegisterAnimatorType(const char* name, AnimatorCreator creator);
  tRefPtr<GuiWidget> CreateWidget(const char* name);
  tRefPtr<GuiAnimator> CreateAnimator(const char* name);

  // One entry of the GUI archive (no disk fallback); free with FileArchive::FreeBuffer.
  uint8_t* ReadGuiFile(const char* name, uint32_t* size);
  // Cached while held; a name that failed is not read again while the sentinel lives.
  // A picture read from a file whose size or time has changed since is read again.
  tRefPtr<GuiTexture> GetTexture(const char* name);
  // One more folder pictures may come from, by absolute names inside it (the savegame
  // previews); empty for none.
  void SetPictureRoot(const char* folder) { m_pictureRoot = folder ? folder : ""; }
  // How many times the texture cache went to a file (tests).
  uint32_t TextureReads() const { return m_textureReads; }

  // ---- fonts (gui_font.cpp) --------------------------------------------------------
  // Shared while held, by file, pixel size and outline width; null when it cannot load.
  tRefPtr<Font> GetFont(const char* file, int32_t size, int32_t outline);

  void ReportError(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // ---- draw modes -------------------------------------------------------------------
  void SetGuiRenderStates();
  void SetGuiDrawMode(gpu::Texture* texture);
  void SetGuiAlpha(float alpha);
  // `exact`: every quad drawn in the mode shows its texels one to a pixel, so they are
  // sampled without filtering (cheaper, the same picture); otherwise filtered.
  void SetGuiTintMode(gpu::Texture* texture, uint32_t colour, bool exact = false);
  void SetGuiBlackMode();
  void SetGuiColourMode(uint32_t colour);
  // Device state changes made by the modes since the counter was reset (tests).
  uint32_t StateChanges() const { return m_stateChanges; }
  void ResetStateChanges() { m_stateChanges = 0; }

  // ---- off-screen and drag ---------------------------------------------------------
  tRefPtr<GuiTexture> _RenderOffsreen(GuiWidget* widget, float scale);
  bool DragWidget(GuiWidget* widget, float scale);
  void DragMove(float x, float y);
  void Drop(const base::InputEvent& event);
  void CancelDrag();
  bool IsDragging() const;
  // A drag whose picture the cursor no longer shows (cleared behind the GUI's back) is
  // cancelled here; called before each mouse event is routed.
  void CheckDragPicture();
  GuiWidget* GetDragSource() const;

 private:
  bool ResolvePicture(const char* name, std::string& path) const;
  bool IsStale(const char* name) const;
  void BindTexture(gpu::Texture* texture);
  void SetFactor(uint32_t colour);
  void SetPointSampling(bool point);

  std::map<std::string, WidgetCreator> m_widgetCreators;
  std::map<std::string, AnimatorCreator> m_animatorCreators;
  int32_t m_mode = 0;
  uint32_t m_factor = 0;
  uint32_t m_modeColour = 0;
  gpu::Texture* m_bound = nullptr;
  bool m_factorKnown = false;
  bool m_pointSampling = false;
  uint32_t m_stateChanges = 0;
  WeakRef m_dragSource;
  void* m_dragImage = nullptr;  // the cursor image this manager gave (compared only)
  tRefPtr<base::FileArchive> m_archive;
  std::map<std::string, WeakRef> m_textures;
  // Pictures read from files: the file and what it was when read.
  struct FileStamp {
    std::string path;
    uint64_t size = 0;
    sys::FileTime modified;
  };
  std::map<std::string, FileStamp> m_fileStamps;
  std::string m_pictureRoot;
  tRefPtr<GuiTexture> m_missing;
  uint32_t m_textureReads = 0;
};

// A widget over every screen, kept for start-up, which releases it before the options
// are saved; nothing in the GUI sets it.
tRefPtr<GuiWidget>& GuiOverlayWidget();
void ReleaseGuiOverlay();

// The draw modes as the widget classes call them.
void SetGuiRenderStates();
void SetGuiDrawMode(gpu::Texture* texture);
void SetGuiAlpha(float alpha);
void SetGuiTintMode(gpu::Texture* texture, uint32_t colour, bool exact = false);
void SetGuiBlackMode();
void SetGuiColourMode(uint32_t colour);

}  // namespace ahead
