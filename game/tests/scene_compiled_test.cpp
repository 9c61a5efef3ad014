// The compiled scene file: hand-built bytes read and written back unchanged, an export
// that opens to what the XML gives, the files the game must not take (other versions,
// incomplete, cut short, foreign, hostile counts, names that leave the data folder)
// falling back to the XML, and an export that fails leaving the old file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "foundation/system.h"
#include "game/nav_mesh.h"
#include "game/scene.h"
#include "game/scene_layer_kinds.h"
#include "game/tests/scene_fixture.h"
#include "game/virtual_screen.h"
#include "graphics/mesh.h"
#include "platform/render_state.h"
#include "platform/tests/draw_fixture.h"
#include "platform/vertex_batch.h"
#include "testing/device_fixture.h"
#include "testing/data_copy.h"

namespace scene_compiled_test {

namespace {

namespace fs = std::filesystem;
using picture_writer::Picture;
using picture_writer::Rgb;

using scenetest::kSquareMesh;

// Little-endian bytes built section by section.
struct Bytes {
  std::vector<uint8_t> b;
  Bytes& U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    return *this;
  }
  Bytes& F32(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return U32(u);
  }
  Bytes& U8(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  Bytes& Str(const std::string& s) {
    U32(uint32_t(s.size()));
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  Bytes& Add(const std::vector<uint8_t>& more) {
    b.insert(b.end(), more.begin(), more.end());
    return *this;
  }
};

// What a writer of another kind puts into a file, as bytes.
template <class Writer>
std::vector<uint8_t> Written(Writer write) {
  struct Record {
    Writer& w;
    bool Write(base::File& f) { return w(f); }
  } record{write};
  return scenetest::BodyOf(record);
}

std::vector<uint8_t> PackedOf(const base::Variant& tree) {
  return Written([&](base::File& f) { return tree.SavePacked(f); });
}

// A plain layer's body without picture.
void PlainLayer(Bytes& out, const char* type, const char* label, float x) {
  out.Str(type).Str(label).U32(0).F32(x).F32(0).F32(8).F32(8).F32(x).F32(0).F32(x + 8).F32(8).Str("").U8(0);
}

// The camera block as the reader leaves the camera: its viewport is the current
// screen's, centre, aspect and projection follow from it.
void CameraBlock(Bytes& out) {
  base::cl_Camera c;
  c.rotation = {0.1f, 0.2f, 0.3f, 0.9f};
  c.position = {50, 100, 10};
  c.zNear = 2, c.zFar = 900, c.fov = 0.8f, c.zoom = 1.0f;
  const ScreenRect r = GetScreenToVirtualScale();
  c.SetViewport(r.left, r.top, r.right, r.bottom);
  c.UpdateProjection();
  out.U32(0);
  for (float v : {c.rotation.x, c.rotation.y, c.rotation.z, c.rotation.w, c.position.x, c.position.y, c.position.z,
                  c.x0, c.y0, c.x1, c.y1, c.centre.x, c.centre.y, c.zNear, c.zFar, c.fov, c.aspect, c.zoom})
    out.F32(v);
  for (int i = 0; i < 16; ++i) out.F32(c.projection.m[i / 4][i % 4]);
}

std::string Labels(const LayerList& list) {
  std::string s;
  for (const auto& l : list) s += std::string(l->GetTypeName().CStr()) + ":" + l->label.CStr() + ",";
  return s;
}

template <class T>
std::string RecordLabels(const SceneList<T>& list) {
  std::string s;
  for (const auto& r : list) s += std::string(r->label.CStr()) + ",";
  return s;
}

// Everything the game reads of a loaded scene, as text.
std::string Summary(cl_Scene& s) {
  std::ostringstream out;
  out.precision(6);
  out << s.label.CStr() << " " << s.width << "x" << s.height << "\n";
  for (const char* name : {"HeavenElements", "BackgroundElements", "StageElements", "ForegroundElements", "SpecialFX",
                           "FrontFogElements", "Rain", "DynamicLight"})
    out << name << " " << Labels(*s.GetLayerList(name)) << "\n";
  out << "locators " << RecordLabels(s.locators) << " hotspots " << RecordLabels(s.hotSpots) << " lights "
      << RecordLabels(s.lights) << " particles " << RecordLabels(s.particles) << "\n";
  for (const auto& light : s.lights) out << light->label.CStr() << " maps " << light->lightMaps.size() << "\n";
  for (const auto& h : s.hotSpots) out << h->label.CStr() << " points " << h->area.GetCount() << "\n";
  out << "exposure " << s.exposure << " scale " << s.characterScale << " fog " << s.groundFogHeight << ","
      << s.groundFogWeight << " clamp " << s.clampLightHeight << "," << s.clampLightWidth << " dyn "
      << s.hasDynamicLights << " water " << (s.waterFx != nullptr) << "\n";
  out << "renderer fog " << win32dx9::GetRenderStateBlock().groundFogHeight << ","
      << win32dx9::GetRenderStateBlock().groundFogWeight << " clamp "
      << win32dx9::GetRenderStateBlock().clampLightHeight << "," << win32dx9::GetRenderStateBlock().clampLightWidth
      << "\n";
  const base::cl_Camera& c = s.camera;
  out << "camera " << c.position.x << "," << c.position.y << "," << c.position.z << " q " << c.rotation.x << ","
      << c.rotation.y << "," << c.rotation.z << "," << c.rotation.w << " fov " << c.fov << " clip " << c.zNear << ","
      << c.zFar << " view " << c.x0 << "," << c.y0 << "," << c.x1 << "," << c.y1 << " aspect " << c.aspect << "\n";
  out << "view " << s.viewX << "," << s.viewY << "\n";
  out << "walk " << (s.walkMesh ? int(s.walkMesh->faces.size()) : -1);
  if (s.walkMesh)
    for (auto* face : s.walkMesh->faces) out << " zone " << face->zone;
  out << "\n";
  for (const LayerList* list : {&s.stageElements, &s.specialFx})
    for (const auto& l : *list)
      out << l->label.CStr() << " at " << l->x << "," << l->y << " " << l->w << "x" << l->h << " image "
          << (l->image != nullptr) << " step " << l->stepPixels.width << "\n";
  if (const cl_Layer* fog = s.FindSpecialFx("fogmap")) out << "fog pixels " << fog->pixels.width << "\n";
  return out.str();
}

class CompiledSceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(data / "data");
    data.Picture("Scenes/s/pic.tga", Picture(8, 8, Rgb(10, 20, 30)));
    data.Picture("Scenes/s/fog.tga", Picture(4, 4, Rgb(200, 100, 50)));
    for (const char* face : {"Right", "Left", "Up", "Down", "Back", "Front"})
      data.Picture(std::string("Scenes/s/cube_") + face + ".tga", Picture(4, 4, Rgb(0, 0, 255)));
    data.Write("Scenes/s/square.xml", kSquareMesh);
    data.Write("Scenes/s/walk.scene",
               R"(<scene><nodes><node name="NavMesh"><position x="0" y="0" z="0"/><entity name="NavMesh" meshFile="square"/></node>)"
               R"(<node><position x="10" y="50" z="-400"/><rotation qx="0.1" qw="0.9"/><camera fov="1"/></node></nodes></scene>)");
    data.Write("Scenes/s/walk_zoneinfo.scene", R"(<ZoneInfo><Hint x="50" z="150" zone="3"/></ZoneInfo>)");
    data.Write("Scenes/s/ProjectFile.xml", R"(<Project name="s" w="320" h="180" character_scale="1.5" GroundFogHeight="50" ClampLightWidth="400" near_z="2" far_z="900">
      <HeavenElements><Layer file="pic.tga" label="sky"/></HeavenElements>
      <BackgroundElements><Layer file="pic.tga" label="back" w="8" h="8"/></BackgroundElements>
      <StageElements><Layer file="pic.tga" label="A" w="8" h="8"/><ScrollingLayer file="pic.tga" label="B" scroll="1"/><Whatever file="pic.tga" label="C" x="4" w="4" h="4"/></StageElements>
      <ForegroundElements><Layer file="pic.tga" label="net" w="8" h="8"/></ForegroundElements>
      <SpecialFX><Layer file="pic.tga" label="watermap" w="8" h="8"/><Layer file="fog.tga" label="fogmap" w="4" h="4"/><Layer file="pic.tga" label="stepmask" w="8" h="8"/><Water scale1="2"/></SpecialFX>
      <Rain><RainLayer file="pic.tga" label="rain" w="8" h="8" texture="Scenes/s/pic.tga" splashtexture="Scenes/s/pic.tga"/></Rain>
      <DynamicLight><DynLightLayer file="pic.tga" label="glow" w="8" h="8"/></DynamicLight>
      <FrontFogElements><Layer file="pic.tga" label="mist" w="8" h="8"/></FrontFogElements>
      <NavMeshes><NavMesh file="walk.scene"/></NavMeshes>
      <Lights exposure="0.75"><Light type="ambient" label="amb"/><Light type="point" label="lamp" x="10" y="20" z="30" range="40"/></Lights>
      <Locators><Locator label="start" x="50" z="150"/><Locator label="door"><p x="0" z="100"/><p x="10" z="100"/><p x="0" z="110"/></Locator></Locators>
      <HotSpots><HotSpot label="crate"><p x="0" y="0"/><p x="10" y="0"/><p x="10" y="10"/></HotSpot><HotSpot label="empty"/></HotSpots>
      <Particles/><EnvironmentMap file="Scenes/s/cube"/>
    </Project>)");
  }
  void TearDown() override { base::File::InjectWriteFailureAfter(-1); }

