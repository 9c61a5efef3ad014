// The graphics device: a fixed-function style drawing interface (render states,
// texture stages, vertex formats by their flag bits, dynamic buffers, render targets)
// carried out with OpenGL 3.3 core.
//
// The engine keeps its own conventions and this layer converts them once, at the
// OpenGL boundary:
// - matrices are row-vector matrices (translation in the last row, products apply the
//   left matrix first), left-handed, with clip depth 0 at the near and 1 at the far
//   plane;
// - screen and render-target rows count from the top, and texture row 0 is the top
//   row, both in memory and at v = 0;
// - pixel centres lie on integer coordinates, which is why 2D drawing shifts by -0.5
//   to cover pixels exactly;
// - colours are 32-bit ARGB, stored in memory as the bytes B, G, R, A.
//
// Every drawing goes into frame buffers of the device's own (the back buffer included),
// which hold depth, stencil and multisampling whatever the window offers; Present
// copies the back buffer to the window.
//
// Resources are reference counted: Create* hands out one reference, Release drops one.
// Resources in the Default pool belong to the device's current life: while any of them
// is alive a Reset fails, so that a lost device is always brought back through the
// owners' release and restore steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace gpu {

class Device;
namespace detail {
struct EffectPassState;
}

enum class Result : int32_t {
  Ok = 0,
  DeviceLost = -1,      // the device is lost and cannot be reset yet
  DeviceNotReset = -2,  // the device is lost and can be reset now
  InvalidCall = -3,
  OutOfVideoMemory = -4,
  DriverInternalError = -5,
  NotAvailable = -6,
  WasStillDrawing = -7,
};
inline bool Succeeded(Result r) { return static_cast<int32_t>(r) >= 0; }
const char* ResultName(Result r);
const char* ResultDescription(Result r);

using Color = uint32_t;  // ARGB

// Row-vector 4x4 matrix, m[row][column].
struct Matrix {
  float m[4][4];
  static Matrix Identity();
};

// Vertex format flags: position kind, normal, diffuse colour, number of texture pairs.
constexpr uint32_t kFvfXyz = 0x002;
constexpr uint32_t kFvfXyzRhw = 0x004;  // already in screen pixels, with 1/w
constexpr uint32_t kFvfPositionMask = 0x00E;
constexpr uint32_t kFvfNormal = 0x010;
constexpr uint32_t kFvfDiffuse = 0x040;
constexpr uint32_t kFvfTexCountMask = 0xF00;
constexpr uint32_t kFvfTexCountShift = 8;
constexpr uint32_t kFvfTex1 = 0x100;
constexpr uint32_t kFvfTex2 = 0x200;
constexpr uint32_t kFvfTex3 = 0x300;
// Positions followed by blend values: XYZB4 (4 values); with kFvfLastBetaUByte4 the
// last value is four bone index bytes. Texture set i may have 1, 3 or 4 components
// instead of 2: its two bits at 16 + 2i hold kFvfTexSize1/3/4.
constexpr uint32_t kFvfXyzB4 = 0x00C;
constexpr uint32_t kFvfLastBetaUByte4 = 0x1000;
constexpr uint32_t kFvfTexSize3 = 1, kFvfTexSize4 = 2, kFvfTexSize1 = 3;
inline uint32_t FvfTexSizeShift(uint32_t set) { return 16 + 2 * set; }
// Bytes per vertex of a format; 0 for one this device cannot draw.
uint32_t VertexSize(uint32_t fvf);

enum class Format : uint32_t {
  Unknown = 0,
  A8R8G8B8,  // 4 bytes a texel: B, G, R, A
  X8R8G8B8,  // as A8R8G8B8, the alpha byte unused and read as opaque
  A8,        // 1 byte a texel: alpha; the colour reads as white
  L8,        // 1 byte a texel: grey; alpha reads as opaque
  DXT1,      // 4x4 texel blocks of 8 bytes
  DXT3,      // 4x4 texel blocks of 16 bytes
  DXT5,      // 4x4 texel blocks of 16 bytes
  D24S8,
  Index16,
  Index32,
};

