/*
 * Provides what GUI screens share: creators of widgets and animators by name, a picture cache, the
 * draw modes, and dragging with an off-screen picture. Pictures are cached weakly, with a marker
 * for names that could not be read and a stamp for those that came from loose files. The draw
 * modes remember what they last sent to the device and skip repeats, so SetGuiRenderStates has to
 * run after other code has changed the device's states. DragWidget renders the widget into a
 * texture, gives it to the cursor manager and remembers the source, until Drop or CancelDrag ends
 * the drag and tells that widget.
 */
#include "gui/gui_main.h"

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <string>

#include "backend/sys/files.h"
#include "backend/sys/paths.h"
#include "foundation/trace.h"
#include "graphics/render_target.h"
#include "graphics/texture.h"
#include "gui/gui_animator.h"
#include "gui/gui_animators.h"
#include "gui/gui_natives.h"
#include "gui/gui_picture_widgets.h"
#include "gui/gui_texture.h"
#include "gui/gui_widget.h"
#include "platform/cursor_mgr.h"
#include "platform/graphics_device.h"
#include "platform/render_state.h"
#include "script/run/context.h"

namespace ahead {

namespace {

// The largest off-screen picture: the side the device's textures allow.
constexpr float kMaxOffscreenSide = 16384.0f;

GuiWidget* CreatePlainFrame() { return new GuiWidget; }

// The dragged picture as the cursor manager sees it: one still frame.
class DragImage : public win32dx9::i_CursorImage {
 public:
  explicit DragImage(GuiTexture* texture) : m_texture(texture) {}
  gpu::Texture* GetFrameTexture() override { return m_texture ? m_texture->GetD3DTexture() : nullptr; }
  int32_t GetFrame() const override { return 0; }
  void StartAnimation(float, bool, int32_t) override {}
  bool UpdateAnimation(float, float) override { return false; }

