/*
 * Runs a rendering device with fixed-function states on OpenGL 3.3. Setters mostly just record
 * states, textures, matrices and buffers; a draw turns the record into OpenGL state, a program and
 * its uniforms in PrepareDraw. Resources are reference counted and registered with the device,
 * which cuts its link to those still alive when it goes. Indexed draws wait and are joined while
 * their buffers and state match, until FlushDraws sends them out. Drawing goes to an off-screen
 * back buffer whose row 0 is the top, and Present flips and scales it into the window.
 */
#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "backend/backend_internal.h"
#include "backend/gpu.h"
#include "backend/gpu_effect_pass.h"
#include "backend/gpu_formats.h"
#include "backend/gpu_program.h"
#include "backend/gpu_shader.h"
#include "backend/input.h"

namespace gpu {

using detail::Trace;

// ---- Small facts --------------------------------------------------------------

const char* ResultName(Result r) {
  // There is no default label, so a compiler that checks enum switches can point out a value added
  // without a name. A number outside the enum falls through to the last return.
  switch (r) {
    case Result::Ok:
      return "OK";
    case Result::DeviceLost:
      return "DEVICE_LOST";
    case Result::DeviceNotReset:
      return "DEVICE_NOT_RESET";
    case Result::InvalidCall:
      return "INVALID_CALL";
    case Result::OutOfVideoMemory:
      return "OUT_OF_VIDEO_MEMORY";
    case Result::DriverInternalError:
      return "DRIVER_INTERNAL_ERROR";
    case Result::NotAvailable:
      return "NOT_AVAILABLE";
    case Result::WasStillDrawing:
      return "WAS_STILL_DRAWING";
  }
  return "UNKNOWN";
}

const char* ResultDescription(Result r) {
  switch (r) {
    case Result::Ok:
      return "The call succeeded.";
    case Result::DeviceLost:
      return "The device has been lost and cannot be reset yet.";
    case Result::DeviceNotReset:
      return "The device has been lost and can be reset now.";
    case Result::InvalidCall:
      return "Invalid call: an argument or the device's state is wrong.";
    case Result::OutOfVideoMemory:
      return "Not enough display memory.";
    case Result::DriverInternalError:
      return "The OpenGL driver failed.";
    case Result::NotAvailable:
      return "The requested format or feature is not available.";
    case Result::WasStillDrawing:
      return "The device was still drawing.";
  }
  return "Unknown result.";
}

Matrix Matrix::Identity() {
  Matrix m{};
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
  return m;
}

namespace {
// Blend values after the position (0 to 5) of a position kind; -1 for none known.
int BlendValues(uint32_t fvf) {
  const uint32_t pos = fvf & kFvfPositionMask;
  if (pos == kFvfXyz) return 0;
  if (pos < 0x006) return -1;
  // From 0x006 on the position kinds go up in steps of two, with one more value each: 0x006 gives
  // 1, 0x00A gives 3 and 0x00E gives 5.
  return int((pos - 0x004) / 2);
}
// Each texture coordinate set has a two-bit size field of its own in the format. A field that
// matches none of the three named sizes means two floats, 8 bytes.
uint32_t TexSetBytes(uint32_t fvf, uint32_t set) {
  switch ((fvf >> FvfTexSizeShift(set)) & 3) {
    case kFvfTexSize3:
      return 12;
    case kFvfTexSize4:
      return 16;
    case kFvfTexSize1:
      return 4;
    default:
      return 8;
  }
}
}  // namespace

// Returns 0 for a format it cannot lay out; SetFVF and the draws use that as their validity test.
// Position, normal, diffuse colour and one two-float set make 12 + 12 + 4 + 8 = 36 bytes.
// BindVertices walks the same fields in the same order, so the two must change together.
uint32_t VertexSize(uint32_t fvf) {
  const uint32_t tex = (fvf & kFvfTexCountMask) >> kFvfTexCountShift;
  if (tex > kMaxTextureStages) return 0;
  // Only the size fields of sets in use may be filled: two sets allow the bits 0x000F0000. No sets
  // is a case of its own because shifting a 32-bit value by 32 is undefined.
  const uint32_t sizeBits = tex ? (0xFFFFFFFFu >> (32 - 2 * tex)) << 16 : 0;
  const uint32_t known =
      kFvfPositionMask | kFvfNormal | kFvfDiffuse | kFvfTexCountMask | kFvfLastBetaUByte4 | sizeBits;
  // An unknown bit could stand for a field that moves everything after it, so the format is
  // refused instead of measured wrongly.
  if (fvf & ~known) return 0;
  uint32_t size = 0;
  if ((fvf & kFvfPositionMask) == kFvfXyzRhw) {
    size = 16;
    if (fvf & kFvfLastBetaUByte4) return 0;
  } else {
    const int blend = BlendValues(fvf);
    if (blend < 0) return 0;
    // The bone bytes take the place of the last blend value, so there must be at least one.
    if ((fvf & kFvfLastBetaUByte4) && blend == 0) return 0;
    size = 12 + 4 * uint32_t(blend);
  }
  if (fvf & kFvfNormal) size += 12;
  if (fvf & kFvfDiffuse) size += 4;
  for (uint32_t i = 0; i < tex; ++i) size += TexSetBytes(fvf, i);
  return size;
}

namespace {

// Rows of a times columns of b, the order for row vectors: Multiply(world, view) applies world
// first and view second.
Matrix Multiply(const Matrix& a, const Matrix& b) {
  Matrix r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a.m[i][k] * b.m[k][j];
      r.m[i][j] = s;
    }
  return r;
}

// Takes a colour word with alpha in the top byte and gives red, green, blue, alpha from 0 to 1.
// 0x80FF4000 becomes about 1.0, 0.25, 0.0, 0.5.
void ColorToFloats(Color c, float out[4]) {
  out[0] = float((c >> 16) & 0xFF) / 255.0f;
  out[1] = float((c >> 8) & 0xFF) / 255.0f;
  out[2] = float(c & 0xFF) / 255.0f;
  out[3] = float(c >> 24) / 255.0f;
}

// Float-valued states are stored as the bits of the float in a 32-bit word, so 1.0f is kept as
// 0x3F800000. The copy through memcpy reads them back without breaking the aliasing rules; AsBits
// is the way in.
float AsFloat(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}
uint32_t AsBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// The setters store values unchecked, so the default here takes both Always and any unknown
// number: the test then passes.
GLenum GlCmp(uint32_t v) {
  switch (Cmp(v)) {
    case Cmp::Never:
      return GL_NEVER;
    case Cmp::Less:
      return GL_LESS;
    case Cmp::Equal:
      return GL_EQUAL;
    case Cmp::LessEqual:
      return GL_LEQUAL;
    case Cmp::Greater:
      return GL_GREATER;
    case Cmp::NotEqual:
      return GL_NOTEQUAL;
    case Cmp::GreaterEqual:
      return GL_GEQUAL;
    default:
      return GL_ALWAYS;
  }
}

// An unknown factor becomes GL_ONE, which leaves that side of the blend unscaled.
GLenum GlBlend(uint32_t v) {
  switch (Blend(v)) {
    case Blend::Zero:
      return GL_ZERO;
    case Blend::One:
      return GL_ONE;
    case Blend::SrcColor:
      return GL_SRC_COLOR;
    case Blend::InvSrcColor:
      return GL_ONE_MINUS_SRC_COLOR;
    case Blend::SrcAlpha:
      return GL_SRC_ALPHA;
    case Blend::InvSrcAlpha:
      return GL_ONE_MINUS_SRC_ALPHA;
    case Blend::DestAlpha:
      return GL_DST_ALPHA;
    case Blend::InvDestAlpha:
      return GL_ONE_MINUS_DST_ALPHA;
    case Blend::DestColor:
      return GL_DST_COLOR;
    case Blend::InvDestColor:
      return GL_ONE_MINUS_DST_COLOR;
    case Blend::SrcAlphaSat:
      return GL_SRC_ALPHA_SATURATE;
  }
  return GL_ONE;
}

GLenum GlBlendOp(uint32_t v) {
  switch (BlendOp(v)) {
    case BlendOp::Subtract:
      return GL_FUNC_SUBTRACT;
    case BlendOp::RevSubtract:
      return GL_FUNC_REVERSE_SUBTRACT;
    case BlendOp::Min:
      return GL_MIN;
    case BlendOp::Max:
      return GL_MAX;
    default:
      return GL_FUNC_ADD;
  }
}

// The Sat kinds stop at the ends of the range, which is what plain GL_INCR and GL_DECR do; the
// other two wrap around and need the _WRAP forms. Swapping them would go unnoticed until a count
// passes 0 or 255.
GLenum GlStencilOp(uint32_t v) {
  switch (StencilOp(v)) {
    case StencilOp::Zero:
      return GL_ZERO;
    case StencilOp::Replace:
      return GL_REPLACE;
    case StencilOp::IncrSat:
      return GL_INCR;
    case StencilOp::DecrSat:
      return GL_DECR;
    case StencilOp::Invert:
      return GL_INVERT;
    case StencilOp::Incr:
      return GL_INCR_WRAP;
    case StencilOp::Decr:
      return GL_DECR_WRAP;
    default:
      return GL_KEEP;
  }
}

// Border shows the colour that ApplySampler takes from the BorderColor state; unknown modes
// repeat.
GLenum GlAddress(uint32_t v) {
  switch (TextureAddress(v)) {
    case TextureAddress::Mirror:
      return GL_MIRRORED_REPEAT;
    case TextureAddress::Clamp:
      return GL_CLAMP_TO_EDGE;
    case TextureAddress::Border:
      return GL_CLAMP_TO_BORDER;
    default:
      return GL_REPEAT;
  }
}

GLenum GlPrimitive(PrimitiveType t) {
  switch (t) {
    case PrimitiveType::PointList:
      return GL_POINTS;
    case PrimitiveType::LineList:
      return GL_LINES;
    case PrimitiveType::LineStrip:
      return GL_LINE_STRIP;
    case PrimitiveType::TriangleList:
      return GL_TRIANGLES;
    case PrimitiveType::TriangleStrip:
      return GL_TRIANGLE_STRIP;
    case PrimitiveType::TriangleFan:
      return GL_TRIANGLE_FAN;
  }
  return GL_TRIANGLES;
}

// Vertices needed for a number of primitives; 0 for an unknown type.
uint32_t VertexCount(PrimitiveType t, uint32_t primitives) {
  if (primitives == 0) return 0;
  switch (t) {
    case PrimitiveType::PointList:
      return primitives;
    case PrimitiveType::LineList:
      return primitives * 2;
    case PrimitiveType::LineStrip:
      return primitives + 1;
    case PrimitiveType::TriangleList:
      return primitives * 3;
    case PrimitiveType::TriangleStrip:
    case PrimitiveType::TriangleFan:
      // After the first triangle each further one adds a single vertex: 5 triangles in a strip or
      // fan need 7.
      return primitives + 2;
  }
  return 0;
}

// Halves both sides, holding each at 1, until both are 1. A 16x4 texture goes 16x4, 8x2, 4x1, 2x1,
// 1x1 and has 5 levels.
uint32_t FullChain(uint32_t w, uint32_t h) {
  uint32_t levels = 1;
  while (w > 1 || h > 1) {
    w = std::max(1u, w / 2);
    h = std::max(1u, h / 2);
    ++levels;
  }
  return levels;
}

using detail::BlockRows;
using detail::FindTexFormat;
using detail::RowBytes;
using detail::TexFormat;

}  // namespace

// ---- Device state ---------------------------------------------------------------

struct Device::Impl {
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  bool lost = false;
  bool inScene = false;

  // Raw 32-bit values indexed by the state enums, floats stored as their bits. PrepareDraw,
  // ApplyFixedState and ApplySampler translate them when they are needed.
  uint32_t rs[size_t(RenderState::Count)] = {};
  uint32_t tss[kMaxTextureStages][size_t(TextureStageState::Count)] = {};
  uint32_t ss[kMaxTextureStages][size_t(SamplerState::Count)] = {};
  Texture* textures[kMaxTextureStages] = {};
  Matrix world = Matrix::Identity(), view = Matrix::Identity(), proj = Matrix::Identity();
  Viewport viewport;
  Rect scissor;
  Light lights[kMaxLights];
  bool lightOn[kMaxLights] = {};
  Material material;
  // One 16-bit ramp each for red, green and blue.
  uint16_t gamma[3][256] = {};
  // While the ramp is the identity, ShowBackBuffer can copy without a shader pass. The dirty flag
  // says that the ramp texture no longer matches the arrays.
  bool gammaIdentity = true, gammaDirty = false;
  // These are made by the first ShowBackBuffer that has a ramp to apply and stay 0 until then.
  GLuint gammaProgram = 0, gammaRamp = 0, presentTex = 0, presentFbo = 0;
  uint32_t presentW = 0, presentH = 0;

  // The device's own references to the two surfaces it makes. The bound target and depth below
  // hold further references, even when they are the same surfaces, so each has to be released
  // separately.
  Surface* backBuffer = nullptr;
  Surface* autoDepth = nullptr;
  Surface* target = nullptr;  // each holds a reference
  Surface* depth = nullptr;
  VertexBuffer* stream = nullptr;
  uint32_t streamOffset = 0, streamStride = 0;
  IndexBuffer* indices = nullptr;

  // The first framebuffer carries the current render target, the second is for reading surfaces
  // and texture levels, and the third holds the single-sample copy that Resolve writes.
  GLuint vao = 0, fbo = 0, readFbo = 0, resolveFbo = 0, resolveRb = 0;
  uint32_t resolveW = 0, resolveH = 0;
  // Scratch buffers for the draws that take vertices and indices from the caller's memory.
  GLuint upVbo = 0, upIbo = 0;
  GLuint samplers[kMaxTextureStages] = {};
  // Each flag says that OpenGL may no longer match the record. Code that binds another draw
  // framebuffer or changes the fixed state behind the record has to raise them, because
  // BindTargets and PrepareDraw skip the work while they are down.
  bool fboDirty = true, stateDirty = true, samplerDirty[kMaxTextureStages] = {};
  // The program last given to glUseProgram as far as the device knows; 0 makes the next draw that
  // needs a program select it again.
  GLuint currentProgram = 0;

  detail::ProgramCache programs;
  SDL_Cursor* cursor = nullptr;
  const Texture* cursorTexture = nullptr;  // what the cursor was made from, to skip copies
  uint32_t cursorLevel = 0, cursorVersion = 0, cursorHotX = 0, cursorHotY = 0;
  bool cursorShown = true;
  bool cursorSet = false;
  // The key and its program belong together: the program is reused only while a new key equals
  // this one.
  detail::ProgramKey lastKey;
  const detail::Program* lastProgram = nullptr;
  std::unordered_set<Resource*> resources;  // every live resource, to orphan at the end
  uint32_t defaultPoolCount = 0;            // Default-pool resources not the device's own
  bool makingOwn = false;                   // creating the back buffer or automatic depth