// Default: belongs to the device's current life (see Reset). Managed: survives resets.
// SystemMem: memory only, never drawn from; filled by locks, sent to a drawable
// texture with UpdateTexture, or filled from the window with GetFrontBufferData.
enum class Pool : uint32_t { Default, Managed, SystemMem };

// Usage flags.
constexpr uint32_t kUsageRenderTarget = 0x1;
constexpr uint32_t kUsageDepthStencil = 0x2;
constexpr uint32_t kUsageDynamic = 0x4;
constexpr uint32_t kUsageWriteOnly = 0x8;

// Lock flags.
constexpr uint32_t kLockReadOnly = 0x1;
constexpr uint32_t kLockDiscard = 0x2;      // the old contents may be dropped
constexpr uint32_t kLockNoOverwrite = 0x4;  // promise not to touch what earlier draws use
constexpr uint32_t kLockNoSysLock = 0x8;

// Clear flags.
constexpr uint32_t kClearTarget = 0x1;
constexpr uint32_t kClearZBuffer = 0x2;
constexpr uint32_t kClearStencil = 0x4;

enum class PrimitiveType : uint32_t {
  PointList = 1,
  LineList,
  LineStrip,
  TriangleList,
  TriangleStrip,
  TriangleFan,
};

enum class TransformType : uint32_t { World, View, Projection };

enum class RenderState : uint32_t {
  ZEnable,           // bool
  ZWriteEnable,      // bool
  ZFunc,             // Cmp
  AlphaTestEnable,   // bool
  AlphaRef,          // 0..255
  AlphaFunc,         // Cmp
  AlphaBlendEnable,  // bool
  SrcBlend,          // Blend
  DestBlend,         // Blend
  BlendOp,           // BlendOp
  CullMode,          // Cull
  ColorWriteEnable,  // bits 0..3: red, green, blue, alpha
  Lighting,          // bool
  Ambient,           // Color
  TextureFactor,     // Color
  FogEnable,         // bool
  FogColor,          // Color
  FogTableMode,      // FogMode, computed per pixel from depth
  FogVertexMode,     // FogMode, used when the table mode is None
  FogStart,          // float bits
  FogEnd,            // float bits
  FogDensity,        // float bits
  StencilEnable,     // bool
  StencilFunc,       // Cmp
  StencilRef,
  StencilMask,
  StencilWriteMask,
  StencilFail,   // StencilOp
  StencilZFail,  // StencilOp
  StencilPass,   // StencilOp
  ScissorTestEnable,
  NormalizeNormals,
  Count
};

enum class Cmp : uint32_t { Never = 1, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };
enum class Blend : uint32_t {
  Zero = 1,
  One,
  SrcColor,
  InvSrcColor,
  SrcAlpha,
  InvSrcAlpha,
  DestAlpha,
  InvDestAlpha,
  DestColor,
  InvDestColor,
  SrcAlphaSat
};
enum class BlendOp : uint32_t { Add = 1, Subtract, RevSubtract, Min, Max };
enum class Cull : uint32_t { None = 1, CW, CCW };  // which winding on screen is dropped
enum class StencilOp : uint32_t { Keep = 1, Zero, Replace, IncrSat, DecrSat, Invert, Incr, Decr };
enum class FogMode : uint32_t { None = 0, Exp, Exp2, Linear };