  // The scene "s" exported; its file's bytes.
  std::vector<uint8_t> Export() {
    cl_Scene scene;
    EXPECT_TRUE(scene.LoadProjectFile("s"));
    EXPECT_TRUE(scene.ExportDat());
    return testutil::ReadBytes(data / "data/s.dat");
  }
  // Bytes as the scene's file. A new file each time: the file system flushes one that
  // is truncated and written again, which makes thousands of them slow.
  void Put(const std::vector<uint8_t>& bytes, const char* name = "s") {
    const std::string path = data / (std::string("data/") + name + ".dat");
    fs::remove(path);
    testutil::WriteBytes(path, bytes);
  }
  static std::vector<uint8_t> WrittenBy(cl_Scene& scene) {
    return Written([&](base::File& f) { return scene.WriteCompiled(f); });
  }
  static bool IsEmpty(cl_Scene& s) {
    for (const char* name : {"HeavenElements", "BackgroundElements", "StageElements", "ForegroundElements",
                             "SpecialFX", "FrontFogElements", "Rain", "DynamicLight"})
      if (!s.GetLayerList(name)->empty()) return false;
    return s.locators.empty() && s.hotSpots.empty() && s.lights.empty() && s.particles.empty() && !s.walkMesh &&
           !s.navMesh && !s.waterFx && s.description.IsVoid() && s.label.IsEmpty() && s.width == 0.0f &&
           s.viewX == 0.0f;
  }