 private:
  // Keeps the rendered picture alive for as long as the cursor image exists.
  tRefPtr<GuiTexture> m_texture;
};

// Case is ignored, so "[loca]" matches "[LOCA]". A name shorter than the prefix does not match, as
// the comparison meets its end first.
bool HasPrefix(const char* name, const char* prefix) {
  return strncasecmp(name, prefix, std::strlen(prefix)) == 0;
}

// The smallest power of two from 64 up that holds the size: 10 gives 64, 65 gives 128. The caller
// must bound the size first, because beyond 2^31 the shift reaches 0 and the loop would not end.
uint32_t NextPowerOfTwo(float used) {
  uint32_t side = 64;
  while (float(side) < used) side <<= 1;
  return side;
}

void CancelDragHook() { GuiMain::Get().CancelDrag(); }

}  // namespace

// The holder itself is never freed, so it stays usable while other objects are destroyed at exit;
// ReleaseGuiOverlay drops only the widget.
tRefPtr<GuiWidget>& GuiOverlayWidget() {
  static auto* overlay = new tRefPtr<GuiWidget>;
  return *overlay;
}

void ReleaseGuiOverlay() { GuiOverlayWidget().Reset(); }

GuiMain& GuiMain::Get() {
  // Never deleted, so code that runs at exit can still call Get.
  static GuiMain* instance = new GuiMain;
  return *instance;
}

// m_missing is an empty texture used for its address: GetTexture puts it in the cache to mark a
// name that could not be read.
GuiMain::GuiMain() : m_archive(new base::FileArchive), m_missing(new GuiTexture) {
  // The plain frame is there from the start: GUI screens need nothing else.
  RegisterWidgetType("Frame", &CreatePlainFrame);
}

GuiMain::~GuiMain() = default;

void GuiMain::Init() {
  RegisterWidgetType("Frame", &CreatePlainFrame);
  RegisterPictureWidgets(*this);
  RegisterTextAndAnimatorTypes();
  RegisterScriptInterface(CSS::GetContext());
  OpenArchive("data/gui.dat2", "resources/gui");
  // The present hooks are read, one is changed and all are written back, so hooks set elsewhere
  // survive.
  win32dx9::DeviceHooks hooks = win32dx9::GetDeviceHooks();
  hooks.cancelGuiDrag = &CancelDragHook;
  win32dx9::SetDeviceHooks(hooks);
}

void GuiMain::RegisterScriptInterface(CSS::Context& context) {
  if (m_widgetCreators.find("Frame") == m_widgetCreators.end())
    RegisterWidgetType("Frame", &CreatePlainFrame);
  RegisterGuiNatives(context);
}

bool GuiMain::OpenArchive(const char* archivePath, const char* sourceFolder) {
  // Pictures now come from this archive and the folder it was opened in: what the cache
  // read or found missing before says nothing of them (widgets keep what they hold).
  m_textures.clear();
  m_fileStamps.clear();
  m_archive = new base::FileArchive;
  return m_archive->OpenOrBuild(archivePath, sourceFolder);
}

// Registering a name again replaces its creator, which is why Init can repeat the "Frame" of the
// constructor.
void GuiMain::RegisterWidgetType(const char* name, WidgetCreator creator) {
  if (name) m_widgetCreators[name] = creator;
}

void GuiMain::RegisterAnimatorType(const char* name, AnimatorCreator creator) {
  if (name) m_animatorCreators[name] = creator;
}

// An unknown name, a null name and a null creator are all reported and answered with null, so
// callers have to check the result.
tRefPtr<GuiWidget> GuiMain::CreateWidget(const char* name) {
  auto it = name ? m_widgetCreators.find(name) : m_widgetCreators.end();
  if (it == m_widgetCreators.end() || !it->second) {
    ReportError("Unable to create gui element %s", name ? name : "");
    return nullptr;
  }
  return tRefPtr<GuiWidget>(it->second());
}

tRefPtr<GuiAnimator> GuiMain::CreateAnimator(const char* name) {
  auto it = name ? m_animatorCreators.find(name) : m_animatorCreators.end();
  if (it == m_animatorCreators.end() || !it->second) {
    ReportError("Unable to create animator %s", name ? name : "");
    return nullptr;
  }
  return tRefPtr<GuiAnimator>(it->second());
}

// The caller owns the returned buffer and gives it back with FileArchive::FreeBuffer, as
// Font::Init does.
uint8_t* GuiMain::ReadGuiFile(const char* name, uint32_t* size) {
  if (!name || !m_archive || !m_archive->IsOpen()) return nullptr;
  return m_archive->LoadFile(name, size);
}

// Answers from the cache while somebody holds the picture; otherwise the name's prefix selects
// LocaArchives, and other names are looked for in the GUI archive and then among loose files. A
// failed name is remembered, so a missing picture is not searched for each time it is asked for.
tRefPtr<GuiTexture> GuiMain::GetTexture(const char* name) {
  if (!name) return nullptr;
  WeakRef& entry = m_textures[name];
  // Only loose files have a stamp. One that was read but did not load as a picture keeps its stamp
  // beside the missing marker, so it is tried again once the file changes.
  if (entry.Get() && IsStale(name)) entry = nullptr;
  if (RefObj* held = entry.Get()) {
    if (held == m_missing.Get()) return nullptr;
    return tRefPtr<GuiTexture>(static_cast<GuiTexture*>(held));
  }
  // Marked as missing before reading, so the failing returns below leave the failure recorded;
  // success replaces the marker at the end.
  entry = m_missing.Get();
  ++m_textureReads;
  std::string bytes;
  uint32_t size = 0;
  uint8_t* packed = nullptr;
  if (HasPrefix(name, "[LOCA]") || HasPrefix(name, "[SPEECH]")) {
    packed = base::LocaArchives::Get().LoadFile(name, &size);
  } else if (m_archive && m_archive->IsOpen() && m_archive->FindEntry(name)) {
    packed = m_archive->LoadFile(name, &size);
  } else {
    // Names come from scripts and layouts: they stay below the working folder, or
    // inside the extra root when they name it.
    std::string path;
    sys::FileInfo info;
    // The size and time are taken before the content: a file written in between gets an outdated
    // stamp and is read again at the next request.
    if (!ResolvePicture(name, path) || !sys::GetFileInfo(path, info) || !sys::ReadWholeFile(path, bytes)) {
      bytes.clear();
      // A stamp left from an earlier read would make IsStale answer true for the vanished file at
      // every request and so undo the missing marker.
      m_fileStamps.erase(name);
    } else {
      m_fileStamps[name] = FileStamp{path, info.size, info.modified};
    }
  }
  if (packed) {
    bytes.assign(reinterpret_cast<const char*>(packed), size);
    base::FileArchive::FreeBuffer(packed);
  }
  if (bytes.empty()) {
    // A picture of the extra root may be written later (a savegame's preview).
    if (name[0] == '/') entry = nullptr;
    return nullptr;
  }
  tRefPtr<GuiTexture> texture(new GuiTexture);
  if (!texture->LoadFromMemory(bytes.data(), bytes.size())) return nullptr;
  texture->SetName(name);
  // The entry is weak: the returned reference is what keeps the picture alive, and once all
  // holders are gone the next request reads it again.
  entry = texture.Get();
  return texture;
}

bool GuiMain::ResolvePicture(const char* name, std::string& path) const {
  if (name[0] != '/') return sys::ResolveInside("", name, path);
  const std::string& root = m_pictureRoot;
  // The slash test stops a root from matching a longer folder name: with the root "/data/user",
  // "/data/user/a.png" passes and "/data/username/a.png" does not. Equal prefixes mean the name is
  // at least as long as the root, so reading name[root.size()] stays within the string.
  if (root.empty() || std::strncmp(name, root.c_str(), root.size()) != 0 || name[root.size()] != '/')
    return false;
  return sys::ResolveInside(root, name + root.size() + 1, path);
}

// Pictures from archives have no stamp and so are never stale. A file that can no longer be
// queried counts as changed.
bool GuiMain::IsStale(const char* name) const {
  auto it = m_fileStamps.find(name);
  if (it == m_fileStamps.end()) return false;
  sys::FileInfo info;
  if (!sys::GetFileInfo(it->second.path, info)) return true;
  return info.size != it->second.size || info.modified != it->second.modified;
}

void GuiMain::ReportError(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  // Text beyond 1023 characters is cut. The result goes through "%s" below, so a percent sign in a
  // name is not taken for a format.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  base::Trace("@GUI #Error %s\n", text);
}

// ---- draw modes ------------------------------------------------------------------------

void GuiMain::SetGuiRenderStates() {
  // Has to agree with m_pointSampling = false below, or SetPointSampling would skip a change that
  // is needed.
  grSetFilterLinear();
  if (gpu::Device* d = grGetD3DDevice()) {
    d->SetRenderState(gpu::RenderState::ZEnable, 0);
    d->SetSamplerState(0, gpu::SamplerState::AddressU, uint32_t(gpu::TextureAddress::Clamp));
    d->SetSamplerState(0, gpu::SamplerState::AddressV, uint32_t(gpu::TextureAddress::Clamp));
  }
  // Mode 0 matches none of the draw modes, so the next one sends its full set of states.
  m_mode = 0;
  m_bound = nullptr;
  m_factorKnown = false;
  m_pointSampling = false;
}

void GuiMain::SetPointSampling(bool point) {
  if (point == m_pointSampling) return;
  if (point)
    grSetFilterPoint();
  else
    grSetFilterLinear();
  m_pointSampling = point;
  ++m_stateChanges;
}

void GuiMain::BindTexture(gpu::Texture* texture) {
  if (texture == m_bound) return;
  if (gpu::Device* d = grGetD3DDevice()) d->SetTexture(0, texture);
  m_bound = texture;
  ++m_stateChanges;
}

void GuiMain::SetFactor(uint32_t colour) {
  // Kept even without a device, because SetGuiAlpha replaces only the top byte and takes the rest
  // from here.
  m_factor = colour;
  if (gpu::Device* d = grGetD3DDevice()) d->SetRenderState(gpu::RenderState::TextureFactor, colour);
  m_factorKnown = true;
}

namespace {

void StageStates(gpu::Device* d, uint32_t colourOp, uint32_t colourArg1, uint32_t colourArg2,
                 uint32_t alphaOp, uint32_t alphaArg1, uint32_t alphaArg2) {
  using TSS = gpu::TextureStageState;
  d->SetTextureStageState(0, TSS::ColorOp, colourOp);
  d->SetTextureStageState(0, TSS::ColorArg1, colourArg1);
  d->SetTextureStageState(0, TSS::ColorArg2, colourArg2);
  d->SetTextureStageState(0, TSS::AlphaOp, alphaOp);
  d->SetTextureStageState(0, TSS::AlphaArg1, alphaArg1);
  d->SetTextureStageState(0, TSS::AlphaArg2, alphaArg2);
  // With stage 1 disabled the result of stage 0 is final, whatever other drawing left in the later
  // stages.
  d->SetTextureStageState(1, TSS::ColorOp, uint32_t(gpu::TextureOp::Disable));
  d->SetTextureStageState(1, TSS::AlphaOp, uint32_t(gpu::TextureOp::Disable));
}

void Blending(gpu::Device* d, bool on) {
  d->SetRenderState(gpu::RenderState::AlphaBlendEnable, on ? 1 : 0);
  if (on) {
    // The usual mix by coverage: source * alpha + destination * (1 - alpha). The factors matter
    // only while blending is on, so they are left alone otherwise.
    d->SetRenderState(gpu::RenderState::SrcBlend, uint32_t(gpu::Blend::SrcAlpha));
    d->SetRenderState(gpu::RenderState::DestBlend, uint32_t(gpu::Blend::InvSrcAlpha));
  }
}

constexpr uint32_t kModulate = uint32_t(gpu::TextureOp::Modulate);
constexpr uint32_t kSelect1 = uint32_t(gpu::TextureOp::SelectArg1);
constexpr uint32_t kDisable = uint32_t(gpu::TextureOp::Disable);
constexpr uint32_t kTex = gpu::arg::Texture;
constexpr uint32_t kFactor = gpu::arg::TFactor;

}  // namespace

void GuiMain::SetGuiDrawMode(gpu::Texture* texture) {
  BindTexture(texture);
  SetPointSampling(false);
  // When the mode is already active the factor is not reset, so the alpha of the last SetGuiAlpha
  // still holds. It returns to opaque white only on entering the mode.
  if (m_mode == 1) return;
  gpu::Device* d = grGetD3DDevice();
  if (!d) return;
  m_mode = 1;
  ++m_stateChanges;
  StageStates(d, kModulate, kTex, kFactor, kModulate, kTex, kFactor);
  Blending(d, true);
  SetFactor(0xFFFFFFFF);
}

void GuiMain::SetGuiAlpha(float alpha) {
  // The tint and colour modes, 2 and 4, carry their alpha in the colour they are given.
  if (m_mode != 1 && m_mode != 3) return;
  // A NaN fails both comparisons of the clamp and would pass through it, so values that are not
  // finite count as opaque.
  if (!std::isfinite(alpha)) alpha = 1.0f;
  alpha = alpha < 0.0f ? 0.0f : (alpha > 1.0f ? 1.0f : alpha);
  const uint32_t a = uint32_t(std::lround(alpha * 255.0f));
  // Alpha 0.5 rounds to 128, which turns a factor of 0xFFFFFFFF into 0x80FFFFFF.
  const uint32_t colour = (m_factor & 0x00FFFFFF) | (a << 24);
  if (m_factorKnown && colour == m_factor) return;
  ++m_stateChanges;
  SetFactor(colour);
}

void GuiMain::SetGuiTintMode(gpu::Texture* texture, uint32_t colour, bool exact) {
  BindTexture(texture);
  SetPointSampling(exact);
  // SetGuiAlpha leaves the factor alone in this mode, so comparing the remembered colour is
  // enough.
  if (m_mode == 2 && m_modeColour == colour) return;
  gpu::Device* d = grGetD3DDevice();
  if (!d) return;
  m_mode = 2;
  m_modeColour = colour;
  ++m_stateChanges;
  // The colour comes from the factor alone and the alpha is factor times texture, so an alpha-only
  // glyph picture works as a mask for the text colour.
  StageStates(d, kSelect1, kFactor, kFactor, kModulate, kFactor, kTex);
  Blending(d, true);
  SetFactor(colour);
}

void GuiMain::SetGuiBlackMode() {
  SetPointSampling(false);
  if (m_mode == 3) return;
  gpu::Device* d = grGetD3DDevice();
  if (!d) return;
  m_mode = 3;
  ++m_stateChanges;
  // No argument names the texture, so whatever is still bound has no effect and need not be
  // unbound.
  StageStates(d, kSelect1, kFactor, kFactor, kDisable, kFactor, kFactor);
  Blending(d, false);
  SetFactor(0xFF000000);
}

void GuiMain::SetGuiColourMode(uint32_t colour) {
  if (m_mode == 4 && m_modeColour == colour) return;
  gpu::Device* d = grGetD3DDevice();
  if (!d) return;
  // m_bound follows the unbinding, or the next BindTexture of the same picture would be skipped.
  m_bound = nullptr;
  d->SetTexture(0, nullptr);
  m_mode = 4;
  m_modeColour = colour;
  ++m_stateChanges;
  // A full top byte needs no blending and takes the cheaper path; 0x80FF0000 is mixed as about
  // half red.
  const bool opaque = (colour >> 24) == 0xFF;
  StageStates(d, kSelect1, kFactor, kFactor, opaque ? kDisable : kSelect1, kFactor, kFactor);
  Blending(d, !opaque);
  SetFactor(colour);
}

void SetGuiRenderStates() { GuiMain::Get().SetGuiRenderStates(); }
void SetGuiDrawMode(gpu::Texture* texture) { GuiMain::Get().SetGuiDrawMode(texture); }
void SetGuiAlpha(float alpha) { GuiMain::Get().SetGuiAlpha(alpha); }
void SetGuiTintMode(gpu::Texture* texture, uint32_t colour, bool exact) {
  GuiMain::Get().SetGuiTintMode(texture, colour, exact);
}
void SetGuiBlackMode() { GuiMain::Get().SetGuiBlackMode(); }
void SetGuiColourMode(uint32_t colour) { GuiMain::Get().SetGuiColourMode(colour); }

// ---- off-screen and drag -------------------------------------------------------------------

tRefPtr<GuiTexture> GuiMain::_RenderOffsreen(GuiWidget* widget, float scale) {
  if (!widget) return nullptr;
  float w = 0.0f, h = 0.0f;
  widget->GetSize(w, h);
  const float usedW = scale * w, usedH = scale * h;
  // A size that is not a number or beyond the largest texture never reaches a buffer.
  const bool sane = std::isfinite(usedW) && std::isfinite(usedH) && usedW <= kMaxOffscreenSide &&
                    usedH <= kMaxOffscreenSide;
  // A widget of 200 x 90 at scale 1.5 uses 300 x 135 of a 512 x 256 buffer.
  const uint32_t bufferW = sane ? NextPowerOfTwo(usedW) : 0, bufferH = sane ? NextPowerOfTwo(usedH) : 0;
  auto* target = new gfx::cl_RenderTarget;
  gpu::Device* device = grGetD3DDevice();
  if (!sane || !device || !target->Create(int32_t(bufferW), int32_t(bufferH))) {
    delete target;
    // Converting a NaN or a float too large for an int is undefined, so such sizes are traced as
    // -1.
    const auto shown = [](float v) { return std::isfinite(v) && std::fabs(v) < 1e9f ? int32_t(v) : -1; };
    base::Trace("GuiMain::_RenderOffsreen - Unable to create offscreen buffer of size %dx%d\n",
                sane ? int32_t(bufferW) : shown(usedW), sane ? int32_t(bufferH) : shown(usedH));
    return nullptr;
  }
  tRefPtr<GuiWidget> hold(widget);
  // BeginScene fails inside a scene that is already open. The drawing then joins that scene, and
  // ending it is left to whoever began it.
  const bool began = gpu::Succeeded(device->BeginScene());
  CSS::Var* scaleCell = widget->Properties().FindMember("scale");
  CSS::Var savedScale;
  // The widget's own scale is set aside during the draw, so that only the scale argument sizes the
  // picture.
  if (scaleCell) {
    savedScale = *scaleCell;
    scaleCell->SetFloat(1.0f);
  }
  win32dx9::cl_RenderTargetSurfaces* previous = grGetRenderTarget();
  grSetRenderTarget(target);
  // Colour 0 has zero alpha, so parts the widget does not cover stay transparent.
  device->Clear(0, nullptr, gpu::kClearTarget | gpu::kClearZBuffer | gpu::kClearStencil, 0x00000000, 1.0f, 0);
  grSet2DMode();
  SetGuiRenderStates();
  float ax = 0.0f, ay = 0.0f, px = 0.0f, py = 0.0f;
  widget->GetAnchor(ax, ay);
  widget->GetPosition(px, py);
  // With zero anchors and an offset that cancels the position, the widget lands at the buffer's
  // origin: a position of (40, 30) at scale 2 is drawn with the offset (-80, -60).
  widget->SetFloatValue("xanchor", 0.0f);
  widget->SetFloatValue("yanchor", 0.0f);
  widget->Draw(-px * scale, -py * scale, scale, 1.0f);
  widget->SetFloatValue("xanchor", ax);
  widget->SetFloatValue("yanchor", ay);
  if (scaleCell) {
    // Looked up again because drawing may have changed the properties, which could leave scaleCell
    // pointing at nothing.
    if (CSS::Var* cell = widget->Properties().FindMember("scale")) *cell = savedScale;
  }
  grSetRenderTarget(previous);
  if (began) device->EndScene();
  // Drawing off-screen has altered the device's states, so the draw modes start afresh for the
  // caller.
  SetGuiRenderStates();

  // The texture is taken out of the target and then out of its owner, so that it survives the
  // release of both.
  gfx::cl_Texture* owner = target->TakeTexture();
  gpu::Texture* texture = owner ? owner->TakeTexture() : nullptr;
  if (owner) owner->Release();
  delete target;
  if (!texture) return nullptr;
  // The last two values are the used share of the buffer: 300 / 512 = 0.586 and 135 / 256 = 0.527
  // in the example above.
  return tRefPtr<GuiTexture>(
      new GuiTexture(texture, usedW, usedH, usedW / float(bufferW), usedH / float(bufferH)));
}

bool GuiMain::DragWidget(GuiWidget* widget, float scale) {
  tRefPtr<GuiTexture> picture = _RenderOffsreen(widget, scale);
  // A failed picture returns before anything is changed, so a drag already under way goes on.
  if (!picture) return false;
  auto* image = new DragImage(picture.Get());
  m_dragImage = image;
  win32dx9::GetCursorMgr().SetDragImage(image);
  // The source is held weakly: a widget destroyed during the drag is not kept alive, and
  // IsDragging then answers false.
  m_dragSource = widget;
  return true;
}

GuiWidget* GuiMain::GetDragSource() const { return static_cast<GuiWidget*>(m_dragSource.Get()); }

bool GuiMain::IsDragging() const { return m_dragSource.IsAlive(); }

void GuiMain::DragMove(float x, float y) {
  if (GuiWidget* source = GetDragSource()) {
    GuiEventData data;
    data.x = x;
    data.y = y;
    source->SendEvent(GUI_DRAG_MOVE, source, data);
  }
}

void GuiMain::Drop(const base::InputEvent& event) {
  win32dx9::GetCursorMgr().SetDragImage(nullptr);
  m_dragImage = nullptr;
  // The source is held for the length of the event, and the drag state is cleared before it is
  // sent, so a handler can start a new drag without having it wiped on return.
  tRefPtr<GuiWidget> source(GetDragSource());
  m_dragSource = nullptr;
  if (!source) return;
  GuiEventData data;
  data.button = event.button;
  data.x = float(event.x);
  data.y = float(event.y);
  source->SendEvent(GUI_DRAG_END, source.Get(), data);
}

// Clears the state before telling the source, in the same order as Drop. Without a live source it
// only removes the picture and sends nothing.
void GuiMain::CancelDrag() {
  win32dx9::GetCursorMgr().SetDragImage(nullptr);
  m_dragImage = nullptr;
  tRefPtr<GuiWidget> source(GetDragSource());
  m_dragSource = nullptr;
  if (source) source->SendEvent(GUI_DRAG_CANCEL, source.Get(), GuiEventData());
}

void GuiMain::CheckDragPicture() {
  if (!IsDragging()) return;
  // The drag goes on only while the cursor manager still shows this drag's picture. If that was
  // replaced or removed elsewhere, the source is told through CancelDrag.
  if (m_dragImage && win32dx9::GetCursorMgr().GetDragImage() == m_dragImage) return;
  CancelDrag();
}

}  // namespace ahead