  // Indexed draws from the same buffers with equal state, gathered to go out as one
  // OpenGL draw (the drawing layer flushes one small batch per shape). The state they
  // were prepared with is kept to recognise the next draw that may join; anything else
  // that touches OpenGL or the buffers' stores sends them out first (FlushDraws).
  struct PendingDraws {
    // The three lists run side by side: entry i of each describes one gathered draw by its index
    // count, byte offset into the index buffer and base vertex.
    std::vector<GLsizei> counts;
    std::vector<const void*> offsets;
    std::vector<GLint> bases;
    PrimitiveType type = PrimitiveType::TriangleList;
    VertexBuffer* stream = nullptr;  // no references: both flush before they go
    IndexBuffer* indices = nullptr;
    uint32_t offset = 0, stride = 0, fvf = 0;
    // The snapshot taken before the first gathered draw was prepared; later draws compare theirs
    // with it.
    std::vector<uint8_t> state;
  } pending;
  // The newest snapshot is built here and swapped with the pending one when a batch starts, so
  // both vectors keep their memory from draw to draw.
  std::vector<uint8_t> stateScratch;
};

namespace {
Device* g_current = nullptr;  // the one device whose context is current
}

Device* CurrentDevice() { return g_current; }

// ---- Resources ------------------------------------------------------------------

Resource::Resource(Device* device, Pool pool) : m_device(device), m_pool(pool) {
  // Registration lets the device find every resource still alive when it is destroyed and clear
  // its device pointer.
  device->m_impl->resources.insert(this);
  if (pool == Pool::Default && !device->m_impl->makingOwn) ++device->m_impl->defaultPoolCount;
  // Remembered per resource, because makingOwn will have changed by the time the destructor must
  // decide whether to lower the count.
  m_own = device->m_impl->makingOwn;
}

Resource::~Resource() {
  // An orphan has no device left to unregister from. Derived destructors run first and have
  // already deleted their OpenGL objects by now.
  if (!m_device) return;
  m_device->m_impl->resources.erase(this);
  if (m_pool == Pool::Default && !m_own) --m_device->m_impl->defaultPoolCount;
}

// Returns the references left. At 0 the object is already deleted, so the caller must not use the
// pointer again.
uint32_t Resource::Release() {
  uint32_t left = --m_refs;
  if (left == 0) delete this;
  return left;
}

Surface::Surface(Device* device, Pool pool, uint32_t width, uint32_t height, Format format)
    : Resource(device, pool), m_width(width), m_height(height), m_format(format) {}

Surface::~Surface() {
  // The waiting draws may be aimed at this surface, so they are sent while its renderbuffer still
  // exists.
  if (m_device) m_device->FlushDraws();
  if (m_device && m_renderbuffer) glDeleteRenderbuffers(1, &m_renderbuffer);
  // A surface of a texture holds a reference taken in GetSurfaceLevel. Giving it back may destroy
  // the texture, so nothing of the texture is used after this.
  if (m_texture) m_texture->Release();
}

Texture::Texture(Device* device, Pool pool, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                 Format format)
    : Resource(device, pool),
      m_width(width),
      m_height(height),
      m_levels(levels),
      m_usage(usage),
      m_format(format) {}

Texture::~Texture() {
  // PrepareDraw left the texture bound for the waiting draws; deleting it first would take it away
  // from them.
  if (m_device) m_device->FlushDraws();
  if (m_device && m_texture) glDeleteTextures(1, &m_texture);
}

// Halving stops at 1: for a texture 16 wide, level 3 is 2 wide and level 6 is still 1.
uint32_t Texture::LevelWidth(uint32_t level) const { return std::max(1u, m_width >> level); }
uint32_t Texture::LevelHeight(uint32_t level) const { return std::max(1u, m_height >> level); }

Result Texture::GetSurfaceLevel(uint32_t level, Surface** out) {
  if (!out || level >= m_levels || !m_device) return Result::InvalidCall;
  // A surface of a texture lives in the texture's pool but is not a separate
  // Default-pool resource of its own: it keeps the texture alive instead.
  bool own = m_device->m_impl->makingOwn;
  // With makingOwn raised, the Surface constructor leaves the Default-pool count alone. The
  // earlier value is put back afterwards instead of a plain false.
  m_device->m_impl->makingOwn = true;
  auto* s = new Surface(m_device, m_pool, LevelWidth(level), LevelHeight(level), m_format);
  m_device->m_impl->makingOwn = own;
  s->m_texture = this;
  s->m_level = level;
  // Paired with the Release in the surface's destructor. While the surface lives the texture is
  // alive too and, in the Default pool, still counted, so it blocks Reset.
  AddRef();
  *out = s;
  return Result::Ok;
}

// Compressed texels cannot be read back, and system-memory textures are memory only:
// both keep every level's bytes, which also keeps a locked address valid for the
// texture's life (a decoder may keep writing through it).
bool Texture::KeepsMemory() const {
  return m_pool == Pool::SystemMem || FindTexFormat(m_format)->blockSize > 1;
}

void Texture::AddDirty(const Rect& r) {
  // Only one rectangle is kept, the smallest that encloses all changes. Marking 0,0-8,8 and then
  // 56,56-64,64 makes the whole of 0,0-64,64 dirty, which costs a larger upload but misses
  // nothing.
  if (!m_hasDirty) {
    m_dirty = r;
    m_hasDirty = true;
    return;
  }
  m_dirty.left = std::min(m_dirty.left, r.left);
  m_dirty.top = std::min(m_dirty.top, r.top);
  m_dirty.right = std::max(m_dirty.right, r.right);
  m_dirty.bottom = std::max(m_dirty.bottom, r.bottom);
}

Result Texture::AddDirtyRect(const Rect* rect) {
  Rect whole{0, 0, int32_t(m_width), int32_t(m_height)};
  if (!rect) {
    AddDirty(whole);
    return Result::Ok;
  }
  // The rectangle is cut to the texture first, and refused only if nothing is left. In a 64x64
  // texture -4,0-10,10 becomes 0,0-10,10.
  Rect r{std::max(rect->left, 0), std::max(rect->top, 0), std::min(rect->right, whole.right),
         std::min(rect->bottom, whole.bottom)};
  if (r.left >= r.right || r.top >= r.bottom) return Result::InvalidCall;
  AddDirty(r);
  return Result::Ok;
}

// Sends a rectangle of a level's kept bytes to the OpenGL texture.
void Texture::Upload(uint32_t level, const Rect& r) {
  const TexFormat& tf = *FindTexFormat(m_format);
  const std::vector<uint8_t>& data = m_memory[level];
  glBindTexture(GL_TEXTURE_2D, m_texture);
  // Compressed levels go up whole, whatever the rectangle asks for, which avoids having to bring
  // it to block edges.
  if (tf.blockSize > 1) {
    glCompressedTexSubImage2D(GL_TEXTURE_2D, GLint(level), 0, 0, GLsizei(LevelWidth(level)),
                              GLsizei(LevelHeight(level)), tf.internal, GLsizei(data.size()), data.data());
  } else {
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The source rows are as wide as the level, not as the rectangle, so OpenGL must be told how
    // far apart they lie. It is set back to 0 below, where rows count as just as long as the
    // upload.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(LevelWidth(level)));
    // The first byte of the rectangle. In a level 64 wide with 4-byte texels, left 8 and top 2
    // give (2 * 64 + 8) * 4 = 544.
    const size_t at = (size_t(r.top) * LevelWidth(level) + size_t(r.left)) * tf.blockBytes;
    glTexSubImage2D(GL_TEXTURE_2D, GLint(level), r.left, r.top, r.right - r.left, r.bottom - r.top,
                    tf.glFormat, tf.glType, data.data() + at);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
}

namespace {

// Narrows `whole` to the rectangle a lock or a read asks for; without one it is all of
// it. False for an empty rectangle or one reaching outside.
bool PickRect(const Rect* rect, Rect& whole) {
  if (!rect) return true;
  // Reaching outside is an error here, unlike in AddDirtyRect, which cuts the rectangle to fit.
  if (rect->left < 0 || rect->top < 0 || rect->right > whole.right || rect->bottom > whole.bottom ||
      rect->left >= rect->right || rect->top >= rect->bottom)
    return false;
  whole = *rect;
  return true;
}

}  // namespace

Result Texture::LockRect(uint32_t level, LockedRect* out, const Rect* rect, uint32_t flags) {
  // The level may be the target of draws that still wait; they must land before its texels are
  // read back.
  if (m_device) m_device->FlushDraws();
  // One lock at a time for the whole texture, across all levels, since there is a single lock
  // rectangle and buffer.
  if (!out || level >= m_levels || m_lockedLevel >= 0 || !m_device) return Result::InvalidCall;
  const TexFormat& tf = *FindTexFormat(m_format);
  const uint32_t lw = LevelWidth(level), lh = LevelHeight(level);
  Rect r{0, 0, int32_t(lw), int32_t(lh)};
  if (!PickRect(rect, r)) return Result::InvalidCall;
  if (KeepsMemory()) {
    const int32_t b = int32_t(tf.blockSize);
    // A block cannot be locked in part. A right or bottom edge may also be the level's own end:
    // with blocks of 4 in a level 10 wide, 8 and 10 are allowed and 9 is not. Uncompressed formats
    // have blocks of 1 and pass at any edge.
    auto onEdge = [b](int32_t v, uint32_t end) { return v % b == 0 || uint32_t(v) == end; };
    if (r.left % b || r.top % b || !onEdge(r.right, lw) || !onEdge(r.bottom, lh)) return Result::InvalidCall;
    const uint32_t pitch = RowBytes(tf, lw);
    out->pitch = int32_t(pitch);
    // The caller writes straight into the kept bytes. The offset counts in blocks: with blocks of
    // 4, top 8 and left 4 skip two block rows and one block.
    out->bits = m_memory[level].data() + size_t(r.top / b) * pitch + size_t(r.left / b) * tf.blockBytes;
  } else {
    const uint32_t w = uint32_t(r.right - r.left), h = uint32_t(r.bottom - r.top);
    // The buffer holds just the locked rectangle, so the pitch follows its width and not the
    // level's. Callers have to step by the pitch they are given.
    const uint32_t pitch = RowBytes(tf, w);
    m_lockBuffer.reset(new uint8_t[size_t(pitch) * h]);
    // With a discard the new buffer is not filled, so the caller has to write every texel of the
    // rectangle; whatever is left unwritten is uploaded as it happens to be.
    if (!(flags & kLockDiscard)) {
      // Read what the level holds, so that a partial write keeps the rest.
      Device::Impl& d = *m_device->m_impl;
      // Reading through a framebuffer fetches only the rectangle, where glGetTexImage would return
      // the whole level.
      glBindFramebuffer(GL_READ_FRAMEBUFFER, d.readFbo);
      glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_texture,
                             GLint(level));
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glReadPixels(r.left, r.top, GLsizei(w), GLsizei(h), tf.glFormat, tf.glType, m_lockBuffer.get());
      // Detached again, so that the shared read framebuffer does not hold on to a texture that may
      // soon be deleted.
      glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
      glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    }
    out->pitch = int32_t(pitch);
    out->bits = m_lockBuffer.get();
  }
  m_lockedLevel = int32_t(level);
  m_lockRect = r;
  m_lockReadOnly = flags & kLockReadOnly;
  return Result::Ok;
}

Result Texture::UnlockRect(uint32_t level) {
  // Draws issued before the unlock must still see the old texels, and the binding below would take
  // away the texture they expect on the active unit.
  if (m_device) m_device->FlushDraws();
  if (m_lockedLevel != int32_t(level)) return Result::InvalidCall;
  // A read-only lock sends nothing and marks nothing dirty, so changes made through its pointer do
  // not reach the OpenGL texture here.
  if (!m_lockReadOnly && m_device) {
    if (level == 0) AddDirty(m_lockRect);
    if (KeepsMemory()) {
      // The whole level goes up and not just the locked part. A system-memory texture has no
      // OpenGL texture, so its bytes wait for UpdateTexture.
      if (m_texture) Upload(level, Rect{0, 0, int32_t(LevelWidth(level)), int32_t(LevelHeight(level))});
    } else {
      const TexFormat& tf = *FindTexFormat(m_format);
      glBindTexture(GL_TEXTURE_2D, m_texture);
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      glTexSubImage2D(GL_TEXTURE_2D, GLint(level), m_lockRect.left, m_lockRect.top,
                      m_lockRect.right - m_lockRect.left, m_lockRect.bottom - m_lockRect.top, tf.glFormat,
                      tf.glType, m_lockBuffer.get());
      glBindTexture(GL_TEXTURE_2D, 0);
    }
  }
  // Versions are unique among all textures, so an address reused by a new texture
  // never passes for the old one.
  static uint32_t lastVersion = 0;
  if (!m_lockReadOnly) m_version = ++lastVersion;
  // From here the address given out by a lock without kept memory is invalid.
  m_lockBuffer.reset();
  m_lockedLevel = -1;
  return Result::Ok;
}

