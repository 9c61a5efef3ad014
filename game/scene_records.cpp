/*
 * Fills the scene's small records from their description elements, stores them in the compiled
 * scene body and draws them for developers. Each Write and its Read go through the same fields in
 * the same order with no tags between them, so a change to one side must be mirrored in the other.
 * Reads stop at the first field that fails and leave the record partly filled. A light's
 * direction, pixels and colour are worked out while reading the description, and the compiled body
 * holds just those results. An emitter stores names instead, and both of its readers end by
 * building the live instance from them.
 */
#include "game/scene_records.h"

#include <cmath>

#include "foundation/file.h"
#include "foundation/image_file.h"
#include "foundation/matrix.h"
#include "foundation/system.h"
#include "foundation/trace.h"
#include "game/game_options.h"
#include "game/scene.h"
#include "game/scene_io.h"
#include "graphics/model.h"
#include "graphics/particle_system.h"
#include "graphics/particle_template.h"
#include "graphics/resource_lookup.h"
#include "platform/draw.h"
#include "platform/model_draw.h"
#include "platform/render_state.h"

using namespace scene_io;

namespace {

// Code, name and kind of every light type, in code order.
struct LightTypeRow {
  const char* name;
  bool directional;
  bool point;
};
// The row index is the type code, so the rows must stay in the order of SceneLightType; a new type
// needs its row at the matching place.
constexpr LightTypeRow kLightTypes[] = {
    {"ambient", false, false},
    {"directional", true, false},
    {"point", false, true},
    {"directionalspecular", true, false},
    {"pointspecular", false, true},
    {"directionalclamplight", true, false},
    {"pointclamplight", false, true},
    {"blobbshadow", false, false},
    {"projectionshadow", true, false},
};
constexpr int32_t kLightTypeCount = int32_t(sizeof kLightTypes / sizeof kLightTypes[0]);

// The by-value parameter doubles as the output variable, so a lookup that leaves it untouched
// hands the caller's default back.
float FloatAttribute(const base::Variant& node, const char* name, float fallback) {
  node.GetAttributeFloat(name, fallback);
  return fallback;
}

// A colour channel: × 255, clamped, truncated; NaN counts as 0.
uint32_t ColourByte(float v) {
  float b = v * 255.0f;
  // The negated test also catches NaN, for which every comparison is false. Both clamps must come
  // before the cast, because converting a float outside the integer's range is undefined. An input
  // of 0.5 gives 127.5 and ends as 127.
  if (!(b >= 0.0f)) b = 0.0f;
  if (b > 255.0f) b = 255.0f;
  return uint32_t(b);
}

}  // namespace

const char* SceneLightTypeName(int32_t type) {
  return type >= 0 && type < kLightTypeCount ? kLightTypes[type].name : nullptr;
}

// ---- SceneLight ---------------------------------------------------------------------

bool SceneLight::HasDirection() const { return type >= 0 && type < kLightTypeCount && kLightTypes[type].directional; }
// The range test matters because Read takes the type from the file as it stands, and an unknown
// code must not index the table.
bool SceneLight::IsPointLight() const { return type >= 0 && type < kLightTypeCount && kLightTypes[type].point; }

