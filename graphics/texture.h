#pragma once
// Texture resources: a picture file's bytes kept in memory and the device texture made
// from them on first use; cube maps joined from six Targa faces; named texture lists
// that models and character texture sets cache with themselves.

#include <cstdint>
#include <map>
#include <vector>

#include "backend/gpu.h"
#include "foundation/file_helpers.h"
#include "foundation/pixel_buffer.h"
#include "foundation/resource.h"
#include "foundation/string.h"

namespace gfx {

// Texture format numbers as descriptions and caches carry them.
constexpr int32_t kFormatA8R8G8B8 = 21;
constexpr int32_t kFormatX8R8G8B8 = 22;
constexpr int32_t kFormatFromFile = -3;
// The device format of such a number (Unknown: the file's own).
gpu::Format ToGpuFormat(int32_t format);

class cl_Texture : public base::i_Resource {
 public:
  enum Flags : uint32_t { HAS_NAME = 1, HAS_BYTES = 2, HAS_TEXTURE = 4 };

  cl_Texture() = default;
  ~cl_Texture() override;

  // "file" (through SetFile) and the pivot "x", "y"; touches no file.
  bool Load(base::ResourceNode node, uint32_t extra) override;
  bool ReadCache(base::File& file) override;
  bool WriteCache(base::File& file) override;

  bool SetFile(const char* name, int32_t format = kFormatA8R8G8B8);
  // Takes over the caller's bytes (the caller's blob is left empty).
  bool SetFileData(base::Blob& data);
  bool CreateFromMemory();
  bool EnsureCreated();
  gpu::Result Bind(uint32_t stage);
  void DrawRect(float x, float y, float scale);
  // -1 for the width or height: the buffer's.
  bool CreateFromBitmap(const base::PixelBuffer32& pixels, int32_t sourceX, int32_t sourceY, int32_t width,
                        int32_t height);
  // Gives up the device texture (flag 4); name and bytes stay.
  void ReleaseTexture();
  // The device texture leaves with the caller's reference; this object forgets it.
  gpu::Texture* TakeTexture();
  // Adopts a device texture made elsewhere (render targets): flags 4 only.
  void AdoptTexture(gpu::Texture* texture);

  gpu::Texture* GetD3DTexture() const { return m_texture; }
  const base::String& GetName() const { return m_name; }
  const base::Blob& GetFileData() const { return m_bytes; }
  int32_t GetFormat() const { return m_format; }
  void SetFormat(int32_t format) { m_format = format; }
  uint32_t GetFlags() const { return m_flags; }
  int32_t GetWidth() const { return m_width; }
  int32_t GetHeight() const { return m_height; }
  void SetSize(int32_t w, int32_t h) { m_width = w, m_height = h; }
  float GetPivotX() const { return m_pivotX; }
  float GetPivotY() const { return m_pivotY; }
  void SetPivot(float x, float y) { m_pivotX = x, m_pivotY = y; }

 private:
  base::String m_name;
  base::Blob m_bytes;
  gpu::Texture* m_texture = nullptr;
  int32_t m_format = kFormatA8R8G8B8;
  uint32_t m_flags = 0;
  int32_t m_width = 0;
  int32_t m_height = 0;
  float m_pivotX = 0.0f;
  float m_pivotY = 0.0f;
};

class cl_CubeTexture : public base::i_Resource {
 public:
  cl_CubeTexture() = default;
  ~cl_CubeTexture() override;

  bool Load(base::ResourceNode node, uint32_t extra) override;
  bool ReadCache(base::File& file) override;
  // Makes the faces' bytes first (LoadFaces).
  bool WriteCache(base::File& file) override;

  bool SetFile(const char* name, int32_t format = kFormatA8R8G8B8);
  bool LoadFile(const char* name) { return SetFile(name, kFormatA8R8G8B8); }
  // The cube from name + "_Right.tga", "_Left.tga", "_Up.tga", "_Down.tga",
  // "_Back.tga", "_Front.tga", converted once; a failure is not retried.
  bool LoadFaces();
  bool CreateFromMemory();
  // Gives up the cube texture and clears flags and size.
  void ReleaseTexture();

  gpu::CubeTexture* GetD3DCubeTexture() const { return m_texture; }
  const base::String& GetName() const { return m_name; }
  uint32_t GetFlags() const { return m_flags; }
  int32_t GetSize() const { return m_size; }
  void SetSize(int32_t size) { m_size = size; }
  int32_t GetFormat() const { return m_format; }

 private:
  base::String m_name;
  base::Blob m_bytes;
  gpu::CubeTexture* m_texture = nullptr;
  int32_t m_format = kFormatA8R8G8B8;
  uint32_t m_flags = 0;
  int32_t m_size = 0;
};

// Textures kept together under names; the list owns them.
class TextureList {
 public:
  TextureList() = default;
  ~TextureList();
  TextureList(const TextureList&) = delete;
  TextureList& operator=(const TextureList&) = delete;

  // Appends the texture; a name already held keeps its first index.
  void Add(const char* name, cl_Texture* texture);
  cl_Texture* Find(const char* name) const;
  bool Write(base::File& file) const;
  bool Read(base::File& file);
  void Clear();

  const std::vector<cl_Texture*>& Textures() const { return m_textures; }
  const base::StringIntMap& Names() const { return m_names; }

 private:
  base::StringIntMap m_names;
  std::vector<cl_Texture*> m_textures;
};

// u32 count, then each resource's cache record.
bool WriteResourceArray(base::File& file, const std::vector<cl_Texture*>& list);
// Deletes the list's textures, then reads count and records into new textures.
bool ReadTextureArray(base::File& file, std::vector<cl_Texture*>& list);

// Texts in caches: u32 length and the characters. Reading checks the length against
// what the file still holds.
bool WriteCacheString(base::File& file, const base::String& text);
bool ReadCacheString(base::File& file, base::String& text);

}  // namespace gfx