  scenetest::DataFolder data;
};

TEST_F(CompiledSceneTest, PathNamesAndPlainNames) {
  EXPECT_EQ(cl_Scene::MakeDatPath("Harbour_2"), "Data/Harbour_2.dat");
  for (const char* good : {"demo", "house", "VesksSmallRealm", "town_rain", "a-b.c"})
    EXPECT_TRUE(cl_Scene::IsPlainSceneName(good)) << good;
  for (const char* bad : {"", ".", "..", "../x", "a/b", "a\\b", "c:x", ".hidden", "a b", "x\n"})
    EXPECT_FALSE(cl_Scene::IsPlainSceneName(bad)) << bad;
  EXPECT_FALSE(cl_Scene::IsPlainSceneName(nullptr));
  EXPECT_FALSE(cl_Scene::IsPlainSceneName(std::string(129, 'a').c_str()));

  // Every way in refuses them, by name, and touches no file.
  data.Write("Scenes/x/ProjectFile.xml", "<Project/>");
  for (const char* bad : {"../s", "Scenes/x", "..", ""}) {
    testutil::TraceCapture trace;
    cl_Scene scene;
    EXPECT_FALSE(scene.OpenCompiled(bad)) << bad;
    EXPECT_FALSE(scene.LoadCompiledOrXml(bad)) << bad;
    EXPECT_TRUE(trace.Contains("is not a plain name")) << bad;
    scene.label = bad;
    EXPECT_FALSE(scene.ExportDat()) << bad;
  }
  EXPECT_TRUE(fs::is_empty(data / "data"));
}

TEST_F(CompiledSceneTest, HandBuiltBytesReadAndWriteBackUnchanged) {
  base::Variant description = scenetest::Xml(R"(<Project name="tiny" w="64" h="32"><Lights exposure="2"/></Project>)");
  Bytes file;
  file.U32(0x10003).U8(1);
  file.Str("tiny").Add(PackedOf(description)).F32(64).F32(32);
  CameraBlock(file);
  file.U32(0);                                                                      // no walk mesh
  file.U32(1).Str("start").U32(0).F32(0).F32(0).F32(0).F32(1).F32(5).F32(0).F32(7)  // one locator
      .F32(0).F32(0.7853982f).U32(0);
  file.U32(1).Str("crate").U32(2).F32(1).F32(2).F32(3).F32(4);                     // one hotspot
  file.U32(1).Str("amb").U32(0).F32(0).F32(0).F32(0).F32(0).U32(0xFF808080u).U32(0);  // one light
  file.U32(0);                                                                      // no particles
  file.U32(0);                                                                      // heaven
  file.U32(1);
  PlainLayer(file, "Layer", "back", 0);                                             // background
  file.U32(0);                                                                      // foreground
  file.F32(0.5f).F32(1.25f);                                                        // exposure, scale
  for (int i = 0; i < 4; ++i) file.U32(0);                                          // effects, fog, rain, light
  file.U32(3);
  PlainLayer(file, "Layer", "A", 0);
  PlainLayer(file, "ScrollingLayer", "B", 8);
  file.U8(1).F32(0.25f);  // scroll, step
  PlainLayer(file, "Layer", "C", 16);
  file.Str("").U32(0).U32(21).U32(0);  // the cube: no name, no bytes, format, size
  Put(file.b, "tiny");

  cl_Scene scene;
  ASSERT_TRUE(scene.OpenCompiled("tiny"));
  EXPECT_EQ(scene.label, "tiny");
  EXPECT_FLOAT_EQ(scene.width, 64);
  EXPECT_EQ(Labels(scene.stageElements), "Layer:A,ScrollingLayer:B,Layer:C,");
  EXPECT_EQ(Labels(scene.backgroundElements), "Layer:back,");
  EXPECT_EQ(scene.walkMesh, nullptr);
  EXPECT_EQ(scene.navMesh, nullptr);
  EXPECT_EQ(scene.FindHotSpot("crate")->area.GetCount(), 2);
  EXPECT_EQ(scene.FindLight("amb")->colour, 0xFF808080u);
  EXPECT_FLOAT_EQ(scene.FindLocator("start")->locator.position.z, 7);
  EXPECT_FLOAT_EQ(scene.exposure, 0.5f);
  EXPECT_FLOAT_EQ(scene.characterScale, 1.25f);
  EXPECT_FALSE(scene.hasDynamicLights);
  EXPECT_EQ(scene.waterFx, nullptr);
  // Without the attributes: the defaults, handed to the renderer.
  EXPECT_FLOAT_EQ(scene.groundFogHeight, 175);
  EXPECT_FLOAT_EQ(scene.clampLightWidth, 10000);
  EXPECT_FLOAT_EQ(win32dx9::GetRenderStateBlock().groundFogHeight, 175);
  EXPECT_FLOAT_EQ(win32dx9::GetRenderStateBlock().clampLightWidth, 10000);
  EXPECT_FLOAT_EQ(scene.camera.fov, 0.8f);
  EXPECT_EQ(scene.description.FindChild("Lights")->FindAttribute("exposure")->AsFloat(), 2.0f);

  const std::vector<uint8_t> body(file.b.begin() + 5, file.b.end());
  EXPECT_EQ(WrittenBy(scene), body);

  // The edge forms: an empty label and empty lists are single zero words.
  cl_Scene blank;
  const std::vector<uint8_t> blankBody = WrittenBy(blank);
  EXPECT_EQ(std::vector<uint8_t>(blankBody.begin(), blankBody.begin() + 4), std::vector<uint8_t>(4, 0));
  cl_Scene again;
  Bytes copy;
  copy.U32(0x10003).U8(1).Add(blankBody);
  Put(copy.b, "blank");
  base::File f;
  ASSERT_EQ(f.OpenVersioned((data / "data/blank.dat").c_str(), base::File::READING, 0x10003), 0x10003u);
  EXPECT_TRUE(again.ReadCompiled(f));
  EXPECT_EQ(f.GetRemaining(), 0);
  f.Close();
  EXPECT_TRUE(again.label.IsEmpty());
  EXPECT_EQ(again.walkMesh, nullptr);
}

TEST_F(CompiledSceneTest, ExportThenOpenEqualsTheXmlRoute) {
  const std::vector<uint8_t> bytes = Export();
  ASSERT_GT(bytes.size(), 5u);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 5), (std::vector<uint8_t>{3, 0, 1, 0, 1}));
  EXPECT_FALSE(fs::exists(data / "data/s.dat.tmp"));

  cl_Scene xml;
  ASSERT_TRUE(xml.LoadProjectFile("s"));
  xml.LoadXml(false);
  const std::string fromXml = Summary(xml);
  cl_Scene compiled;
  ASSERT_TRUE(compiled.OpenCompiled("s"));
  EXPECT_EQ(Summary(compiled), fromXml);
  EXPECT_EQ(PackedOf(compiled.description), PackedOf(xml.description));
  EXPECT_NE(compiled.navMesh, nullptr);  // only the compiled route builds it
  EXPECT_EQ(xml.navMesh, nullptr);
  EXPECT_EQ(compiled.environmentMap.GetName(), "Scenes/s/cube");
  EXPECT_EQ(compiled.FindLight("lamp")->direction, xml.FindLight("lamp")->direction);
  EXPECT_NE(fromXml.find("StageElements Layer:A,ScrollingLayer:B,Layer:C,"), std::string::npos) << fromXml;
  EXPECT_NE(fromXml.find("fog 50,1 clamp 0,400"), std::string::npos) << fromXml;
  // What was read writes the same body again, once the XML's walk mesh carries what
  // the walk-mesh build marks on its faces.
  xml.navMesh = cl_NavMesh::Create(*xml.walkMesh, 0);
  EXPECT_EQ(WrittenBy(compiled), WrittenBy(xml));

  // The game's entry takes the compiled file first.
  cl_Scene game;
  testutil::TraceCapture trace;
  ASSERT_TRUE(game.LoadCompiledOrXml("s"));
  EXPECT_NE(game.navMesh, nullptr);
}

