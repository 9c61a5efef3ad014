// Textures, cube textures, texture lists and their records.
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/tests/trace_capture.h"
#include "graphics/dxt_convert.h"
#include "graphics/resource_lookup.h"
#include "graphics/tests/image_fixture.h"
#include "graphics/texture.h"
#include "platform/render_state.h"

namespace texture_test {

namespace {

using gfx::cl_CubeTexture;
using gfx::cl_Texture;
using imagetest::ImageTest;

// Load stores just the name and pivot, so a missing file passes unnoticed there. Bind calls
// EnsureCreated, whose failed read clears all flags, and flags of zero make later calls return
// false without touching the disk.
TEST_F(ImageTest, MissingTextureFileFailsOnlyWhenFirstBound) {
  cl_Texture t;
  imagetest::Entry e("<Texture label=\"t\" file=\"none.tga\" x=\"3\"/>");
  EXPECT_TRUE(t.Load(e.Node(), 0));
  EXPECT_EQ(t.GetFlags(), uint32_t(cl_Texture::HAS_NAME));
  EXPECT_EQ(t.GetPivotX(), 3.0f);
  EXPECT_EQ(t.GetPivotY(), 0.0f);
  gpu::Texture* other = MakeTexture(1, 1, {0xFFFFFFFF});
  // Stage 2 gets another texture first, so the null read back below can only come from Bind.
  device->SetTexture(2, other);
  t.Bind(2);
  EXPECT_EQ(device->GetTexture(2), nullptr);
  EXPECT_EQ(t.GetFlags(), 0u);
  EXPECT_FALSE(t.EnsureCreated());  // not read again
}

// The size stays 37 x 5 instead of being rounded to powers of two. The longer side sets the chain:
// 37, 18, 9, 4, 2, 1 makes six levels. Flags of 7 mean that name, bytes and texture are all
// present.
TEST_F(ImageTest, TexturesKeepTheFileSizeWithAFullChain) {
  imagetest::WriteTga("odd.tga", 37, 5, [](int x, int) { return 0xFF000000u | uint32_t(x); });
  cl_Texture t;
  t.SetFile("odd.tga");
  ASSERT_TRUE(t.EnsureCreated());
  EXPECT_EQ(t.GetWidth(), 37);
  EXPECT_EQ(t.GetHeight(), 5);
  EXPECT_EQ(t.GetFormat(), gfx::kFormatFromFile);
  EXPECT_EQ(t.GetD3DTexture()->LevelCount(), 6u);
  EXPECT_EQ(t.GetFlags(), 7u);
}

TEST_F(ImageTest, DrawRectSubtractsThePivot) {
  imagetest::WriteTga("box.tga", 64, 32, [](int, int) { return 0xFF00FF00u; });
  cl_Texture t;
  t.SetFile("box.tga");
  t.SetPivot(10, 20);
  grSetBlendNone();
  Clear(0xFF0000FF);
  // Across, 100 - 10 - 0.5 = 89.5 and 89.5 + 64 = 153.5. Pixel centres lie on whole numbers, so 90
  // is the first column covered and 153 the last; the checks take the pixels on both sides of each
  // edge.
  t.DrawRect(100, 100, 1.0f);  // covers 89.5 .. 153.5 across, 79.5 .. 111.5 down
  const drawtest::Rgb green{0, 255, 0}, blue{0, 0, 255};
  EXPECT_TRUE(drawtest::Near(Pixel(89, 95), blue));
  EXPECT_TRUE(drawtest::Near(Pixel(90, 95), green));
  EXPECT_TRUE(drawtest::Near(Pixel(153, 95), green));
  EXPECT_TRUE(drawtest::Near(Pixel(154, 95), blue));
  EXPECT_TRUE(drawtest::Near(Pixel(100, 79), blue));
  EXPECT_TRUE(drawtest::Near(Pixel(100, 80), green));
  EXPECT_TRUE(drawtest::Near(Pixel(100, 111), green));
  EXPECT_TRUE(drawtest::Near(Pixel(100, 112), blue));
}

TEST_F(ImageTest, CreateFromBitmapFillsOutsideTheBufferWithZero) {
  base::PixelBuffer32 p;
  p.Create(4, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) std::memset(p.Pixel(x, y), 0x7F, 4);
  cl_Texture t;
  // Texel (x, y) takes source (x + 2, y - 1), so row 0 and columns 2 and 3 fall outside the 4 x 4
  // buffer. Every byte of the source is 0x7F, which makes the check independent of channel order.
  ASSERT_TRUE(t.CreateFromBitmap(p, 2, -1, 4, 4));
  EXPECT_EQ(t.GetFlags(), uint32_t(cl_Texture::HAS_TEXTURE));
  gpu::LockedRect lr;
  ASSERT_EQ(t.GetD3DTexture()->LockRect(0, &lr, nullptr, gpu::kLockReadOnly), gpu::Result::Ok);
  auto at = [&](int x, int y) {
    return reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(lr.bits) + y * lr.pitch)[x];
  };
  EXPECT_EQ(at(0, 0), 0u);           // row -1
  EXPECT_EQ(at(1, 1), 0x7F7F7F7Fu);  // source (3, 0)
  EXPECT_EQ(at(2, 1), 0u);           // source (4, 0)
  t.GetD3DTexture()->UnlockRect(0);
  // A size of -1 takes the buffer's own width or height. The second call also releases the first
  // texture, so the lock has to be given back before it.
  EXPECT_TRUE(t.CreateFromBitmap(p, 0, 0, -1, -1));
  EXPECT_EQ(t.GetWidth(), 4);
}

// Same order as the suffixes in cl_CubeTexture::LoadFaces, so an index here is also the face
// number there.
const char* const kFaces[6] = {"_Right", "_Left", "_Up", "_Down", "_Back", "_Front"};

// Writes one single-coloured file per face and leaves out the one named by `skip`. It doesn't
// delete a file that is already there. The red value runs from 40 to 240, so it stays within its
// byte.
void WriteFaces(int edge, const char* skip = nullptr) {
  for (int i = 0; i < 6; ++i) {
    if (skip && std::string(kFaces[i]) == skip) continue;
    const uint32_t c = 0xFF000000u | uint32_t(40 * (i + 1)) << 16;
    imagetest::WriteTga(std::string("sky") + kFaces[i] + ".tga", edge, edge, [c](int, int) { return c; });
  }
}

TEST_F(ImageTest, CubeFromSixTargaFaces) {
  WriteFaces(32);
  cl_CubeTexture cube;
  cube.LoadFile("sky");
  ASSERT_TRUE(cube.LoadFaces());
  ASSERT_NE(cube.GetD3DCubeTexture(), nullptr);
  EXPECT_EQ(cube.GetSize(), 32);
  EXPECT_EQ(cube.GetD3DCubeTexture()->GetFormat(), gpu::Format::DXT1);
  // The record written, read and written again is the same; reading converts nothing.
  const auto first = imagetest::Record("c.bin", [&](base::File& f) { return cube.WriteCache(f); });
  // Counted after the first record, because writing that one may convert. From here on `back`
  // holds finished bytes, and LoadFaces skips the conversion when it has them.
  const unsigned conversions = gfx::GetConversionCount();
  cl_CubeTexture back;
  ASSERT_TRUE(imagetest::ReadRecord("c.bin", [&](base::File& f) { return back.ReadCache(f); }));
  EXPECT_EQ(imagetest::Record("d.bin", [&](base::File& f) { return back.WriteCache(f); }), first);
  EXPECT_EQ(gfx::GetConversionCount(), conversions);
  // ReadCache makes no device texture. This one was created by the WriteCache call above, which
  // runs LoadFaces first.
  EXPECT_NE(back.GetD3DCubeTexture(), nullptr);
}

// One missing face gives up the whole cube and clears its flags. The second attempt fails although
// all six files exist by then, since only a new name or record sets the flags again.
TEST_F(ImageTest, CubeWithoutItsUpFaceIsNotMadeNorRetried) {
  WriteFaces(32, "_Up");
  cl_CubeTexture cube;
  cube.LoadFile("sky");
  EXPECT_FALSE(cube.LoadFaces());
  EXPECT_EQ(cube.GetFlags(), 0u);
  WriteFaces(32);
  EXPECT_FALSE(cube.LoadFaces());
}

TEST(CubeConversion, FaceChecks) {
  struct Case {
    const char* name;
    int sizes[6][2];
    const char* message;
  };
  // Each case breaks one rule and names the face to be reported. In "not square", face 1 also
  // differs in size from face 0, yet the message about its shape is expected.
  const Case cases[] = {
      {"one face smaller",
       {{256, 256}, {256, 256}, {256, 256}, {128, 128}, {256, 256}, {256, 256}},
       "Face 3 differs in Size from Face 0"},
      {"not a power of two",
       {{384, 384}, {384, 384}, {384, 384}, {384, 384}, {384, 384}, {384, 384}},
       "Face 0 Size is not a Power of 2"},
      {"not square", {{64, 64}, {64, 32}, {64, 64}, {64, 64}, {64, 64}, {64, 64}}, "Face 1 is not square"},
      {"no pixels", {{64, 64}, {64, 64}, {64, 64}, {64, 64}, {0, 0}, {64, 64}}, "No Data for Face 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::TraceCapture trace;
    base::PixelBuffer32 faces[6];
    const base::PixelBuffer32* list[6];
    for (int i = 0; i < 6; ++i) {
      faces[i].Create(c.sizes[i][0], c.sizes[i][1]);
      list[i] = &faces[i];
    }
    base::Blob out;
    EXPECT_FALSE(gfx::ConvertCubeToDXT(out, list, 0, false, false, true));
    EXPECT_TRUE(trace.Contains(c.message)) << trace.All();
  }
}

TEST_F(ImageTest, TextureRecordsRoundTrip) {
  imagetest::WriteTga("a.tga", 8, 8,
                      [](int x, int y) { return 0xFF000000u | uint32_t(x * 30) << 8 | uint32_t(y); });
  cl_Texture t;
  t.SetFile("a.tga");
  t.SetPivot(1.5f, -2);
  const auto first = imagetest::Record("t.bin", [&](base::File& f) { return t.WriteCache(f); });
  // Name and bytes, but no texture: WriteCache reads the file without creating anything on the
  // device.
  EXPECT_EQ(t.GetFlags(), 3u);  // the bytes were read for the record
  cl_Texture back;
  ASSERT_TRUE(imagetest::ReadRecord("t.bin", [&](base::File& f) { return back.ReadCache(f); }));
  EXPECT_EQ(back.GetFlags(), 3u);
  EXPECT_EQ(back.GetPivotY(), -2.0f);
  // Has to come before EnsureCreated, which would set width and height to 8 where the first record
  // holds 0.
  EXPECT_EQ(imagetest::Record("u.bin", [&](base::File& f) { return back.WriteCache(f); }), first);
  EXPECT_TRUE(back.EnsureCreated());

  // An empty record leaves no flags.
  imagetest::WriteBytes("e.bin", std::vector<uint8_t>(28, 0));
  // The 28 bytes are two zero lengths and five 4-byte fields. Reading succeeds, but flags are set
  // only for lengths above zero.
  cl_Texture empty;
  ASSERT_TRUE(imagetest::ReadRecord("e.bin", [&](base::File& f) { return empty.ReadCache(f); }));
  EXPECT_EQ(empty.GetFlags(), 0u);
  // A name or byte count longer than the file is refused.
  for (size_t at : {size_t(0), size_t(4 + 5)}) {
    // Offset 0 is the name length; offset 9 is the byte count, after 4 bytes of length and the 5
    // letters of "a.tga".
    std::vector<uint8_t> bad = first;
    const uint32_t huge = 0x10000000;
    std::memcpy(bad.data() + at, &huge, 4);
    imagetest::WriteBytes("bad.bin", bad);
    cl_Texture b;
    EXPECT_FALSE(imagetest::ReadRecord("bad.bin", [&](base::File& f) { return b.ReadCache(f); })) << at;
  }
}

TEST_F(ImageTest, TextureListsKeepTheFirstIndexAndRoundTrip) {
  imagetest::WriteTga("a.tga", 4, 4, [](int, int) { return 0xFF112233u; });
  gfx::TextureList list;
  auto* a = new cl_Texture();
  auto* b = new cl_Texture();
  auto* c = new cl_Texture();
  a->SetFile("a.tga"), b->SetFile("b.tga"), c->SetFile("c.tga");
  list.Add("stone", a);
  list.Add("wood", b);
  // The second "stone" is stored as texture 2, but the name keeps index 0, so Find still returns
  // `a`.
  list.Add("stone", c);
  EXPECT_EQ(list.Find("stone"), a);
  EXPECT_EQ(list.Find("wood"), b);
  EXPECT_EQ(list.Find("glass"), nullptr);
  EXPECT_EQ(list.Textures().size(), 3u);
  // Only a.tga exists. The other two are recorded with their names and no bytes, which is not an
  // error.
  const auto first = imagetest::Record("l.bin", [&](base::File& f) { return list.Write(f); });
  gfx::TextureList back;
  ASSERT_TRUE(imagetest::ReadRecord("l.bin", [&](base::File& f) { return back.Read(f); }));
  EXPECT_EQ(back.Textures().size(), 3u);
  EXPECT_STREQ(back.Find("wood")->GetName().CStr(), "b.tga");
  EXPECT_EQ(imagetest::Record("m.bin", [&](base::File& f) { return back.Write(f); }), first);
  // Counts beyond the file, and an index beyond the list, are refused.
  std::vector<uint8_t> bad = first;
  // Size of the name map: a 4-byte count, then length, letters and index for "stone" (13 bytes)
  // and "wood" (12 bytes). The texture count follows at byte 29.
  const size_t mapBytes = 4 + (4 + 5 + 4) + (4 + 4 + 4);
  const uint32_t many = 1000000;
  std::memcpy(bad.data() + mapBytes, &many, 4);
  imagetest::WriteBytes("bad.bin", bad);
  EXPECT_FALSE(imagetest::ReadRecord("bad.bin", [&](base::File& f) { return back.Read(f); }));
  EXPECT_TRUE(back.Textures().empty());
  bad = first;
  const uint32_t beyond = 7;
  // Byte 13 is the index of the first map entry, after the map count, the name length and "stone".
  // Index 7 is beyond the three textures.
  std::memcpy(bad.data() + 4 + 4 + 5, &beyond, 4);
  imagetest::WriteBytes("bad.bin", bad);
  EXPECT_FALSE(imagetest::ReadRecord("bad.bin", [&](base::File& f) { return back.Read(f); }));
}

TEST_F(ImageTest, TexturesAreFoundByLabel) {
  base::tResourceType<cl_Texture> type;
  imagetest::Entry e("<Texture label=\"wall\" file=\"a.tga\"/>");
  // Loading the entry records the label and file name without opening a.tga, so this test needs no
  // picture on disk.
  ASSERT_TRUE(type.Load(e.Node(), 0));
  ASSERT_NE(base::GetResource<cl_Texture>("wall"), nullptr);
  EXPECT_STREQ(base::GetResource<cl_Texture>("wall")->GetName().CStr(), "a.tga");
  EXPECT_EQ(base::GetResource<cl_Texture>("floor"), nullptr);
  type.Clear();
}

}  // namespace

}  // namespace texture_test