enum class TextureStageState : uint32_t {
  ColorOp,    // TextureOp
  ColorArg1,  // Arg
  ColorArg2,
  AlphaOp,
  AlphaArg1,
  AlphaArg2,
  TexCoordIndex,  // which texture pair of the vertex the stage reads
  Count
};
enum class TextureOp : uint32_t {
  Disable = 1,
  SelectArg1,
  SelectArg2,
  Modulate,
  Modulate2x,
  Modulate4x,
  Add,
  AddSigned,
  AddSigned2x,
  Subtract,
  AddSmooth,
  BlendDiffuseAlpha,
  BlendTextureAlpha,
  BlendFactorAlpha,
  BlendCurrentAlpha
};
// Stage arguments; Complement and AlphaReplicate may be or-ed in.
namespace arg {
constexpr uint32_t Diffuse = 0, Current = 1, Texture = 2, TFactor = 3, Specular = 4;
constexpr uint32_t SelectMask = 0x0F;
constexpr uint32_t Complement = 0x10, AlphaReplicate = 0x20;
}  // namespace arg

enum class SamplerState : uint32_t {
  AddressU,
  AddressV,
  AddressW,
  BorderColor,
  MagFilter,
  MinFilter,
  MipFilter,
  MipMapLodBias,  // float bits
  MaxAnisotropy,
  Count
};
enum class TextureAddress : uint32_t { Wrap = 1, Mirror, Clamp, Border };
enum class TextureFilter : uint32_t { None = 0, Point, Linear, Anisotropic };

constexpr uint32_t kMaxTextureStages = 4;
constexpr uint32_t kMaxLights = 8;

struct Viewport {
  uint32_t x = 0, y = 0, width = 0, height = 0;
  float minZ = 0.0f, maxZ = 1.0f;
};

struct Rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct ColorValue {
  float r = 0, g = 0, b = 0, a = 0;
};
struct Vector3f {
  float x = 0, y = 0, z = 0;
};

enum class LightType : uint32_t { Point = 1, Spot, Directional };
struct Light {
  LightType type = LightType::Directional;
  ColorValue diffuse, specular, ambient;
  Vector3f position, direction;
  float range = 0, falloff = 0;
  float attenuation0 = 0, attenuation1 = 0, attenuation2 = 0;
  float theta = 0, phi = 0;
};
struct Material {
  ColorValue diffuse, ambient, specular, emissive;
  float power = 0;
};

struct PresentParams {
  uint32_t width = 0, height = 0;  // back buffer; 0 takes the window's client size
  bool windowed = true;
  uint32_t multisampleCount = 0;  // 0 or 1: none
  bool vsync = true;
  uint32_t refreshRate = 0;  // full screen only; 0 = the desktop's
};

// ---- Resources ------------------------------------------------------------------

class Resource {
 public:
  uint32_t AddRef() { return ++m_refs; }
  uint32_t Release();
  Pool GetPool() const { return m_pool; }

 protected:
  Resource(Device* device, Pool pool);
  virtual ~Resource();
  friend class Device;
  Device* m_device;  // null once the device is gone
  Pool m_pool;

 private:
  uint32_t m_refs = 1;
  bool m_own = false;  // the device's own back buffer, depth buffer or a texture's level
};

class Texture;

// A drawable or depth image: a texture level, a depth-stencil buffer or the back buffer.
class Surface : public Resource {
 public:
  uint32_t Width() const { return m_width; }
  uint32_t Height() const { return m_height; }
  Format GetFormat() const { return m_format; }
  // The texture this surface is a level of, or null.
  Texture* Container() const { return m_texture; }

 private:
  friend class Device;
  friend class Texture;
  Surface(Device* device, Pool pool, uint32_t width, uint32_t height, Format format);
  ~Surface() override;
  uint32_t m_width, m_height;
  Format m_format;
  Texture* m_texture = nullptr;  // holds a reference while this surface lives
  uint32_t m_level = 0;
  uint32_t m_renderbuffer = 0;  // depth buffers and the back buffer
  uint32_t m_samples = 0;
};

struct LockedRect {
  int32_t pitch = 0;  // bytes from one row to the next
  void* bits = nullptr;
};