// The type has to be settled first: it decides how direction and range are filled and which alpha
// is the default. The two unnamed flags have no effect on lights.
bool SceneLight::ReadXml(const base::Variant& node, bool, bool) {
  node.GetAttributeString("label", label);
  base::String typeName;
  node.GetAttributeString("type", typeName);
  int32_t code = -1;
  for (int32_t i = 0; i < kLightTypeCount; ++i)
    if (typeName == kLightTypes[i].name) code = i;
  if (code < 0) {
    base::ErrorBox("Unknown Type of Light: %s", typeName.CStr());
    return false;
  }
  type = code;

  position = {FloatAttribute(node, "x", 0.0f), FloatAttribute(node, "y", 0.0f), FloatAttribute(node, "z", 0.0f)};
  node.GetAttributeFloat("range", range);

  rot_x = rot_y = 0.0f;
  const bool hasX = node.GetAttributeFloat("rot_x", rot_x);
  // The angles count only as a pair. With either one missing, both are replaced by angles derived
  // from the normal nx, ny, nz.
  const bool hasY = hasX && node.GetAttributeFloat("rot_y", rot_y);
  if (!hasX || !hasY) {
    const Vector3 n(FloatAttribute(node, "nx", 0.0f), FloatAttribute(node, "ny", 0.0f),
                    FloatAttribute(node, "nz", 0.0f));
    const float length = n.Length();
    if (length > 0.0f) {
      float c = n.y / length;
      // Rounding can push the quotient slightly past 1, where acos returns NaN.
      c = c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c);
      // The pitch is measured from the horizontal: a normal of (0, 0, 1) gives acos(0) - pi/2 = 0,
      // and (0, 1, 0) gives 0 - pi/2, about -1.57.
      rot_x = std::acos(c) - 1.5707964f;
    } else {
      // A normal of zero length has no pitch, and dividing by its length would give NaN.
      rot_x = 0.0f;
    }
    rot_y = n.GetYaw();
  }

  if (IsPointLight()) {
    // Point kinds keep their place in direction, since that is the one vector that Write stores
    // and the lighting pass reads.
    direction = position;
    // Written as a negation so that a NaN range is raised to the minimum too.
    if (!(range > 0.1f)) range = 0.1f;
  } else if (HasDirection()) {
    // Pitch first, then the heading: (0, 0, 1) turns towards the normal.
    Quaternion q = Quaternion::Identity();
    q.RotateY(rot_y);
    q.RotateX(rot_x);
    direction = q.Rotate({0.0f, 0.0f, 1.0f});
    range = 0.0f;
  }

  const bool specular = type == kLightDirectionalSpecular || type == kLightPointSpecular;
  const uint32_t r = ColourByte(FloatAttribute(node, "color_r", 1.0f));
  const uint32_t g = ColourByte(FloatAttribute(node, "color_g", 1.0f));
  const uint32_t b = ColourByte(FloatAttribute(node, "color_b", 1.0f));
  // Specular kinds default to half alpha, which ColourByte turns into 127; the others default to
  // 255.
  const uint32_t a = ColourByte(FloatAttribute(node, "color_a", specular ? 0.5f : 1.0f));
  // Packed as alpha, red, green, blue from the top byte down: red 1, green 0.5, blue 0 and alpha 1
  // give 0xFFFF7F00.
  colour = a << 24 | r << 16 | g << 8 | b;

  // Emptied before loading, because LoadLightMap appends and enables a map only when the list is
  // still empty.
  lightMaps.clear();
  lightMapFiles.clear();
  LoadLightMap(node, "file");
  // The numbered attributes file0, file1 and so on are read up to the first gap: with file0 and
  // file2 present, file2 is not reached. A missing plain "file" does not stop the numbered ones.
  for (int i = 0;; ++i) {
    const base::String name = base::String("file") + base::String::FromInt(i).CStr();
    if (!LoadLightMap(node, name.CStr())) break;
  }
  return true;
}

// The result tells whether the attribute exists, not whether its picture loaded, so a bad file
// does not end the caller's loop. Names and maps are appended together and keep matching indices.
bool SceneLight::LoadLightMap(const base::Variant& node, const char* attribute) {
  base::String file;
  if (!node.GetAttributeString(attribute, file)) return false;
  lightMapFiles.push_back(file);
  auto image = std::make_unique<base::PixelBuffer24>();
  // A refused or unreadable file still takes its place in the list, empty.
  if (IsSafeSceneFileName(file.CStr(), "light map")) {
    const base::String path = (scene ? scene->MakeScenePath() : base::String("")) + file.CStr();
    base::PixelBuffer32 rgba;
    if (base::LoadImageFile(path.CStr(), 0, rgba) && rgba.data) {
      image->AssignFromRGBA(rgba);
      // Three halvings divide each side by eight, so a picture 1024 wide becomes 128 wide. The
      // lighting pass samples by fractions of the size and needs no knowledge of the scale.
      for (int i = 0; i < 3; ++i) image->HalveSize();
    }
  }
  LightMap map;
  map.image = std::move(image);
  map.enabled = lightMaps.empty() ? 1 : 0;
  lightMaps.push_back(std::move(map));
  return true;
}