// Replaces a whole level without a lock. The source is read in rows of texels, or rows of blocks
// for compressed formats, placed pitch bytes apart.
Result Texture::WriteLevel(uint32_t level, const void* data, uint32_t pitch) {
  if (m_device) m_device->FlushDraws();
  if (!data || level >= m_levels || m_lockedLevel >= 0 || !m_device) return Result::InvalidCall;
  const TexFormat& tf = *FindTexFormat(m_format);
  const uint32_t lw = LevelWidth(level), lh = LevelHeight(level);
  const uint32_t rowBytes = RowBytes(tf, lw), rows = BlockRows(tf, lh);
  if (pitch < rowBytes) return Result::InvalidCall;
  const auto* src = static_cast<const uint8_t*>(data);
  const Rect whole{0, 0, int32_t(lw), int32_t(lh)};
  if (KeepsMemory()) {
    uint8_t* dst = m_memory[level].data();
    // Copied row by row because the caller's rows may be padded while the kept ones are tight. A
    // compressed level 10 high in blocks of 4 has 3 rows here.
    for (uint32_t y = 0; y < rows; ++y)
      std::memcpy(dst + size_t(y) * rowBytes, src + size_t(y) * pitch, rowBytes);
    if (m_texture) Upload(level, whole);
  } else {
    glBindTexture(GL_TEXTURE_2D, m_texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // OpenGL counts the row length in texels: a pitch of 272 bytes with 4-byte texels is 68.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(pitch / tf.blockBytes));
    glTexSubImage2D(GL_TEXTURE_2D, GLint(level), 0, 0, GLsizei(lw), GLsizei(lh), tf.glFormat, tf.glType, src);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  // The dirty rectangle describes level 0 only; UpdateTexture sends the smaller levels whole.
  if (level == 0) AddDirty(whole);
  static uint32_t lastVersion = 0x80000000u;  // apart from the lock's count
  m_version = ++lastVersion;
  return Result::Ok;
}

namespace {

// Shared by both buffer kinds: a CPU copy takes the writes, Unlock sends the locked
// range. A discarding lock maps the range with the whole store invalidated, so draws
// still reading the old contents never hold the upload back (the driver renames the
// store only when one is still in flight, instead of making a new one every time); a
// no-overwrite lock maps unsynchronised and writes beside them.
Result LockBuffer(uint8_t* shadow, uint32_t size, bool& locked, uint32_t& lockOffset, uint32_t& lockSize,
                  uint32_t& lockFlags, uint32_t offset, uint32_t bytes, void** out, uint32_t flags) {
  if (!out || locked) return Result::InvalidCall;
  // A size of 0 means everything from the offset to the end: offset 40 in a buffer of 100 locks 60
  // bytes.
  if (bytes == 0) bytes = offset < size ? size - offset : 0;
  // Testing the offset first keeps size - offset from wrapping below zero, and comparing against
  // the remainder avoids the overflow that offset + bytes could have. In a buffer of 100, offset
  // 90 with 20 bytes is refused since 20 is more than 10.
  if (offset > size || bytes > size - offset) return Result::InvalidCall;
  locked = true;
  lockOffset = offset;
  lockSize = bytes;
  lockFlags = flags;
  *out = shadow + offset;
  return Result::Ok;
}

void UploadBuffer(GLenum target, GLuint buffer, const uint8_t* shadow, uint32_t size, uint32_t offset,
                  uint32_t bytes, uint32_t flags) {
  if (flags & kLockReadOnly) return;
  glBindBuffer(target, buffer);
  const bool discard = (flags & kLockDiscard) != 0;
  // Mapping is only for the two lock kinds that promise something about the old contents. An empty
  // range is left out because OpenGL does not allow mapping zero bytes.
  if (bytes && (discard || (flags & kLockNoOverwrite))) {
    const GLbitfield access =
        GL_MAP_WRITE_BIT |
        (discard ? GL_MAP_INVALIDATE_BUFFER_BIT : GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
    // If the mapping fails the code below still does the upload through glBufferSubData, so no
    // error is reported from here.
    if (void* mapped = glMapBufferRange(target, offset, bytes, access)) {
      std::memcpy(mapped, shadow + offset, bytes);
      if (glUnmapBuffer(target)) return;
      // A store lost while mapped is undefined: it is filled again below.
    }
  }
  // A new store without data drops the old one; draws already handed to OpenGL keep reading what
  // they had.
  if (discard) glBufferData(target, size, nullptr, GL_DYNAMIC_DRAW);
  if (bytes) glBufferSubData(target, offset, bytes, shadow + offset);
}

}  // namespace

// The CPU copy starts as zeros. It lasts as long as the buffer, so Lock can give out a pointer
// without touching OpenGL.
VertexBuffer::VertexBuffer(Device* device, Pool pool, uint32_t size, uint32_t usage, uint32_t fvf)
    : Resource(device, pool), m_size(size), m_usage(usage), m_fvf(fvf), m_shadow(new uint8_t[size]()) {}

VertexBuffer::~VertexBuffer() {
  // The waiting draws name this buffer by a plain pointer without a reference, so they must go out
  // while it still exists.
  if (m_device) m_device->FlushDraws();
  if (m_device && m_buffer) glDeleteBuffers(1, &m_buffer);
}

Result VertexBuffer::Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags) {
  return LockBuffer(m_shadow.get(), m_size, m_locked, m_lockOffset, m_lockSize, m_lockFlags, offset, size,
                    out, flags);
}

Result VertexBuffer::Unlock() {
  if (!m_locked) return Result::InvalidCall;
  // A discard throws away the whole store, which the waiting draws have yet to read, so they go
  // out first. Locks without a discard leave the batch waiting, and small no-overwrite writes
  // between draws do not break it up.
  if (m_device && (m_lockFlags & kLockDiscard)) m_device->FlushDraws();
  m_locked = false;
  if (m_device) {
    // After a discard only the newly written range is defined, as the lock promised.
    glBindVertexArray(m_device->m_impl->vao);
    UploadBuffer(GL_ARRAY_BUFFER, m_buffer, m_shadow.get(), m_size, m_lockOffset, m_lockSize, m_lockFlags);
  }
  return Result::Ok;
}

IndexBuffer::IndexBuffer(Device* device, Pool pool, uint32_t size, uint32_t usage, Format format)
    : Resource(device, pool), m_size(size), m_usage(usage), m_format(format), m_shadow(new uint8_t[size]()) {}

IndexBuffer::~IndexBuffer() {
  if (m_device) m_device->FlushDraws();
  if (m_device && m_buffer) glDeleteBuffers(1, &m_buffer);
}

Result IndexBuffer::Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags) {
  return LockBuffer(m_shadow.get(), m_size, m_locked, m_lockOffset, m_lockSize, m_lockFlags, offset, size,
                    out, flags);
}

Result IndexBuffer::Unlock() {
  if (!m_locked) return Result::InvalidCall;
  // As with vertices, a discarded store must first serve the draws that wait for it.
  if (m_device && (m_lockFlags & kLockDiscard)) m_device->FlushDraws();
  m_locked = false;
  if (m_device) {
    // Index buffers bind to the vertex array; use the device's so none is left unbound.
    glBindVertexArray(m_device->m_impl->vao);
    UploadBuffer(GL_ELEMENT_ARRAY_BUFFER, m_buffer, m_shadow.get(), m_size, m_lockOffset, m_lockSize,
                 m_lockFlags);
    // The draw binds the index buffer it needs.
    m_device->m_impl->stateDirty = true;
  }
  return Result::Ok;
}

}  // namespace gpu

namespace gpu {

// ---- Creation, reset and loss ---------------------------------------------------

Device::Device() : m_impl(std::make_unique<Impl>()) {}

namespace {

// A sample count of 0 or 1 gives ordinary storage. Errors are not looked at here; MakeOwnSurfaces
// asks for them after making both of its surfaces.
GLuint NewRenderbuffer(GLenum format, uint32_t w, uint32_t h, uint32_t samples) {
  GLuint rb = 0;
  glGenRenderbuffers(1, &rb);
  glBindRenderbuffer(GL_RENDERBUFFER, rb);
  if (samples > 1)
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, GLsizei(samples), format, GLsizei(w), GLsizei(h));
  else
    glRenderbufferStorage(GL_RENDERBUFFER, format, GLsizei(w), GLsizei(h));
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  return rb;
}

// Gives 0 for no multisampling and otherwise cuts the request to the driver's limit: asking for 16
// where the limit is 8 gives 8.
uint32_t Samples(uint32_t requested) {
  if (requested <= 1) return 0;
  GLint most = 0;
  glGetIntegerv(GL_MAX_SAMPLES, &most);
  return std::min<uint32_t>(requested, uint32_t(std::max(most, 0)));
}

void ApplyWindowMode(SDL_Window* window, const PresentParams& p) {
  if (p.windowed) {
    // Full screen is left first, so that the size read and set below is that of the ordinary
    // window.
    SDL_SetWindowFullscreen(window, 0);
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    // The back buffer keeps the wished size; a window that must be smaller to fit the
    // desktop shows it scaled.
    int fitW = int(p.width), fitH = int(p.height);
    detail::FitWindowSize(window, &fitW, &fitH);
    // A width or height of 0 leaves the window as it is; the caller then takes the back buffer's
    // size from the window.
    if (p.width && p.height && (w != fitW || h != fitH)) SDL_SetWindowSize(window, fitW, fitH);
    return;
  }
  SDL_DisplayMode want{}, mode{};
  want.w = int(p.width);
  want.h = int(p.height);
  want.refresh_rate = int(p.refreshRate);
  // If the display has no mode that comes close, none is set and SDL keeps the window's earlier
  // choice. A refused switch is only traced and the device goes on.
  if (SDL_GetClosestDisplayMode(0, &want, &mode)) SDL_SetWindowDisplayMode(window, &mode);
  if (SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN) != 0)
    Trace("full screen refused: %s", SDL_GetError());
}

}  // namespace

bool Device::MakeOwnSurfaces() {
  Impl& d = *m_impl;
  uint32_t samples = Samples(m_params.multisampleCount);
  // Both surfaces are in the Default pool but must not be counted as the caller's, or Reset would
  // find them alive every time and refuse.
  d.makingOwn = true;
  d.backBuffer = new Surface(this, Pool::Default, m_params.width, m_params.height, Format::X8R8G8B8);
  d.backBuffer->m_renderbuffer = NewRenderbuffer(GL_RGBA8, m_params.width, m_params.height, samples);
  d.backBuffer->m_samples = samples;
  d.autoDepth = new Surface(this, Pool::Default, m_params.width, m_params.height, Format::D24S8);
  // Same sample count as the back buffer: a framebuffer whose attachments differ in samples is
  // incomplete and BindTargets would fail.
  d.autoDepth->m_renderbuffer =
      NewRenderbuffer(GL_DEPTH24_STENCIL8, m_params.width, m_params.height, samples);
  d.autoDepth->m_samples = samples;
  d.makingOwn = false;
  GLenum err = glGetError();
  if (err != GL_NO_ERROR) {
    Trace("back buffer of %ux%u (%u samples) cannot be made: OpenGL error 0x%x", m_params.width,
          m_params.height, samples, err);
    // Both surface objects exist even on failure. Create deletes the device with them, while Reset
    // keeps them so that its pointers stay usable.
    return false;
  }
  return true;
}

void Device::SetDefaults() {
  // Needs the device's own surfaces to exist and the old target and depth to have been released,
  // because it overwrites both pointers. Create calls it on an empty record, Reset after
  // ReleaseBindings.
  Impl& d = *m_impl;
  auto rs = [&d](RenderState s, uint32_t v) { d.rs[size_t(s)] = v; };
  rs(RenderState::ZEnable, 1);
  rs(RenderState::ZWriteEnable, 1);
  rs(RenderState::ZFunc, uint32_t(Cmp::LessEqual));
  rs(RenderState::AlphaTestEnable, 0);
  rs(RenderState::AlphaRef, 0);
  rs(RenderState::AlphaFunc, uint32_t(Cmp::Always));
  rs(RenderState::AlphaBlendEnable, 0);
  rs(RenderState::SrcBlend, uint32_t(Blend::One));
  rs(RenderState::DestBlend, uint32_t(Blend::Zero));
  rs(RenderState::BlendOp, uint32_t(BlendOp::Add));
  rs(RenderState::CullMode, uint32_t(Cull::CCW));
  rs(RenderState::ColorWriteEnable, 0xF);
  rs(RenderState::Lighting, 1);
  rs(RenderState::Ambient, 0);
  rs(RenderState::TextureFactor, 0xFFFFFFFF);
  rs(RenderState::FogEnable, 0);
  rs(RenderState::FogColor, 0);
  rs(RenderState::FogTableMode, uint32_t(FogMode::None));
  rs(RenderState::FogVertexMode, uint32_t(FogMode::None));
  // Fog distances and density are floats and go in as bits; a plain 1 here would read back as a
  // tiny number close to zero.
  rs(RenderState::FogStart, AsBits(0.0f));
  rs(RenderState::FogEnd, AsBits(1.0f));
  rs(RenderState::FogDensity, AsBits(1.0f));
  rs(RenderState::StencilEnable, 0);
  rs(RenderState::StencilFunc, uint32_t(Cmp::Always));
  rs(RenderState::StencilRef, 0);
  rs(RenderState::StencilMask, 0xFFFFFFFF);
  rs(RenderState::StencilWriteMask, 0xFFFFFFFF);
  rs(RenderState::StencilFail, uint32_t(StencilOp::Keep));
  rs(RenderState::StencilZFail, uint32_t(StencilOp::Keep));
  rs(RenderState::StencilPass, uint32_t(StencilOp::Keep));
  rs(RenderState::ScissorTestEnable, 0);
  rs(RenderState::NormalizeNormals, 0);
  for (uint32_t i = 0; i < kMaxTextureStages; ++i) {
    auto* t = d.tss[i];
    // Stage 0 multiplies texture and current colour and takes the texture's alpha. The other
    // stages are off, and the first one that is off ends the chain in PrepareDraw.
    t[size_t(TextureStageState::ColorOp)] = uint32_t(i == 0 ? TextureOp::Modulate : TextureOp::Disable);
    t[size_t(TextureStageState::ColorArg1)] = arg::Texture;
    t[size_t(TextureStageState::ColorArg2)] = arg::Current;
    t[size_t(TextureStageState::AlphaOp)] = uint32_t(i == 0 ? TextureOp::SelectArg1 : TextureOp::Disable);
    t[size_t(TextureStageState::AlphaArg1)] = arg::Texture;
    t[size_t(TextureStageState::AlphaArg2)] = arg::Current;
    t[size_t(TextureStageState::TexCoordIndex)] = i;
    auto* s = d.ss[i];
    s[size_t(SamplerState::AddressU)] = uint32_t(TextureAddress::Wrap);
    s[size_t(SamplerState::AddressV)] = uint32_t(TextureAddress::Wrap);
    s[size_t(SamplerState::AddressW)] = uint32_t(TextureAddress::Wrap);
    s[size_t(SamplerState::BorderColor)] = 0;
    s[size_t(SamplerState::MagFilter)] = uint32_t(TextureFilter::Point);
    s[size_t(SamplerState::MinFilter)] = uint32_t(TextureFilter::Point);
    s[size_t(SamplerState::MipFilter)] = uint32_t(TextureFilter::None);
    s[size_t(SamplerState::MipMapLodBias)] = 0;
    s[size_t(SamplerState::MaxAnisotropy)] = 1;
    // The new values reach the OpenGL sampler only when a draw next uses the stage.
    d.samplerDirty[i] = true;
  }
  d.world = d.view = d.proj = Matrix::Identity();
  d.viewport = Viewport{0, 0, m_params.width, m_params.height, 0.0f, 1.0f};
  d.scissor = Rect{0, 0, int32_t(m_params.width), int32_t(m_params.height)};
  for (uint32_t i = 0; i < kMaxLights; ++i) {
    d.lights[i] = Light{};
    d.lightOn[i] = false;
  }
  d.material = Material{};
  // Multiplying by 257 repeats the byte in both halves of the word, so 0 stays 0, 128 becomes
  // 32896 and 255 becomes 65535, the full range. SetGammaRamp compares with the same formula to
  // recognise the identity.
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 256; ++i) d.gamma[c][i] = uint16_t(i * 257);
  d.gammaIdentity = true;
  d.target = d.backBuffer;
  // The binding takes a reference of its own besides the device's, so SetRenderTarget can release
  // the back buffer like any other surface.
  d.target->AddRef();
  d.depth = d.autoDepth;
  d.depth->AddRef();
  m_fvf = 0;
  d.fboDirty = d.stateDirty = true;
}

// Drops each reference that binding took and clears the pointer, so a second call finds nothing to
// release. Reset relies on it before counting what the caller still holds.
void Device::ReleaseBindings() {
  Impl& d = *m_impl;
  for (Texture*& t : d.textures)
    if (t) {
      t->Release();
      t = nullptr;
    }
  if (d.stream) {
    d.stream->Release();
    d.stream = nullptr;
  }
  if (d.indices) {
    d.indices->Release();
    d.indices = nullptr;
  }
  if (d.target) {
    d.target->Release();
    d.target = nullptr;
  }
  if (d.depth) {
    d.depth->Release();
    d.depth = nullptr;
  }
}