class Texture : public Resource {
 public:
  uint32_t Width() const { return m_width; }
  uint32_t Height() const { return m_height; }
  uint32_t LevelCount() const { return m_levels; }
  Format GetFormat() const { return m_format; }
  uint32_t Usage() const { return m_usage; }
  // Row 0 is the top row. Rect null locks the whole level. The contents reach the
  // device at UnlockRect; a lock without kLockDiscard reads the current contents.
  // Block-compressed formats lock whole blocks: the rectangle's edges must lie on
  // multiples of 4 (or the level's edge), and the pitch is bytes per row of blocks.
  Result LockRect(uint32_t level, LockedRect* out, const Rect* rect, uint32_t flags);
  Result UnlockRect(uint32_t level);
  // Writes a whole level from memory (rows `pitch` bytes apart; rows of blocks for the
  // block formats) without a lock's copy: what LockRect, a copy and UnlockRect do.
  Result WriteLevel(uint32_t level, const void* data, uint32_t pitch);
  // A new reference to the surface of a level.
  Result GetSurfaceLevel(uint32_t level, Surface** out);
  // Marks a part of level 0 (null: all of it) as changed, for UpdateTexture. Writing
  // locks mark what they locked; a new texture is changed all over.
  Result AddDirtyRect(const Rect* rect);

 private:
  friend class Device;
  Texture(Device* device, Pool pool, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
          Format format);
  ~Texture() override;
  uint32_t LevelWidth(uint32_t level) const;
  uint32_t LevelHeight(uint32_t level) const;
  bool KeepsMemory() const;
  void AddDirty(const Rect& r);
  void Upload(uint32_t level, const Rect& r);
  uint32_t m_width, m_height, m_levels, m_usage;
  Format m_format;
  uint32_t m_texture = 0;
  uint32_t m_version = 0;  // counts the writes, so that copies can tell they are stale
  std::unique_ptr<uint8_t[]> m_lockBuffer;
  // Block-compressed and system-memory textures: every level's bytes, rows of texels
  // (or of blocks) packed without padding.
  std::vector<std::vector<uint8_t>> m_memory;
  Rect m_dirty;
  bool m_hasDirty = false;
  int32_t m_lockedLevel = -1;
  bool m_lockReadOnly = false;
  Rect m_lockRect;
};

class VertexBuffer : public Resource {
 public:
  uint32_t Size() const { return m_size; }
  uint32_t Fvf() const { return m_fvf; }
  // offset and size in bytes; size 0 locks to the end.
  Result Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags);
  Result Unlock();

 private:
  friend class Device;
  VertexBuffer(Device* device, Pool pool, uint32_t size, uint32_t usage, uint32_t fvf);
  ~VertexBuffer() override;
  uint32_t m_size, m_usage, m_fvf;
  uint32_t m_buffer = 0;
  std::unique_ptr<uint8_t[]> m_shadow;  // the contents, kept for locks
  bool m_locked = false;
  uint32_t m_lockOffset = 0, m_lockSize = 0, m_lockFlags = 0;
};

class IndexBuffer : public Resource {
 public:
  uint32_t Size() const { return m_size; }
  Format GetFormat() const { return m_format; }
  Result Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags);
  Result Unlock();

 private:
  friend class Device;
  IndexBuffer(Device* device, Pool pool, uint32_t size, uint32_t usage, Format format);
  ~IndexBuffer() override;
  uint32_t m_size, m_usage;
  Format m_format;
  uint32_t m_buffer = 0;
  std::unique_ptr<uint8_t[]> m_shadow;
  bool m_locked = false;
  uint32_t m_lockOffset = 0, m_lockSize = 0, m_lockFlags = 0;
};

// ---- The device -----------------------------------------------------------------

// Figures of the device's work since the last Present, for tests and statistics.
struct FrameStats {
  uint32_t drawCalls = 0;  // draws handed to OpenGL
  uint32_t primitives = 0;
  uint32_t programSwitches = 0;
  uint32_t programsBuilt = 0;  // programs generated for new state combinations, ever
};

