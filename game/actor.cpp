#include "game/actor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "foundation/file.h"
#include "foundation/file_helpers.h"
#include "foundation/image_file.h"
#include "foundation/pixel_buffer.h"
#include "foundation/resource.h"
#include "foundation/system.h"
#include "foundation/trace.h"
#include "foundation/variant.h"
#include "game/actor_manager.h"
#include "game/data_file_writer.h"
#include "game/game_frame.h"
#include "game/game_options.h"
#include "graphics/animation.h"
#include "graphics/cache_record.h"
#include "graphics/dxt_convert.h"
#include "graphics/model.h"
#include "graphics/texture.h"
#include "platform/draw.h"
#include "platform/model_draw.h"

namespace {

int g_viewerLOD = 0;

// More levels than this would halve a texture below one texel: a count beyond it in a
// file is damage, and a setting beyond it is clamped.
constexpr int kMaxLevels = 16;

// The largest texture edge a description may ask for.
constexpr float kMaxTextureSize = 4096.0f;

int MaxLevel() { return std::clamp(g_Debug_Max_LODLevel, -1, kMaxLevels - 1); }

bool WriteString(base::File& file, const base::String& text) { return gfx::WriteCacheString(file, text); }
bool ReadString(base::File& file, base::String& text) { return gfx::ReadCacheString(file, text); }

// A new list holding the textures under their labels.
void FillList(gfx::TextureList& list, const std::vector<gfx::cl_Texture*>& textures,
              const std::vector<base::String>& labels) {
  list.Clear();
  for (size_t i = 0; i < textures.size() && i < labels.size(); ++i) list.Add(labels[i].CStr(), textures[i]);
}

}  // namespace

// ---- levels and names ------------------------------------------------------------------

int GetCharacterLODSetting() {
  const float value = base::cl_System::GetOption("Gfx/CharacterLOD");
  if (!(value > 0.0f)) return 0;
  return value >= float(kMaxLevels) ? kMaxLevels : int(value);
}

void SetCharacterViewerLOD(int level) { g_viewerLOD = level; }
int GetCharacterViewerLOD() { return g_viewerLOD; }

int ChooseCharacterLOD() {
  cl_GameFrame* frame = cl_GameFrame::GetInstance();
  const int level = frame && frame->IsEditorActive() ? g_viewerLOD : GetCharacterLODSetting();
  return std::clamp(level, 0, std::max(0, MaxLevel()));
}

bool IsSafeActorLabel(const char* label) {
  if (!label || !*label || label[0] == '.') return false;
  for (const char* c = label; *c; ++c)
    if (*c == '/' || *c == '\\' || *c == ':' || static_cast<unsigned char>(*c) < 0x20) return false;
  return true;
}

bool IsSafeContentPath(const char* path) {
  if (!path || !*path || path[0] == '/' || path[0] == '\\') return false;
  if (std::strchr(path, ':')) return false;  // a drive prefix
  const char* part = path;
  for (const char* c = path;; ++c) {
    if (*c == '/' || *c == '\\' || *c == '\0') {
      if (c - part == 2 && part[0] == '.' && part[1] == '.') return false;
      if (*c == '\0') break;
      part = c + 1;
    }
  }
  return true;
}

// ---- description -------------------------------------------------------------------------

cl_Actor::~cl_Actor() {
  ClearLoaded();
  mesh = nullptr;
  parentSkeleton = nullptr;
  m_replacedSkeletons.clear();
}

void cl_Actor::ReadDescription(base::PackedTree::Node node) {
  description = node;
  label = base::EntryAttribute(node, "label");
  if (!base::PackedTree::GetAttributeString(node, "type", type)) type = "character";
  rotate = !(type == "occluder" || type == "misc");
  int needsRotation = 0;
  if (base::PackedTree::GetAttributeInt(node, "needsrotation", needsRotation) && needsRotation != 0)
    rotate = !rotate;
}

base::String cl_Actor::GetDataPath() const { return base::String("data/") + label.CStr() + ".dat"; }

base::String cl_Actor::GetTextureSetPath(int level) const {
  const base::String stem = base::StripExtension(GetDataPath().CStr());
  base::String path;
  path.Format("%s_%i.dat", stem.CStr(), level);
  return path;
}