Device* Device::Create(const PresentParams& params, Result* result) {
  Result dummy;
  // The result is optional, so a local one stands in and the code below can write to it without
  // asking.
  Result& r = result ? *result : dummy;
  SDL_Window* window = detail::MainSdlWindow();
  if (!window) {
    Trace("no main window to draw on");
    r = Result::InvalidCall;
    return nullptr;
  }
  // There can be one device at a time, as the OpenGL calls throughout go to whatever context is
  // current.
  if (g_current) {
    Trace("a graphics device exists already");
    r = Result::InvalidCall;
    return nullptr;
  }
  SDL_GLContext context = SDL_GL_CreateContext(window);
  if (!context) {
    Trace("OpenGL 3.3 core context: %s", SDL_GetError());
    r = Result::NotAvailable;
    return nullptr;
  }
  SDL_GL_MakeCurrent(window, context);
  if (epoxy_gl_version() < 33) {
    Trace("OpenGL %d.%d is too old; 3.3 is needed", epoxy_gl_version() / 10, epoxy_gl_version() % 10);
    // No Device exists yet to clean up, so the context is deleted by hand here. After the next
    // step the destructor does it.
    SDL_GL_DeleteContext(context);
    r = Result::NotAvailable;
    return nullptr;
  }
  Device* dev = new Device();
  Impl& d = *dev->m_impl;
  d.window = window;
  d.context = context;
  dev->m_params = params;
  ApplyWindowMode(window, params);
  // A size of 0 means that of the window, measured in pixels after the window mode is applied; on
  // a high-density display that can be more than the window's size in points. At least 1 is used,
  // since empty storage cannot be drawn on.
  if (dev->m_params.width == 0 || dev->m_params.height == 0) {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window, &w, &h);
    dev->m_params.width = uint32_t(std::max(w, 1));
    dev->m_params.height = uint32_t(std::max(h, 1));
  }
  SDL_GL_SetSwapInterval(params.vsync ? 1 : 0);  // a driver without control keeps its own

  glGenVertexArrays(1, &d.vao);
  glBindVertexArray(d.vao);  // stays bound: index buffers attach to it
  glGenFramebuffers(1, &d.fbo);
  glGenFramebuffers(1, &d.readFbo);
  glGenFramebuffers(1, &d.resolveFbo);
  glGenBuffers(1, &d.upVbo);
  glGenBuffers(1, &d.upIbo);
  glGenSamplers(GLsizei(kMaxTextureStages), d.samplers);
  glFrontFace(GL_CCW);
  // Point size then comes from the vertex program and not from a fixed setting.
  glEnable(GL_PROGRAM_POINT_SIZE);
  // Set before the surfaces are made; if that fails, the destructor clears it again and another
  // attempt can follow.
  g_current = dev;
  if (!dev->MakeOwnSurfaces()) {
    delete dev;
    r = Result::OutOfVideoMemory;
    return nullptr;
  }
  dev->SetDefaults();
  r = Result::Ok;
  return dev;
}

Device::~Device() {
  Impl& d = *m_impl;
  // Everything up to the context's deletion needs OpenGL, so the waiting draws go first, while
  // their buffers, textures and program are all still there.
  FlushDraws();
  // The bindings come before the device's own references, so that the last Release of the back
  // buffer and depth destroys them while the device is still set.
  ReleaseBindings();
  detail::ForgetPixelShaderState(this);
  if (d.backBuffer) d.backBuffer->Release();
  if (d.autoDepth) d.autoDepth->Release();
  if (!d.resources.empty()) Trace("%zu resources outlive the device", d.resources.size());
  // The cursor is taken out of use before it is freed.
  detail::SetDeviceCursor(true, nullptr);
  if (d.cursor) SDL_FreeCursor(d.cursor);
  // Whatever is left is the owners' to release; it no longer touches OpenGL.
  for (Resource* res : d.resources) res->m_device = nullptr;
  d.resources.clear();
  if (d.context) {
    d.lastProgram = nullptr;
    // Programs live in the context and must be deleted while it is current. The remembered program
    // points into this cache, so it is cleared just before.
    d.programs.Clear();
    glDeleteVertexArrays(1, &d.vao);
    glDeleteFramebuffers(1, &d.fbo);
    glDeleteFramebuffers(1, &d.readFbo);
    glDeleteFramebuffers(1, &d.resolveFbo);
    if (d.resolveRb) glDeleteRenderbuffers(1, &d.resolveRb);
    glDeleteBuffers(1, &d.upVbo);
    glDeleteBuffers(1, &d.upIbo);
    glDeleteSamplers(GLsizei(kMaxTextureStages), d.samplers);
    if (d.gammaProgram) glDeleteProgram(d.gammaProgram);
    if (d.gammaRamp) glDeleteTextures(1, &d.gammaRamp);
    if (d.presentTex) glDeleteTextures(1, &d.presentTex);
    if (d.presentFbo) glDeleteFramebuffers(1, &d.presentFbo);
    SDL_GL_MakeCurrent(d.window, nullptr);
    SDL_GL_DeleteContext(d.context);
  }
  if (g_current == this) g_current = nullptr;
}

Result Device::TestCooperativeLevel() const {
  // The loss is a flag of the device only; Present or SimulateDeviceLoss raises it and a
  // successful Reset clears it.
  if (!m_impl->lost) return Result::Ok;
  // A lost display comes back only once the window is in front again.
  return input::IsWindowActive() ? Result::DeviceNotReset : Result::DeviceLost;
}

void Device::SimulateDeviceLoss() {
  FlushDraws();
  // The OpenGL objects stay intact. Until Reset, draws and clears return Ok without doing anything
  // and Present reports the loss.
  m_impl->lost = true;
}

Result Device::Reset(const PresentParams& params) {
  FlushDraws();
  Impl& d = *m_impl;
  // Bound resources hold references of the device's, which would otherwise look like the caller's
  // in the check below.
  ReleaseBindings();
  // A count of 1 is the device's own reference. Anything above it is a pointer the caller got from
  // GetBackBuffer, GetRenderTarget or GetDepthStencilSurface and has not released.
  const bool ownFree = d.backBuffer->m_refs == 1 && d.autoDepth->m_refs == 1;
  if (d.defaultPoolCount != 0 || !ownFree) {
    Trace("reset refused: %u default-pool resources are still alive%s", d.defaultPoolCount,
          ownFree ? "" : ", and the back buffer or depth buffer is still held");
    // The bindings are gone by now, so a refused reset still leaves the default states and the old
    // back buffer bound. The caller's earlier states are lost and the device stays lost if it was.
    SetDefaults();
    return Result::InvalidCall;
  }
  d.backBuffer->Release();
  d.autoDepth->Release();
  // The old surfaces are released before the new ones are made, so both sizes need not fit in
  // memory together.
  d.backBuffer = d.autoDepth = nullptr;
  m_params = params;
  ApplyWindowMode(d.window, params);
  if (m_params.width == 0 || m_params.height == 0) {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(d.window, &w, &h);
    m_params.width = uint32_t(std::max(w, 1));
    m_params.height = uint32_t(std::max(h, 1));
  }
  SDL_GL_SetSwapInterval(params.vsync ? 1 : 0);
  const bool made = MakeOwnSurfaces();
  // Runs even when the surfaces failed, so that target and depth are not left null; the lost flag
  // then stays as it was.
  SetDefaults();
  if (!made) return Result::OutOfVideoMemory;
  d.lost = false;
  d.inScene = false;
  return Result::Ok;
}

}  // namespace gpu

namespace gpu {

// ---- Frames, clears, viewports and transforms -----------------------------------

Result Device::BeginScene() {
  // The flag only checks that begin and end come in pairs; the draw calls do not look at it.
  if (m_impl->inScene) return Result::InvalidCall;
  m_impl->inScene = true;
  return Result::Ok;
}

Result Device::EndScene() {
  FlushDraws();
  if (!m_impl->inScene) return Result::InvalidCall;
  m_impl->inScene = false;
  return Result::Ok;
}

bool Device::BindTargets() {
  Impl& d = *m_impl;
  // While the flag is down the draw framebuffer is taken to be the device's own. That holds
  // because the code here that binds another one for drawing raises the flag.
  if (!d.fboDirty) return true;
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, d.fbo);
  Surface* t = d.target;
  // A target is either a level of a texture or a renderbuffer. Each attach call replaces what the
  // other kind had left there.
  if (t && t->m_texture)
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t->m_texture->m_texture,
                           GLint(t->m_level));
  else
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                              t ? t->m_renderbuffer : 0);
  glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                            d.depth ? d.depth->m_renderbuffer : 0);
  GLenum status = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER);
  // The flag stays up after a failure, so the next draw tries again, perhaps with a matching depth
  // buffer by then.
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    Trace("render target and depth buffer do not fit together (0x%x)", status);
    return false;
  }
  d.fboDirty = false;
  return true;
}

Result Device::Clear(uint32_t count, const Rect* rects, uint32_t flags, Color color, float z,
                     uint32_t stencil) {
  FlushDraws();
  Impl& d = *m_impl;
  // A lost device takes clears and does nothing, so callers can run their frame on until Present
  // tells them.
  if (d.lost) return Result::Ok;
  if ((flags & (kClearZBuffer | kClearStencil)) && !d.depth) return Result::InvalidCall;
  if (!BindTargets()) return Result::InvalidCall;
  GLbitfield mask = 0;
  if (flags & kClearTarget) {
    float c[4];
    ColorToFloats(color, c);
    glClearColor(c[0], c[1], c[2], c[3]);
    // OpenGL applies the write masks to clears, so they have to be opened. The draw's own masks
    // return through the state flag raised at the end.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    mask |= GL_COLOR_BUFFER_BIT;
  }
  if (flags & kClearZBuffer) {
    glClearDepth(std::clamp(z, 0.0f, 1.0f));
    glDepthMask(GL_TRUE);
    mask |= GL_DEPTH_BUFFER_BIT;
  }
  if (flags & kClearStencil) {
    // The stencil buffer has 8 bits, so higher bits of the value are cut off.
    glClearStencil(GLint(stencil & 0xFF));
    glStencilMask(0xFF);
    mask |= GL_STENCIL_BUFFER_BIT;
  }
  if (!mask) return Result::Ok;
  // A clear covers the viewport, or the parts of the given rectangles inside it; the
  // colour, depth and stencil write masks do not apply to it.
  const Viewport& vp = d.viewport;
  Rect whole{int32_t(vp.x), int32_t(vp.y), int32_t(vp.x + vp.width), int32_t(vp.y + vp.height)};
  const Surface* target = d.target;
  auto clearRect = [&](const Rect& r) {
    int32_t l = std::max(r.left, whole.left), t = std::max(r.top, whole.top);
    int32_t rr = std::min(r.right, whole.right), b = std::min(r.bottom, whole.bottom);
    // A rectangle that lies wholly outside the viewport clears nothing, and OpenGL would not
    // accept a negative scissor size.
    if (rr <= l || b <= t) return;
    // A clear of the whole target goes without the scissor, the drivers' fast path.
    if (l == 0 && t == 0 && target && uint32_t(rr) >= target->m_width && uint32_t(b) >= target->m_height) {
      glDisable(GL_SCISSOR_TEST);
    } else {
      // With a viewport of 0,0-640,480, a rectangle 600,400-700,500 clears 600,400-640,480. No
      // flip is needed, as rows count from the top on every target.
      glEnable(GL_SCISSOR_TEST);
      glScissor(l, t, rr - l, b - t);
    }
    glClear(mask);
  };
  if (count == 0 || !rects)
    clearRect(whole);
  else
    for (uint32_t i = 0; i < count; ++i) clearRect(rects[i]);
  d.stateDirty = true;  // masks and scissor are set again at the next draw
  return Result::Ok;
}

Result Device::SetViewport(const Viewport& vp) {
  Impl& d = *m_impl;
  // An empty viewport would lead to a division by zero where PrepareDraw works out the pixel
  // offset.
  if (vp.width == 0 || vp.height == 0) return Result::InvalidCall;
  d.viewport = vp;
  d.stateDirty = true;
  return Result::Ok;
}

Result Device::GetViewport(Viewport* out) const {
  if (!out) return Result::InvalidCall;
  *out = m_impl->viewport;
  return Result::Ok;
}

Result Device::SetScissorRect(const Rect& rect) {
  m_impl->scissor = rect;
  m_impl->stateDirty = true;
  return Result::Ok;
}

Result Device::SetTransform(TransformType type, const Matrix& m) {
  Impl& d = *m_impl;
  // No dirty flag is raised: PrepareDraw works the matrices out afresh each time, and the snapshot
  // notices a change for indexed draws that would join.
  switch (type) {
    case TransformType::World:
      d.world = m;
      break;
    case TransformType::View:
      d.view = m;
      break;
    case TransformType::Projection:
      d.proj = m;
      break;
    default:
      return Result::InvalidCall;
  }
  return Result::Ok;
}

Result Device::GetTransform(TransformType type, Matrix* out) const {
  if (!out) return Result::InvalidCall;
  const Impl& d = *m_impl;
  switch (type) {
    case TransformType::World:
      *out = d.world;
      break;
    case TransformType::View:
      *out = d.view;
      break;
    case TransformType::Projection:
      *out = d.proj;
      break;
    default:
      return Result::InvalidCall;
  }
  return Result::Ok;
}

// ---- States ---------------------------------------------------------------------

Result Device::SetRenderState(RenderState state, uint32_t value) {
  // Only the state's number is checked, since it indexes an array; the value is stored as it
  // comes. Draws already waiting are not disturbed, because OpenGL changes only when the next draw
  // is prepared, after they went out.
  if (uint32_t(state) >= uint32_t(RenderState::Count)) return Result::InvalidCall;
  m_impl->rs[size_t(state)] = value;
  m_impl->stateDirty = true;
  return Result::Ok;
}

uint32_t Device::GetRenderState(RenderState state) const {
  return uint32_t(state) < uint32_t(RenderState::Count) ? m_impl->rs[size_t(state)] : 0;
}

Result Device::SetTextureStageState(uint32_t stage, TextureStageState type, uint32_t value) {
  if (stage >= kMaxTextureStages || uint32_t(type) >= uint32_t(TextureStageState::Count))
    return Result::InvalidCall;
  m_impl->tss[stage][size_t(type)] = value;
  // No flag is needed here: PrepareDraw builds the program key from these values on every pass.
  return Result::Ok;
}

uint32_t Device::GetTextureStageState(uint32_t stage, TextureStageState type) const {
  if (stage >= kMaxTextureStages || uint32_t(type) >= uint32_t(TextureStageState::Count)) return 0;
  return m_impl->tss[stage][size_t(type)];
}

Result Device::SetSamplerState(uint32_t sampler, SamplerState type, uint32_t value) {
  if (sampler >= kMaxTextureStages || uint32_t(type) >= uint32_t(SamplerState::Count))
    return Result::InvalidCall;
  m_impl->ss[sampler][size_t(type)] = value;
  // Each sampler has its own flag, so changing one filter does not send the other stages again.
  m_impl->samplerDirty[sampler] = true;
  return Result::Ok;
}

uint32_t Device::GetSamplerState(uint32_t sampler, SamplerState type) const {
  if (sampler >= kMaxTextureStages || uint32_t(type) >= uint32_t(SamplerState::Count)) return 0;
  return m_impl->ss[sampler][size_t(type)];
}