class Device {
 public:
  // Opens the device on the main window (gpu::CreateMainWindow). Null with *result
  // set (and a trace line) when the window is missing, the OpenGL 3.3 core context
  // cannot be had, or the back buffer cannot be made.
  static Device* Create(const PresentParams& params, Result* result);
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // Ok while usable; DeviceLost while lost and not yet resettable; DeviceNotReset when
  // Reset may be called.
  Result TestCooperativeLevel() const;
  // Re-creates the back buffer and returns every state to its default. Fails with
  // InvalidCall while Default-pool resources other than the device's own are alive.
  Result Reset(const PresentParams& params);
  // Makes the device lost, as when the display is taken by another program: the next
  // Present reports DeviceLost and drawing does nothing until a Reset. Used by tests
  // and by the window's loss of a full-screen display.
  void SimulateDeviceLoss();
  const PresentParams& GetPresentParams() const { return m_params; }

  Result BeginScene();
  Result EndScene();
  // Shows the back buffer in the window. DeviceLost when the device is (or became)
  // lost; a full-screen device is lost while its window is not the active one.
  Result Present();
  // What Present would put into the window now (scaled, through the gamma ramp), as
  // B, G, R, A bytes, rows from the top; out null only gives the window's size.
  Result ReadWindowPixels(void* out, int32_t pitch, uint32_t* width, uint32_t* height);

  // rects null (count 0) clears the whole viewport.
  Result Clear(uint32_t count, const Rect* rects, uint32_t flags, Color color, float z, uint32_t stencil);
  Result SetViewport(const Viewport& vp);
  Result GetViewport(Viewport* out) const;
  Result SetScissorRect(const Rect& rect);
  Result SetTransform(TransformType type, const Matrix& m);
  Result GetTransform(TransformType type, Matrix* out) const;

  Result SetRenderState(RenderState state, uint32_t value);
  uint32_t GetRenderState(RenderState state) const;
  Result SetTextureStageState(uint32_t stage, TextureStageState type, uint32_t value);
  uint32_t GetTextureStageState(uint32_t stage, TextureStageState type) const;
  Result SetSamplerState(uint32_t sampler, SamplerState type, uint32_t value);
  uint32_t GetSamplerState(uint32_t sampler, SamplerState type) const;
  // The device keeps a reference to a bound texture.
  Result SetTexture(uint32_t stage, Texture* texture);
  Texture* GetTexture(uint32_t stage) const;

