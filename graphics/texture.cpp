/*
 * Creates 2D and cube textures on first use, and saves and restores them, singly or in named
 * lists, as binary records. A texture usually starts as a file name; the first use reads or
 * converts the bytes, then builds the device texture from them. Flag bits tell which of name,
 * bytes and texture are present, and flags of zero stop further loading until a new source is set.
 * Records hold the name, bytes and plain fields but not the device texture, so each reader must
 * take the fields in the order its writer emits them.
 */
#include "graphics/texture.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/file.h"
#include "foundation/image_file.h"
#include "foundation/trace.h"
#include "graphics/cache_record.h"
#include "graphics/dxt_convert.h"
#include "platform/graphics_device.h"
#include "platform/render_state.h"
#include "platform/vertex_batch.h"

namespace gfx {

using namespace cache;

// Values other than these two become Unknown. CreateFromBitmap replaces that with A8R8G8B8, while
// CreateFromMemory passes it on.
gpu::Format ToGpuFormat(int32_t format) {
  switch (format) {
    case kFormatA8R8G8B8:
      return gpu::Format::A8R8G8B8;
    case kFormatX8R8G8B8:
      return gpu::Format::X8R8G8B8;
    default:
      return gpu::Format::Unknown;
  }
}

// Writes a 4-byte length and then the characters without a terminator, so "stone" takes 9 bytes
// and an empty string 4.
bool WriteCacheString(base::File& file, const base::String& text) {
  if (!WriteU32(file, uint32_t(text.Length()))) return false;
  return text.Length() == 0 || file.Write(text.CStr(), text.Length());
}

bool ReadCacheString(base::File& file, base::String& text) {
  uint32_t n = 0;
  if (!ReadU32(file, n)) return false;
  // Checked before the allocation, so a damaged length can't request more memory than the file has
  // bytes left. The second bound keeps the cast to int32_t below from turning negative.
  if (n > file.GetRemaining() || n > 0x7FFFFFF0u) return false;
  std::string s(n, '\0');
  if (n && !file.Read(s.data(), int32_t(n))) return false;
  text = s.c_str();
  return true;
}

// ---- cl_Texture -----------------------------------------------------------------

cl_Texture::~cl_Texture() { ReleaseTexture(); }

// Keeps the name and bytes bits, so EnsureCreated can build the texture again.
void cl_Texture::ReleaseTexture() {
  if (m_texture) m_texture->Release();
  m_texture = nullptr;
  m_flags &= ~HAS_TEXTURE;
}

// Hands this object's reference to the caller, who must release it; hence no Release here.
gpu::Texture* cl_Texture::TakeTexture() {
  gpu::Texture* t = m_texture;
  m_texture = nullptr;
  m_flags &= ~HAS_TEXTURE;
  return t;
}

// Takes over the caller's reference without an AddRef. The flags are replaced, not extended: name
// and bytes no longer count as a source for this texture.
void cl_Texture::AdoptTexture(gpu::Texture* texture) {
  ReleaseTexture();
  m_texture = texture;
  m_flags = texture ? uint32_t(HAS_TEXTURE) : 0u;
}

// Opens no file and always succeeds; a missing file shows up at first use. A pivot attribute that
// is absent leaves the current value alone.
bool cl_Texture::Load(base::ResourceNode node, uint32_t) {
  SetFile(base::EntryAttribute(node, "file").CStr(), kFormatA8R8G8B8);
  base::String x = base::EntryAttribute(node, "x"), y = base::EntryAttribute(node, "y");
  if (x.Length()) m_pivotX = float(std::atof(x.CStr()));
  if (y.Length()) m_pivotY = float(std::atof(y.CStr()));
  return true;
}

bool cl_Texture::SetFile(const char* name, int32_t format) {
  ReleaseTexture();
  m_flags = 0;
  m_width = m_height = 0;
  m_name = name ? name : "";
  // Without the bytes bit, the next EnsureCreated reads the new file instead of using bytes of the
  // old one.
  m_flags = HAS_NAME;
  m_format = format;
  return true;
}

bool cl_Texture::SetFileData(base::Blob& data) {
  m_bytes.Free();
  m_bytes.size = data.size;
  m_bytes.data = data.data;
  // The memory now belongs to m_bytes; left as it was, the source blob would own it too.
  data.size = 0;
  data.data = nullptr;
  m_flags |= HAS_BYTES;
  m_format = kFormatFromFile;
  return true;
}

bool cl_Texture::CreateFromMemory() {
  gpu::Device* device = grGetD3DDevice();
  gpu::Texture* t = nullptr;
  const gpu::Result r =
      device ? gpu::CreateTextureFromFileInMemory(device, m_bytes.data, m_bytes.size, 0,
                                                  ToGpuFormat(m_format), gpu::Pool::Managed, &t)
             : gpu::Result::InvalidCall;
  if (!gpu::Succeeded(r)) {
    base::Trace("ERROR: failed to load texture %s from memory.\n", m_name.CStr());
    return false;
  }
  // The old texture goes only after the new one exists, so a failed creation leaves the object as
  // it was.
  if (m_texture) m_texture->Release();
  m_texture = t;
  m_width = int32_t(t->Width());
  m_height = int32_t(t->Height());
  m_flags |= HAS_TEXTURE;
  return true;
}

// Goes from name to bytes to texture, skipping steps already done. A failed read clears the flags
// and ends all attempts, whereas a failed creation keeps the bytes, so the next call tries again
// without reading the file.
bool cl_Texture::EnsureCreated() {
  if (m_texture) return true;
  if (m_flags == 0) return false;
  if (!(m_flags & HAS_BYTES)) {
    if (!base::LoadBinaryFile(m_name.CStr(), m_bytes) || m_bytes.size == 0) {
      m_bytes.Free();
      m_flags = 0;
      return false;
    }
    m_flags |= HAS_BYTES;
  }
  // From here the format comes from the bytes, and the one passed to SetFile no longer counts.
  m_format = kFormatFromFile;
  return CreateFromMemory();
}

// The result of EnsureCreated is ignored on purpose of the call below: without a texture, null is
// set, which empties the stage instead of leaving the previous texture there.
gpu::Result cl_Texture::Bind(uint32_t stage) {
  EnsureCreated();
  gpu::Device* device = grGetD3DDevice();
  if (!device) return gpu::Result::InvalidCall;
  return device->SetTexture(stage, m_texture);
}

// The pivot is subtracted in screen pixels and isn't multiplied by `scale`. Nothing is drawn if
// the texture can't be created.
void cl_Texture::DrawRect(float x, float y, float scale) {
  x -= m_pivotX;
  y -= m_pivotY;
  EnsureCreated();
  gpu::Device* device = grGetD3DDevice();
  win32dx9::BitmapBatch* batch = win32dx9::GetBitmapBatch();
  if (!m_texture || !device || !batch) return;
  for (uint32_t stage = 0; stage < 2; ++stage) {
    device->SetSamplerState(stage, gpu::SamplerState::AddressU, uint32_t(gpu::TextureAddress::Clamp));
    device->SetSamplerState(stage, gpu::SamplerState::AddressV, uint32_t(gpu::TextureAddress::Clamp));
  }
  device->SetTexture(0, m_texture);
  // Direct3D 9 puts pixel centres on whole coordinates and texel centres at halves. Moving the
  // quad by half a pixel lines them up, so at scale 1 each texel lands on one pixel.
  const float left = x - 0.5f, top = y - 0.5f;
  const float right = left + float(m_width) * scale, bottom = top + float(m_height) * scale;
  if (!batch->AddQuad()) return;
  win32dx9::AddBitmapVertex(left, top, 0, 0, 0xFFFFFFFF);
  win32dx9::AddBitmapVertex(right, top, 1, 0, 0xFFFFFFFF);
  win32dx9::AddBitmapVertex(right, bottom, 1, 1, 0xFFFFFFFF);
  win32dx9::AddBitmapVertex(left, bottom, 0, 1, 0xFFFFFFFF);
  // Drawn at once, while this texture is still the one set on stage 0.
  batch->Flush();
}

bool cl_Texture::CreateFromBitmap(const base::PixelBuffer32& pixels, int32_t sourceX, int32_t sourceY,
                                  int32_t width, int32_t height) {
  ReleaseTexture();
  m_flags = 0;
  m_width = m_height = 0;
  m_name = "";
  // -1 means the full size of the buffer, not what is left of it after the source offset.
  if (width == -1) width = pixels.width;
  if (height == -1) height = pixels.height;
  gpu::Device* device = grGetD3DDevice();
  if (!device || width <= 0 || height <= 0) return false;
  gpu::Format format = ToGpuFormat(m_format);
  if (format == gpu::Format::Unknown) format = gpu::Format::A8R8G8B8;
  gpu::Texture* t = nullptr;
  if (!gpu::Succeeded(
          device->CreateTexture(uint32_t(width), uint32_t(height), 1, 0, format, gpu::Pool::Managed, &t)))
    return false;
  gpu::LockedRect lr;
  if (!gpu::Succeeded(t->LockRect(0, &lr, nullptr, gpu::kLockDiscard))) {
    t->Release();
    return false;
  }
  for (int32_t y = 0; y < height; ++y) {
    // Rows are stepped by the pitch in bytes, which can be larger than width * 4.
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.bits) + size_t(y) * lr.pitch);
    const int32_t sy = sourceY + y;
    for (int32_t x = 0; x < width; ++x) {
      const int32_t sx = sourceX + x;
      uint32_t v = 0;
      // Source positions outside the buffer, negative ones included, leave the texel at zero. With
      // sourceX = 2 and a buffer 4 wide, x = 2 gives sx = 4 and so zero.
      if (pixels.data && sx >= 0 && sy >= 0 && sx < pixels.width && sy < pixels.height)
        std::memcpy(&v, pixels.Pixel(sx, sy), 4);
      row[x] = v;
    }
  }
  t->UnlockRect(0);
  // Stored only once it is filled, so each failure above leaves an empty object with no flags.
  // With neither name nor bytes, this texture can't be rebuilt after a release.
  m_texture = t;
  m_width = width;
  m_height = height;
  m_flags = HAS_TEXTURE;
  return true;
}

