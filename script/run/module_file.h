// Compiled module files: the name pool that compiled code and variable tables refer to
// by byte offset, the file stream script objects write themselves to, and the reader
// of ".bincode" files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "foundation/refobj.h"
#include "script/run/script_io.h"
#include "script/run/var.h"

namespace CSS {

class BinCode;

// NUL-terminated strings in one byte buffer, identified by their byte offset; offset 0
// is the empty string, so real strings start at 1. Offsets stay valid as it grows.
class Vocabulary : public ahead::RefObj, public i_NamePool {
 public:
  Vocabulary() = default;
  ~Vocabulary() override;

  static void* operator new(size_t size);
  static void operator delete(void* p, size_t size);

  // -1 for no text; the offset of an equal string already present, else of the
  // appended copy.
  int32_t Add(const char* text);
  // Offset of the string, -1 when absent; `position` (optional) receives its place in
  // the sorted index (where it would go when absent).
  int32_t Find(const char* text, int32_t* position = nullptr) const;
  // The string at a byte offset; null unless 0 <= offset < UsedSize().
  const char* StringAt(int32_t offset) const;
  // The string of the i-th entry of the sorted index; null out of range.
  const char* StringAtIndex(int32_t i) const;
  // Ordinals count the strings from offset 1 in the order they were added.
  int32_t OrdinalOf(const char* text) const;
  const char* StringByOrdinal(int32_t n) const;
  void CopyFrom(const Vocabulary& other);
  void Clear();
  // u32 used size, then the buffer.
  void Write(ScriptIO& stream) const;
  // Takes a stored buffer as read; false (pool unchanged) unless it is a sequence of
  // NUL-terminated strings starting with the empty one.
  bool Load(const uint8_t* bytes, uint32_t size);

  int32_t UsedSize() const { return m_Used; }
  int32_t IndexCount() const { return static_cast<int32_t>(m_Index.size()); }

  int32_t AddName(const char* text) override { return Add(text); }
  const char* NameAt(int32_t offset) const override { return StringAt(offset); }

  // Values borrow the texts of their module's pool (text constants in auto cells, in
  // lists, in a thread's result) and may outlive the module: a pool its module lets go
  // is kept here, texts unchanged, until the context resets its modules
  // (`FreeRetired`), when no script value is left to borrow from it. Only unloaded,
  // recompiled and evaluated modules' pools come here.
  static void Retire(ahead::tRefPtr<Vocabulary> pool);
  static void FreeRetired();

 private:
  // Text in chunks that never move once written, so a value holding a pooled name
  // stays valid while the compiler goes on adding names. Offsets run on across the
  // chunks without gaps, as one buffer would hold them.
  struct Chunk {
    int32_t start = 0;
    int32_t used = 0;
    int32_t capacity = 0;
    char* bytes = nullptr;  // m_Inline (the first chunk of a small pool) or `owned`
    std::unique_ptr<char[]> owned;
  };
  int32_t Append(const char* text, size_t length);  // no duplicate check
  // A new last chunk of `capacity` bytes whose offsets begin at `start`.
  Chunk& NewChunk(int32_t start, int32_t capacity);
  Chunk& ChunkAt(int32_t i) { return i == 0 ? m_First : m_More[static_cast<size_t>(i) - 1]; }
  const Chunk& ChunkAt(int32_t i) const { return i == 0 ? m_First : m_More[static_cast<size_t>(i) - 1]; }

  // Most pools hold a few names (each compiled function has its own): the first chunk
  // and its bytes are part of the pool, so such a pool allocates nothing else but
  // its index.
  static constexpr int32_t kInlineBytes = 128;
  Chunk m_First;
  std::vector<Chunk> m_More;
  int32_t m_ChunkCount = 0;
  char m_Inline[kInlineBytes];
  int32_t m_Used = 0;
  std::vector<int32_t> m_Index;  // offsets sorted by the strings' unsigned bytes
};

// The stream over a file. Writing goes to a temporary file beside the target, renamed
// into place by a Close without error, so a failed write never replaces a good file.
class FileIO : public ScriptIO {
 public:
  FileIO() = default;
  ~FileIO() override;

  bool OpenRead(const char* path) override;
  void Read(void* buffer, uint32_t count) override;
  void Close() override;
  bool OpenWrite(const char* path) override;
  void Write(const void* buffer, uint32_t count) override;

 private:
  std::FILE* m_File = nullptr;
  bool m_ReadMode = false;
  std::string m_Target;     // the file a write renames into place
  std::string m_Temporary;  // where the write goes meanwhile
};

// Reads a module as written by the object writer (a ".bincode" file's bytes). What the
// stored form keeps comes back: parameter counts, return types, variable tables,
// members, nested functions and structures, scalar values. Code blobs and other
// objects that store no body come back as empty code blobs, so a module read back
// writes the same bytes again but its functions have no code. Null, with the reason
// in `error`, for bytes that are not a module.
ahead::tRefPtr<BinCode> ReadModule(const uint8_t* bytes, size_t size, std::string* error = nullptr);
ahead::tRefPtr<BinCode> ReadModuleFile(const char* path, std::string* error = nullptr);

}  // namespace CSS