  Result SetLight(uint32_t index, const Light& light);
  Result LightEnable(uint32_t index, bool enable);
  Result SetMaterial(const Material& material);
  // 256 entries each, 0..65535 for the channel values 0..255; applied to the picture
  // that Present shows in the window (not to what ReadPixels reads, as with a
  // display's own ramp).
  Result SetGammaRamp(const uint16_t* red, const uint16_t* green, const uint16_t* blue);

  Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format,
                       Pool pool, Texture** out);
  Result CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format, uint32_t multisampleCount,
                                   Surface** out);
  Result CreateVertexBuffer(uint32_t size, uint32_t usage, uint32_t fvf, Pool pool, VertexBuffer** out);
  Result CreateIndexBuffer(uint32_t size, uint32_t usage, Format format, Pool pool, IndexBuffer** out);

  // Render target 0 (the back buffer after creation and Reset) and the depth-stencil
  // surface (the automatic one after creation and Reset); new references.
  Result GetRenderTarget(uint32_t index, Surface** out);
  Result SetRenderTarget(uint32_t index, Surface* surface);
  Result GetDepthStencilSurface(Surface** out);
  Result SetDepthStencilSurface(Surface* surface);  // null: no depth or stencil
  Result GetBackBuffer(Surface** out);

  // Copies a rectangle of a colour surface into memory as B, G, R, A bytes a pixel,
  // rows from the top, pitch bytes apart (rect null: the whole surface). Reading the
  // back buffer after Present gives the picture that was shown.
  Result ReadPixels(Surface* surface, const Rect* rect, void* out, int32_t pitch);

  // Copies the changed part of a system-memory texture (all levels the destination
  // has) into a drawable texture of the same size and format.
  Result UpdateTexture(Texture* source, Texture* dest);
  // Copies the picture last shown (the back buffer) into the top-left corner of a
  // level of a 32-bit system-memory texture at least that large.
  Result GetFrontBufferData(Surface* dest);

  Result SetFVF(uint32_t fvf);
  uint32_t GetFVF() const { return m_fvf; }
  Result SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride);
  Result SetIndices(IndexBuffer* buffer);

  Result DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount);
  Result DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t minIndex, uint32_t numVertices,
                              uint32_t startIndex, uint32_t primitiveCount);
  // Vertices (and indices) from memory; the stream source and indices are unset after.
  Result DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertices, uint32_t stride);
  Result DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t numVertices,
                                uint32_t primitiveCount, const void* indices, Format indexFormat,
                                const void* vertices, uint32_t stride);

  // The pointer image for the device's cursor: the colour surface's pixels (32-bit
  // formats) with the hot spot inside it. The image is copied; setting the same
  // unchanged surface again costs nothing.
  Result SetCursorProperties(uint32_t hotX, uint32_t hotY, Surface* image);
  // Shows or hides the device's cursor; returns whether it was shown.
  bool ShowCursor(bool show);

  // The shading level the device offers, named as the engine's adapter check expects:
  // OpenGL 3.3 core programs are at least "ps_3_0".
  static const char* PixelShaderProfile() { return "ps_3_0"; }

  const FrameStats& Stats() const { return m_stats; }
  uint32_t Width() const { return m_params.width; }
  uint32_t Height() const { return m_params.height; }

  struct Impl;

 private:
  friend class Resource;
  friend class Texture;
  friend class VertexBuffer;
  friend class IndexBuffer;
  friend class Surface;
  Device();
  bool MakeOwnSurfaces();
  void SetDefaults();
  void ReleaseBindings();
  bool BindTargets();
  unsigned Resolve(Surface* s);
  unsigned BindForReading(Surface* s);
  void ApplyFixedState();
  void ApplySampler(uint32_t stage);
  bool PrepareDraw(uint32_t fvf);
  bool PrepareEffectDraw(const detail::EffectPassState* pass);
  friend class CubeTexture;
  friend class Effect;
  void BindVertices(uint32_t fvf, size_t offset, uint32_t stride);
  void ShowBackBuffer();
  void DrawDialogs();
  // Sends the gathered indexed draws to OpenGL; see DrawIndexedPrimitive.
  void FlushDraws();

  PresentParams m_params;
  uint32_t m_fvf = 0;
  FrameStats m_stats;
  std::unique_ptr<Impl> m_impl;
};

// The device that Create made and that is not yet deleted, or null.
Device* CurrentDevice();

}  // namespace gpu

// ---- Vertex declarations, pixel shaders and their constants ------------------------
//
// A vertex declaration describes vertices element by element. This device draws the
// declarations that a vertex format can also describe (a position, then optionally a
// normal and a colour, then texture pairs, packed in that order), and setting one sets
// that format. A pixel shader is a GLSL fragment body of ours; while one is set it
// replaces the texture stages' colour operations for every draw. It sees:
//   uniform sampler2D s0, s1, s2, s3;     the textures of stages 0 to 3
//   uniform vec4 c[kMaxPixelShaderConstants];
//   in vec2 v_tex0 .. v_tex3; in vec4 v_diffuse;
//   out vec4 o_color;
// Shaders and declarations survive resets, like managed resources.
namespace gpu {

enum class DeclType : uint8_t { Float1, Float2, Float3, Float4, Color };
enum class DeclUsage : uint8_t { Position, PositionT, Normal, Color, TexCoord };
struct VertexElement {
  uint16_t stream = 0;
  uint16_t offset = 0;
  DeclType type = DeclType::Float4;
  DeclUsage usage = DeclUsage::Position;
  uint8_t usageIndex = 0;
};

class VertexDeclaration : public Resource {
 public:
  uint32_t Fvf() const { return m_fvf; }

