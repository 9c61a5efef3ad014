// One global dictionary that interns label texts (element and attribute
// names, resource labels) and gives each distinct text a nonzero 32-bit id for
// the run, so names compare as numbers. Ids differ from run to run: files
// store label texts, never bare ids. Used on the main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace base {

using LabelId = uint32_t;

class LabelDictionary {
 public:
  // The id of the text, adding it when new; 0 for null or "".
  static LabelId GetId(const char* text);
  static LabelId GetId(const char* text, size_t length);
  // The id when the text is known, else 0; adds nothing.
  static LabelId Find(const char* text);
  static LabelId Find(const char* text, size_t length);
  // The text of an id; "" for 0 and for ids this run never gave out.
  static const char* GetText(LabelId id);
  static size_t GetLength(LabelId id);
  // Number of labels stored so far.
  static size_t Size();
};

}  // namespace base