bool cl_Texture::WriteCache(base::File& file) {
  // A texture known only by name reads its file now, so that the record can be used without it. If
  // that fails, the record is still written, with the name and no bytes.
  if (!m_texture && m_flags != 0 && !(m_flags & HAS_BYTES)) {
    if (base::LoadBinaryFile(m_name.CStr(), m_bytes) && m_bytes.size) {
      m_flags |= HAS_BYTES;
      m_format = kFormatFromFile;
    } else {
      m_bytes.Free();
      m_flags = 0;
    }
  }
  bool ok = WriteCacheString(file, m_name);
  ok = ok && m_bytes.Write(file);
  ok = ok && WriteI32(file, m_format) && WriteI32(file, m_width) && WriteI32(file, m_height);
  return ok && WriteF32(file, m_pivotX) && WriteF32(file, m_pivotY);
}

bool cl_Texture::ReadCache(base::File& file) {
  ReleaseTexture();
  m_flags = 0;
  m_width = m_height = 0;
  if (!ReadCacheString(file, m_name) || !m_bytes.Read(file)) return false;
  if (!ReadI32(file, m_format) || !ReadI32(file, m_width) || !ReadI32(file, m_height) ||
      !ReadF32(file, m_pivotX) || !ReadF32(file, m_pivotY))
    return false;
  // Flags are not part of the record but follow from the lengths, and only after every field was
  // read; a cut record leaves them at zero. A name without bytes makes EnsureCreated go back to
  // the file.
  if (m_name.Length() > 0) m_flags |= HAS_NAME;
  if (m_bytes.size > 0) m_flags |= HAS_BYTES;
  return true;
}