int cl_Actor::GetTextureSize() const {
  for (base::PackedTree::Node child : base::EntryChildren(description)) {
    if (std::strcmp(base::EntryName(child), "Texture") != 0) continue;
    float size = 0.0f;
    base::PackedTree::GetAttributeFloat(child, "size", size);
    return int(size);
  }
  return 0;
}

// ---- loading ------------------------------------------------------------------------------

void cl_Actor::ClearLoaded() {
  skeleton = nullptr;
  delete model;
  model = nullptr;
}

void cl_Actor::Load() {
  if (loaded) return;
  if (m_loading) {
    base::Trace("ERROR: actor %s is its own ancestor; its parent chain stops here\n", label.CStr());
    return;
  }
  m_loading = true;
  base::Trace("Load %s", label.CStr());
  const base::String path = GetDataPath();
  base::File file;
  bool read = false;
  if (!base::OpenCompleteContainer(file, path.CStr(), base::File::READING, kActorDataVersion).IsEmpty()) {
    read = ReadData(file);
    file.Close();
    if (!read) base::Trace("Actor data %s is damaged; importing %s again\n", path.CStr(), label.CStr());
  }
  if (!read) Import();
  loaded = true;
  m_loading = false;
}

bool cl_Actor::WriteBody(base::File& file) {
  bool ok = WriteString(file, label) && WriteString(file, meshFile) && WriteString(file, skeletonFile) &&
            WriteString(file, parentLabel);
  ok = ok && gfx::cache::WriteU8(file, skeleton ? 1 : 0);
  if (ok && skeleton) ok = skeleton->WriteCache(file);
  ok = ok && gfx::cache::WriteU8(file, model ? 1 : 0);
  if (ok && model) ok = model->WriteCache(file);
  return ok;
}

bool cl_Actor::ReadData(base::File& file) {
  base::String readLabel, readMesh, readSkeleton, readParent;
  uint8_t hasSkeleton = 0, hasModel = 0, separate = 0;
  auto fail = [&](const char* what) {
    base::Trace("Actor data %s: %s\n", file.GetName().c_str(), what);
    ClearLoaded();
    return false;
  };
  if (!ReadString(file, readLabel) || !ReadString(file, readMesh) || !ReadString(file, readSkeleton) ||
      !ReadString(file, readParent))
    return fail("the names are cut short");
  // A file of another actor (a renamed copy) is not this one.
  if (!(readLabel == label)) return fail("it holds another actor");
  label = readLabel, meshFile = readMesh, skeletonFile = readSkeleton, parentLabel = readParent;

  if (!gfx::cache::ReadU8(file, hasSkeleton) || hasSkeleton > 1) return fail("the skeleton flag is damaged");
  skeleton = nullptr;
  if (hasSkeleton) {
    ahead::tRefPtr<base::cl_Skeleton> read(new base::cl_Skeleton);
    if (!read->ReadCache(file)) return fail("the skeleton record is damaged");
    skeleton = read;
  }
  delete model;
  model = nullptr;
  if (!gfx::cache::ReadU8(file, hasModel) || hasModel > 1) return fail("the model flag is damaged");
  if (hasModel) {
    model = new gfx::cl_Model;
    if (!model->ReadCache(file)) return fail("the model record is damaged");
  }
  if (!gfx::cache::ReadU8(file, separate) || separate > 1) return fail("the texture flag is damaged");
  if (!ReadTextureList(file, ChooseCharacterLOD(), separate != 0))
    return fail("the texture sets are damaged");
  return true;
}

