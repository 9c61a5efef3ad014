#include "foundation/resource.h"

#include <string>

#include "backend/sys/files.h"
#include "backend/sys/paths.h"
#include "backend/sys/user_folders.h"
#include "foundation/file.h"
#include "foundation/file_helpers.h"
#include "foundation/trace.h"

namespace base {

// Lists are typed by the XML scanner: a label or a flag written as a number
// arrives as a number node, so both readers accept every value kind.
String EntryAttribute(ResourceNode node, const char* name) {
  PackedTree::Node value = PackedTree::FindAttribute(node, name);
  if (!value || PackedTree::IsEmpty(value)) return String();
  String text;
  switch (value[0]) {
    case PackedTree::kString:
      text = PackedTree::AsString(value);
      break;
    case PackedTree::kInt:
      text.Format("%d", PackedTree::IntValue(value));
      break;
    case PackedTree::kFloat:
      text.Format("%g", static_cast<double>(PackedTree::FloatValue(value)));
      break;
    default:
      break;
  }
  return text;
}

int32_t EntryAttributeInt(ResourceNode node, const char* name, int32_t fallback) {
  PackedTree::Node value = PackedTree::FindAttribute(node, name);
  if (!value || PackedTree::IsEmpty(value)) return fallback;
  switch (value[0]) {
    case PackedTree::kString:
      return ParseInt(PackedTree::AsString(value));
    case PackedTree::kInt:
      return PackedTree::IntValue(value);
    case PackedTree::kFloat:
      return static_cast<int32_t>(PackedTree::FloatValue(value));
    default:
      return fallback;
  }
}

const char* EntryName(ResourceNode node) {
  if (!node || !PackedTree::IsElement(node)) return "";
  const char* text = LabelDictionary::GetText(PackedTree::LabelId(node));
  return text ? text : "";
}

std::vector<ResourceNode> EntryChildren(ResourceNode node) {
  std::vector<ResourceNode> children;
  if (!node || !PackedTree::IsElement(node)) return children;
  const int32_t count = PackedTree::ChildCount(node);
  for (int32_t i = 0; i < count; ++i) {
    ResourceNode child = PackedTree::Child(node, i);
    if (child && PackedTree::IsElement(child)) children.push_back(child);
  }
  return children;
}

String UserCachePath(const char* path) {
  if (!path || !*path) return String();
  const std::string folder = sys::CacheFolder();
  if (folder.empty()) return String();
  const std::string full = sys::FullPath(sys::NormalizePath(path));
  std::string result = folder + "/quarvel";
  if (full.empty() || full[0] != '/') result += '/';
  result += full;
  return String(result.c_str());
}

namespace {

// A missing file or a folder fails the open without a message: the container's
// own messages are for real failures (incomplete, wrong version).
bool OpenComplete(File& file, const char* path, uint32_t mode, uint32_t version) {
  return path && *path && file.OpenVersioned(path, mode, version) != 0;
}

bool OpenForWriting(File& file, const char* path, uint32_t mode, uint32_t version) {
  if (sys::Exists(path)) SetFileReadOnly(path, false);
  return file.OpenVersioned(path, mode, version) == version;
}

}  // namespace

String FindCompleteContainer(const char* path, uint32_t version) {
  File file;
  return OpenCompleteContainer(file, path, File::READING, version);
}

String OpenCompleteContainer(File& file, const char* path, uint32_t mode, uint32_t version) {
  if (OpenComplete(file, path, mode, version)) return String(path);
  if (!path || !*path) return String();
  String other = UserCachePath(path);
  if (OpenComplete(file, other.CStr(), mode, version)) return other;
  return String();
}

String OpenContainerForWriting(File& file, const char* path, uint32_t mode, uint32_t version) {
  if (!path || !*path) return String();
  if (OpenForWriting(file, path, mode, version)) return String(path);
  String other = UserCachePath(path);
  if (other.IsEmpty()) return String();
  sys::CreateFolders(GetDirectory(other.CStr()).CStr());
  if (OpenForWriting(file, other.CStr(), mode, version)) return other;
  return String();
}

bool LoadWithBinaryCache(i_Resource& resource, const char* source, const char* cacheExtension,
                         uint32_t version, const std::function<bool()>& import,
                         const std::vector<String>& dependencies) {
  const String cache = ReplaceExtension(source, cacheExtension);
  // The cache stands for the newest of the files the import reads: an edit of any
  // of them makes it stale.
  const char* newest = source;
  for (const String& dependency : dependencies)
    if (CompareFileTimes(dependency.CStr(), newest) == 1) newest = dependency.CStr();
  const String candidates[2] = {cache, UserCachePath(cache.CStr())};
  for (const String& candidate : candidates) {
    // The times first: they fail quietly for a cache that is not there.
    if (candidate.IsEmpty() || CompareFileTimes(newest, candidate.CStr()) != 0) continue;
    File file;
    if (!OpenComplete(file, candidate.CStr(), File::READING, version)) continue;
    const bool ok = resource.ReadCache(file);
    file.Close();
    if (ok) return true;
    Trace("Cache %s is damaged. rebuilding...\n", candidate.CStr());
  }

  if (!import()) return false;

  File file;
  const String written = OpenContainerForWriting(file, cache.CStr(), File::WRITING, version);
  if (written.IsEmpty()) {
    Trace("Cannot write cache %s\n", cache.CStr());
    return true;
  }
  if (resource.WriteCache(file) && file.CloseComplete(1)) {
    SetFileTime(written.CStr(), newest);
  } else {
    file.Close();  // left incomplete: the next run imports again
    Trace("Cannot write cache %s\n", written.CStr());
  }
  return true;
}

}  // namespace base