// ---- cl_CubeTexture ---------------------------------------------------------------

cl_CubeTexture::~cl_CubeTexture() {
  if (m_texture) m_texture->Release();
}

// Unlike cl_Texture::ReleaseTexture, this clears all flags, so LoadFaces fails until a new name or
// record is set.
void cl_CubeTexture::ReleaseTexture() {
  if (m_texture) m_texture->Release();
  m_texture = nullptr;
  m_flags = 0;
  m_size = 0;
}

bool cl_CubeTexture::Load(base::ResourceNode node, uint32_t) {
  m_flags |= cl_Texture::HAS_NAME;
  return SetFile(base::EntryAttribute(node, "file").CStr(), kFormatA8R8G8B8);
}

bool cl_CubeTexture::SetFile(const char* name, int32_t format) {
  if (m_texture) m_texture->Release();
  m_texture = nullptr;
  m_name = name ? name : "";
  m_flags = cl_Texture::HAS_NAME;
  m_format = format;
  return true;
}

bool cl_CubeTexture::LoadFaces() {
  if (m_texture) return true;
  if (m_flags == 0) return false;
  if (!(m_flags & cl_Texture::HAS_BYTES)) {
    // The position in this table is the face number handed to the converter: 2 is Up, 4 is Back.
    static const char* const kSuffix[6] = {"_Right.tga", "_Left.tga", "_Up.tga",
                                           "_Down.tga",  "_Back.tga", "_Front.tga"};
    base::PixelBuffer32 faces[6];
    for (int i = 0; i < 6; ++i) {
      const std::string path = std::string(m_name.CStr()) + kSuffix[i];
      if (!base::LoadImageFile(path.c_str(), 0, faces[i]) || !faces[i].data) {
        m_flags = 0;
        return false;
      }
    }
    const base::PixelBuffer32* list[6] = {&faces[0], &faces[1], &faces[2], &faces[3], &faces[4], &faces[5]};
    // A nonzero m_size sets the edge length; otherwise the width of the Right face does.
    if (!ConvertCubeToDXT(m_bytes, list, m_size ? m_size : faces[0].width, false, false, true)) {
      m_flags = 0;
      return false;
    }
    m_flags |= cl_Texture::HAS_BYTES;
  }
  m_format = kFormatFromFile;
  return CreateFromMemory();
}