bool cl_Actor::ReadTextureList(base::File& file, int level, bool separate) {
  if (separate) {
    if (!model) return true;
    base::File set;
    const base::String path = GetTextureSetPath(level);
    if (base::OpenCompleteContainer(set, path.CStr(), base::File::READING, kTextureSetVersion).IsEmpty())
      return true;  // no set for this level: the model shows no textures
    if (!model->textures.Read(set)) {
      base::Trace("Texture set %s is damaged\n", path.CStr());
      model->textures.Clear();
    }
    set.Close();
    return true;
  }
  // The table is checked whole, with or without a model to take a list.
  uint32_t count = 0;
  if (!gfx::cache::ReadU32(file, count)) return false;
  if (count == 0) return true;
  if (count > uint32_t(kMaxLevels) || int64_t(count) * 4 > file.GetRemaining()) return false;
  std::vector<uint32_t> offsets(count);
  for (uint32_t& offset : offsets)
    if (!gfx::cache::ReadU32(file, offset)) return false;
  const int32_t tableEnd = file.Tell();
  const int64_t end = int64_t(tableEnd) + file.GetRemaining();
  // The lists follow the table in level order, inside the file.
  for (uint32_t i = 0; i < count; ++i)
    if (offsets[i] < uint32_t(i ? offsets[i - 1] : uint32_t(tableEnd)) || int64_t(offsets[i]) >= end)
      return false;
  if (!model) return true;
  const uint32_t chosen = std::min(uint32_t(std::max(level, 0)), count - 1);
  file.Seek(int32_t(offsets[chosen]));
  return model->textures.Read(file);
}

bool cl_Actor::Import() {
  // A rebuild starts from the sources alone: a model read from a data file keeps no
  // copy of its buffers to write.
  if (skeleton) m_replacedSkeletons.push_back(skeleton);
  ClearLoaded();
  mesh = nullptr;
  const int maxLevel = MaxLevel();
  const int levelCount = maxLevel + 1;
  std::vector<std::vector<gfx::cl_Texture*>> levels(size_t(std::max(levelCount, 0)));
  std::vector<base::String> labels;
  base::Trace("Initializing character %s.\n", label.CStr());

  base::String parent;
  if (base::PackedTree::GetAttributeString(description, "parent", parent)) {
    parentLabel = parent;
    cl_ActorManager* manager = cl_ActorManager::GetInstance();
    if (parentLabel == label)
      base::Trace("ERROR: actor %s is its own parent\n", label.CStr());
    else if (manager)
      parentActor = manager->FindActor(parentLabel.CStr());
  }

  for (base::PackedTree::Node child : base::EntryChildren(description)) {
    const char* what = base::EntryName(child);
    base::String file;
    if (!std::strcmp(what, "Mesh") && base::PackedTree::GetAttributeString(child, "file", file)) {
      if (!IsSafeContentPath(file.CStr())) {
        base::ErrorBox("Character %s: mesh %s lies outside the data folder", label.CStr(), file.CStr());
        continue;
      }
      meshFile = file;
      meshDescription = child;
    } else if (!std::strcmp(what, "Skeleton") && base::PackedTree::GetAttributeString(child, "file", file)) {
      if (!IsSafeContentPath(file.CStr())) {
        base::ErrorBox("Character %s: skeleton %s lies outside the data folder", label.CStr(), file.CStr());
        continue;
      }
      skeletonFile = file;
      skeletonDescription = child;
    } else if (!std::strcmp(what, "Texture")) {
      base::String textureLabel;
      if (!base::PackedTree::GetAttributeString(child, "label", textureLabel)) {
        base::ErrorBox("Character %s has texture without label", label.CStr());
        continue;
      }
      base::PackedTree::GetAttributeString(child, "file", file);
      base::Trace(" adding actor-texture %s. ", textureLabel.CStr());
      float size = -1.0f;
      base::PackedTree::GetAttributeFloat(child, "size", size);
      if (g_Debug_FastTextureConversion) size = 256.0f;
      if (size != -1.0f && !(size > 0.0f && size <= kMaxTextureSize)) {
        // Not a size a picture can have (or one that would take gigabytes): the
        // picture's own size.
        base::Trace("Character %s: texture %s has the size %g; its own size is used", label.CStr(),
                    textureLabel.CStr(), double(size));
        size = -1.0f;
      }
      if (!IsSafeContentPath(file.CStr())) {
        base::ErrorBox("Can't read %s", file.CStr());
        continue;
      }
      base::PixelBuffer32 pixels;
      // The image is read once; a texture that cannot be read leaves every level, and
      // its label with it, so labels and textures stay paired.
      if (levelCount > 0 && (!base::LoadImageFile(file.CStr(), 0, pixels) || !pixels.data ||
                             pixels.width <= 0 || pixels.height <= 0)) {
        base::ErrorBox("Can't read %s", file.CStr());
        continue;
      }
      uint64_t alphaSum = 0;
      const size_t count = size_t(pixels.width) * size_t(pixels.height);
      const uint32_t* argb = reinterpret_cast<const uint32_t*>(pixels.data);
      for (size_t i = 0; i < count; ++i) alphaSum += argb[i] >> 24;
      const int mean = count ? int(alphaSum / count) : 255;
      const bool alpha = mean != 0 && mean != 255;
      bool complete = true;
      std::vector<gfx::cl_Texture*> made;
      for (int level = 0; level < levelCount; ++level) {
        float w = float(pixels.width), h = float(pixels.height);
        if (size > 0.0f) {
          const float scale = size / float(std::max(pixels.width, pixels.height));
          w *= scale, h *= scale;
        }
        base::Trace("Alpha %s = %d", file.CStr(), mean);
        if (!alpha) base::Trace("alpha channel for %s has been disabled", file.CStr());
        base::Blob bytes;
        const bool compressed = !g_Debug_FastTextureConversion;
        if (!gfx::ConvertTextureToDXT(bytes, pixels, w, h, alpha, compressed, compressed)) {
          base::ErrorBox("Can't read %s", file.CStr());
          complete = false;
          break;
        }
        auto* texture = new gfx::cl_Texture;
        texture->AddRef();
        texture->SetFile(file.CStr());
        texture->SetFileData(bytes);
        texture->SetSize(std::max(1, int(w)), std::max(1, int(h)));
        made.push_back(texture);
        if (size != -1.0f) size *= 0.5f;
      }
      if (!complete) {
        for (gfx::cl_Texture* t : made) t->Release();
        continue;
      }
      labels.push_back(textureLabel);
      for (size_t level = 0; level < made.size(); ++level) levels[level].push_back(made[level]);
    }
  }

  if (skeletonDescription) {
    base::Trace("importing skeleton:\n");
    ImportSkeleton();
  }
  if (meshDescription) {
    base::Trace("importing mesh:\n");
    EnsureModel();
  }
  if (model && levelCount > 0) {
    const int chosen = std::min(ChooseCharacterLOD(), levelCount - 1);
    FillList(model->textures, levels[size_t(chosen)], labels);
  }

  const bool written = WriteDataFile(levels, labels);
  for (auto& list : levels)
    for (gfx::cl_Texture* t : list) t->Release();
  return written;
}

