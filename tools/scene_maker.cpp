// Paints the demo scenes in code and writes their folders: "Scenes/demo" (a harbour at
// dusk, 1920 x 720, one unit a centimetre) and "Scenes/house" (a small room, 1280 x
// 720): project files, pictures, masks, light maps, cube faces, rain textures and the
// harbour's flag as a texture strip (its brazier's fire is demo_movie's movie). Props
// are painted where the walk area's camera projects them, so floor, door and crate meet
// the walk mesh and the hotspots are their painted outlines. Run nav_maker first: the
// camera is read back from each "nav.scene".
//
//   scene_maker <data folder>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/variant.h"
#include "game/scene.h"
#include "tools/picture_writer.h"

namespace {

using picture_writer::Picture;
using picture_writer::Rgb;

struct Canvas : Picture {
  using Picture::Picture;
  void Rect(float x0, float y0, float x1, float y1, uint32_t c) {
    for (int y = std::max(0, int(y0)); y < std::min(h, int(y1)); ++y)
      for (int x = std::max(0, int(x0)); x < std::min(w, int(x1)); ++x) at(x, y) = c;
  }
  // Even-odd fill of an outline.
  void Polygon(const std::vector<Vector2>& pts, uint32_t c) {
    base::Polygon2D poly;
    for (const Vector2& p : pts) poly.Add(p);
    float x0, y0, x1, y1;
    poly.GetBounds(x0, y0, x1, y1);
    for (int y = std::max(0, int(y0)); y <= std::min(h - 1, int(y1)); ++y)
      for (int x = std::max(0, int(x0)); x <= std::min(w - 1, int(x1)); ++x)
        if (poly.Contains({float(x) + 0.5f, float(y) + 0.5f})) at(x, y) = c;
  }
  bool Save(const std::string& path) const { return picture_writer::WriteTga(path, *this, true); }
};

// The view the game has at the middle pan: the reference screen, the camera's zoom
// the scene's width over 1280, the projection centred.
struct View {
  cl_Scene scene;
  bool Load(const char* label, float w, float h) {
    scene.label = label;
    scene.width = w, scene.height = h;
    base::Variant node;
    node.SetElement("NavMesh");
    node.Attribute("file")->SetString("nav.scene");
    if (!scene.LoadCameraFromSceneFile(node)) return false;
    scene.camera.SetViewport(0, 0, 1280, 720);
    scene.camera.zoom = w / 1280.0f;
    scene.camera.zNear = 1.0f;
    scene.camera.UpdateProjection();
    return true;
  }
  Vector2 operator()(float x, float y, float z) const {
    float sx, sy, depth;
    scene.camera.WorldToScreen(sx, sy, depth, {x, y, z});
    return {scene.viewX + sx, scene.viewY + sy};
  }
  // The picture outline of a box standing on the floor.
  std::vector<Vector2> Box(float x0, float z0, float x1, float z1, float height) const {
    std::vector<Vector2> corners;
    for (float y : {0.0f, height})
      for (float x : {x0, x1})
        for (float z : {z0, z1}) corners.push_back((*this)(x, y, z));
    float l = 1e9f, t = 1e9f, r = -1e9f, b = -1e9f;
    for (const Vector2& p : corners) l = std::min(l, p.x), t = std::min(t, p.y), r = std::max(r, p.x), b = std::max(b, p.y);
    return {{std::floor(l), std::floor(t)}, {std::ceil(r), std::floor(t)}, {std::ceil(r), std::ceil(b)}, {std::floor(l), std::ceil(b)}};
  }
};

std::string Num(float v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", double(v));
  return b;
}

std::string Outline(const std::vector<Vector2>& pts) {
  std::string s;
  for (const Vector2& p : pts) s += "<Point x=\"" + Num(p.x) + "\" y=\"" + Num(p.y) + "\"/>";
  return s;
}

// A stage layer of a box's outline cut from a picture, sorted at its foot.
std::string StageLayer(const char* label, const char* file, const std::vector<Vector2>& box) {
  return std::string("<Layer label=\"") + label + "\" file=\"" + file + "\" x=\"" + Num(box[0].x) + "\" y=\"" +
         Num(box[0].y) + "\" w=\"" + Num(box[2].x - box[0].x) + "\" h=\"" + Num(box[2].y - box[0].y) +
         "\" ysort=\"" + Num(box[2].y) + "\"/>";
}

// A special-effects layer of the scene's full width between two rows, its picture
// holding just that band.
std::string Band(const char* label, int top, int bottom) {
  return std::string("<Layer label=\"") + label + "\" file=\"" + label + ".tga\" w=\"1920\" h=\"" +
         Num(float(bottom - top)) + "\" yoffset=\"" + Num(float(top)) + "\"/>";
}

// A zone on the ground: the square's corners (x, z).
std::string Area(float x0, float z0, float x1, float z1) {
  std::string s;
  for (const Vector2& p : {Vector2{x0, z0}, Vector2{x1, z0}, Vector2{x1, z1}, Vector2{x0, z1}})
    s += "<Point x=\"" + Num(p.x) + "\" z=\"" + Num(p.y) + "\"/>";
  return s;
}

std::string Locator(const char* label, float x, float z, float yaw, const std::string& extra = "",
                    const std::string& area = "") {
  const std::string head = std::string("<Locator label=\"") + label + "\" x=\"" + Num(x) + "\" y=\"0\" z=\"" +
                           Num(z) + "\" yaw=\"" + Num(yaw) + "\"" + extra;
  return area.empty() ? head + "/>" : head + ">" + area + "</Locator>";
}

// A stage layer cut from (0, 0) of its own picture, placed at (x, y) of the scene and
// sorted at `ysort`.
std::string Placed(const char* label, const char* file, float x, float y, float w, float h, int ysort) {
  return std::string("<Layer label=\"") + label + "\" file=\"" + file + "\" w=\"" + Num(w) + "\" h=\"" +
         Num(h) + "\" xoffset=\"" + Num(x) + "\" yoffset=\"" + Num(y) + "\" ysort=\"" + Num(float(ysort)) +
         "\"/>";
}

// The brazier standing on the quay at (x, z): demo_movie's fire as a looping video
// layer, 60 cm tall, sorted at its foot.
std::string Brazier(const View& v, float x, float z) {
  const Vector2 foot = v(x, 0, z), top = v(x, 60, z);
  const float h = std::round(foot.y - top.y), w = std::round(h * 48.0f / 64.0f);
  return "<VideoLayer label=\"brazier\" file=\"movie/scenes/demo/brazier.bik\" x=\"" +
         Num(std::round(foot.x - w / 2)) + "\" y=\"" + Num(std::round(foot.y) - h) + "\" w=\"" + Num(w) +
         "\" h=\"" + Num(h) + "\" ysort=\"" + Num(std::round(foot.y)) + "\" playmode=\"1\"/>";
}

// The flag on the pole whose top is at `top`: eight frames of a cloth waving from the
// pole, each a picture from the scene's corner (clear but for the cloth), as a texture
// strip reads them.
bool MakeFlag(const std::string& dir, const Vector2& top) {
  constexpr int kFrames = 8, kClothW = 60, kClothH = 34;
  const int left = int(top.x) + 2, upper = int(top.y) + 2;
  for (int n = 0; n < kFrames; ++n) {
    Canvas frame(left + kClothW, upper + kClothH + 10, 0);  // room for the swing below
    for (int i = 0; i < kClothW; ++i) {
      // The wave grows from nothing at the pole to its full swing at the free end.
      const float phase = 6.2831853f * (float(i) / 40.0f - float(n) / kFrames);
      const float swing = 5.0f * float(i) / kClothW * std::sin(phase);
      const int y0 = upper + int(std::lround(swing)) + 4;
      for (int j = 0; j < kClothH; ++j)
        frame.at(left + i, y0 + j) = (j / (kClothH / 3)) % 2 ? Rgb(235, 230, 220) : Rgb(180, 40, 40);
    }
    if (!frame.Save(dir + "TextureStrips/flag/flag_" + std::to_string(n) + ".tga")) return false;
  }
  return true;
}

bool Write(const std::string& path, const std::string& text) {
  return picture_writer::WriteFile(path, text.data(), text.size());
}

// A floor's outline on the picture, from its corners on the ground.
std::vector<Vector2> Floor(const View& v, float x0, float z0, float x1, float z1) {
  return {v(x0, 0, z1), v(x1, 0, z1), v(x1, 0, z0), v(x0, 0, z0)};
}

bool MakeDemo() {
  View v;
  if (!v.Load("demo", 1920, 720)) return false;
  const std::string dir = "Scenes/demo/";
  const uint32_t kDusk[] = {Rgb(52, 40, 84), Rgb(96, 56, 100), Rgb(170, 84, 90), Rgb(230, 140, 80)};
  Canvas sky(1920, 300);
  for (int band = 0; band < 4; ++band) sky.Rect(0, float(band * 75), 1920, float(band * 75 + 75), kDusk[band]);

  // Backdrop: the wall and its warehouse door at the floor's far edge, the quay, a
  // lamp post; the sky shows above the wall.
  Canvas back(1920, 720, 0);
  const std::vector<Vector2> floor = Floor(v, -600, 100, 600, 500);
  const Vector2 wallFoot = v(0, 0, 500), wallTop = v(0, 150, 500);
  back.Rect(0, wallTop.y, 1920, wallFoot.y + 1, Rgb(92, 80, 72));
  back.Rect(0, wallFoot.y, 1920, 720, Rgb(40, 60, 90));  // the harbour water below the quay
  back.Polygon(floor, Rgb(120, 112, 100));
  const std::vector<Vector2> door = {v(-350, 130, 500), v(-250, 130, 500), v(-250, 0, 500), v(-350, 0, 500)};
  back.Polygon(door, Rgb(70, 44, 30));
  // A window in the wall, dark until scripts light its layer; a flagpole on the wall.
  const std::vector<Vector2> window = v.Box(-180, 500, -120, 500, 110);
  const float windowTop = std::floor(v(-150, 110, 500).y), windowBottom = std::ceil(v(-150, 60, 500).y);
  const float windowLeft = window[0].x, windowRight = window[2].x;
  back.Rect(windowLeft, windowTop, windowRight, windowBottom, Rgb(34, 36, 52));
  const Vector2 poleFoot = v(150, 150, 500), poleTop = v(150, 188, 500);
  back.Rect(poleFoot.x - 2, poleTop.y, poleFoot.x + 2, poleFoot.y, Rgb(40, 36, 34));
  const Vector2 lampFoot = v(450, 0, 480), lampTop = v(450, 180, 480);
  back.Rect(lampFoot.x - 4, lampTop.y, lampFoot.x + 4, lampFoot.y, Rgb(30, 30, 34));
  back.Rect(lampTop.x - 12, lampTop.y - 16, lampTop.x + 12, lampTop.y, Rgb(255, 220, 140));

  // The harbour water below the quay's edge: a strip that scrolls (its picture repeats
  // across the scene), and its water mask.
  Canvas sea(480, 60);
  for (int x = 0; x < 480; ++x)
    for (int y = 0; y < 60; ++y) sea.at(x, y) = ((x / 40 + y / 12) % 2) ? Rgb(36, 70, 110) : Rgb(44, 84, 124);
  // Calm water runs along the quay's edge, where the characters' reflections show; the
  // waves and the water effect begin below it.
  const float quayEdge = std::ceil(v(0, 0, 100).y);
  const float seaTop = quayEdge + 40.0f;

  const std::vector<Vector2> crate = v.Box(200, 250, 280, 330, 80);
  const std::vector<Vector2> bollard = v.Box(-130, 180, -90, 220, 50);
  Canvas props(1920, 720, 0);
  props.Polygon(crate, Rgb(150, 100, 50));
  props.Polygon(bollard, Rgb(50, 50, 56));

  Canvas net(1920, 720, 0);
  for (int y = 560; y < 720; ++y)
    for (int x = 0; x < 300; ++x)
      if ((x + y) % 24 < 2 || (x - y + 720) % 24 < 2) net.at(x, y) = Rgb(60, 50, 40);

  // Step mask: stone red, the planks on the right blue. Fog map: warm near the lamp.
  Canvas step(1920, 720, Rgb(0, 0, 0));
  step.Polygon(floor, Rgb(255, 0, 0));
  step.Polygon(Floor(v, 300, 100, 600, 500), Rgb(0, 0, 255));
  Canvas fog(240, 90, Rgb(60, 60, 90));
  fog.Rect(150, 20, 240, 90, Rgb(140, 110, 80));
  Canvas water(1920, 720, 0);
  water.Rect(0, seaTop, 1920, 720, Rgb(255, 255, 255));
  // The mirror mask is the backdrop from the wall's foot down to the quay's edge, so the
  // mirrored characters show only in the water below it. The shadow mask is the wall:
  // shadows fall on the quay, not up the wall. The flash map lights the sky. Each is a
  // band of the scene placed by its "yoffset".
  const int floorTop = int(wallFoot.y), floorBottom = int(quayEdge);
  const int wallTopRow = std::max(0, int(wallTop.y));
  Canvas mirror(1920, floorBottom - floorTop, 0);
  for (int y = floorTop; y < floorBottom; ++y)
    for (int x = 0; x < 1920; ++x) mirror.at(x, y - floorTop) = back.at(x, y);
  Canvas shadowMask(1920, floorTop - wallTopRow, 0);
  for (int y = wallTopRow; y < floorTop; ++y)
    for (int x = 0; x < 1920; ++x) shadowMask.at(x, y - wallTopRow) = back.at(x, y);
  Canvas flash(1920, wallTopRow, Rgb(190, 200, 255));
  Canvas rainMask(1920, 720, Rgb(0, 0, 0));
  rainMask.Polygon(floor, Rgb(160, 160, 160));
  Canvas rainTexture(128, 128, Rgb(0, 0, 0));
  for (int i = 0; i < 40; ++i) {
    const int x = (i * 37) % 128, y = (i * 53) % 128;
    for (int k = 0; k < 10; ++k) rainTexture.at((x + k / 4) % 128, (y + k) % 128) = Rgb(120, 130, 150);
  }
  Canvas splash(8, 4, Rgb(200, 210, 230, 255));
  Canvas lampMap0(240, 96, Rgb(0, 0, 0)), lampMap1(240, 96, Rgb(0, 0, 0));
  Canvas everywhere(240, 90, Rgb(255, 255, 255));  // the ambient and the dusk reach all of it
  lampMap0.Rect(120, 0, 240, 96, Rgb(255, 200, 120));
  lampMap1.Rect(0, 0, 120, 96, Rgb(200, 200, 255));
  // The lit window: warm panes behind a dark cross, cut from (0, 0) of its own picture
  // and placed by its offsets.
  const int windowW = int(windowRight - windowLeft), windowH = int(windowBottom - windowTop);
  Canvas litWindow(windowW, windowH, Rgb(255, 200, 110));
  litWindow.Rect(float(windowW / 2 - 1), 0, float(windowW / 2 + 1), float(windowH), Rgb(50, 40, 34));
  litWindow.Rect(0, float(windowH / 2 - 1), float(windowW), float(windowH / 2 + 1), Rgb(50, 40, 34));
  // The dynamic light's layer, drawn over the figures only: clear, but for the lamp's
  // warm glow on whoever walks near it, in six rings (so the picture packs small).
  Canvas dynLight(1920, 720, 0);
  for (int y = 0; y < 720; ++y)
    for (int x = 0; x < 1920; ++x) {
      const float d = std::hypot(float(x) - lampTop.x, float(y) - lampFoot.y) / 320.0f;
      if (d < 1.0f) dynLight.at(x, y) = Rgb(255, 190, 110, 15 * (6 - int(d * 6.0f)));
    }
  if (!MakeFlag(dir, poleTop)) return false;
  const char* kFaces[] = {"Right", "Left", "Up", "Down", "Back", "Front"};
  for (int i = 0; i < 6; ++i)
    if (!Canvas(16, 16, Rgb(40 + 30 * i, 50, 90)).Save(dir + "cube_" + kFaces[i] + ".tga")) return false;

  const struct {
    const char* name;
    const Canvas* canvas;
  } pictures[] = {{"sky.tga", &sky},           {"backdrop.tga", &back},  {"sea.tga", &sea},
                  {"props.tga", &props},       {"net.tga", &net},        {"stepmask.tga", &step},
                  {"fogmap.tga", &fog},        {"watermap.tga", &water}, {"rainmask.tga", &rainMask},
                  {"rain.tga", &rainTexture},  {"splash.tga", &splash},  {"lamp_map0.tga", &lampMap0},
                  {"lamp_map1.tga", &lampMap1}, {"everywhere_map.tga", &everywhere}, {"mirrormask.tga", &mirror}, {"shadowmask.tga", &shadowMask},
                  {"flashmap.tga", &flash}, {"window.tga", &litWindow}, {"dynlight.tga", &dynLight}};
  for (const auto& p : pictures)
    if (!p.canvas->Save(dir + p.name)) return false;

  const std::string project =
      "<Project name=\"demo\" w=\"1920\" h=\"720\" GroundFogHeight=\"120\" GroundFogWeight=\"0.6\" "
      "ClampLightHeight=\"20\" ClampLightWidth=\"800\">\n"
      " <HeavenElements><Layer label=\"sky\" file=\"sky.tga\" w=\"1920\" h=\"300\"/></HeavenElements>\n"
      " <BackgroundElements><Layer label=\"backdrop\" file=\"backdrop.tga\"/></BackgroundElements>\n"
      " <StageElements><ScrollingLayer label=\"sea\" file=\"sea.tga\" x=\"0\" y=\"" + Num(seaTop) +
      "\" h=\"" + Num(720 - seaTop) + "\" scroll=\"1\" scroll_step=\"0.4\"/>" +
      // A stage layer: the wall's shadow mask, drawn after the background, would hide it.
      Placed("window", "window.tga", windowLeft, windowTop, float(windowW), float(windowH), floorTop) +
      StageLayer("crate", "props.tga", crate) +
      StageLayer("bollard", "props.tga", bollard) + Brazier(v, -60, 470) +
      "<TextureStripLayer label=\"flag\" file=\"flag.tst\" playmode=\"1\" frame_step=\"0.12\" "
      "use_blur=\"0\"/>"
      "</StageElements>\n"
      " <ForegroundElements><Layer label=\"net\" file=\"net.tga\" x=\"0\" y=\"560\" w=\"300\" h=\"160\"/></ForegroundElements>\n"
      " <SpecialFX><Layer label=\"stepmask\" file=\"stepmask.tga\"/><Layer label=\"fogmap\" file=\"fogmap.tga\" w=\"240\" h=\"90\"/>"
      "<Layer label=\"watermap\" file=\"watermap.tga\"/><Water scaleFactor1=\"1.5\" scaleFactor2=\"12\"/>"
      + Band("mirrormask", floorTop, floorBottom) + Band("shadowmask", wallTopRow, floorTop) +
      Band("flashmap", 0, wallTopRow) + "</SpecialFX>\n"
      " <EnvironmentMap file=\"Scenes/demo/cube\"/>\n"
      " <NavMeshes><NavMesh label=\"walk\" file=\"nav.scene\"/></NavMeshes>\n"
      " <Lights exposure=\"1\"><Light label=\"ambient\" type=\"ambient\" color_r=\"0.35\" color_g=\"0.3\" color_b=\"0.45\" "
      "file0=\"everywhere_map.tga\"/>"
      "<Light label=\"dusk\" type=\"directional\" nx=\"-0.5\" ny=\"-0.6\" nz=\"0.6\" color_r=\"0.9\" color_g=\"0.6\" color_b=\"0.5\" "
      "file0=\"everywhere_map.tga\"/>"
      "<Light label=\"lamp\" type=\"point\" x=\"450\" y=\"175\" z=\"480\" range=\"400\" file0=\"lamp_map0.tga\" file1=\"lamp_map1.tga\"/>"
      "<Light label=\"shadow\" type=\"projectionshadow\" nx=\"0.3\" ny=\"-1\" nz=\"0.2\" color_r=\"0.1\" "
      "color_g=\"0.1\" color_b=\"0.15\" color_a=\"0.6\"/>"
      "<Light label=\"blob\" type=\"blobbshadow\"/></Lights>\n"
      " <DynamicLight><Layer label=\"dynlight\" file=\"dynlight.tga\"/></DynamicLight>\n"
      " <Locators>" + Locator("start", -300, 200, 1.5707964f, "", Area(-380, 140, -220, 260)) +
      Locator("door", -300, 470, 0, " radius=\"60\" angle=\"0.6\"", Area(-370, 420, -230, 500)) +
      Locator("keeper_a", 100, 300, 0) +
      Locator("keeper_b", 350, 250, 3.1415927f) + "</Locators>\n"
      " <HotSpots><HotSpot label=\"door\">" + Outline(door) + "</HotSpot><HotSpot label=\"crate\">" + Outline(crate) +
      "</HotSpot></HotSpots>\n"
      " <Particles><Particle label=\"chimney\" identifier=\"particles/smoke.xml\" filename=\"particles/smoke.xml\" "
      "x=\"-500\" y=\"200\" z=\"520\"/></Particles>\n"
      " <FrontFogElements/>\n"
      " <Rain><RainLayer label=\"rainmask\" file=\"rainmask.tga\" texture=\"Scenes/demo/rain.tga\" "
      "splashtexture=\"Scenes/demo/splash.tga\" intensity=\"0\" speed=\"0.5\" splashfactor=\"4\"/></Rain>\n"
      "</Project>\n";
  return Write(dir + "ProjectFile.xml", project);
}

bool MakeHouse() {
  View v;
  if (!v.Load("house", 1280, 720)) return false;
  const std::string dir = "Scenes/house/";
  Canvas room(1280, 720, Rgb(70, 56, 48));
  const std::vector<Vector2> floor = Floor(v, -300, 100, 300, 400);
  room.Polygon(floor, Rgb(110, 80, 52));
  const std::vector<Vector2> exit = {v(-60, 200, 400), v(60, 200, 400), v(60, 0, 400), v(-60, 0, 400)};
  room.Polygon(exit, Rgb(40, 30, 24));
  const std::vector<Vector2> chest = v.Box(150, 250, 230, 300, 50);
  Canvas props(1280, 720, 0);
  props.Polygon(chest, Rgb(120, 80, 30));
  Canvas step(1280, 720, Rgb(0, 0, 0));
  step.Polygon(floor, Rgb(0, 0, 255));
  Canvas glow(1280, 720, Rgb(128, 128, 255));
  const Vector2 candle = v(-200, 90, 350);
  glow.Rect(candle.x - 80, candle.y - 80, candle.x + 80, candle.y + 80, Rgb(140, 140, 230));
  const struct {
    const char* name;
    const Canvas* canvas;
  } pictures[] = {{"room.tga", &room}, {"props.tga", &props}, {"stepmask.tga", &step}, {"candlelight.tga", &glow}};
  for (const auto& p : pictures)
    if (!p.canvas->Save(dir + p.name)) return false;
  const std::string project =
      "<Project name=\"house\" w=\"1280\" h=\"720\">\n"
      " <HeavenElements/>\n"
      " <BackgroundElements><Layer label=\"room\" file=\"room.tga\"/></BackgroundElements>\n"
      " <StageElements>" + StageLayer("chest", "props.tga", chest) + "</StageElements>\n"
      " <ForegroundElements/>\n"
      " <SpecialFX><Layer label=\"stepmask\" file=\"stepmask.tga\"/></SpecialFX>\n"
      " <EnvironmentMap/>\n"
      " <NavMeshes><NavMesh label=\"walk\" file=\"nav.scene\"/></NavMeshes>\n"
      " <Lights><Light label=\"ambient\" type=\"ambient\" color_r=\"0.3\" color_g=\"0.25\" color_b=\"0.2\"/>"
      "<Light label=\"candle\" type=\"point\" x=\"-200\" y=\"90\" z=\"350\" range=\"300\" color_r=\"1\" color_g=\"0.8\" color_b=\"0.5\"/></Lights>\n"
      " <DynamicLight><DynLightLayer label=\"candlelight\" file=\"candlelight.tga\"/></DynamicLight>\n"
      " <Locators>" + Locator("entry", 0, 330, 3.1415927f) + "</Locators>\n"
      " <HotSpots><HotSpot label=\"exit\">" + Outline(exit) + "</HotSpot><HotSpot label=\"chest\">" + Outline(chest) +
      "</HotSpot></HotSpots>\n"
      " <Particles/>\n <FrontFogElements/>\n <Rain/>\n"
      "</Project>\n";
  return Write(dir + "ProjectFile.xml", project);
}

// The editor's list of the game's scenes, in label order.
bool MakeSceneList() {
  return Write("Scenes/scenes.xml",
               "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Scenes>\n <Scene label=\"demo\"/>\n"
               " <Scene label=\"house\"/>\n</Scenes>\n");
}

// ---- a picture no layer uses yet ----
// "barrel.tga" waits in the harbour's folder for the editor: a newcomer adds it as a
// stage layer with the image dialog and cuts the barrel out with the crop tool. Like
// the props it is scene-sized, the barrel painted where it stands, clear elsewhere.
constexpr float kBarrelX = 560.0f, kBarrelY = 470.0f;

bool MakeSparePicture() {
  Canvas picture(1920, 720, 0);
  constexpr int kW = 64, kH = 96;
  for (int y = 0; y < kH; ++y) {
    const float half = 26.0f + 5.0f * std::sin(3.14159265f * float(y) / float(kH));
    const bool hoop = (y >= 14 && y < 20) || (y >= 76 && y < 82);
    for (int x = 0; x < kW; ++x) {
      const float dx = float(x) + 0.5f - kW / 2.0f;
      if (std::fabs(dx) > half) continue;
      const bool seam = (x + 3) % 10 == 0;
      const int shade = int(40.0f * std::fabs(dx) / half);  // rounder towards the sides
      picture.at(int(kBarrelX) + x, int(kBarrelY) + y) =
          hoop ? Rgb(62, 60, 66) : seam ? Rgb(96 - shade, 60 - shade, 30) : Rgb(150 - shade, 100 - shade, 55);
    }
  }
  return picture.Save("Scenes/demo/barrel.tga");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: scene_maker <data folder>\n");
    return 2;
  }
  if (chdir(argv[1]) != 0 || !MakeDemo() || !MakeSparePicture() || !MakeHouse() || !MakeSceneList()) {
    std::fprintf(stderr, "scene_maker: cannot make the scenes in %s (run nav_maker first)\n", argv[1]);
    return 1;
  }
  return 0;
}