// An index outside the list is ignored. The state lives in memory only: Write leaves it out, and
// Read enables the first map again.
void SceneLight::SetLightMapState(int index, bool enabled) {
  if (index < 0 || index >= int(lightMaps.size())) return;
  lightMaps[size_t(index)].enabled = enabled ? 1 : 0;
}

// The position, the two angles, the map file names and the enabled flags are not stored, so a
// light read back has its direction but not what that was derived from.
bool SceneLight::Write(base::File& file) const {
  bool ok = WriteString(file, label) && WriteI32(file, type) && WriteF32(file, direction.x) &&
            WriteF32(file, direction.y) && WriteF32(file, direction.z) && WriteF32(file, range) &&
            WriteU32(file, colour) && WriteU32(file, uint32_t(lightMaps.size()));
  // The count has already been written, so a map without an image must still write an entry or the
  // reader would lose its place.
  static const base::PixelBuffer24 kEmpty;
  for (const LightMap& map : lightMaps) ok = ok && WritePixels24(file, map.image ? *map.image : kEmpty);
  return ok;
}

bool SceneLight::Read(base::File& file) {
  lightMaps.clear();
  uint32_t count = 0;
  if (!ReadString(file, label) || !ReadI32(file, type) || !ReadF32(file, direction.x) ||
      !ReadF32(file, direction.y) || !ReadF32(file, direction.z) || !ReadF32(file, range) ||
      !ReadU32(file, colour) || !ReadU32(file, count))
    return false;
  // Every map takes at least its two size words.
  if (!Fits(file, count, 8)) {
    base::Trace("ERROR: light %s promises %u light maps that its body does not hold", label.CStr(), count);
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    LightMap map;
    map.image = std::make_unique<base::PixelBuffer24>();
    if (!ReadPixels24(file, *map.image)) {
      // A failure halfway drops the maps read so far, so that no partial list remains.
      lightMaps.clear();
      return false;
    }
    // The same starting state as after ReadXml: the first map is on and the others are off.
    map.enabled = i == 0 ? 1 : 0;
    lightMaps.push_back(std::move(map));
  }
  return true;
}

// ---- SceneLocator -------------------------------------------------------------------

bool SceneLocator::ReadXml(const base::Variant& node, bool, bool) {
  node.GetAttributeString("label", label);
  node.GetAttributeFloat("x", locator.position.x);
  node.GetAttributeFloat("y", locator.position.y);
  node.GetAttributeFloat("z", locator.position.z);
  locator.rotation = Quaternion::FromYawPitchRoll(FloatAttribute(node, "yaw", 0.0f),
                                                  FloatAttribute(node, "pitch", 0.0f),
                                                  FloatAttribute(node, "roll", 0.0f));
  node.GetAttributeFloat("radius", radius);
  if (radius != 0.0f) {
    // Read into a copy, so that a value that cannot be wrapped does not overwrite the default
    // angle. Without a radius there is no sector and the attribute is not looked at.
    float read = angle;
    node.GetAttributeFloat("angle", read);
    // A non-finite angle cannot be wrapped: the sector keeps its default.
    if (std::isfinite(read))
      angle = std::fabs(base::WrapAngle(read));
    else
      base::Trace("WARNING: locator %s has an angle that is not a number", label.CStr());
  }
  // Each child element is one corner of the ground outline, whatever its tag; other nodes are
  // skipped.
  for (int i = 0; i < node.Count(); ++i) {
    const base::Variant* child = node.ChildAt(i);
    if (!child || !child->IsElement()) continue;
    area.Add({FloatAttribute(*child, "x", 0.0f), FloatAttribute(*child, "z", 0.0f)});
  }
  return true;
}

