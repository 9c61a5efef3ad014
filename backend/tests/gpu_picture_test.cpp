// Picture files (DDS, TGA, BMP), the DXT converter, cube textures and effects.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "backend/dds_format.h"
#include "backend/dxt.h"
#include "backend/gpu.h"
#include "backend/window.h"

namespace gpu_picture_test {

namespace {

using namespace gpu;

bool Append(const void* bytes, size_t count, void* user) {
  auto* v = static_cast<std::vector<uint8_t>*>(user);
  v->insert(v->end(), static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + count);
  return true;
}

// A smooth test picture with varying alpha.
std::vector<uint32_t> Gradient(uint32_t w, uint32_t h) {
  std::vector<uint32_t> px(size_t(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      px[size_t(y) * w + x] =
          uint32_t(255 - y * 255 / h) << 24 | (x * 255 / w) << 16 | (y * 255 / h) << 8 | 0x40;
  return px;
}

int MaxChannelError(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, bool alpha) {
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i)
    for (int c = 0; c < (alpha ? 32 : 24); c += 8)
      worst = std::max(worst, std::abs(int((a[i] >> c) & 0xFF) - int((b[i] >> c) & 0xFF)));
  return worst;
}

std::vector<uint8_t> Convert(const std::vector<uint32_t>& px, uint32_t w, uint32_t h, bool alpha, bool mips,
                             bool compressed, int32_t extent = 0) {
  std::vector<uint8_t> file;
  EXPECT_TRUE(dxt::ConvertTexture(&Append, &file, px.data(), int32_t(w), int32_t(h), extent, alpha, mips,
                                  compressed));
  return file;
}

struct ConvertCase {
  const char* name;
  bool alpha, compressed;
  Format format;
  int tolerance;
};
class ConvertRoundTrip : public ::testing::TestWithParam<ConvertCase> {};

TEST_P(ConvertRoundTrip, DecodesWithinTheStatedError) {
  const ConvertCase& c = GetParam();
  const uint32_t w = 36, h = 20;  // not multiples of 4: the blocks are padded
  const std::vector<uint32_t> px = Gradient(w, h);
  const std::vector<uint8_t> file = Convert(px, w, h, c.alpha, false, c.compressed);
  ImageInfo info;
  std::vector<uint32_t> back;
  ASSERT_TRUE(DecodePicture(file.data(), file.size(), back, &info));
  EXPECT_EQ(info.width, w);
  EXPECT_EQ(info.height, h);
  EXPECT_EQ(info.format, c.format);
  EXPECT_LE(MaxChannelError(px, back, c.alpha), c.tolerance);
  if (!c.alpha) {
    for (uint32_t p : back) ASSERT_EQ(p >> 24, 0xFFu);
  }
}

INSTANTIATE_TEST_SUITE_P(Dxt, ConvertRoundTrip,
                         ::testing::Values(ConvertCase{"Plain32WithAlpha", true, false, Format::A8R8G8B8, 0},
                                           ConvertCase{"Plain32Opaque", false, false, Format::X8R8G8B8, 0},
                                           // Smooth gradients: block compression stays within a few steps.
                                           ConvertCase{"Dxt5", true, true, Format::DXT5, 24},
                                           ConvertCase{"Dxt1", false, true, Format::DXT1, 24}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Dxt, LargestExtentResamplesAndOptionMakesAChain) {
  const std::vector<uint32_t> px = Gradient(64, 32);
  ImageInfo info;
  std::vector<uint8_t> file = Convert(px, 64, 32, true, false, false, 512);
  ASSERT_TRUE(ReadImageInfo(file.data(), file.size(), &info));
  EXPECT_EQ(info.width, 512u);
  EXPECT_EQ(info.height, 256u);
  EXPECT_EQ(info.mipLevels, 1u);
  file = Convert(px, 64, 32, false, true, true);
  ASSERT_TRUE(ReadImageInfo(file.data(), file.size(), &info));
  EXPECT_EQ(info.mipLevels, 7u);  // 64x32 down to 1x1
  EXPECT_EQ(file.size(), dds::kFileHeaderBytes + 128u * 8 + 32 * 8 + 8 * 8 + 2 * 8 + 8 + 8 + 8);
}

TEST(Dxt, BadSizesAreRefused) {
  std::vector<uint8_t> file;
  const uint32_t px[4] = {};
  EXPECT_FALSE(dxt::ConvertTexture(&Append, &file, px, 0, 2, 0, true, false, false));
  EXPECT_FALSE(dxt::ConvertTexture(&Append, &file, px, 2, -1, 0, true, false, false));
  EXPECT_FALSE(dxt::ConvertTexture(&Append, &file, nullptr, 2, 2, 0, true, false, false));
}

// ---- Picture files made by other tools -----------------------------------------------

void Put16(std::vector<uint8_t>& v, uint32_t x) { v.push_back(uint8_t(x)), v.push_back(uint8_t(x >> 8)); }
void Put32(std::vector<uint8_t>& v, uint32_t x) { Put16(v, x & 0xFFFF), Put16(v, x >> 16); }

// 2 x 2 pixels: top row red, green; bottom row blue, white (alpha 0x80 on white).
const uint32_t kQuad[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x80FFFFFF};

// A TGA of the 2 x 2 picture: depth 24 or 32, origin bits 4 (right to left) and 5
// (top down), optionally run-length coded.
std::vector<uint8_t> Tga(int depth, bool rle, bool topDown, bool rightToLeft) {
  std::vector<uint8_t> v = {0, 0, uint8_t(rle ? 10 : 2), 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Put16(v, 2), Put16(v, 2);
  v.push_back(uint8_t(depth));
  v.push_back(uint8_t((depth == 32 ? 8 : 0) | (topDown ? 0x20 : 0) | (rightToLeft ? 0x10 : 0)));
  for (int row = 0; row < 2; ++row) {
    const int y = topDown ? row : 1 - row;
    if (rle) v.push_back(0x01);  // a raw packet of two pixels
    for (int col = 0; col < 2; ++col) {
      const int x = rightToLeft ? 1 - col : col;
      const uint32_t p = kQuad[y * 2 + x];
      v.push_back(uint8_t(p)), v.push_back(uint8_t(p >> 8)), v.push_back(uint8_t(p >> 16));
      if (depth == 32) v.push_back(uint8_t(p >> 24));
    }
  }
  return v;
}

std::vector<uint8_t> Bmp24() {
  std::vector<uint8_t> v = {'B', 'M'};
  const uint32_t rowBytes = 8;  // 2 pixels x 3 bytes, padded to 4
  Put32(v, 54 + rowBytes * 2), Put32(v, 0), Put32(v, 54);
  Put32(v, 40), Put32(v, 2), Put32(v, 2), Put16(v, 1), Put16(v, 24);
  Put32(v, 0), Put32(v, rowBytes * 2), Put32(v, 2835), Put32(v, 2835), Put32(v, 0), Put32(v, 0);
  for (int y = 1; y >= 0; --y) {  // bottom-up
    for (int x = 0; x < 2; ++x) {
      const uint32_t p = kQuad[y * 2 + x];
      v.push_back(uint8_t(p)), v.push_back(uint8_t(p >> 8)), v.push_back(uint8_t(p >> 16));
    }
    v.push_back(0), v.push_back(0);
  }
  return v;
}

// A DDS header for the 2 x 2 picture with the given pixel format.
std::vector<uint8_t> DdsHeader(uint32_t w, uint32_t h, uint32_t mips, uint32_t pfFlags, uint32_t fourCc,
                               uint32_t bits, const uint32_t masks[4], bool cube) {
  std::vector<uint8_t> v(dds::kFileHeaderBytes, 0);
  auto at = [&v](uint32_t off, uint32_t x) { std::memcpy(v.data() + 4 + off, &x, 4); };
  std::memcpy(v.data(), &dds::kMagic, 4);
  at(0, dds::kHeaderSize);
  at(dds::kOffFlags,
     dds::kCaps | dds::kHeight | dds::kWidth | dds::kPixelFormat | (mips > 1 ? dds::kMipMapCount : 0));
  at(dds::kOffHeight, h), at(dds::kOffWidth, w), at(dds::kOffMipCount, mips);
  at(dds::kOffPf, 32), at(dds::kOffPf + dds::kPfFlags, pfFlags), at(dds::kOffPf + dds::kPfFourCc, fourCc);
  at(dds::kOffPf + dds::kPfBits, bits);
  for (int i = 0; i < 4; ++i) at(dds::kOffPf + dds::kPfR + 4 * i, masks ? masks[i] : 0);
  at(dds::kOffCaps, dds::kCapsTexture);
  if (cube) at(dds::kOffCaps2, dds::kCaps2Cubemap | dds::kCaps2AllFaces);
  return v;
}

std::vector<uint8_t> Dds24() {
  const uint32_t masks[4] = {0xFF0000, 0xFF00, 0xFF, 0};
  std::vector<uint8_t> v = DdsHeader(2, 2, 1, dds::kRgb, 0, 24, masks, false);
  for (uint32_t p : kQuad)
    v.push_back(uint8_t(p)), v.push_back(uint8_t(p >> 8)), v.push_back(uint8_t(p >> 16));
  return v;
}

// One DXT3 block: explicit alpha 0x8 (136) everywhere, colour 0 = pure red for all.
std::vector<uint8_t> Dds3() {
  std::vector<uint8_t> v = DdsHeader(2, 2, 1, dds::kFourCc, dds::kDxt3, 0, nullptr, false);
  for (int i = 0; i < 8; ++i) v.push_back(0x88);
  Put16(v, 0xF800), Put16(v, 0xF800), Put32(v, 0);
  return v;
}

struct FileCase {
  const char* name;
  std::vector<uint8_t> bytes;
  bool alpha;  // the file keeps alpha
};

class PictureFiles : public ::testing::TestWithParam<FileCase> {};

TEST_P(PictureFiles, DecodeToThePicture) {
  const FileCase& c = GetParam();
  std::vector<uint32_t> px;
  ImageInfo info;
  ASSERT_TRUE(DecodePicture(c.bytes.data(), c.bytes.size(), px, &info));
  ASSERT_EQ(info.width, 2u);
  ASSERT_EQ(info.height, 2u);
  for (int i = 0; i < 4; ++i) {
    const uint32_t want = c.alpha ? kQuad[i] : (kQuad[i] | 0xFF000000u);
    EXPECT_EQ(px[size_t(i)], want) << "pixel " << i;
  }
  // Every truncation is refused, never read past the end.
  for (size_t n = 0; n < c.bytes.size(); n += 3) {
    std::vector<uint8_t> cut(c.bytes.begin(), c.bytes.begin() + long(n));
    std::vector<uint32_t> out;
    EXPECT_FALSE(DecodePicture(cut.data(), cut.size(), out, nullptr)) << "cut at " << n;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, PictureFiles,
                         ::testing::Values(FileCase{"Tga24BottomUp", Tga(24, false, false, false), false},
                                           FileCase{"Tga32TopDown", Tga(32, false, true, false), true},
                                           FileCase{"Tga32RunLength", Tga(32, true, false, false), true},
                                           FileCase{"Tga24RightToLeft", Tga(24, false, true, true), false},
                                           FileCase{"Bmp24", Bmp24(), false},
                                           FileCase{"Dds24", Dds24(), false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PictureFiles, Dxt3KeepsItsExplicitAlpha) {
  const std::vector<uint8_t> file = Dds3();
  std::vector<uint32_t> px;
  ASSERT_TRUE(DecodePicture(file.data(), file.size(), px, nullptr));
  for (uint32_t p : px) EXPECT_EQ(p, 0x88FF0000u);
}

TEST(PictureFiles, HostileHeadersAreRefused) {
  const uint32_t masks[4] = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
  // Huge sizes, a chain longer than the picture allows, odd masks, a cube of
  // unequal sides, an unknown code.
  std::vector<std::vector<uint8_t>> bad = {
      DdsHeader(100000, 2, 1, dds::kRgb, 0, 32, masks, false),
      DdsHeader(16384, 16384, 1, dds::kRgb, 0, 32, masks, false),
      DdsHeader(2, 2, 9, dds::kRgb, 0, 32, masks, false),
      DdsHeader(2, 2, 1, dds::kRgb, 0, 16, masks, false),
      DdsHeader(4, 2, 1, dds::kRgb, 0, 32, masks, true),
      DdsHeader(2, 2, 1, dds::kFourCc, dds::FourCc('A', 'T', 'I', '2'), 0, nullptr, false),
      {'B', 'M', 0, 0},
      {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19},
  };
  for (size_t i = 0; i < bad.size(); ++i) {
    std::vector<uint32_t> px;
    bad[i].resize(bad[i].size() + 64, 0);
    EXPECT_FALSE(DecodePicture(bad[i].data(), bad[i].size(), px, nullptr)) << "case " << i;
  }
}

// ---- On the device ----------------------------------------------------------------

constexpr uint32_t kW = 32, kH = 32;

class PictureDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreateMainWindow("picture test", 0, 0, kW, kH, false));
    PresentParams p;
    p.width = kW, p.height = kH, p.vsync = false;
    Result r;
    dev = Device::Create(p, &r);
    ASSERT_NE(dev, nullptr);
  }
  void TearDown() override {
    delete dev;
    DestroyMainWindow();
  }
  uint32_t ReadPixel(int x, int y) {
    Surface* s = nullptr;
    dev->GetRenderTarget(0, &s);
    uint32_t px = 0;
    const Rect r{x, y, x + 1, y + 1};
    EXPECT_EQ(dev->ReadPixels(s, &r, &px, 4), Result::Ok);
    s->Release();
    return px;
  }
  // A screen quad over the whole target through whatever pass is in force.
  void DrawQuad() {
    struct V {
      float x, y, z, rhw;
      uint32_t c;
      float u, v;
    } q[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0},
              {kW - 0.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 1, 0},
              {-0.5f, kH - 0.5f, 0.5f, 1, 0xFFFFFFFF, 0, 1},
              {kW - 0.5f, kH - 0.5f, 0.5f, 1, 0xFFFFFFFF, 1, 1}};
    dev->SetFVF(kFvfXyzRhw | kFvfDiffuse | kFvfTex1);
    ASSERT_EQ(dev->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, q, sizeof(V)), Result::Ok);
  }
  Device* dev = nullptr;
};

TEST_F(PictureDeviceTest, TexturesKeepTheFileSizeAndMakeChains) {
  const std::vector<uint32_t> px = Gradient(20, 12);
  const std::vector<uint8_t> file = Convert(px, 20, 12, true, false, false);
  Texture* t = nullptr;
  ASSERT_EQ(
      CreateTextureFromFileInMemory(dev, file.data(), file.size(), 0, Format::Unknown, Pool::Managed, &t),
      Result::Ok);
  EXPECT_EQ(t->Width(), 20u);
  EXPECT_EQ(t->Height(), 12u);
  EXPECT_EQ(t->LevelCount(), 5u);
  EXPECT_EQ(t->GetFormat(), Format::A8R8G8B8);
  t->Release();
  // A compressed file asked for as 32-bit texels is decoded.
  const std::vector<uint8_t> dxt5 = Convert(px, 20, 12, true, false, true);
  ASSERT_EQ(
      CreateTextureFromFileInMemory(dev, dxt5.data(), dxt5.size(), 1, Format::A8R8G8B8, Pool::Managed, &t),
      Result::Ok);
  EXPECT_EQ(t->GetFormat(), Format::A8R8G8B8);
  t->Release();
  EXPECT_NE(CreateTextureFromFileInMemory(dev, dxt5.data(), 100, 1, Format::Unknown, Pool::Managed, &t),
            Result::Ok);
  EXPECT_EQ(t, nullptr);
}

const char* kProbeVertex = R"(#version 330 core
layout(location = 0) in vec4 a_pos;
uniform vec4 u_viewport;
void main() {
  gl_Position = vec4((a_pos.xy + vec2(0.5) - u_viewport.xy) / u_viewport.zw * 2.0 - 1.0, 0.0, 1.0);
})";

TEST_F(PictureDeviceTest, CubeFacesAreSampledByDirection) {
  const uint32_t colours[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
  std::vector<std::vector<uint32_t>> faces;
  const uint32_t* list[6];
  for (int i = 0; i < 6; ++i) {
    faces.emplace_back(16 * 16, colours[i]);
    list[i] = faces.back().data();
  }
  std::vector<uint8_t> file;
  ASSERT_TRUE(dxt::ConvertCube(&Append, &file, list, 16, 0, false, false, false));
  CubeTexture* cube = nullptr;
  ASSERT_EQ(CreateCubeTextureFromFileInMemory(dev, file.data(), file.size(), 1, Format::Unknown,
                                              Pool::Managed, &cube),
            Result::Ok);
  EXPECT_EQ(cube->EdgeLength(), 16u);

  RegisterEffectSource(
      "Test\\CubeProbe.fx",
      {EffectTechniqueSource{
          "Probe",
          {EffectPassSource{kProbeVertex,
                            "#version 330 core\nuniform samplerCube Cube;\nuniform vec3 Dir;\n"
                            "out vec4 o;\nvoid main() { o = texture(Cube, Dir); }\n",
                            {EffectSampler{"Cube", 0, TextureAddress::Clamp, TextureFilter::Point}}}}}});
  std::string errors;
  Effect* e = Effect::Create(dev, "test/cubeprobe.FX", &errors);
  ASSERT_NE(e, nullptr) << errors;
  ASSERT_TRUE(e->SetTechnique("Probe"));
  ASSERT_TRUE(e->SetCubeTexture("Cube", cube));
  const float dirs[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  dev->BeginScene();
  dev->SetRenderState(RenderState::ZEnable, 0);
  dev->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0);
  for (int i = 0; i < 6; ++i) {
    e->SetFloatArray("Dir", dirs[i], 3);
    uint32_t passes = 0;
    ASSERT_EQ(e->Begin(&passes), Result::Ok);
    ASSERT_EQ(passes, 1u);
    e->BeginPass(0);
    DrawQuad();
    e->EndPass();
    e->End();
    EXPECT_EQ(ReadPixel(5, 5) & 0xFFFFFF, colours[i] & 0xFFFFFF) << "face " << i;
  }
  dev->EndScene();
  e->Release();
  cube->Release();
}

TEST_F(PictureDeviceTest, EffectsThatDoNotBuildReportTheLog) {
  std::string errors;
  EXPECT_EQ(Effect::Create(dev, "Shader\\Nothing.fx", &errors), nullptr);
  EXPECT_NE(errors.find("no such effect"), std::string::npos);
  RegisterEffectSource("Test\\Broken.fx",
                       {EffectTechniqueSource{"T", {EffectPassSource{kProbeVertex, "not glsl", {}}}}});
  EXPECT_EQ(Effect::Create(dev, "Test\\Broken.fx", &errors), nullptr);
  EXPECT_NE(errors.find("T pass 0"), std::string::npos) << errors;
  // The engine's own effects build.
  for (const char* name : {"Shader\\WaterSingle.fx", "Shader\\DynLight.fx"}) {
    Effect* e = Effect::Create(dev, name, &errors);
    EXPECT_NE(e, nullptr) << name << ": " << errors;
    if (e) e->Release();
  }
}

}  // namespace

}  // namespace gpu_picture_test
