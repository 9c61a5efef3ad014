// The state of one compilation, handed to every compiler phase: the source text, the
// names its messages carry, the roots of the phases' trees, the string pool of the
// texts the tokenizer reads, and the seam through which the phases report errors.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "script/compile/snode.h"
#include "script/run/var.h"

namespace CSS {

// Whether the n characters at a and b are the same: names and keywords are a few
// bytes long, compared in place rather than through a library call.
inline bool SameChars(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// The texts of one compilation (string literals, identifiers, system-variable texts).
// Values of the plain text kind point into it, so it lives until the compilation ends.
class t_Vocals {
 public:
  // A new NUL-terminated copy of `length` characters of `text`.
  const char* Add(const char* text, size_t length);
  // The one copy of a name: every occurrence of the same name gets the same text, so
  // a file that uses a few names thousands of times keeps each of them once.
  const char* AddName(const char* text, size_t length) {
    // Most names are met again: found in the first place they can be, inline.
    if (length <= 0xFFFF && !m_Names.empty()) {
      const uint32_t hash = Hash(text, length);
      const NameSlot& slot = m_Names[hash & (m_Names.size() - 1)];
      if (slot.hash == hash && slot.length == length && slot.text && SameChars(slot.text, text, length)) {
        ++m_Count;
        return slot.text;
      }
    }
    return AddNewName(text, length);
  }
  size_t Count() const { return m_Count; }

 private:
  struct NameSlot {
    const char* text = nullptr;
    uint32_t length = 0;
    uint32_t hash = 0;
  };
  static constexpr uint32_t kHashSeed = 2166136261u;
  static constexpr uint32_t kHashPrime = 16777619u;
  static uint32_t Hash(const char* text, size_t length) {
    uint32_t hash = kHashSeed;
    for (size_t i = 0; i < length; ++i) hash = (hash ^ static_cast<unsigned char>(text[i])) * kHashPrime;
    return hash;
  }
  // AddName for a name not in its first place.
  const char* AddNewName(const char* text, size_t length);
  void GrowNames();
  std::vector<NameSlot> m_Names;  // open addressing, a power of two, at most half full
  size_t m_NameCount = 0;

  // Texts are packed into blocks that never move; a text longer than a block gets
  // one of its own.
  static constexpr size_t kBlockSize = 16384;
  std::vector<std::unique_ptr<char[]>> m_Blocks;
  char* m_Next = nullptr;
  size_t m_Left = 0;
  size_t m_Count = 0;
};

// Receives a compile error: the file name, the line and the message without prefix.
// The compiler driver connects it to the script context's error report, which adds
// the "%s(%d) : " prefix.
using CompileErrorSink = std::function<void(const char* file, int line, const char* message)>;

// "%s(%d) : %s": the text a compile error is shown as.
std::string FormatCompileError(const char* file, int line, const char* message);

// A short list kept in place, on the heap only past N items: the compiler's lists (the
// parts of a header, the open loops, operand slots) are nearly always short.
template <class T, size_t N>
class t_ShortList {
 public:
  void push_back(const T& item) {
    if (m_Count == N) m_More.assign(m_InPlace, m_InPlace + N);
    if (m_Count >= N)
      m_More.push_back(item);
    else
      m_InPlace[m_Count] = item;
    ++m_Count;
  }
  void pop_back() {
    if (--m_Count >= N) m_More.pop_back();
  }
  bool empty() const { return m_Count == 0; }
  size_t size() const { return m_Count; }
  const T& front() const { return data()[0]; }
  const T& back() const { return data()[m_Count - 1]; }
  const T& operator[](size_t i) const { return data()[i]; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + m_Count; }

 private:
  const T* data() const { return m_Count > N ? m_More.data() : m_InPlace; }
  T m_InPlace[N];
  std::vector<T> m_More;
  size_t m_Count = 0;
};

// What an error report hands back for its caller to return: false, or null.
struct t_Failure {
  operator bool() const { return false; }
  template <class T>
  operator T*() const {
    return nullptr;
  }
};

struct t_CompileState {
  // Where the tokens live (made by the tokenizer); declared first so that it goes
  // last, after every node that links to them.
  std::unique_ptr<TokenArena> tokenArena;
  SNodeRef tokenRoot;            // the token list (tokenizer)
  SNodeRef treeRoot;             // the syntax tree (parser)
  const char* source = nullptr;  // NUL-terminated 8-bit text, not owned
  std::string moduleName;
  // The name compile errors carry, not owned: nested compilations of a file share it.
  const char* fileName = "";
  Var lastResult;
  bool inFunction = false;
  bool runEachStatement = false;
  // Tokens are dropped as soon as their statement is parsed, and top-level statements
  // as soon as they are translated: nothing looks at them again, and they are freed
  // while they are still in the cache. Only the compiler driver sets it; without it
  // the token list and the syntax tree stay whole for whoever inspects them.
  bool dropFinishedNodes = false;
  // Called by the parser with each node a top-level statement added to the tree,
  // right after that statement is parsed (while its nodes are still in the cache).
  std::function<void(SNode* statement)> statementParsed;
  // With the tokenizer running alongside the parser (see Tokenizer::Step): reads more
  // tokens; 1 more to come, 0 the end of the text, -1 a tokenizer error. Null: the
  // token list is complete.
  std::function<int()> readTokens;
  // Parts the parser met whose compilation reaches outside the function they stand in:
  // nested definitions, switch cases (their values are worked out by running them),
  // declared array sizes (the same) and qualified declarations (they declare in another
  // module). A top-level function definition that added none compiles the same whenever
  // it is compiled, and the parser leaves it in `selfContained` (see HiGrammar::Prebuild).
  uint32_t outwardParts = 0;
  const SNode* selfContained = nullptr;
#if CSS_SNODE_POOL
  // The self-contained definition whose nodes below it are the ones the node pool
  // carved from `treeStart` to `treeEnd`, or null: once its function is built they
  // go back to the pool at once (SNodePool::Rewind).
  const SNode* treeOwner = nullptr;
  SNodePool::Mark treeStart;
  SNodePool::Mark treeEnd;
#endif
  // The parser resolves an operator list without parentheses or unary operators in
  // one pass (ScriptGrExp::ResolveFlat) instead of splitting it again and again; the
  // tree is the same either way.
  bool resolveFlat = true;
  t_Vocals strings;
  CompileErrorSink errorSink;  // without one, errors go to the trace
  bool errorReported = false;  // only the first error of a compilation is shown

  const char* AddString(const char* text, size_t length) { return strings.Add(text, length); }
  // Reports the formatted message with the file name and line, unless an error was
  // reported before in this compilation.
  t_Failure ReportError(int line, const char* format, ...) __attribute__((format(printf, 3, 4)));
  t_Failure ReportErrorV(int line, const char* format, va_list args);
};

}  // namespace CSS