bool cl_Actor::WriteDataFile(const std::vector<std::vector<gfx::cl_Texture*>>& levels,
                             const std::vector<base::String>& labels) {
  const uint32_t levelCount = uint32_t(levels.size());
  if (g_LOD_SeparateFilesForCharacters && !labels.empty()) {
    for (uint32_t level = 0; level < levelCount; ++level) {
      const base::String name = GetTextureSetPath(int(level));
      DataFileWriter set;
      if (!set.Open(name.CStr(), kTextureSetVersion)) {
        base::ErrorBox("Can't write Textureset %s", name.CStr());
        continue;
      }
      base::Trace("Writing Texturset %s", name.CStr());
      gfx::TextureList list;
      FillList(list, levels[level], labels);
      if (!list.Write(set.File()) || !set.Commit()) base::ErrorBox("Can't write Textureset %s", name.CStr());
    }
  }

  const base::String path = GetDataPath();
  DataFileWriter out;
  if (!out.Open(path.CStr(), kActorDataVersion)) {
    base::ErrorBox("Can't write %s", path.CStr());
    return false;
  }
  base::File& file = out.File();
  base::Trace("Writing.");
  const uint8_t separate = g_LOD_SeparateFilesForCharacters ? 1 : 0;
  bool ok = WriteBody(file) && gfx::cache::WriteU8(file, separate);
  if (ok && !separate) {
    // The table is written twice: zeros first, the real positions once the lists are
    // down.
    const int32_t table = file.Tell();
    std::vector<uint32_t> offsets(levelCount, 0);
    ok = gfx::cache::WriteU32(file, levelCount);
    for (uint32_t i = 0; ok && i < levelCount; ++i) ok = gfx::cache::WriteU32(file, 0);
    for (uint32_t level = 0; ok && level < levelCount; ++level) {
      offsets[level] = uint32_t(file.Tell());
      gfx::TextureList list;
      FillList(list, levels[level], labels);
      ok = list.Write(file);
    }
    if (ok) {
      const int32_t end = file.Tell();
      file.Seek(table);
      ok = gfx::cache::WriteU32(file, levelCount);
      for (uint32_t i = 0; ok && i < levelCount; ++i) ok = gfx::cache::WriteU32(file, offsets[i]);
      file.Seek(end);
    }
  }
  if (!ok || !out.Commit()) {
    out.Abort();
    base::ErrorBox("Can't write %s", path.CStr());
    return false;
  }
  return true;
}

