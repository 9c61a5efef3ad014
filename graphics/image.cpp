/*
 * Cuts a decoded picture into a grid of textures and draws that grid as screen quads clipped to
 * the screen. Both Load overloads end in Build, which splits the two axes, turns the tiles into
 * in-memory texture files and makes device textures from those bytes. WriteCache saves the grid
 * with the same bytes, so ReadCache restores the image without decoding the picture. Tile (c, r)
 * sits at r * m_columns + c in both m_tiles and m_textures. LoadPictureFile supplies decoded
 * pixels, asking the picture cache first.
 */
#include "graphics/image.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "foundation/file.h"
#include "foundation/image_file.h"
#include "foundation/system.h"
#include "foundation/trace.h"
#include "graphics/cache_record.h"
#include "graphics/dxt_convert.h"
#include "graphics/picture_cache.h"
#include "graphics/texture.h"
#include "platform/graphics_device.h"
#include "platform/render_state.h"
#include "platform/vertex_batch.h"

namespace gfx {

using namespace cache;

cl_Image::~cl_Image() { ReleaseTextures(); }

void cl_Image::ReleaseTextures() {
  for (gpu::Texture* t : m_textures)
    if (t) t->Release();
  m_textures.clear();
  m_initialised = false;
}

// Keeps the name and the draw offset. SplitAxis writes just the entries it uses, so those beyond
// the grid stay 0 from here.
void cl_Image::Reset() {
  ReleaseTextures();
  m_width = m_height = m_columns = m_rows = 0;
  std::fill(std::begin(m_columnX), std::end(m_columnX), 0);
  std::fill(std::begin(m_rowY), std::end(m_rowY), 0);
  std::fill(std::begin(m_columnWidth), std::end(m_columnWidth), 0);
  std::fill(std::begin(m_rowHeight), std::end(m_rowHeight), 0);
  m_tiles.clear();
}

int32_t cl_Image::TextureSize(int32_t n) {
  int32_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

// Takes the largest power of two that fits the remainder, again and again. For 800 pixels the
// sizes are 511, 255, 31 and 32 at positions 0, 511, 766 and 797. The last tile may reach past the
// extent, here by 29 pixels, so users must cut it back as Draw does.
int cl_Image::SplitAxis(int32_t extent, int32_t positions[kMaxTiles], int32_t sizes[kMaxTiles]) {
  int count = 0;
  int32_t remainder = extent, position = 0;
  while (remainder > 0) {
    if (count == kMaxTiles) return -1;
    int32_t p = 1;
    while (p * 2 <= remainder && p < (1 << 20)) p *= 2;
    // A small leftover still gets a 32-pixel tile: a remainder of 3 gives 2, raised to 32.
    p = std::clamp(p, 32, 1024);
    // A tile with more picture after it is one pixel short of its power of two. Its texture keeps
    // the full size, so the spare last column or row holds the next tile's first pixels and
    // filtering at the seam finds the right neighbour.
    const int32_t size = p < remainder ? p - 1 : p;
    positions[count] = position;
    sizes[count] = size;
    position += size;
    remainder -= size;
    ++count;
  }
  return count;
}

// Needs m_textures already sized with a null in this slot, since an old pointer would be
// overwritten without a release. Without a device or bytes, or when creation fails, the slot stays
// null and the bytes are kept.
void cl_Image::CreateTileTexture(size_t index) {
  gpu::Device* device = grGetD3DDevice();
  const base::Blob& bytes = m_tiles[index];
  if (!device || !bytes.data) return;
  gpu::Texture* t = nullptr;
  if (gpu::Succeeded(gpu::CreateTextureFromFileInMemory(device, bytes.data, bytes.size, 1,
                                                        gpu::Format::Unknown, gpu::Pool::Managed, &t)))
    m_textures[index] = t;
}

bool cl_Image::Build(const base::PixelBuffer32& pixels, int32_t sourceX, int32_t sourceY, int32_t width,
                     int32_t height, bool compressed, bool alpha) {
  Reset();
  if (width <= 0 || height <= 0 || sourceX < 0 || sourceY < 0 || !pixels.data || pixels.width <= 0 ||
      pixels.height <= 0) {
    base::Trace("Image %s: cannot build a region of %ix%i at %i,%i from a picture of %ix%i", m_name.CStr(),
                width, height, sourceX, sourceY, pixels.width, pixels.height);
    return false;
  }
  if (width > kMaxExtent || height > kMaxExtent) {
    base::Trace("Image %s: %ix%i pixels exceed the largest picture of %ix%i", m_name.CStr(), width, height,
                kMaxExtent, kMaxExtent);
    return false;
  }
  m_initialised = true;
  m_columns = SplitAxis(width, m_columnX, m_columnWidth);
  m_rows = SplitAxis(height, m_rowY, m_rowHeight);
  m_width = width;
  m_height = height;
  const size_t count = size_t(m_columns) * size_t(m_rows);
  m_textures.assign(count, nullptr);
  m_tiles.resize(count);
  const bool compress = compressed && !base::GetDeveloperFlag("Debug_FastTextureConversion");
  base::PixelBuffer32 block;
  for (int r = 0; r < m_rows; ++r) {
    for (int c = 0; c < m_columns; ++c) {
      const int32_t tw = TextureSize(m_columnWidth[c]), th = TextureSize(m_rowHeight[r]);
      // The block can be reused between tiles of one size because the fill below writes all of its
      // tw by th pixels.
      if (block.width != tw || block.height != th) block.Create(tw, th);
      if (!block.data) continue;
      // Edge-clamped fill: columns and rows beyond the source repeat its last ones.
      const int32_t x0 = m_columnX[c] + sourceX, y0 = m_rowY[r] + sourceY;
      // Counts the texture columns the source can supply from x0. In a picture 800 wide, the tile
      // at 797 gets 3 real columns and 29 repeated ones, while the tile at 0 gets 512, the last
      // being column 511, where the next tile starts.
      const int32_t inside = std::clamp(pixels.width - x0, 0, tw);
      for (int32_t j = 0; j < th; ++j) {
        const int32_t sy = std::clamp(y0 + j, 0, pixels.height - 1);
        auto* dst = reinterpret_cast<uint32_t*>(block.Pixel(0, j));
        const auto* src = reinterpret_cast<const uint32_t*>(pixels.Pixel(0, sy));
        if (inside > 0) std::memcpy(dst, src + x0, size_t(inside) * 4);
        const uint32_t edge = src[std::clamp(x0 + inside - 1, 0, pixels.width - 1)];
        const uint32_t fill = inside > 0 ? edge : src[pixels.width - 1];
        std::fill(dst + inside, dst + tw, fill);
      }
      const size_t index = size_t(r) * size_t(m_columns) + size_t(c);
      if (ConvertTextureToDXT(m_tiles[index], block, float(tw), float(th), alpha, false, compress))
        CreateTileTexture(index);
    }
  }
  return true;
}

bool cl_Image::Load(base::ResourceNode node, uint32_t extra) {
  m_name = base::EntryAttribute(node, "file");
  if (base::EntryAttributeInt(node, "compressed", 0) != 0) {
    base::PixelBuffer32 pixels;
    if (!base::LoadImageFile(m_name.CStr(), extra, pixels) || !pixels.data) {
      base::Trace("Image %s cannot be read", m_name.CStr());
      return false;
    }
    return Build(pixels, 0, 0, pixels.width, pixels.height, true, true);
  }
  // The copy is needed because the other overload assigns its argument to m_name, which must not
  // be a pointer into m_name itself.
  const base::String name = m_name;
  return Load(name.CStr(), 0);
}

bool cl_Image::Load(const char* file, uint32_t) {
  // Released before the file is looked for, so after a missing or undecodable file Draw declines
  // instead of showing the earlier picture.
  ReleaseTextures();
  if (!file || !base::FileExists(file)) return false;
  m_name = file;
  base::PixelBuffer32 pixels;
  // A file that is there but cannot be decoded is a failure, not an empty picture.
  if (!base::LoadImageFile(file, 0, pixels) || !pixels.data) {
    base::Trace("Image %s cannot be decoded", file);
    return false;
  }
  return Build(pixels, 0, 0, pixels.width, pixels.height, false, true);
}

void cl_Image::Draw(float x, float y, float scale) {
  if (!m_initialised) {
    base::Trace("Image %s is not Initialized", m_name.CStr());
    return;
  }
  gpu::Device* device = grGetD3DDevice();
  win32dx9::BitmapBatch* batch = win32dx9::GetBitmapBatch();
  if (!device || !batch) return;
  // Read at every draw, so that a new display mode clips at its own edge.
  const float screenW = float(base::cl_System::GetScreenWidth());
  const float screenH = float(base::cl_System::GetScreenHeight());
  grSetZEnable(false);
  grSetCullMode(false, false);
  device->SetSamplerState(0, gpu::SamplerState::AddressU, uint32_t(gpu::TextureAddress::Clamp));
  device->SetSamplerState(0, gpu::SamplerState::AddressV, uint32_t(gpu::TextureAddress::Clamp));
  // Direct3D 9 puts pixel centres at whole coordinates, so moving the quad by half a pixel lines
  // texels up with pixels. The screen then spans -0.5 to its size minus 0.5, the limits used for
  // clipping below.
  const float X = x - 0.5f, Y = y - 0.5f;
  const float limitX = screenW - 0.5f, limitY = screenH - 0.5f;
  for (int r = 0; r < m_rows; ++r) {
    for (int c = 0; c < m_columns; ++c) {
      const size_t index = size_t(r) * size_t(m_columns) + size_t(c);
      float left = X + (float(m_columnX[c]) + m_offsetX) * scale;
      float top = Y + (float(m_rowY[r]) + m_offsetY) * scale;
      // Cuts the last tile back to the picture: at width 800 the tile at 797 shows 3 of its 32
      // columns, and U becomes 3 / 32.
      const int32_t shownW = std::min(m_columnWidth[c], m_width - m_columnX[c]);
      const int32_t shownH = std::min(m_rowHeight[r], m_height - m_rowY[r]);
      float right = left + float(shownW) * scale, bottom = top + float(shownH) * scale;
      const float U = float(shownW) / float(TextureSize(m_columnWidth[c]));
      const float V = float(shownH) / float(TextureSize(m_rowHeight[r]));
      if (left > limitX || top > limitY || right < -0.5f || bottom < -0.5f) continue;
      float u0 = 0, u1 = U, v0 = 0, v1 = V;
      // The unclipped edges are kept because left and top may change before u1 and v1 are worked
      // out from the full size.
      const float fullL = left, fullR = right, fullT = top, fullB = bottom;
      if (left < -0.5f) {
        // A tile 512 wide drawn at x = -100 and scale 1 has left at -100.5 and right at 411.5, so
        // u0 is 100 / 512 of U, and the quad starts at the screen edge.
        u0 = U * (-0.5f - fullL) / (fullR - fullL);
        left = -0.5f;
      }
      if (right >= limitX) {
        u1 = U * (limitX - fullL) / (fullR - fullL);
        right = limitX;
      }
      if (top < -0.5f) {
        v0 = V * (-0.5f - fullT) / (fullB - fullT);
        top = -0.5f;
      }
      if (bottom >= limitY) {
        v1 = V * (limitY - fullT) / (fullB - fullT);
        bottom = limitY;
      }
      const gpu::Result set = device->SetTexture(0, GetTileTexture(index));
      if (!gpu::Succeeded(set)) base::Trace("%s\n%s", gpu::ResultName(set), gpu::ResultDescription(set));
      if (!batch->AddQuad()) continue;
      win32dx9::AddBitmapVertex(left, top, u0, v0, 0xFFFFFFFF);
      win32dx9::AddBitmapVertex(right, top, u1, v0, 0xFFFFFFFF);
      win32dx9::AddBitmapVertex(right, bottom, u1, v1, 0xFFFFFFFF);
      win32dx9::AddBitmapVertex(left, bottom, u0, v1, 0xFFFFFFFF);
      // Drawn at once, because the next tile binds its own texture to the same stage.
      batch->Flush();
    }
  }
}

// The order and types of these fields are the cache format and must match ReadCache step for step.
// The name is not saved.
bool cl_Image::WriteCache(base::File& file) {
  bool ok = WriteF32(file, m_offsetX) && WriteF32(file, m_offsetY) && WriteU8(file, m_initialised ? 1 : 0) &&
            WriteI32(file, m_width) && WriteI32(file, m_height);
  const int32_t* arrays[4] = {m_columnX, m_rowY, m_columnWidth, m_rowHeight};
  for (int a = 0; a < 4 && ok; ++a) {
    const int32_t used = (a == 0 || a == 2) ? m_columns : m_rows;
    for (int i = 0; i < kMaxTiles && ok; ++i) ok = WriteI32(file, i < used ? arrays[a][i] : 0);
  }
  ok = ok && WriteI32(file, m_columns) && WriteI32(file, m_rows) && WriteU32(file, uint32_t(m_tiles.size()));
  for (const base::Blob& b : m_tiles) {
    if (!ok) break;
    ok = b.Write(file);
  }
  return ok;
}

bool cl_Image::ReadCache(base::File& file) {
  Reset();
  uint8_t initialised = 0;
  if (!ReadF32(file, m_offsetX) || !ReadF32(file, m_offsetY) || !ReadU8(file, initialised) ||
      !ReadI32(file, m_width) || !ReadI32(file, m_height))
    return false;
  int32_t* arrays[4] = {m_columnX, m_rowY, m_columnWidth, m_rowHeight};
  for (int a = 0; a < 4; ++a)
    for (int i = 0; i < kMaxTiles; ++i)
      if (!ReadI32(file, arrays[a][i])) return false;
  uint32_t count = 0;
  if (!ReadI32(file, m_columns) || !ReadI32(file, m_rows) || !ReadU32(file, count)) return false;
  // The column and row ranges are tested before their product, which therefore stays at 256 or
  // less. The count must also fit the bytes left, at four per tile, before m_tiles is resized for
  // it.
  if (m_columns < 0 || m_columns > kMaxTiles || m_rows < 0 || m_rows > kMaxTiles ||
      count != uint32_t(m_columns) * uint32_t(m_rows) || m_width < 0 || m_height < 0 ||
      uint64_t(count) * 4 > uint64_t(file.GetRemaining())) {
    base::Trace("Image cache: a grid of %ix%i with %u tiles makes no sense", m_columns, m_rows, count);
    Reset();
    return false;
  }
  for (int i = 0; i < kMaxTiles; ++i)
    if (m_columnWidth[i] < 0 || m_rowHeight[i] < 0 || m_columnWidth[i] > 1024 || m_rowHeight[i] > 1024) {
      base::Trace("Image cache: a tile larger than 1024");
      Reset();
      return false;
    }
  m_tiles.resize(count);
  for (base::Blob& b : m_tiles)
    if (!b.Read(file)) {
      Reset();
      return false;
    }
  // Set after the last tile is read, so an image whose read broke off stays uninitialised and is
  // not drawn.
  m_initialised = initialised != 0;
  m_textures.assign(count, nullptr);
  for (size_t i = 0; i < count; ++i) CreateTileTexture(i);
  return true;
}

bool LoadPictureFile(const char* path, uint32_t, base::PixelBuffer32& buffer) {
  base::Blob bytes;
  if (!base::LoadBinaryFile(path, bytes) || bytes.size == 0) return false;
  // The same bytes at the same place decode to the same pixels: those of an earlier
  // read are copied instead.
  std::error_code error;
  const std::filesystem::path where = std::filesystem::absolute(path, error);
  // Normalising lets two spellings of a path, such as a/../b.tga and b.tga, share a key. If the
  // absolute path cannot be had, the path serves as given.
  const std::string key = error ? std::string(path) : where.lexically_normal().string();
  PictureCache& cache = GetPictureCache();
  // The file's bytes are part of the look-up, which is why they are read before the cache is
  // asked.
  if (cache.Find(key, bytes.data, bytes.size, buffer)) return true;
  gpu::ImageInfo info;
  uint32_t* pixels = gpu::DecodePictureToHeap(bytes.data, bytes.size, &info);
  if (!pixels) {
    base::Trace("%s is not a picture this program reads", path);
    return false;
  }
  // The buffer takes the decoded block over (both come from malloc): a large
  // picture is not copied again.
  buffer.Free();
  buffer.width = int32_t(info.width);
  buffer.height = int32_t(info.height);
  buffer.data = reinterpret_cast<uint8_t*>(pixels);
  cache.Store(key, bytes.data, bytes.size, buffer);
  return true;
}

// One function can serve the three extensions, since the decoder is given the bytes and not the
// extension.
void RegisterPictureLoaders() {
  base::RegisterImageLoader("bmp", &LoadPictureFile);
  base::RegisterImageLoader("tga", &LoadPictureFile);
  base::RegisterImageLoader("dds", &LoadPictureFile);
}

}  // namespace gfx

void grDrawImage(gfx::cl_Image* image, float x, float y, float scale) {
  if (image) image->Draw(x, y, scale);
}

void grDrawTexture(gfx::cl_Texture* texture, float x, float y, float scale) {
  if (texture) texture->DrawRect(x, y, scale);
}