Result Device::SetTexture(uint32_t stage, Texture* texture) {
  if (stage >= kMaxTextureStages) return Result::InvalidCall;
  Texture*& slot = m_impl->textures[stage];
  // The new reference is taken before the old one is dropped. Setting the same texture again would
  // otherwise destroy it if the slot held the last reference.
  if (texture) texture->AddRef();
  if (slot) slot->Release();
  slot = texture;
  return Result::Ok;
}

Texture* Device::GetTexture(uint32_t stage) const {
  // Gives the pointer without a reference, unlike GetRenderTarget, so the caller must not release
  // it.
  return stage < kMaxTextureStages ? m_impl->textures[stage] : nullptr;
}

Result Device::SetLight(uint32_t index, const Light& light) {
  if (index >= kMaxLights) return Result::InvalidCall;
  // A light's values can change while it is off without breaking up a batch, as the snapshot holds
  // only lights that are on.
  m_impl->lights[index] = light;
  return Result::Ok;
}

Result Device::LightEnable(uint32_t index, bool enable) {
  if (index >= kMaxLights) return Result::InvalidCall;
  m_impl->lightOn[index] = enable;
  return Result::Ok;
}

Result Device::SetMaterial(const Material& material) {
  m_impl->material = material;
  return Result::Ok;
}

Result Device::SetGammaRamp(const uint16_t* red, const uint16_t* green, const uint16_t* blue) {
  if (!red || !green || !blue) return Result::InvalidCall;
  Impl& d = *m_impl;
  // 512 bytes are 256 entries of two bytes, and each of the three arrays must have them all.
  std::memcpy(d.gamma[0], red, 512);
  std::memcpy(d.gamma[1], green, 512);
  std::memcpy(d.gamma[2], blue, 512);
  d.gammaIdentity = true;
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 256; ++i)
      if (d.gamma[c][i] != uint16_t(i * 257)) d.gammaIdentity = false;
  d.gammaDirty = true;
  return Result::Ok;
}

// ---- Resource creation ----------------------------------------------------------

Result Device::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format,
                             Pool pool, Texture** out) {
  // The new texture is bound on whichever unit is active and then unbound, which would take a
  // texture away from the waiting draws.
  FlushDraws();
  if (!out) return Result::InvalidCall;
  *out = nullptr;
  if (width == 0 || height == 0 || width > 16384 || height > 16384) return Result::InvalidCall;
  const TexFormat* tf = FindTexFormat(format);
  if (!tf) return Result::NotAvailable;
  const bool compressed = tf->blockSize > 1;
  if (compressed && !epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc")) return Result::NotAvailable;
  if (usage & kUsageRenderTarget) {
    // The contents of a render target live only in OpenGL, so the other pools are refused; the two
    // colour formats are the ones BindForReading can also read.
    if (pool != Pool::Default) return Result::InvalidCall;
    if (format != Format::A8R8G8B8 && format != Format::X8R8G8B8) return Result::NotAvailable;
  }
  const uint32_t chain = FullChain(width, height);
  // 0 levels asks for the full chain and too many are cut to it. Render targets get a single level
  // whatever was asked.
  if (levels == 0 || levels > chain) levels = chain;
  if (usage & kUsageRenderTarget) levels = 1;
  auto* t = new Texture(this, pool, width, height, levels, usage, format);
  t->AddDirty(Rect{0, 0, int32_t(width), int32_t(height)});  // a new texture is dirty whole
  if (pool != Pool::SystemMem) glGenTextures(1, &t->m_texture);
  glBindTexture(GL_TEXTURE_2D, t->m_texture);
  const bool memory = t->KeepsMemory();
  for (uint32_t l = 0; l < levels; ++l) {
    const GLsizei w = GLsizei(t->LevelWidth(l)), h = GLsizei(t->LevelHeight(l));
    // A format with blocks of 4 and 8 bytes each needs 16 / 4 * 8 = 32 bytes a row and 4 rows for
    // 16x16 texels, 128 in all. Below 4 texels a level still takes a whole block.
    if (memory) t->m_memory.emplace_back(size_t(RowBytes(*tf, uint32_t(w))) * BlockRows(*tf, uint32_t(h)), 0);
    if (pool == Pool::SystemMem) continue;  // memory only; never drawn from
    if (compressed)
      glCompressedTexImage2D(GL_TEXTURE_2D, GLint(l), tf->internal, w, h, 0,
                             GLsizei(t->m_memory.back().size()), t->m_memory.back().data());
    else
      glTexImage2D(GL_TEXTURE_2D, GLint(l), GLint(tf->internal), w, h, 0, tf->glFormat, tf->glType, nullptr);
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
  // Levels above the last one made are shut out; otherwise a mipmapping filter would find the
  // chain incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(levels - 1));
  glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, tf->swizzle);
  glBindTexture(GL_TEXTURE_2D, 0);
  if (glGetError() == GL_OUT_OF_MEMORY) {
    // Dropping the only reference deletes the texture and takes it off the device's list; the
    // caller is left with null.
    t->Release();
    return Result::OutOfVideoMemory;
  }
  *out = t;
  return Result::Ok;
}

Result Device::CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format,
                                         uint32_t multisampleCount, Surface** out) {
  FlushDraws();
  if (!out) return Result::InvalidCall;
  *out = nullptr;
  if (width == 0 || height == 0 || width > 16384 || height > 16384) return Result::InvalidCall;
  if (format != Format::D24S8) return Result::NotAvailable;
  auto* s = new Surface(this, Pool::Default, width, height, format);
  // The driver may allow fewer samples than asked for, so the count really used is kept. The depth
  // buffer must have the same count as the target it is paired with.
  s->m_samples = Samples(multisampleCount);
  s->m_renderbuffer = NewRenderbuffer(GL_DEPTH24_STENCIL8, width, height, s->m_samples);
  *out = s;
  return Result::Ok;
}

Result Device::CreateVertexBuffer(uint32_t size, uint32_t usage, uint32_t fvf, Pool pool,
                                  VertexBuffer** out) {
  FlushDraws();
  if (!out) return Result::InvalidCall;
  *out = nullptr;
  if (size == 0) return Result::InvalidCall;
  // The OpenGL store below is made without data. What the caller writes reaches it at Unlock, from
  // the zero-filled CPU copy.
  auto* b = new VertexBuffer(this, pool, size, usage, fvf);
  glGenBuffers(1, &b->m_buffer);
  glBindBuffer(GL_ARRAY_BUFFER, b->m_buffer);
  glBufferData(GL_ARRAY_BUFFER, size, nullptr, (usage & kUsageDynamic) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
  *out = b;
  return Result::Ok;
}

Result Device::CreateIndexBuffer(uint32_t size, uint32_t usage, Format format, Pool pool, IndexBuffer** out) {
  FlushDraws();
  if (!out) return Result::InvalidCall;
  *out = nullptr;
  if (size == 0 || (format != Format::Index16 && format != Format::Index32)) return Result::InvalidCall;
  auto* b = new IndexBuffer(this, pool, size, usage, format);
  glGenBuffers(1, &b->m_buffer);
  // The element array binding belongs to the vertex array, and a core context needs one bound to
  // take it.
  glBindVertexArray(m_impl->vao);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b->m_buffer);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, size, nullptr,
               (usage & kUsageDynamic) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
  *out = b;
  return Result::Ok;
}

// ---- Targets and reading back ---------------------------------------------------

Result Device::GetRenderTarget(uint32_t index, Surface** out) {
  // There is only target 0. The caller gets a reference and must release it, or a later Reset will
  // be refused while it is the back buffer.
  if (!out || index != 0 || !m_impl->target) return Result::InvalidCall;
  *out = m_impl->target;
  (*out)->AddRef();
  return Result::Ok;
}

Result Device::SetRenderTarget(uint32_t index, Surface* surface) {
  Impl& d = *m_impl;
  if (index != 0 || !surface || surface->m_device != this ||
      (surface->m_format != Format::A8R8G8B8 && surface->m_format != Format::X8R8G8B8))
    return Result::InvalidCall;
  // A surface of an ordinary texture cannot be drawn on; it must come from a texture made for that
  // use.
  if (surface->m_texture && !(surface->m_texture->m_usage & kUsageRenderTarget)) return Result::InvalidCall;
  // Taken before the old target is released, so that setting the current target again does not
  // destroy it. The framebuffer itself changes at the next draw or clear, once the waiting draws
  // have gone to the old target.
  surface->AddRef();
  if (d.target) d.target->Release();
  d.target = surface;
  // A new target is drawn on whole: viewport and scissor become its full size.
  d.viewport = Viewport{0, 0, surface->m_width, surface->m_height, 0.0f, 1.0f};
  d.scissor = Rect{0, 0, int32_t(surface->m_width), int32_t(surface->m_height)};
  d.fboDirty = d.stateDirty = true;
  return Result::Ok;
}

Result Device::GetDepthStencilSurface(Surface** out) {
  if (!out) return Result::InvalidCall;
  *out = m_impl->depth;
  if (!*out) return Result::NotAvailable;
  (*out)->AddRef();
  return Result::Ok;
}

Result Device::SetDepthStencilSurface(Surface* surface) {
  Impl& d = *m_impl;
  if (surface && (surface->m_format != Format::D24S8 || surface->m_device != this))
    return Result::InvalidCall;
  if (surface) surface->AddRef();
  if (d.depth) d.depth->Release();
  d.depth = surface;
  d.fboDirty = true;
  return Result::Ok;
}

Result Device::GetBackBuffer(Surface** out) {
  if (!out || !m_impl->backBuffer) return Result::InvalidCall;
  *out = m_impl->backBuffer;
  (*out)->AddRef();
  return Result::Ok;
}

// A single-sample copy of a multisampled renderbuffer, for reading and showing.
GLuint Device::Resolve(Surface* s) {
  // Multisampled storage cannot be read with glReadPixels, so the samples are first averaged into
  // a renderbuffer of the same size. That one is kept between calls and made anew only when the
  // size changes.
  Impl& d = *m_impl;
  if (!d.resolveRb || d.resolveW != s->m_width || d.resolveH != s->m_height) {
    if (d.resolveRb) glDeleteRenderbuffers(1, &d.resolveRb);
    d.resolveRb = NewRenderbuffer(GL_RGBA8, s->m_width, s->m_height, 0);
    d.resolveW = s->m_width;
    d.resolveH = s->m_height;
    glBindFramebuffer(GL_FRAMEBUFFER, d.resolveFbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, d.resolveRb);
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, d.readFbo);
  glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, s->m_renderbuffer);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, d.resolveFbo);
  GLint w = GLint(s->m_width), h = GLint(s->m_height);
  glDisable(GL_SCISSOR_TEST);  // copies are cut by the scissor too
  // Source and destination cover the same rectangle, as OpenGL demands when it resolves samples;
  // scaling is left to a later copy.
  glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  // The blit left another draw framebuffer bound and the scissor off, so the next draw must set
  // both again.
  d.fboDirty = d.stateDirty = true;
  return d.resolveFbo;
}

// Binds a framebuffer that reads the colour surface; 0 when it cannot be read.
GLuint Device::BindForReading(Surface* s) {
  Impl& d = *m_impl;
  // Depth surfaces are not colour and cannot be read this way. 0 can mean failure because it is
  // the number of the window's framebuffer and never one made here.
  if (s->m_format != Format::A8R8G8B8 && s->m_format != Format::X8R8G8B8) return 0;
  if (s->m_texture && !s->m_texture->m_texture) return 0;  // memory only
  GLuint fbo = d.readFbo;
  if (s->m_samples > 1) {
    fbo = Resolve(s);
  } else {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, d.readFbo);
    if (s->m_texture)
      glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                             s->m_texture->m_texture, GLint(s->m_level));
    else
      glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                s->m_renderbuffer);
  }
  // In the multisampled case Resolve bound its copy for drawing, so it is bound again here for
  // reading.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  return fbo;
}

Result Device::ReadPixels(Surface* surface, const Rect* rect, void* out, int32_t pitch) {
  FlushDraws();
  if (!surface || !out || surface->m_device != this) return Result::InvalidCall;
  Rect r{0, 0, int32_t(surface->m_width), int32_t(surface->m_height)};
  // A missing rectangle means the whole surface; one that is empty or reaches outside is refused.
  if (!PickRect(rect, r)) return Result::InvalidCall;
  const int32_t w = r.right - r.left, h = r.bottom - r.top;
  // Each pixel takes 4 bytes. The test also turns away negative pitches, so rows cannot run
  // upwards in memory.
  if (pitch < w * 4) return Result::InvalidCall;
  if (!BindForReading(surface)) return Result::InvalidCall;
  // Row 0 of every surface is its top row, so rows come out in the order wanted.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // OpenGL takes the row length in pixels, so a pitch of 1040 becomes 260. A pitch that is no
  // multiple of 4 cannot be said this way and is read one row at a time below.
  glPixelStorei(GL_PACK_ROW_LENGTH, pitch % 4 == 0 ? pitch / 4 : 0);
  if (pitch % 4 == 0) {
    // This format and type pack each pixel into a 32-bit word with alpha in the top byte, the same
    // order as Color.
    glReadPixels(r.left, r.top, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, out);
  } else {
    for (int32_t y = 0; y < h; ++y)
      glReadPixels(r.left, r.top + y, w, 1, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                   static_cast<uint8_t*>(out) + size_t(y) * size_t(pitch));
  }
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  return Result::Ok;
}

namespace {

// Makes one triangle that covers the window from the vertex number alone, with no buffer. Numbers
// 0, 1 and 2 give p as 0,0, then 2,0, then 0,2, which lie at -1,-1, 3,-1 and -1,3 in clip space.
// Inside the window v_uv then runs from 0 to 1, and a single triangle has no diagonal seam.
const char* kGammaVertex = R"(#version 330 core
out vec2 v_uv;
void main() {
  vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
  v_uv = p;
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
})";

// The window's rows count from the bottom, the image's from the top.
const char* kGammaFragment = R"(#version 330 core
uniform sampler2D u_image;
uniform sampler2D u_ramp;
in vec2 v_uv;
out vec4 o_color;
void main() {
  vec4 c = texture(u_image, vec2(v_uv.x, 1.0 - v_uv.y));
  vec3 at = (floor(c.rgb * 255.0 + 0.5) + 0.5) / 256.0;
  o_color = vec4(texture(u_ramp, vec2(at.r, 0.5)).r, texture(u_ramp, vec2(at.g, 0.5)).g,
                 texture(u_ramp, vec2(at.b, 0.5)).b, 1.0);
})";

GLuint BuildGammaProgram() {
  auto compile = [](GLenum type, const char* text) {
    GLuint sh = glCreateShader(type);
    glShaderSource(sh, 1, &text, nullptr);
    glCompileShader(sh);
    return sh;
  };
  GLuint vs = compile(GL_VERTEX_SHADER, kGammaVertex);
  GLuint fs = compile(GL_FRAGMENT_SHADER, kGammaFragment);
  GLuint p = glCreateProgram();
  glAttachShader(p, vs);
  glAttachShader(p, fs);
  glLinkProgram(p);
  // Deleting an attached shader only marks it; it goes when the program does.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    Trace("gamma program does not link");
    glDeleteProgram(p);
    // With 0 ShowBackBuffer falls back to the plain copy, so the picture still appears, only
    // without the ramp.
    return 0;
  }
  glUseProgram(p);
  // The units are fixed here once and must match those that ShowBackBuffer binds: the image on 0
  // and the ramp on 1. Setting them needs the program in use.
  glUniform1i(glGetUniformLocation(p, "u_image"), 0);
  glUniform1i(glGetUniformLocation(p, "u_ramp"), 1);
  return p;
}

}  // namespace