TEST_F(CompiledSceneTest, FilesTheGameMustNotTakeFallBackToTheXml) {
  const std::vector<uint8_t> good = Export();
  cl_Scene xml;
  ASSERT_TRUE(xml.LoadProjectFile("s"));
  xml.LoadXml(true);
  const std::string fromXml = Summary(xml);

  auto patched = [&](size_t at, std::vector<uint8_t> with) {
    // Byte by byte and checked: GCC 12's -O3 takes std::copy here for a copy into
    // an empty vector.
    std::vector<uint8_t> b = good;
    for (size_t k = 0; k < with.size(); ++k) b.at(at + k) = with[k];
    return b;
  };
  std::vector<uint8_t> foreign = good;
  foreign[9] = 'S';  // the label "s" in the file of "s" becomes "S"
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* trace;
  } cases[] = {
      {"version 0x10002", patched(0, {2, 0, 1, 0}), "wrong Version"},
      {"complete flag 0", patched(4, {0}), "File is incomplete"},
      {"only the header", std::vector<uint8_t>(good.begin(), good.begin() + 5), "is damaged"},
      {"a foreign scene", foreign, "holds the scene \"S\""},
      {"a label that leaves", patched(5, {2, 0, 0, 0, '.', '.'}), "is damaged"},
  };
  for (const auto& c : cases) {
    Put(c.bytes);
    testutil::TraceCapture trace;
    cl_Scene scene;
    EXPECT_FALSE(scene.OpenCompiled("s")) << c.name;
    EXPECT_TRUE(trace.Contains(c.trace)) << c.name << ": " << trace.All();
    EXPECT_TRUE(IsEmpty(scene)) << c.name;
    cl_Scene game;
    ASSERT_TRUE(game.LoadCompiledOrXml("s")) << c.name;
    EXPECT_EQ(game.navMesh, nullptr) << c.name;  // the XML route's scene
    EXPECT_EQ(Summary(game), fromXml) << c.name;
  }

  // Neither way: traced by name.
  fs::remove(data / "data/s.dat");
  fs::remove_all(data / "Scenes/s");
  testutil::TraceCapture trace;
  cl_Scene none;
  EXPECT_FALSE(none.LoadCompiledOrXml("s"));
  EXPECT_TRUE(trace.Contains("scene s has neither Data/s.dat nor Scenes/s/ProjectFile.xml"));
}