bool SceneLocator::Write(base::File& file) const {
  const base::Quaternion& q = locator.rotation;
  const base::Vector3& p = locator.position;
  // The zero word after the label is a placeholder that Read takes in and discards. It must stay,
  // or the fields behind it would shift by four bytes.
  return WriteString(file, label) && WriteU32(file, 0) && WriteF32(file, q.x) && WriteF32(file, q.y) &&
         WriteF32(file, q.z) && WriteF32(file, q.w) && WriteF32(file, p.x) && WriteF32(file, p.y) &&
         WriteF32(file, p.z) && WriteF32(file, radius) && WriteF32(file, angle) && area.Save(file);
}

bool SceneLocator::Read(base::File& file) {
  uint32_t reserved = 0;
  base::Quaternion& q = locator.rotation;
  base::Vector3& p = locator.position;
  return ReadString(file, label) && ReadU32(file, reserved) && ReadF32(file, q.x) && ReadF32(file, q.y) &&
         ReadF32(file, q.z) && ReadF32(file, q.w) && ReadF32(file, p.x) && ReadF32(file, p.y) &&
         ReadF32(file, p.z) && ReadF32(file, radius) && ReadF32(file, angle) && area.Load(file);
}

// Draws one of two forms. With fewer than three corners there is no zone, so it shows the axis
// model, a circle and the sector; otherwise it shows the filled outline.
void SceneLocator::DrawGizmo() const {
  const float s = g_Debug_LocatorDisplayScale;
  const Vector3& p = locator.position;
  const int n = area.GetCount();
  if (n < 3) {
    if (gfx::cl_Model* axis = base::GetResource<gfx::cl_Model>("axis")) {
      base::Matrix4 world;
      locator.GetMatrix(world);
      // Scaling just the upper 3x3 part resizes the axis model and leaves its place alone.
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) world.m[r][c] *= s;
      grDrawMesh(axis, world);
    }
    // The circle and the sector turn with the heading only.
    const float yaw = locator.rotation.Rotate({0.0f, 0.0f, 1.0f}).GetYaw();
    grSetWorldTransform(base::Matrix4::kIdentity);
    // Turns a ground offset by the heading and moves it to the locator. At a yaw of 90 degrees the
    // offset (0, 1) lands at x + 1. The results are world coordinates, hence the identity
    // transform above.
    auto local = [&](float x, float z) {
      const float c = std::cos(yaw), sn = std::sin(yaw);
      return Vector3(p.x + x * c + z * sn, p.y, p.z - x * sn + z * c);
    };
    // The circle is a marker and grows with the display scale, while the sector below uses the
    // locator's real radius.
    const float r = 12.5f * s;
    constexpr int kSegments = 32;
    for (int i = 0; i < kSegments; ++i) {
      const float a0 = 6.2831855f * float(i) / kSegments, a1 = 6.2831855f * float(i + 1) / kSegments;
      grDrawLine3D(local(r * std::sin(a0), r * std::cos(a0)), local(r * std::sin(a1), r * std::cos(a1)),
                   0x80C8C864u);
    }
    if (radius > 0.0f) {
      auto fan = [&](float a0, float a1) {
        const Vector3 o = local(0, 0), b = local(radius * std::sin(a0), radius * std::cos(a0)),
                      c = local(radius * std::sin(a1), radius * std::cos(a1));
        grDrawTriangle3D(o.x, o.y, o.z, b.x, b.y, b.z, c.x, c.y, c.z, 0x8000C8C8u);
      };
      float a = -angle;
      // Full slices of 0.25 radians, then one narrower slice up to the edge. The default angle of
      // 0.785 gives six full slices from -0.785 to 0.715, and the last covers the remaining 0.07.
      for (; a + 0.25f <= angle; a += 0.25f) fan(a, a + 0.25f);
      fan(a, angle);
    }
    return;
  }
  grSetWorldTransform(base::Matrix4::kIdentity);
  const auto& pts = area.points;
  // A fan around corner 0, making n - 2 triangles. The polygon's y is the world's z, and the zone
  // lies at height 0.
  for (int i = 2; i < n; ++i)
    grDrawTriangle3D(pts[0].x, 0, pts[0].y, pts[size_t(i - 1)].x, 0, pts[size_t(i - 1)].y, pts[size_t(i)].x, 0,
                     pts[size_t(i)].y, 0x8000C8C8u);
  for (int i = 1; i < n; ++i)
    grDrawLine3D({pts[size_t(i - 1)].x, 0, pts[size_t(i - 1)].y}, {pts[size_t(i)].x, 0, pts[size_t(i)].y},
                 0xFF9696C8u);
  for (const Vector2& q : pts) grDrawCross3D({q.x, 0, q.y}, 0xFF9696C8u, 4.0f);
}

