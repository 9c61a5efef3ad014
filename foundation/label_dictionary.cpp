#include "foundation/label_dictionary.h"

#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

namespace base {

namespace {

struct Dictionary {
  // A deque never moves its strings, so the views in the index stay valid.
  std::deque<std::string> texts;
  std::unordered_map<std::string_view, LabelId> index;
};

Dictionary& Instance() {
  static Dictionary* dictionary = new Dictionary;  // lives until the process ends
  return *dictionary;
}

}  // namespace

LabelId LabelDictionary::GetId(const char* text) { return text ? GetId(text, std::strlen(text)) : 0; }

LabelId LabelDictionary::GetId(const char* text, size_t length) {
  if (!text || length == 0) return 0;
  Dictionary& d = Instance();
  std::string_view key(text, length);
  auto found = d.index.find(key);
  if (found != d.index.end()) return found->second;
  d.texts.emplace_back(key);
  LabelId id = static_cast<LabelId>(d.texts.size());
  d.index.emplace(std::string_view(d.texts.back()), id);
  return id;
}

LabelId LabelDictionary::Find(const char* text) { return text ? Find(text, std::strlen(text)) : 0; }

LabelId LabelDictionary::Find(const char* text, size_t length) {
  if (!text || length == 0) return 0;
  Dictionary& d = Instance();
  auto found = d.index.find(std::string_view(text, length));
  return found == d.index.end() ? 0 : found->second;
}

const char* LabelDictionary::GetText(LabelId id) {
  Dictionary& d = Instance();
  if (id == 0 || id > d.texts.size()) return "";
  return d.texts[id - 1].c_str();
}

size_t LabelDictionary::GetLength(LabelId id) {
  Dictionary& d = Instance();
  if (id == 0 || id > d.texts.size()) return 0;
  return d.texts[id - 1].size();
}

size_t LabelDictionary::Size() { return Instance().texts.size(); }

}  // namespace base