bool cl_CubeTexture::CreateFromMemory() {
  gpu::Device* device = grGetD3DDevice();
  gpu::CubeTexture* t = nullptr;
  const gpu::Result r =
      device ? gpu::CreateCubeTextureFromFileInMemory(device, m_bytes.data, m_bytes.size, 1,
                                                      gpu::Format::Unknown, gpu::Pool::Managed, &t)
             : gpu::Result::InvalidCall;
  if (!gpu::Succeeded(r)) {
    base::Trace("ERROR: failed to load cubetexture %s from memory.\n", m_name.CStr());
    return false;
  }
  if (m_texture) m_texture->Release();
  m_texture = t;
  // Replaces the requested size with the real edge length, which is what WriteCache records.
  m_size = int32_t(t->EdgeLength());
  m_flags |= cl_Texture::HAS_TEXTURE;
  return true;
}

bool cl_CubeTexture::WriteCache(base::File& file) {
  // The result is not checked, because a cube that can't be loaded is still recorded. Conversion
  // comes before device creation, so the bytes are available even when the latter fails.
  LoadFaces();
  bool ok = WriteCacheString(file, m_name) && m_bytes.Write(file);
  return ok && WriteI32(file, m_format) && WriteI32(file, m_size);
}

bool cl_CubeTexture::ReadCache(base::File& file) {
  if (m_texture) m_texture->Release();
  m_texture = nullptr;
  m_flags = 0;
  m_size = 0;
  if (!ReadCacheString(file, m_name) || !m_bytes.Read(file)) return false;
  if (!ReadI32(file, m_format) || !ReadI32(file, m_size)) return false;
  if (m_name.Length() > 0) m_flags |= cl_Texture::HAS_NAME;
  // With this bit set, LoadFaces creates the cube straight from the bytes and needs neither the
  // six files nor a conversion.
  if (m_bytes.size > 0) m_flags |= cl_Texture::HAS_BYTES;
  return true;
}