void SceneLocator::DrawLabel(const base::cl_Camera& camera) const {
  float x, y, depth;
  camera.WorldToScreen(x, y, depth, locator.position);
  // A place that is no number (a damaged record) has no point on the screen.
  if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 1e9f || std::fabs(y) > 1e9f) return;
  const float half = grGetTextWidth(label.CStr(), 1.0f) / 2;
  // The black copy goes first, one pixel right and down, so the white text lies over its shadow.
  // The casts rely on the bounds test above, as 1e9 still fits an int32_t.
  grPrint(int32_t(x - half) + 1, int32_t(y) + 1, label.CStr(), 0xFF000000u, 1.0f);
  grPrint(int32_t(x - half), int32_t(y), label.CStr(), 0xFFFFFFFFu, 1.0f);
}

void SceneLocator::DrawInfo(Vector2 screen) const {
  const base::Vector3& p = locator.position;
  const base::Quaternion& q = locator.rotation;
  // Rounding can leave w just outside -1..1, where acos below would return NaN.
  const float w = q.w < -1.0f ? -1.0f : (q.w > 1.0f ? 1.0f : q.w);
  base::String text;
  text.AppendFormat("LocatorLabel: %s\n", label.CStr());
  text.AppendFormat("Pos: x: %f, y: %f, z: %f\n", double(p.x), double(p.y), double(p.z));
  text.AppendFormat("Rot: x: %f, y: %f, z: %f\n", double(q.x), double(q.y), double(q.z));
  // The whole turn of the rotation in degrees, whatever its axis: a w of 0.5 gives about 120.
  text.AppendFormat("Rot2: %i\n", int(2.0f * std::acos(w) * 57.29578f));
  grPrintOutlined(int32_t(screen.x), int32_t(screen.y), text.CStr(), 0xFFFFFFFFu, 0xC8000000u, 1.0f);
}

// ---- SceneParticle ------------------------------------------------------------------

SceneParticle::~SceneParticle() {
  if (system) system->Clear();
  delete system;
}

bool SceneParticle::ReadXml(const base::Variant& node, bool, bool) {
  node.GetAttributeString("label", label);
  node.GetAttributeFloat("x", position.x);
  node.GetAttributeFloat("y", position.y);
  node.GetAttributeFloat("z", position.z);
  node.GetAttributeString("filename", filename);
  node.GetAttributeString("identifier", identifier);
  render_sorting_mode = 0;
  node.GetAttributeInt("render_sorting_mode", render_sorting_mode);
  // Comes last because it uses the position and both names. An emitter whose instance cannot be
  // made still counts as read; Update and Draw then do nothing.
  CreateSystem();
  return true;
}