bool cl_Actor::ReloadTextures() {
  if (!loaded) return false;
  const base::String path = GetDataPath();
  base::File file;
  if (base::OpenCompleteContainer(file, path.CStr(), base::File::READING, kActorDataVersion).IsEmpty()) return false;
  cl_Actor fresh;
  fresh.label = label;
  const bool read = fresh.ReadData(file);
  file.Close();
  if (!read || !fresh.model) return false;
  delete model;
  model = fresh.model;
  fresh.model = nullptr;
  return true;
}

void cl_Actor::Unload() {
  if (!loaded || label == "male" || label == "female") return;
  loaded = false;
  ClearLoaded();
}

// ---- skeleton and model ---------------------------------------------------------------------

base::cl_Skeleton* cl_Actor::GetSkeleton() {
  if (skeleton) return skeleton.Get();
  if (!skeletonDescription) {
    if (m_findingSkeleton) {
      base::Trace("ERROR: actor %s is its own ancestor; it has no skeleton\n", label.CStr());
      return nullptr;
    }
    m_findingSkeleton = true;
    base::cl_Skeleton* parent = GetParentSkeleton();
    m_findingSkeleton = false;
    return parent;
  }
  ImportSkeleton();
  return skeleton.Get();
}

cl_Actor* cl_Actor::GetParentActor() {
  if (parentActor || parentLabel.IsEmpty()) return parentActor;
  if (parentLabel == label) return nullptr;
  cl_ActorManager* manager = cl_ActorManager::GetInstance();
  parentActor = manager ? manager->FindActor(parentLabel.CStr()) : nullptr;
  return parentActor;
}

base::cl_Skeleton* cl_Actor::GetParentSkeleton() {
  if (parentSkeleton) return parentSkeleton.Get();
  if (parentLabel.IsEmpty() || m_parentRefused) return nullptr;
  cl_Actor* parent = GetParentActor();
  if (!parent) return nullptr;
  base::cl_Skeleton* found = parent->GetSkeleton();
  if (found && skeleton && found->bones.size() != skeleton->bones.size()) {
    // A content error: the actor keeps its own skeleton and the game goes on.
    base::ErrorBox("Cannot set %s as Parent to %s because the Number of Bones is different.",
                   parent->label.CStr(), label.CStr());
    m_parentRefused = true;
    return nullptr;
  }
  parentSkeleton = found;
  return found;
}

void cl_Actor::ImportSkeleton() {
  if (skeleton || !skeletonDescription) return;
  base::Variant context;
  context.SetElement("root");
  if (parentActor && parentActor != this)
    if (base::cl_Skeleton* parent = parentActor->skeleton.Get())
      context.Attribute("ParentSkeleton")->SetPointer(parent);
  ahead::tRefPtr<base::cl_Skeleton> made(new base::cl_Skeleton);
  made->Load(skeletonDescription, &context);
  if (rotate) made->RotateY180();
  skeleton = made;
}

void cl_Actor::EnsureModel() {
  if (mesh || model || !meshDescription) return;
  base::Variant context;
  context.SetElement("root");
  if (skeleton) context.Attribute("Skeleton")->SetPointer(skeleton.Get());
  ahead::tRefPtr<base::cl_Mesh> made(new base::cl_Mesh);
  made->Load(meshDescription, &context);
  if (rotate) made->RotateY180();
  mesh = made;
  model = new gfx::cl_Model;
  if (!model->BuildPartitions(*mesh)) base::Trace("Actor %s: the mesh makes no model\n", label.CStr());
}