 private:
  friend Result CreateVertexDeclaration(Device*, const VertexElement*, uint32_t, VertexDeclaration**);
  VertexDeclaration(Device* device, uint32_t fvf) : Resource(device, Pool::Managed), m_fvf(fvf) {}
  ~VertexDeclaration() override = default;
  uint32_t m_fvf;
};

struct PixelShaderPrograms;
class PixelShader : public Resource {
 public:
  // The linked program for a vertex format, made on first use; 0 when it cannot be.
  uint32_t ProgramFor(uint32_t fvf);

 private:
  friend Result CreatePixelShader(Device*, const char*, PixelShader**);
  PixelShader(Device* device, uint32_t fragmentShader);
  ~PixelShader() override;
  uint32_t m_fragment;
  std::unique_ptr<PixelShaderPrograms> m_programs;
};

constexpr uint32_t kMaxPixelShaderConstants = 32;

// InvalidCall for a declaration no vertex format describes.
Result CreateVertexDeclaration(Device* device, const VertexElement* elements, uint32_t count,
                               VertexDeclaration** out);
Result SetVertexDeclaration(Device* device, VertexDeclaration* declaration);
// Compiles the body; InvalidCall (with a trace line) when it does not compile.
Result CreatePixelShader(Device* device, const char* glsl, PixelShader** out);
// Null returns to the texture stages. The device keeps a reference to a set shader.
Result SetPixelShader(Device* device, PixelShader* shader);
PixelShader* GetPixelShader(Device* device);
// count registers of four floats each, from register first.
Result SetPixelShaderConstantF(Device* device, uint32_t first, const float* values, uint32_t count);

}  // namespace gpu

// ---- Pictures from file bytes, cube textures, effects ---------------------------
// (gpu_picture.cpp, gpu_cube_texture.cpp, gpu_effect.cpp)

#include <string>

namespace gpu {

// What a picture file holds.
struct ImageInfo {
  uint32_t width = 0, height = 0;
  uint32_t mipLevels = 1;
  Format format = Format::Unknown;  // A8R8G8B8 or X8R8G8B8 for TGA and BMP
  bool cube = false;
};

// Pictures read: DDS (DXT1, DXT3, DXT5, 32- and 24-bit, with levels, cube maps) and,
// through stb_image, TGA (every depth and origin, run-length or not) and BMP. Larger
// than 16384 on a side or 2^26 texels in all is refused.
bool ReadImageInfo(const void* data, size_t size, ImageInfo* info);
// Level 0 of the picture (face +X of a cube) as ARGB words, rows from the top.
bool DecodePicture(const void* data, size_t size, std::vector<uint32_t>& pixels, ImageInfo* info);
// The same in a block from malloc that the caller frees with free(); null on failure.
// Large pictures are decoded in place, without a second copy.
uint32_t* DecodePictureToHeap(const void* data, size_t size, ImageInfo* info);

// A texture of the file's own size (never rounded up). levels 0: a full chain, made
// from the file's levels and, below them, by halving; format Unknown: the file's.
// DXT files asked for as A8R8G8B8 are decoded; 32-bit ones asked for as DXT1 or
// DXT5 are compressed.
Result CreateTextureFromFileInMemory(Device* device, const void* data, size_t size, uint32_t levels,
                                     Format format, Pool pool, Texture** out, ImageInfo* info = nullptr);

enum class CubeFace : uint32_t { PositiveX, NegativeX, PositiveY, NegativeY, PositiveZ, NegativeZ };

// Six square faces of one edge; sampled by direction (effects only).
class CubeTexture : public Resource {
 public:
  uint32_t EdgeLength() const { return m_edge; }
  uint32_t LevelCount() const { return m_levels; }
  Format GetFormat() const { return m_format; }
  // Whole levels only; the pitch is bytes per row of texels or of blocks.
  Result LockRect(CubeFace face, uint32_t level, LockedRect* out, uint32_t flags);
  Result UnlockRect(CubeFace face, uint32_t level);