// ---- Lists --------------------------------------------------------------------------

TextureList::~TextureList() { Clear(); }

void TextureList::Clear() {
  for (cl_Texture* t : m_textures)
    if (t) t->Release();
  m_textures.clear();
  m_names.clear();
}

// The list takes its own reference. A null texture still uses up an index, and a repeated name is
// stored without changing the map, since emplace keeps the first entry.
void TextureList::Add(const char* name, cl_Texture* texture) {
  if (texture) texture->AddRef();
  m_textures.push_back(texture);
  m_names.emplace(base::String(name ? name : ""), uint32_t(m_textures.size() - 1));
}

// Returns a borrowed pointer without an AddRef; it is valid as long as the list or another owner
// holds the texture.
cl_Texture* TextureList::Find(const char* name) const {
  auto it = m_names.find(base::String(name ? name : ""));
  if (it == m_names.end() || it->second >= m_textures.size()) return nullptr;
  return m_textures[it->second];
}

bool TextureList::Write(base::File& file) const {
  return base::WriteStringIntMap(file, m_names) && WriteResourceArray(file, m_textures);
}

// Replaces the contents completely. On any failure the list ends up empty, never half read.
bool TextureList::Read(base::File& file) {
  Clear();
  if (!base::ReadStringIntMap(file, m_names) || !ReadTextureArray(file, m_textures)) {
    Clear();
    return false;
  }
  for (const auto& [name, index] : m_names)
    if (index >= m_textures.size()) {
      base::Trace("texture list: index %u of \"%s\" beyond its %zu textures", index, name.CStr(),
                  m_textures.size());
      // Clear destroys the map this loop is walking and the name just traced, so the return must
      // follow directly.
      Clear();
      return false;
    }
  return true;
}

bool WriteResourceArray(base::File& file, const std::vector<cl_Texture*>& list) {
  bool ok = WriteU32(file, uint32_t(list.size()));
  for (cl_Texture* t : list) {
    if (!ok) break;
    if (t) {
      ok = t->WriteCache(file);
    } else {
      // A null entry is written as an empty record, which keeps the indices of later textures
      // right. It is read back as an empty texture, not as null.
      cl_Texture empty;
      ok = empty.WriteCache(file);
    }
  }
  return ok;
}

bool ReadTextureArray(base::File& file, std::vector<cl_Texture*>& list) {
  for (cl_Texture* t : list)
    if (t) t->Release();
  list.clear();
  uint32_t count = 0;
  if (!ReadU32(file, count)) return false;
  // The smallest texture record: two empty lengths and five 4-byte fields.
  constexpr uint32_t kSmallest = 28;
  // The product is taken in 64 bits: 153391690 * 28 would wrap to 24 in 32 bits and pass the
  // check.
  if (uint64_t(count) * kSmallest > uint64_t(file.GetRemaining())) {
    base::Trace("texture array: %u records cannot fit in %lld bytes", count, (long long)file.GetRemaining());
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    auto* t = new cl_Texture();
    t->AddRef();
    // Added before it is read, so a texture whose record fails is still owned by the list and
    // released with it.
    list.push_back(t);
    if (!t->ReadCache(file)) return false;
  }
  return true;
}

}  // namespace gfx