TEST_F(CompiledSceneTest, EveryCutIsRefusedAndLeavesTheSceneEmpty) {
  // A small file: layers without pictures (the image bodies have their own tests), the
  // fog and step masks, the walk mesh, records of every kind.
  data.Write("Scenes/s/ProjectFile.xml", R"(<Project name="s" w="16" h="16">
      <StageElements><Layer w="2" h="2"/></StageElements>
      <SpecialFX><Layer label="fogmap" w="2" h="2"/><Layer label="stepmask" w="2" h="2"/></SpecialFX>
      <NavMeshes><NavMesh file="walk.scene"/></NavMeshes>
      <Lights><Light type="point" label="lamp"/></Lights><Locators><Locator label="start"/></Locators>
      <HotSpots><HotSpot label="crate"><p x="0" y="0"/></HotSpot></HotSpots></Project>)");
  const std::vector<uint8_t> good = Export();
  ASSERT_GT(good.size(), 200u);
  testutil::TraceCapture trace;
  for (size_t cut = 0; cut < good.size(); ++cut) {
    Put(std::vector<uint8_t>(good.begin(), good.begin() + long(cut)));
    cl_Scene scene;
    ASSERT_FALSE(scene.OpenCompiled("s")) << "cut at " << cut;
    ASSERT_TRUE(IsEmpty(scene)) << "cut at " << cut;
  }
  // A few of them through the game's entry: the XML's scene.
  for (size_t cut : {size_t(3), size_t(40), good.size() / 2, good.size() - 1}) {
    Put(std::vector<uint8_t>(good.begin(), good.begin() + long(cut)));
    cl_Scene scene;
    ASSERT_TRUE(scene.LoadCompiledOrXml("s"));
    EXPECT_EQ(scene.stageElements.size(), 1u) << cut;
    EXPECT_NE(scene.walkMesh, nullptr);
    EXPECT_EQ(scene.navMesh, nullptr);
  }
}