// Puts the back buffer into the window's frame buffer: turned the window's way up,
// scaled to the window, and through the gamma ramp when one is set.
void Device::ShowBackBuffer() {
  Impl& d = *m_impl;
  Surface* bb = d.backBuffer;
  const GLint bw = GLint(bb->m_width), bh = GLint(bb->m_height);
  // The read framebuffer comes first, since resolving samples changes other bindings and the
  // scissor.
  GLuint src = BindForReading(bb);
  int dw = 0, dh = 0;
  SDL_GL_GetDrawableSize(d.window, &dw, &dh);
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  const bool scaled = dw != bw || dh != bh;
  // The program is built the first time a ramp other than the identity is shown. If it cannot be
  // built, the plain copy is used and the next frame tries again.
  if (d.gammaIdentity || (!d.gammaProgram && !(d.gammaProgram = BuildGammaProgram()))) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, src);
    // The destination runs from dh up to 0, so row 0 of the image lands at the window's top, where
    // OpenGL counts the highest row. Linear filtering is used only when the sizes differ, to keep
    // an equal-sized picture sharp.
    glBlitFramebuffer(0, 0, bw, bh, 0, dh, dw, 0, GL_COLOR_BUFFER_BIT, scaled ? GL_LINEAR : GL_NEAREST);
  } else {
    // A shader cannot sample a renderbuffer, so the image is first copied into this texture, which
    // is made again when the back buffer's size changes.
    if (!d.presentTex || d.presentW != bb->m_width || d.presentH != bb->m_height) {
      if (!d.presentTex) glGenTextures(1, &d.presentTex);
      if (!d.presentFbo) glGenFramebuffers(1, &d.presentFbo);
      glBindTexture(GL_TEXTURE_2D, d.presentTex);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, bw, bh, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, d.presentFbo);
      glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, d.presentTex, 0);
      d.presentW = bb->m_width;
      d.presentH = bb->m_height;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, src);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, d.presentFbo);
    // No flip here: the fragment shader turns the image over when it samples with 1.0 - v_uv.y.
    glBlitFramebuffer(0, 0, bw, bh, 0, 0, bw, bh, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    if (!d.gammaRamp) {
      glGenTextures(1, &d.gammaRamp);
      glBindTexture(GL_TEXTURE_2D, d.gammaRamp);
      // Each entry must come out exactly, without mixing its neighbours. The shader aims at texel
      // centres: a channel value of 128 samples at 128.5 / 256, the middle of entry 128.
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
      d.gammaDirty = true;
    }
    if (d.gammaDirty) {
      // The record keeps three separate ramps while the texture wants red, green and blue side by
      // side, 256 texels in one row.
      uint16_t ramp[256][3];
      for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) ramp[i][c] = d.gamma[c][i];
      glBindTexture(GL_TEXTURE_2D, d.gammaRamp);
      glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB16, 256, 1, 0, GL_RGB, GL_UNSIGNED_SHORT, ramp);
      glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
      d.gammaDirty = false;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, dw, dh);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_CULL_FACE);
    // The triangle uses no attributes. Arrays left enabled from the last draw could refer to
    // buffers that are gone or too short.
    for (GLuint a = 0; a < detail::kAttrTex0 + kMaxTextureStages; ++a) glDisableVertexAttribArray(a);
    glUseProgram(d.gammaProgram);
    // Keeps the record true, so the next draw sees that its own program must be selected again.
    d.currentProgram = d.gammaProgram;
    glActiveTexture(GL_TEXTURE0);
    // A bound sampler object overrides the texture's own filter settings, so it must be unbound
    // for those set below to count.
    glBindSampler(0, 0);
    glBindTexture(GL_TEXTURE_2D, d.presentTex);
    const GLint filter = scaled ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glActiveTexture(GL_TEXTURE1);
    glBindSampler(1, 0);
    glBindTexture(GL_TEXTURE_2D, d.gammaRamp);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glActiveTexture(GL_TEXTURE0);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // Framebuffer, viewport, blending and tests were all changed without touching the record, so the
  // next draw applies everything again.
  d.fboDirty = d.stateDirty = true;
  for (bool& dirty : d.samplerDirty) dirty = true;
}

Result Device::UpdateTexture(Texture* source, Texture* dest) {
  FlushDraws();
  // Copies only from a system-memory texture to one held by OpenGL, of the same size and format.
  // The source may have more levels than the destination, but not fewer, since each destination
  // level takes the same-numbered source level.
  if (!source || !dest || source->m_pool != Pool::SystemMem || dest->m_pool == Pool::SystemMem ||
      source->m_format != dest->m_format || source->m_width != dest->m_width ||
      source->m_height != dest->m_height || source->m_levels < dest->m_levels ||
      (dest->m_usage & kUsageRenderTarget) || source->m_device != this || dest->m_device != this)
    return Result::InvalidCall;
  // Nothing has changed since the last update, which counts as success.
  if (!source->m_hasDirty) return Result::Ok;
  // The destination takes the source's bytes; a destination that keeps memory of its
  // own (block-compressed) keeps the copy too.
  for (uint32_t l = 0; l < dest->m_levels; ++l) {
    Rect r{0, 0, int32_t(dest->LevelWidth(l)), int32_t(dest->LevelHeight(l))};
    // Level 0 sends only the dirty rectangle, while smaller levels go whole as no rectangle is
    // kept for them.
    if (l == 0) r = source->m_dirty;
    if (dest->KeepsMemory()) {
      dest->m_memory[l] = source->m_memory[l];
      dest->Upload(l, r);
    } else {
      // Upload reads the destination's own bytes, which such a texture does not have. Swapping the
      // vectors lends it the source's without a copy, and the second swap must follow before
      // anything else looks at either texture.
      std::swap(dest->m_memory, source->m_memory);  // borrow the bytes for the upload
      dest->Upload(l, r);
      std::swap(dest->m_memory, source->m_memory);
    }
  }
  // The changes count as delivered after one update, so a second destination would get nothing
  // until the source is marked dirty again.
  source->m_hasDirty = false;
  static uint32_t updates = 0;
  dest->m_version = 0x80000000u | ++updates;
  return Result::Ok;
}

Result Device::GetFrontBufferData(Surface* dest) {
  FlushDraws();
  Impl& d = *m_impl;
  if (!dest || !dest->m_texture || dest->m_texture->m_pool != Pool::SystemMem ||
      (dest->m_format != Format::A8R8G8B8 && dest->m_format != Format::X8R8G8B8) ||
      dest->m_width < d.backBuffer->m_width || dest->m_height < d.backBuffer->m_height)
    return Result::InvalidCall;
  // The destination has to be a surface of a system-memory texture, whose kept bytes are filled
  // directly. It may be larger than the back buffer; the rows then land at its top left and the
  // rest stays as it was.
  Texture* t = dest->m_texture;
  const int32_t pitch = int32_t(RowBytes(*FindTexFormat(t->m_format), dest->m_width));
  return ReadPixels(d.backBuffer, nullptr, t->m_memory[dest->m_level].data(), pitch);
}

Result Device::SetCursorProperties(uint32_t hotX, uint32_t hotY, Surface* image) {
  FlushDraws();
  Impl& d = *m_impl;
  if (!image || image->m_device != this || hotX >= image->m_width || hotY >= image->m_height)
    return Result::InvalidCall;
  const Texture* tex = image->m_texture;
  // The same texture, level, version and hot spot need no new cursor. An image that belongs to no
  // texture has no version to compare and is read again each time.
  if (d.cursorSet && tex && tex == d.cursorTexture && image->m_level == d.cursorLevel &&
      tex->m_version == d.cursorVersion && hotX == d.cursorHotX && hotY == d.cursorHotY)
    return Result::Ok;
  const uint32_t w = image->m_width, h = image->m_height;
  std::vector<uint32_t> px(size_t(w) * h);
  Result r = ReadPixels(image, nullptr, px.data(), int32_t(w * 4));
  if (!Succeeded(r)) return r;
  // ARGB words are the layout of this SDL format on every little-endian machine.
  SDL_Surface* s =
      SDL_CreateRGBSurfaceWithFormatFrom(px.data(), int(w), int(h), 32, int(w * 4), SDL_PIXELFORMAT_ARGB8888);
  if (!s) return Result::OutOfVideoMemory;
  SDL_Cursor* c = SDL_CreateColorCursor(s, int(hotX), int(hotY));
  // SDL's surface only points at the pixels in px, and the cursor has its own copy by now, so both
  // can go.
  SDL_FreeSurface(s);
  if (!c) {
    // A window system without pointer images (a headless one) keeps its arrow.
    static bool told = false;
    if (!told) Trace("cursor images are not available: %s", SDL_GetError());
    told = true;
  }
  // The new cursor is put in use before the old one is freed, so the one being shown is never a
  // freed one.
  detail::SetDeviceCursor(d.cursorShown, c);
  if (d.cursor) SDL_FreeCursor(d.cursor);
  d.cursor = c;
  d.cursorTexture = tex;
  d.cursorLevel = image->m_level;
  d.cursorVersion = tex ? tex->m_version : 0;
  d.cursorHotX = hotX;
  d.cursorHotY = hotY;
  // Set even when no cursor could be made, so that the same image is not read back again on each
  // call.
  d.cursorSet = true;
  return Result::Ok;
}

bool Device::ShowCursor(bool show) {
  Impl& d = *m_impl;
  // Returns the earlier setting, which lets a caller restore it.
  bool was = d.cursorShown;
  d.cursorShown = show;
  detail::SetDeviceCursor(show, d.cursor);
  return was;
}

// The open dialogs go over the finished frame in the back buffer, so that what is read
// back is what was shown; the device's own bindings are made again at the next draw.
void Device::DrawDialogs() {
  Impl& d = *m_impl;
  Surface* bb = d.backBuffer;
  // Attached directly and not through BindTargets, because the dialogs belong on the back buffer
  // even if the bound target is another surface. Depth is detached so that it plays no part.
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, d.fbo);
  glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, bb->m_renderbuffer);
  glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
  dialog::detail::RenderDialogs(int(bb->m_width), int(bb->m_height));
  glBindVertexArray(d.vao);
  // The dialog code sets programs and state of its own, so nothing the device remembers about
  // OpenGL can be relied on: 0 forces a new glUseProgram.
  d.currentProgram = 0;
  d.lastProgram = nullptr;
  d.fboDirty = d.stateDirty = true;
  for (bool& dirty : d.samplerDirty) dirty = true;
}

Result Device::Present() {
  FlushDraws();
  Impl& d = *m_impl;
  // The counters cover one frame and start anew here, after the last waiting draws have been
  // counted.
  m_stats.drawCalls = m_stats.primitives = m_stats.programSwitches = 0;
  // A full-screen display is given up while another window is in front.
  if (!m_params.windowed && !input::IsWindowActive()) d.lost = true;
  // Nothing is shown until Reset succeeds. A full-screen device that has lost the foreground
  // reports it from here.
  if (d.lost) return Result::DeviceLost;
  if (dialog::detail::HasOpenDialogs()) DrawDialogs();
  ShowBackBuffer();
  SDL_GL_SwapWindow(d.window);
  return Result::Ok;
}

Result Device::ReadWindowPixels(void* out, int32_t pitch, uint32_t* width, uint32_t* height) {
  FlushDraws();
  Impl& d = *m_impl;
  int dw = 0, dh = 0;
  SDL_GL_GetDrawableSize(d.window, &dw, &dh);
  if (width) *width = uint32_t(dw);
  if (height) *height = uint32_t(dh);
  // Calling without a buffer only asks for the size, so that the caller can allocate and call
  // again.
  if (!out) return Result::Ok;
  if (pitch < dw * 4) return Result::InvalidCall;
  // The window's buffer may be undefined after a swap, so the picture is drawn into it again
  // before reading. It is not swapped to the screen.
  ShowBackBuffer();
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // The window's row 0 is at the bottom, so rows are read from the highest down: in a window 480
  // high the first output row is OpenGL's row 479.
  for (int y = 0; y < dh; ++y)
    glReadPixels(0, dh - 1 - y, dw, 1, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                 static_cast<uint8_t*>(out) + size_t(y) * size_t(pitch));
  return Result::Ok;
}

}  // namespace gpu

namespace gpu {

// ---- Drawing --------------------------------------------------------------------

void Device::ApplyFixedState() {
  // Sends the recorded fixed state as a whole, since one flag covers all of it. Textures, samplers
  // and uniforms are handled elsewhere.
  Impl& d = *m_impl;
  auto rs = [&d](RenderState s) { return d.rs[size_t(s)]; };
  const Viewport& vp = d.viewport;
  glViewport(GLint(vp.x), GLint(vp.y), GLsizei(vp.width), GLsizei(vp.height));
  glDepthRange(vp.minZ, vp.maxZ);
  if (rs(RenderState::ScissorTestEnable)) {
    glEnable(GL_SCISSOR_TEST);
    const Rect& s = d.scissor;
    // A rectangle turned inside out gets size 0 and cuts away everything, where a negative size
    // would be an OpenGL error that leaves the old scissor in force.
    glScissor(s.left, s.top, std::max(0, s.right - s.left), std::max(0, s.bottom - s.top));
  } else {
    glDisable(GL_SCISSOR_TEST);
  }
  if (rs(RenderState::ZEnable) && d.depth) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GlCmp(rs(RenderState::ZFunc)));
    glDepthMask(rs(RenderState::ZWriteEnable) ? GL_TRUE : GL_FALSE);
  } else {
    glDisable(GL_DEPTH_TEST);
  }
  if (rs(RenderState::AlphaBlendEnable)) {
    glEnable(GL_BLEND);
    // One pair of factors serves both colour and alpha.
    glBlendFunc(GlBlend(rs(RenderState::SrcBlend)), GlBlend(rs(RenderState::DestBlend)));
    glBlendEquation(GlBlendOp(rs(RenderState::BlendOp)));
  } else {
    glDisable(GL_BLEND);
  }
  // Rows count from the top on every target, so a triangle that runs clockwise on the
  // screen runs counter-clockwise in OpenGL's window coordinates: the engine's
  // front faces are OpenGL's front faces with the default winding.
  switch (Cull(rs(RenderState::CullMode))) {
    case Cull::CCW:
      glEnable(GL_CULL_FACE);
      glCullFace(GL_BACK);
      break;
    case Cull::CW:
      glEnable(GL_CULL_FACE);
      glCullFace(GL_FRONT);
      break;
    default:
      glDisable(GL_CULL_FACE);
      break;
  }
  const uint32_t cw = rs(RenderState::ColorWriteEnable);
  // Bits 0 to 3 stand for red, green, blue and alpha: 0xF writes everything and 0x7 leaves the
  // target's alpha alone.
  glColorMask(cw & 1, (cw >> 1) & 1, (cw >> 2) & 1, (cw >> 3) & 1);
  if (rs(RenderState::StencilEnable) && d.depth) {
    glEnable(GL_STENCIL_TEST);
    // Reference and masks are cut to the 8 bits the stencil buffer has, so the default mask
    // 0xFFFFFFFF becomes 0xFF.
    glStencilFunc(GlCmp(rs(RenderState::StencilFunc)), GLint(rs(RenderState::StencilRef) & 0xFF),
                  rs(RenderState::StencilMask) & 0xFF);
    glStencilOp(GlStencilOp(rs(RenderState::StencilFail)), GlStencilOp(rs(RenderState::StencilZFail)),
                GlStencilOp(rs(RenderState::StencilPass)));
    glStencilMask(rs(RenderState::StencilWriteMask) & 0xFF);
  } else {
    glDisable(GL_STENCIL_TEST);
  }
  d.stateDirty = false;
}