void cl_Actor::Draw(const base::Matrix4& world, base::cl_Camera* camera) {
  if (!mesh && !model) EnsureModel();
  base::cl_Skeleton* pose = GetSkeleton();
  if (model) grDrawSkinnedModel(model, pose, world, camera);
}

void cl_Actor::SetModelFlag(uint8_t flag) {
  if (model) model->unlit = flag;
}

// ---- look-ups along the parent chain -------------------------------------------------------

// Chains this long are content errors; the walk keeps its list on the stack.
constexpr int kMaxChain = 32;

template <class F>
cl_Actor* cl_Actor::WalkChain(F f) {
  const cl_Actor* seen[kMaxChain];
  int count = 0;
  for (cl_Actor* a = this; a; a = a->GetParentActor()) {
    if (std::find(seen, seen + count, a) != seen + count || count == kMaxChain) {
      base::Trace("ERROR: the parent chain of actor %s comes back to %s\n", label.CStr(), a->label.CStr());
      return nullptr;
    }
    seen[count++] = a;
    if (f(*a)) return a;
  }
  return nullptr;
}

base::Animation* cl_Actor::GetAnimation(const char* name) {
  base::Animation* found = nullptr;
  const base::String wanted(name ? name : "");
  auto look = [&](const base::String& n) {
    WalkChain([&](cl_Actor& a) {
      base::cl_Skeleton* s = a.GetSkeleton();
      found = s ? s->FindAnimation(n) : nullptr;
      return found != nullptr;
    });
  };
  look(wanted);
  if (found || wanted == "idle") return found;
  base::Trace("Actor %s: anim %s not found, using idle.", label.CStr(), wanted.CStr());
  look(base::String("idle"));
  return found;
}

base::BoneSubset* cl_Actor::FindSubset(const char* name) {
  base::BoneSubset* found = nullptr;
  const base::String wanted(name ? name : "");
  WalkChain([&](cl_Actor& a) {
    base::cl_Skeleton* s = a.GetSkeleton();
    found = s ? s->FindSubset(wanted) : nullptr;
    return found != nullptr;
  });
  if (!found) base::Trace("ERROR: subset %s not found for actor %s.\n", wanted.CStr(), label.CStr());
  return found;
}

int cl_Actor::GetGender() {
  if (WalkChain([](cl_Actor& a) { return std::strstr(a.label.CStr(), "female") != nullptr; })) return -1;
  if (WalkChain([](cl_Actor& a) { return std::strstr(a.label.CStr(), "male") != nullptr; })) return 1;
  return 0;
}

// ---- debug text -------------------------------------------------------------------------------

base::String cl_Actor::GetInfoText() {
  base::String text;
  base::cl_Skeleton* s = GetSkeleton();
  text.AppendFormat("Actor: %s\n", label.CStr());
  text.AppendFormat("DatFileName: %s\n", GetDataPath().CStr());
  text.AppendFormat("MeshFileName: %s\n", meshFile.CStr());
  text.AppendFormat("SkeletonFilename: %s\n", skeletonFile.CStr());
  text.AppendFormat("SkeletonBonesCnt: %i\n", s ? int(s->bones.size()) : 0);
  text.Append("Textures:\n");
  if (model)
    for (const auto& [name, index] : model->textures.Names()) {
      const gfx::cl_Texture* t =
          index < model->textures.Textures().size() ? model->textures.Textures()[index] : nullptr;
      text.AppendFormat(" %s, %s\n", name.CStr(), t ? t->GetName().CStr() : "");
    }
  return text;
}

void cl_Actor::DrawInfo(float x, float& y) {
  const base::String text = GetInfoText();
  grPrintOutlined(int32_t(x), int32_t(y), text.CStr(), 0xFFFFFFFF, 0xC8000000, 1.0f);
  float size[2] = {0.0f, 0.0f};
  grGetTextSize(size, text.CStr(), 1.0f);
  y += size[1];
}