TEST_F(CompiledSceneTest, CountsBeyondTheFileAndExtraWalkMeshes) {
  base::cl_Mesh mesh;
  ASSERT_TRUE(base::cl_Mesh::Import((data / "Scenes/s/square.xml").c_str(), nullptr, &mesh));
  const std::vector<uint8_t> meshBody = Written([&](base::File& f) { return mesh.WriteCache(f); });
  auto file = [&](uint32_t meshes, uint32_t locators) {
    Bytes b;
    b.U32(0x10003).U8(1).Str("m").Add(PackedOf(scenetest::Xml("<Project/>"))).F32(1).F32(1);
    CameraBlock(b);
    b.U32(meshes);
    for (uint32_t i = 0; meshes <= 3 && i < meshes; ++i) b.Add(meshBody);
    b.U32(locators);
    // Hotspots, lights, particles, three layer lists, exposure, scale, five lists, cube.
    for (int i = 0; i < 17; ++i) b.U32(0);
    return b.b;
  };
  {
    Put(file(3, 0), "m");
    testutil::TraceCapture trace;
    cl_Scene scene;
    ASSERT_TRUE(scene.OpenCompiled("m"));
    ASSERT_NE(scene.walkMesh, nullptr);
    EXPECT_EQ(scene.walkMesh->faces.size(), 2u);
    EXPECT_NE(scene.navMesh, nullptr);
    size_t warnings = 0;
    for (size_t at = 0; (at = trace.All().find("WARNING: more than one navmesh in scene.", at)) != std::string::npos;
         ++at)
      ++warnings;
    EXPECT_EQ(warnings, 2u);
  }
  for (uint32_t locators : {0x7FFFFFFFu, 1000u}) {
    Put(file(1, locators), "m");
    testutil::TraceCapture trace;
    cl_Scene scene;
    EXPECT_FALSE(scene.OpenCompiled("m"));
    EXPECT_TRUE(trace.Contains("promises")) << trace.All();
    EXPECT_TRUE(IsEmpty(scene));
  }
  // A negative count holds nothing, as a zero.
  Put(file(0xFFFFFFFFu, 0), "m");
  cl_Scene scene;
  EXPECT_TRUE(scene.OpenCompiled("m"));
  EXPECT_EQ(scene.walkMesh, nullptr);
}