void Device::ApplySampler(uint32_t i) {
  Impl& d = *m_impl;
  const uint32_t* s = d.ss[i];
  GLuint smp = d.samplers[i];
  glSamplerParameteri(smp, GL_TEXTURE_WRAP_S, GLint(GlAddress(s[size_t(SamplerState::AddressU)])));
  glSamplerParameteri(smp, GL_TEXTURE_WRAP_T, GLint(GlAddress(s[size_t(SamplerState::AddressV)])));
  glSamplerParameteri(smp, GL_TEXTURE_WRAP_R, GLint(GlAddress(s[size_t(SamplerState::AddressW)])));
  float border[4];
  ColorToFloats(s[size_t(SamplerState::BorderColor)], border);
  glSamplerParameterfv(smp, GL_TEXTURE_BORDER_COLOR, border);
  // Filters above Linear count as linear too, so a kind with no counterpart here still gets smooth
  // sampling.
  const bool magLinear = s[size_t(SamplerState::MagFilter)] >= uint32_t(TextureFilter::Linear);
  const bool minLinear = s[size_t(SamplerState::MinFilter)] >= uint32_t(TextureFilter::Linear);
  const uint32_t mip = s[size_t(SamplerState::MipFilter)];
  // OpenGL has one minifying setting for two choices, within a level and between levels. With no
  // mip filter only level 0 is sampled; Linear within and Point between gives
  // GL_LINEAR_MIPMAP_NEAREST.
  GLint minFilter = minLinear ? GL_LINEAR : GL_NEAREST;
  if (mip == uint32_t(TextureFilter::Point))
    minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
  else if (mip >= uint32_t(TextureFilter::Linear))
    minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
  glSamplerParameteri(smp, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
  glSamplerParameteri(smp, GL_TEXTURE_MIN_FILTER, minFilter);
  // The bias is a float stored as bits, so the default 0 reads as 0.0.
  glSamplerParameterf(smp, GL_TEXTURE_LOD_BIAS, AsFloat(s[size_t(SamplerState::MipMapLodBias)]));
  d.samplerDirty[i] = false;
}

namespace {

// Every input of PrepareDraw, as bytes, to tell whether a draw may join the pending ones.
void SnapshotDrawState(const Device::Impl& d, uint32_t fvf, const PixelShader* shader,
                       std::vector<uint8_t>& out) {
  // Clearing keeps the capacity, so after the first draws a snapshot seldom has to allocate.
  out.clear();
  auto add = [&out](const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
  };
  add(d.rs, sizeof d.rs);
  add(d.tss, sizeof d.tss);
  add(d.ss, sizeof d.ss);
  // Only the pointers are compared, not the texels. That is enough because changing a texture's
  // contents or destroying it sends the waiting draws out first.
  add(d.textures, sizeof d.textures);
  add(&d.world, sizeof d.world);
  add(&d.view, sizeof d.view);
  add(&d.proj, sizeof d.proj);
  add(&d.viewport, sizeof d.viewport);
  add(&d.scissor, sizeof d.scissor);
  add(d.lightOn, sizeof d.lightOn);
  // Lights that are off do not influence the draw, and leaving them out keeps batches together
  // when one of them changes.
  for (uint32_t i = 0; i < kMaxLights; ++i)
    if (d.lightOn[i]) add(&d.lights[i], sizeof d.lights[i]);
  add(&d.material, sizeof d.material);
  add(&d.target, sizeof d.target);
  add(&d.depth, sizeof d.depth);
  add(&fvf, sizeof fvf);
  add(&shader, sizeof shader);
  const detail::EffectPassState* e = detail::ActiveEffectPass();
  add(&e, sizeof e);
  // The pass can keep its address while its contents change, so its serial goes in as well.
  if (e) add(&e->serial, sizeof e->serial);
}

}  // namespace

// Sends the gathered draws as one. The program, textures, targets and fixed state are those
// PrepareDraw left bound for the first of them, and only the vertex array, buffers and attributes
// are bound again here. Code that is about to disturb the rest must therefore call this first.
void Device::FlushDraws() {
  Impl& d = *m_impl;
  Impl::PendingDraws& p = d.pending;
  // The usual case for most callers, which is why they can call this freely.
  if (p.counts.empty()) return;
  glBindVertexArray(d.vao);
  glBindBuffer(GL_ARRAY_BUFFER, p.stream->m_buffer);
  BindVertices(p.fvf, p.offset, p.stride);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, p.indices->m_buffer);
  const GLenum type = p.indices->m_format == Format::Index32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
  // The multi-draw gives the same picture as its single draws in the same order, so strips and
  // fans stay separate from each other.
  if (p.counts.size() == 1)
    glDrawElementsBaseVertex(GlPrimitive(p.type), p.counts[0], type, p.offsets[0], p.bases[0]);
  else
    glMultiDrawElementsBaseVertex(GlPrimitive(p.type), p.counts.data(), type, p.offsets.data(),
                                  GLsizei(p.counts.size()), p.bases.data());
  // Counts what OpenGL is asked to do: 50 gathered draws add 1 here, while their primitives were
  // counted as they came in.
  ++m_stats.drawCalls;
  // Clearing the counts is what marks the batch as empty; the snapshot may stay, as it is compared
  // only when counts are present.
  p.counts.clear();
  p.offsets.clear();
  p.bases.clear();
  p.stream = nullptr;
  p.indices = nullptr;
}

// Everything a draw needs but its vertices: targets, fixed state, textures and the
// program with its uniforms. False when nothing can be drawn.
//
// Every draw passes here with the vertex format it uses, which is also the point where
// consecutive draws of equal state could later be gathered into one.
bool Device::PrepareDraw(uint32_t fvf) {
  Impl& d = *m_impl;
  // Targets come first, as nothing else is worth setting up when the framebuffer is incomplete.
  if (!BindTargets()) return false;
  if (d.stateDirty) ApplyFixedState();
  auto rs = [&d](RenderState s) { return d.rs[size_t(s)]; };
  const bool rhw = (fvf & kFvfPositionMask) == kFvfXyzRhw;
  // An active effect pass wins over a pixel shader, and both win over the generated program.
  if (const detail::EffectPassState* e = detail::ActiveEffectPass()) return PrepareEffectDraw(e);
  // The 2D textures of the first `count` stages with their samplers; a stage with none
  // (or a memory-only one) keeps what it had.
  auto bindStageTextures = [this, &d](uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
      Texture* t = d.textures[i];
      if (!t || !t->m_texture) continue;
      glActiveTexture(GL_TEXTURE0 + i);
      glBindTexture(GL_TEXTURE_2D, t->m_texture);
      if (d.samplerDirty[i]) ApplySampler(i);
      glBindSampler(i, d.samplers[i]);
    }
  };

  // A pixel shader (gpu_shader.cpp) replaces the generated program and reads the
  // textures of every stage; it draws pretransformed vertices.
  if (detail::ActivePixelShader(this)) {
    // Vertices that still need transforming give 0 here, and the draw is then refused.
    const GLuint id = rhw ? detail::UsePixelShader(this, fvf, d.viewport) : 0;
    d.currentProgram = id;
    // Forgets the generated program, so the next fixed-function draw looks it up by its key.
    d.lastProgram = nullptr;
    if (!id) return false;
    bindStageTextures(kMaxTextureStages);
    return true;
  }

  detail::ProgramKey key;
  key.fvf = fvf;
  for (uint32_t i = 0; i < kMaxTextureStages; ++i) {
    const uint32_t* t = d.tss[i];
    // The first disabled stage ends the chain, even if later ones are set: with stage 1 off, stage
    // 2 is ignored and stageCount is 1.
    if (t[size_t(TextureStageState::ColorOp)] == uint32_t(TextureOp::Disable)) break;
    detail::StageKey& st = key.stages[i];
    st.colorOp = uint8_t(t[size_t(TextureStageState::ColorOp)]);
    st.colorArg1 = uint8_t(t[size_t(TextureStageState::ColorArg1)]);
    st.colorArg2 = uint8_t(t[size_t(TextureStageState::ColorArg2)]);
    st.alphaOp = uint8_t(t[size_t(TextureStageState::AlphaOp)]);
    st.alphaArg1 = uint8_t(t[size_t(TextureStageState::AlphaArg1)]);
    st.alphaArg2 = uint8_t(t[size_t(TextureStageState::AlphaArg2)]);
    st.texCoord = uint8_t(std::min<uint32_t>(t[size_t(TextureStageState::TexCoordIndex)], 255));
    // Part of the key, so a stage without a texture gets a program of its own and does not sample
    // whatever the unit last held.
    st.bound = d.textures[i] && d.textures[i]->m_texture;  // memory-only ones read as none
    key.stageCount = uint8_t(i + 1);
  }
  // With the test off the function keeps the key's initial value, so draws that differ only in an
  // unused function share a program.
  if (rs(RenderState::AlphaTestEnable)) key.alphaFunc = uint8_t(rs(RenderState::AlphaFunc));
  if (rs(RenderState::FogEnable) && !rhw) {
    // The table mode has precedence and the vertex mode counts only when there is none. A number
    // beyond Linear leaves the key without fog.
    uint32_t mode = rs(RenderState::FogTableMode);
    if (mode == uint32_t(FogMode::None)) mode = rs(RenderState::FogVertexMode);
    if (mode <= uint32_t(FogMode::Linear)) key.fogMode = uint8_t(mode);
  }
  // Pretransformed vertices are already in screen space, so lighting and fog are both left out for
  // them.
  key.lighting = rs(RenderState::Lighting) && !rhw;

  // Consecutive draws mostly share their states: skip the cache look-up then.
  const detail::Program* p = d.lastProgram;
  // The key is compared whole. Get is given the counter of programs built along with the key, and
  // a null result makes the draw fail.
  if (!p || !(key == d.lastKey)) {
    p = d.programs.Get(key, &m_stats.programsBuilt);
    d.lastKey = key;
    d.lastProgram = p;
  }
  if (!p) return false;
  // Uniforms go to the program in use, so it has to be selected before any of them is set below.
  if (p->id != d.currentProgram) {
    glUseProgram(p->id);
    d.currentProgram = p->id;
    ++m_stats.programSwitches;
  }

  bindStageTextures(key.stageCount);

  const Viewport& vp = d.viewport;
  if (rhw) {
    glUniform4f(p->viewport, float(vp.x), float(vp.y), float(vp.width), float(vp.height));
  } else {
    // World comes first, then view, then projection, in the row-vector order of Multiply. The
    // world-view product is kept because it is sent on its own too.
    Matrix wv = Multiply(d.world, d.view);
    Matrix wvp = Multiply(wv, d.proj);
    // The rows are sent without transposing, so OpenGL reads them as columns; a matrix times a
    // column vector in the shader then equals the row vector times this matrix.
    glUniformMatrix4fv(p->wvp, 1, GL_FALSE, &wvp.m[0][0]);
    glUniformMatrix4fv(p->worldView, 1, GL_FALSE, &wv.m[0][0]);
    glUniformMatrix4fv(p->world, 1, GL_FALSE, &d.world.m[0][0]);
    // Clip space is 2 wide across the viewport, so this is half a pixel: at a width of 800 a pixel
    // is 2 / 800 and the value is 1 / 800.
    glUniform2f(p->pixelOffset, 1.0f / float(vp.width), 1.0f / float(vp.height));
  }
  float c[4];
  ColorToFloats(rs(RenderState::TextureFactor), c);
  glUniform4fv(p->tfactor, 1, c);
  // The reference is compared as an 8-bit number, so higher bits are dropped.
  glUniform1i(p->alphaRef, GLint(rs(RenderState::AlphaRef) & 0xFF));
  if (key.fogMode) {
    ColorToFloats(rs(RenderState::FogColor), c);
    glUniform4fv(p->fogColor, 1, c);
    glUniform3f(p->fogParams, AsFloat(rs(RenderState::FogStart)), AsFloat(rs(RenderState::FogEnd)),
                AsFloat(rs(RenderState::FogDensity)));
  }
  if (key.lighting) {
    ColorToFloats(rs(RenderState::Ambient), c);
    glUniform4fv(p->ambient, 1, c);
    const Material& m = d.material;
    glUniform4f(p->matDiffuse, m.diffuse.r, m.diffuse.g, m.diffuse.b, m.diffuse.a);
    glUniform4f(p->matAmbient, m.ambient.r, m.ambient.g, m.ambient.b, m.ambient.a);
    glUniform4f(p->matEmissive, m.emissive.r, m.emissive.g, m.emissive.b, m.emissive.a);
    GLint type[kMaxLights];
    float pos[kMaxLights][3], dir[kMaxLights][3], dif[kMaxLights][4], amb[kMaxLights][4], att[kMaxLights][4];
    GLint n = 0;
    // The lights that are on are packed to the front: with lights 0 and 2 on they take places 0
    // and 1, and n is 2. The shader is told n, so the unset places behind are not sent.
    for (uint32_t i = 0; i < kMaxLights; ++i) {
      if (!d.lightOn[i]) continue;
      const Light& l = d.lights[i];
      type[n] = GLint(l.type);
      pos[n][0] = l.position.x, pos[n][1] = l.position.y, pos[n][2] = l.position.z;
      dir[n][0] = l.direction.x, dir[n][1] = l.direction.y, dir[n][2] = l.direction.z;
      dif[n][0] = l.diffuse.r, dif[n][1] = l.diffuse.g, dif[n][2] = l.diffuse.b, dif[n][3] = l.diffuse.a;
      amb[n][0] = l.ambient.r, amb[n][1] = l.ambient.g, amb[n][2] = l.ambient.b, amb[n][3] = l.ambient.a;
      att[n][0] = l.attenuation0, att[n][1] = l.attenuation1, att[n][2] = l.attenuation2;
      // The range travels as the fourth part of the attenuation.
      att[n][3] = l.range;
      ++n;
    }
    glUniform1i(p->lightCount, n);
    if (n) {
      glUniform1iv(p->lightType, n, type);
      glUniform3fv(p->lightPos, n, &pos[0][0]);
      glUniform3fv(p->lightDir, n, &dir[0][0]);
      glUniform4fv(p->lightDiffuse, n, &dif[0][0]);
      glUniform4fv(p->lightAmbient, n, &amb[0][0]);
      glUniform4fv(p->lightAtten, n, &att[0][0]);
    }
  }
  return true;
}