 private:
  friend class Device;
  friend class Effect;
  friend Result CreateCubeTexture(Device*, uint32_t, uint32_t, uint32_t, Format, Pool, CubeTexture**);
  CubeTexture(Device* device, Pool pool, uint32_t edge, uint32_t levels, Format format);
  ~CubeTexture() override;
  static void FlushDevice(Device* device);
  uint32_t m_edge, m_levels;
  Format m_format;
  uint32_t m_texture = 0;
  std::vector<std::vector<uint8_t>> m_memory;  // face-major, then level
  int32_t m_lockedFace = -1, m_lockedLevel = -1;
};

Result CreateCubeTexture(Device* device, uint32_t edge, uint32_t levels, uint32_t usage, Format format,
                         Pool pool, CubeTexture** out);
// A cube map from a DDS cube file (faces +X, -X, +Y, -Y, +Z, -Z).
Result CreateCubeTextureFromFileInMemory(Device* device, const void* data, size_t size, uint32_t levels,
                                         Format format, Pool pool, CubeTexture** out);

// Effects: GLSL programs of ours registered under the effect file's name, each with
// named techniques made of passes. Parameters are the programs' uniforms, set by name
// and sent when a draw of the pass is prepared; sampler uniforms take the texture of
// their name on the unit the pass gives them, with that unit's sampler states. The
// device also sets, when a program declares them, u_viewport (x, y, width, height),
// u_wvp, u_world and u_worldView as its own programs use them.
struct EffectSampler {
  std::string name;  // the sampler uniform and texture parameter
  uint32_t unit = 0;
  TextureAddress address = TextureAddress::Clamp;
  TextureFilter filter = TextureFilter::Linear;
};
struct EffectPassSource {
  std::string vertex, fragment;
  std::vector<EffectSampler> samplers;
};
struct EffectTechniqueSource {
  std::string name;
  std::vector<EffectPassSource> passes;
  // Built at its first SetTechnique instead of at Create (effects of many techniques
  // that share one checked source); a build failure then makes SetTechnique false.
  bool lazy = false;
};
// Enters or replaces the effect of a file name ("Shader\Water.fx"; compared in any
// case and with either separator).
void RegisterEffectSource(const char* fileName, std::vector<EffectTechniqueSource> techniques);
bool IsEffectRegistered(const char* fileName);

class Effect : public Resource {
 public:
  // Builds every pass of the named effect. Null when no effect of that name is
  // registered or a program does not build; *errors then holds why (the GLSL log).
  static Effect* Create(Device* device, const char* fileName, std::string* errors);

  // False for an unknown name and for a lazy technique that does not build (its
  // log in GetLastError; it is not tried again).
  bool SetTechnique(const char* name);
  const char* GetTechnique() const;
  const std::string& GetLastError() const;
  bool SetFloat(const char* name, float value);
  // Vectors, arrays and matrices (row-vector matrices, 16 floats each).
  bool SetFloatArray(const char* name, const float* values, uint32_t count);
  bool SetVector(const char* name, float x, float y, float z, float w);
  bool SetMatrix(const char* name, const Matrix& m);
  bool SetTexture(const char* name, Texture* texture);
  bool SetCubeTexture(const char* name, CubeTexture* texture);

  // Begin hands out the technique's pass count; draws between BeginPass and EndPass
  // use the pass's program.
  Result Begin(uint32_t* passes);
  Result BeginPass(uint32_t pass);
  Result CommitChanges();
  Result EndPass();
  Result End();

  struct Impl;

 private:
  Effect(Device* device);
  ~Effect() override;
  void Refresh();
  std::unique_ptr<Impl> m_impl;
};

}  // namespace gpu