void SceneParticle::CreateSystem() {
  if (system) system->Clear();
  delete system;
  // Cleared at once, since the early return below would otherwise leave a pointer to the deleted
  // instance.
  system = nullptr;
  if (identifier.IsEmpty() || !IsSafeSceneFileName(identifier.CStr(), "particle identifier")) return;
  system = gfx::LoadParticleSystem(identifier.CStr(), g_PARTICLESYSTEM_EditorMode);
  // The second attempt: the file is loaded only when the identifier alone gave nothing, and then
  // the identifier is tried again.
  if (!system && !filename.IsEmpty() && IsSafeSceneFileName(filename.CStr(), "particle file") &&
      gfx::LoadParticleTemplate(filename.CStr()))
    system = gfx::LoadParticleSystem(identifier.CStr(), g_PARTICLESYSTEM_EditorMode);
  // The instance gets the position here; Update and Draw do not pass later changes on.
  if (system) system->position = position;
}

void SceneParticle::Update(float dt) {
  if (system) system->Update(dt);
}

void SceneParticle::Draw() {
  if (!scene || !system) return;
  grSetCamera(&scene->camera);
  system->Render();
}

bool SceneParticle::Write(base::File& file) const {
  return WriteString(file, label) && WriteF32(file, position.x) && WriteF32(file, position.y) &&
         WriteF32(file, position.z) && WriteI32(file, render_sorting_mode) && WriteString(file, filename) &&
         WriteString(file, identifier);
}

bool SceneParticle::Read(base::File& file) {
  if (!ReadString(file, label) || !ReadF32(file, position.x) || !ReadF32(file, position.y) ||
      !ReadF32(file, position.z) || !ReadI32(file, render_sorting_mode) || !ReadString(file, filename) ||
      !ReadString(file, identifier))
    return false;
  // The body holds names rather than the running instance, so it is rebuilt once all fields have
  // been read.
  CreateSystem();
  return true;
}

// ---- SceneHotSpot -------------------------------------------------------------------

bool SceneHotSpot::ReadXml(const base::Variant& node, bool, bool) {
  node.GetAttributeString("label", label);
  // Reading again replaces the outline instead of adding to it.
  area.Clear();
  for (int i = 0; i < node.Count(); ++i) {
    const base::Variant* child = node.ChildAt(i);
    if (!child || !child->IsElement()) continue;
    area.Add({FloatAttribute(*child, "x", 0.0f), FloatAttribute(*child, "y", 0.0f)});
  }
  return true;
}

bool SceneHotSpot::Write(base::File& file) const { return WriteString(file, label) && area.Save(file); }

bool SceneHotSpot::Read(base::File& file) { return ReadString(file, label) && area.Load(file); }

void SceneHotSpot::DrawDebug(const cl_Scene& scene) const {
  const int n = area.GetCount();
  // Without points there is no centre to put the label at.
  if (n == 0) return;
  Vector2 sum;
  for (int i = 0; i < n; ++i) {
    const Vector2 a = scene.SceneToScreen(area.points[size_t(i)]);
    // The modulo joins the last corner to the first and closes the outline.
    const Vector2 b = scene.SceneToScreen(area.points[size_t((i + 1) % n)]);
    grDrawFilledRect(a.x - 6, a.y - 6, a.x + 6, a.y + 6, 0xFFFFAAAAu);
    grDrawLineThin(a.x, a.y, b.x, b.y, 0xFFFFAAAAu);
    sum += a;
  }
  // The mean of the corners after conversion to the screen, so the label follows the outline as
  // the view moves.
  const Vector2 centre = sum / float(n);
  const float half = grGetTextWidth(label.CStr(), 1.0f) / 2;
  grPrint(int32_t(std::lround(centre.x - half)), int32_t(std::lround(centre.y - 8)), label.CStr(), 0xFFFFAAAAu,
          1.0f);
}