TEST_F(CompiledSceneTest, AFailedExportKeepsTheOldFile) {
  const std::vector<uint8_t> old = Export();
  fs::permissions(data / "data/s.dat", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  // The project changes; the export fails half way.
  data.Write("Scenes/s/ProjectFile.xml", R"(<Project name="s" w="32" h="32"><StageElements><Layer file="pic.tga" label="new"/></StageElements></Project>)");
  cl_Scene scene;
  ASSERT_TRUE(scene.LoadProjectFile("s"));
  testutil::TraceCapture trace;
  base::File::InjectWriteFailureAfter(100);
  EXPECT_FALSE(scene.ExportDat());
  base::File::InjectWriteFailureAfter(-1);
  EXPECT_TRUE(trace.Contains("cannot write Data/s.dat\n")) << trace.All();
  EXPECT_EQ(testutil::ReadBytes(data / "data/s.dat"), old);
  EXPECT_FALSE(fs::exists(data / "data/s.dat.tmp"));

  // Once it can be written, the read-only old file is replaced.
  EXPECT_TRUE(scene.ExportDat());
  cl_Scene fresh;
  ASSERT_TRUE(fresh.OpenCompiled("s"));
  EXPECT_EQ(Labels(fresh.stageElements), "Layer:new,");
}

}  // namespace

namespace {

// The demo's harbour as the game draws it, from its compiled file and from its XML.
class CompiledDemoTest : public drawtest::DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    if (HasFatalFailure()) return;
    const fs::path source = fs::path(QUARVEL_SOURCE_DIR) / "data";
    fs::create_directories(data / "data");
    fs::create_directories(data / "Scenes");
    datacopy::CopyDataPart("Scenes/demo", data / "Scenes/demo");
    datacopy::CopyDataPart("particles", data / "particles");
    // Pictures stay uncompressed, as in the game's XML route: the same pixels either way.
    base::SetDeveloperFlagHook([](const char* name) { return std::string(name) == "Debug_FastTextureConversion"; });
  }
  void TearDown() override {
    base::SetDeveloperFlagHook(nullptr);
    DrawTest::TearDown();
  }
  // The painted layers, back to front, at the scene's place on the screen.
  std::vector<uint8_t> Draw(cl_Scene& scene) {
    Clear(0xff000000);
    grSet2DMode();
    for (LayerList* list : {&scene.heavenElements, &scene.backgroundElements, &scene.stageElements,
                            &scene.foregroundElements, &scene.frontFogElements})
      for (auto& layer : *list) layer->Draw(scene.camera.x0, scene.camera.y0);
    win32dx9::GetBitmapBatch()->Flush();
    std::vector<uint8_t> pixels;
    EXPECT_TRUE(testdevice::ReadBgra(pixels, 160, 120));
    return pixels;
  }

  scenetest::DataFolder data;
};

TEST_F(CompiledDemoTest, TheHarbourFromItsFileLooksAsFromItsXml) {
  // The exporter loads the XML in full first; with uncompressed pictures and no lazy
  // skipping that is what the game's XML route loads, so it stands for that route.
  cl_Scene xml;
  testutil::TraceCapture trace;
  ASSERT_TRUE(xml.LoadProjectFile("demo"));
  ASSERT_TRUE(xml.ExportDat());
  EXPECT_FALSE(trace.Contains("flag.tst")) << "the strip's file is no picture: " << trace.All();
  EXPECT_FALSE(g_Editor_LazyCompile);
  cl_Scene compiled;
  ASSERT_TRUE(compiled.LoadCompiledOrXml("demo"));
  ASSERT_NE(compiled.navMesh, nullptr);  // read from the file
  const std::string fromXml = Summary(xml);
  EXPECT_EQ(Summary(compiled), fromXml);
  EXPECT_NE(fromXml.find("view 320,0"), std::string::npos) << fromXml;
  ASSERT_EQ(compiled.particles.size(), 1u);
  EXPECT_NE(compiled.particles.front()->system, nullptr);  // the chimney smoke

  // The very first frame is compared: the flag strip draws linear, and the layers drawn
  // before it must not be filtered differently from one frame to the next.
  const std::vector<uint8_t> fromFile = Draw(compiled);
  EXPECT_EQ(fromFile, Draw(xml));
  size_t lit = 0;
  for (size_t i = 0; i < fromFile.size(); i += 4) lit += fromFile[i] + fromFile[i + 1] + fromFile[i + 2] > 60;
  EXPECT_GT(lit, fromFile.size() / 4 / 2);  // the harbour, not an empty screen
}

}  // namespace

}  // namespace scene_compiled_test