// A draw inside an effect pass: the pass's program and textures, the device's samplers
// of those units, the device's matrices and viewport where the program asks for them.
bool Device::PrepareEffectDraw(const detail::EffectPassState* e) {
  // Replaces the rest of PrepareDraw for an effect. It runs after the targets and fixed state are
  // applied, so those still come from the device.
  Impl& d = *m_impl;
  if (!e->program) return false;
  if (e->program != d.currentProgram) {
    glUseProgram(e->program);
    d.currentProgram = e->program;
    ++m_stats.programSwitches;
  }
  for (uint32_t i = 0; i < kMaxTextureStages; ++i) {
    // An empty slot binds 0, so a texture from an earlier draw does not show through. Each unit
    // has separate 2D and cube bindings, and the program's sampler type decides which one is read.
    const GLuint tex2d = e->textures[i] ? e->textures[i]->m_texture : 0;
    const GLuint cube = e->cubes[i] ? e->cubes[i]->m_texture : 0;
    glActiveTexture(GL_TEXTURE0 + i);
    glBindTexture(GL_TEXTURE_2D, tex2d);
    glBindTexture(GL_TEXTURE_CUBE_MAP, cube);
    if (d.samplerDirty[i]) ApplySampler(i);
    glBindSampler(i, d.samplers[i]);
  }
  const GLuint id = e->program;
  const Viewport& vp = d.viewport;
  // Looked up by name, as the program is not one of the device's own. OpenGL gives -1 for a name
  // that is absent or unused, and that value is then left out.
  if (GLint l = glGetUniformLocation(id, "u_viewport"); l >= 0)
    glUniform4f(l, float(vp.x), float(vp.y), float(vp.width), float(vp.height));
  Matrix wv = Multiply(d.world, d.view);
  Matrix wvp = Multiply(wv, d.proj);
  if (GLint l = glGetUniformLocation(id, "u_wvp"); l >= 0) glUniformMatrix4fv(l, 1, GL_FALSE, &wvp.m[0][0]);
  if (GLint l = glGetUniformLocation(id, "u_worldView"); l >= 0)
    glUniformMatrix4fv(l, 1, GL_FALSE, &wv.m[0][0]);
  if (GLint l = glGetUniformLocation(id, "u_world"); l >= 0)
    glUniformMatrix4fv(l, 1, GL_FALSE, &d.world.m[0][0]);
  // Runs last, with the program in use and the device's values already set.
  if (e->apply) e->apply(*e);
  return true;
}

// Points the attributes at vertices of the format in the bound array buffer.
void Device::BindVertices(uint32_t fvf, size_t offset, uint32_t stride) {
  auto at = [](size_t o) { return reinterpret_cast<const void*>(o); };
  // The offset moves along field by field in the order VertexSize adds them up; a field skipped in
  // one but not the other would misread everything after it.
  const bool rhw = (fvf & kFvfPositionMask) == kFvfXyzRhw;
  glEnableVertexAttribArray(detail::kAttrPosition);
  glVertexAttribPointer(detail::kAttrPosition, rhw ? 4 : 3, GL_FLOAT, GL_FALSE, GLsizei(stride), at(offset));
  offset += rhw ? 16 : 12;
  // Blend values: weights as floats, the last one as bone bytes when the format says so.
  const int blend = rhw ? 0 : std::max(BlendValues(fvf), 0);
  // With four blend values and bone bytes there are three weights of 4 bytes and then four index
  // bytes: positions fill bytes 0 to 11, weights 12 to 23 and bones 24 to 27.
  const bool boneBytes = blend > 0 && (fvf & kFvfLastBetaUByte4);
  const int weights = boneBytes ? blend - 1 : blend;
  if (weights > 0) {
    glEnableVertexAttribArray(detail::kAttrBlend);
    // An attribute holds at most four parts, so a fifth weight is not passed on, yet the offset
    // below still steps over all of them.
    glVertexAttribPointer(detail::kAttrBlend, std::min(weights, 4), GL_FLOAT, GL_FALSE, GLsizei(stride),
                          at(offset));
  } else {
    glDisableVertexAttribArray(detail::kAttrBlend);
  }
  offset += 4 * size_t(weights);
  if (boneBytes) {
    glEnableVertexAttribArray(detail::kAttrIndices);
    // Not normalised: a bone byte of 7 arrives as 7.0 and can serve as an index. The colour below
    // is normalised to 0 to 1.
    glVertexAttribPointer(detail::kAttrIndices, 4, GL_UNSIGNED_BYTE, GL_FALSE, GLsizei(stride), at(offset));
    offset += 4;
  } else {
    glDisableVertexAttribArray(detail::kAttrIndices);
  }
  if (fvf & kFvfNormal) {
    glEnableVertexAttribArray(detail::kAttrNormal);
    glVertexAttribPointer(detail::kAttrNormal, 3, GL_FLOAT, GL_FALSE, GLsizei(stride), at(offset));
    offset += 12;
  } else {
    glDisableVertexAttribArray(detail::kAttrNormal);
  }
  if (fvf & kFvfDiffuse) {
    // ARGB in a 32-bit word is B, G, R, A in memory.
    glEnableVertexAttribArray(detail::kAttrDiffuse);
    glVertexAttribPointer(detail::kAttrDiffuse, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, GLsizei(stride),
                          at(offset));
    offset += 4;
  } else {
    glDisableVertexAttribArray(detail::kAttrDiffuse);
  }
  const uint32_t tex = (fvf & kFvfTexCountMask) >> kFvfTexCountShift;
  for (uint32_t i = 0; i < kMaxTextureStages; ++i) {
    if (i < tex) {
      glEnableVertexAttribArray(detail::kAttrTex0 + i);
      const uint32_t bytes = TexSetBytes(fvf, i);
      glVertexAttribPointer(detail::kAttrTex0 + i, GLint(bytes / 4), GL_FLOAT, GL_FALSE, GLsizei(stride),
                            at(offset));
      offset += bytes;
    } else {
      // Arrays left on from a previous format would read past their data, so whatever this format
      // lacks is switched off.
      glDisableVertexAttribArray(detail::kAttrTex0 + i);
    }
  }
}

Result Device::SetFVF(uint32_t fvf) {
  // A format that cannot be laid out is refused and the former one stays in force.
  if (VertexSize(fvf) == 0) return Result::InvalidCall;
  m_fvf = fvf;
  return Result::Ok;
}

Result Device::SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride) {
  Impl& d = *m_impl;
  if (stream != 0) return Result::InvalidCall;
  // Taken before the old reference is dropped, for the case of the same buffer being set again.
  // Should the old buffer be destroyed here, its destructor sends the waiting draws first.
  if (buffer) buffer->AddRef();
  if (d.stream) d.stream->Release();
  d.stream = buffer;
  d.streamOffset = offset;
  d.streamStride = stride;
  return Result::Ok;
}

Result Device::SetIndices(IndexBuffer* buffer) {
  Impl& d = *m_impl;
  if (buffer) buffer->AddRef();
  if (d.indices) d.indices->Release();
  d.indices = buffer;
  return Result::Ok;
}

namespace {

// The largest index among count indices; indices must stay inside the vertices given,
// or the driver would read outside the buffer.
uint32_t MaxIndex(const void* indices, bool wide, uint32_t count) {
  uint32_t most = 0;
  // The bounds checks need the real indices, so each one is read; the cost grows with the number
  // of indices drawn.
  if (wide) {
    const auto* p = static_cast<const uint32_t*>(indices);
    for (uint32_t i = 0; i < count; ++i) most = std::max(most, p[i]);
  } else {
    const auto* p = static_cast<const uint16_t*>(indices);
    for (uint32_t i = 0; i < count; ++i) most = std::max<uint32_t>(most, p[i]);
  }
  return most;
}

}  // namespace

Result Device::DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) {
  FlushDraws();
  Impl& d = *m_impl;
  const uint32_t count = VertexCount(type, primitiveCount);
  const uint32_t size = VertexSize(m_fvf);
  // The stride may be larger than the format needs but not smaller, or neighbouring vertices would
  // overlap.
  if (!d.stream || count == 0 || size == 0 || d.streamStride < size) return Result::InvalidCall;
  // Worked out in 64 bits so that large arguments cannot wrap. With offset 0 and stride 36,
  // starting at vertex 10 and drawing 6 ends at byte 576.
  const uint64_t end = uint64_t(d.streamOffset) + (uint64_t(startVertex) + count) * d.streamStride;
  if (end > d.stream->m_size) return Result::InvalidCall;
  // The arguments are checked even when the device is lost, so that wrong calls show up there as
  // well.
  if (d.lost) return Result::Ok;
  if (!PrepareDraw(m_fvf)) return Result::InvalidCall;
  glBindBuffer(GL_ARRAY_BUFFER, d.stream->m_buffer);
  BindVertices(m_fvf, d.streamOffset, d.streamStride);
  glDrawArrays(GlPrimitive(type), GLint(startVertex), GLsizei(count));
  ++m_stats.drawCalls;
  m_stats.primitives += primitiveCount;
  return Result::Ok;
}

Result Device::DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t minIndex,
                                    uint32_t numVertices, uint32_t startIndex, uint32_t primitiveCount) {
  Impl& d = *m_impl;
  const uint32_t count = VertexCount(type, primitiveCount);
  const uint32_t size = VertexSize(m_fvf);
  if (!d.stream || !d.indices || count == 0 || size == 0 || d.streamStride < size) return Result::InvalidCall;
  const bool wide = d.indices->m_format == Format::Index32;
  const uint32_t isize = wide ? 4 : 2;
  if ((uint64_t(startIndex) + count) * isize > d.indices->m_size) return Result::InvalidCall;
  // The CPU copy holds what was written through locks, so the indices can be checked without
  // reading from OpenGL.
  const uint8_t* first = d.indices->m_shadow.get() + size_t(startIndex) * isize;
  const int64_t lastVertex = int64_t(baseVertex) + MaxIndex(first, wide, count);
  // Whole strides that fit behind the offset: a buffer of 1000 bytes with offset 100 and stride 36
  // holds 25 vertices, so the largest index plus base vertex may be 24.
  const uint64_t vertices =
      d.stream->m_size > d.streamOffset ? (d.stream->m_size - d.streamOffset) / d.streamStride : 0;
  if (baseVertex < 0 && int64_t(baseVertex) + minIndex < 0) return Result::InvalidCall;
  if (lastVertex < 0 || uint64_t(lastVertex) >= vertices) return Result::InvalidCall;
  if (d.lost) return Result::Ok;
  // A draw joins the pending ones when it reads the same buffers the same way under the
  // same state; otherwise they go out and this one starts anew.
  Impl::PendingDraws& p = d.pending;
  // Taken before the comparison and before PrepareDraw, so it describes the recorded state exactly
  // as this draw finds it.
  SnapshotDrawState(d, m_fvf, detail::ActivePixelShader(this), d.stateScratch);
  // Start index, count and base vertex may differ, since each entry in the batch carries its own.
  // The upper limit keeps one batch from growing without end.
  const bool joins = !p.counts.empty() && p.counts.size() < 4096 && p.type == type && p.stream == d.stream &&
                     p.indices == d.indices && p.offset == d.streamOffset && p.stride == d.streamStride &&
                     p.fvf == m_fvf && p.state == d.stateScratch;
  if (!joins) {
    // The old batch must go out before PrepareDraw changes the OpenGL state it depends on. If
    // preparing fails, the batch is left empty and the draw is not added.
    FlushDraws();
    if (!PrepareDraw(m_fvf)) return Result::InvalidCall;
    p.type = type;
    p.stream = d.stream;
    p.indices = d.indices;
    p.offset = d.streamOffset;
    p.stride = d.streamStride;
    p.fvf = m_fvf;
    // PrepareDraw may have settled state (a sampler, say) without changing its inputs.
    p.state.swap(d.stateScratch);
  }
  p.counts.push_back(GLsizei(count));
  // OpenGL takes the start as a byte offset: index 6 of a 16-bit buffer is at byte 12.
  p.offsets.push_back(reinterpret_cast<const void*>(size_t(startIndex) * isize));
  p.bases.push_back(GLint(baseVertex));
  m_stats.primitives += primitiveCount;
  return Result::Ok;
}

Result Device::DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertices,
                               uint32_t stride) {
  FlushDraws();
  Impl& d = *m_impl;
  const uint32_t count = VertexCount(type, primitiveCount);
  const uint32_t size = VertexSize(m_fvf);
  if (!vertices || count == 0 || size == 0 || stride < size) return Result::InvalidCall;
  // Drawing from memory leaves no stream source or index buffer set.
  SetStreamSource(0, nullptr, 0, 0);
  // The waiting draws have gone out above, so dropping what may be the last references cannot
  // affect them. It happens even when the device is lost.
  SetIndices(nullptr);
  if (d.lost) return Result::Ok;
  if (!PrepareDraw(m_fvf)) return Result::InvalidCall;
  glBindBuffer(GL_ARRAY_BUFFER, d.upVbo);
  // New storage with each call, so the copy does not wait for earlier draws that still read the
  // old one. The caller's memory is free for reuse on return.
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(count) * stride, vertices, GL_STREAM_DRAW);
  BindVertices(m_fvf, 0, stride);
  glDrawArrays(GlPrimitive(type), 0, GLsizei(count));
  ++m_stats.drawCalls;
  m_stats.primitives += primitiveCount;
  return Result::Ok;
}

Result Device::DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t numVertices,
                                      uint32_t primitiveCount, const void* indices, Format indexFormat,
                                      const void* vertices, uint32_t stride) {
  FlushDraws();
  Impl& d = *m_impl;
  const uint32_t count = VertexCount(type, primitiveCount);
  const uint32_t size = VertexSize(m_fvf);
  if (!vertices || !indices || count == 0 || size == 0 || stride < size || numVertices == 0 ||
      (indexFormat != Format::Index16 && indexFormat != Format::Index32))
    return Result::InvalidCall;
  const bool wide = indexFormat == Format::Index32;
  const uint64_t vertexEnd = uint64_t(minIndex) + numVertices;
  // Indices count from the start of the vertices, not from minIndex. With minIndex 4 and 10
  // vertices, every index must be below 14. The copy below takes all 14 from the caller's memory,
  // including the 4 in front.
  if (MaxIndex(indices, wide, count) >= vertexEnd) return Result::InvalidCall;
  SetStreamSource(0, nullptr, 0, 0);
  SetIndices(nullptr);
  if (d.lost) return Result::Ok;
  if (!PrepareDraw(m_fvf)) return Result::InvalidCall;
  glBindBuffer(GL_ARRAY_BUFFER, d.upVbo);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertexEnd * stride), vertices, GL_STREAM_DRAW);
  BindVertices(m_fvf, 0, stride);
  // The vertex array now refers to this scratch buffer; FlushDraws binds the index buffer of its
  // batch again before drawing.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, d.upIbo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(count) * (wide ? 4 : 2), indices, GL_STREAM_DRAW);
  glDrawElements(GlPrimitive(type), GLsizei(count), wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, nullptr);
  ++m_stats.drawCalls;
  m_stats.primitives += primitiveCount;
  return Result::Ok;
}

}  // namespace gpu
