/*
 * Copies a compilation's texts into blocks that stay where they are, so pointers handed out remain
 * valid as more is added, and reports only the first error of a state, to its sink or else to the
 * trace.
 */
#include "script/compile_state.h"
#include "foundation/string.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "foundation/trace.h"

namespace CSS {

const char* t_Vocals::Add(const char* text, size_t length) {
  ++m_Count;
  char* copy;
  if (length + 1 > m_Left) {
    if (length + 1 > kBlockSize / 4) {
      // A long text: its own block, and the current one stays open for short ones.
      m_Blocks.push_back(std::make_unique<char[]>(length + 1));
      copy = m_Blocks.back().get();
    } else {
      // The old block's tail is given up here; it is under a quarter of a block, as longer texts
      // took the branch above.
      m_Blocks.push_back(std::make_unique<char[]>(kBlockSize));
      m_Next = m_Blocks.back().get();
      m_Left = kBlockSize;
      copy = m_Next;
      m_Next += length + 1;
      m_Left -= length + 1;
    }
  } else {
    copy = m_Next;
    m_Next += length + 1;
    m_Left -= length + 1;
  }
  if (length) std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

std::string FormatCompileError(const char* file, int line, const char* message) {
  std::string out = file ? file : "";
  out += '(';
  out += std::to_string(line);
  out += ") : ";
  out += message ? message : "";
  return out;
}

void t_CompileState::ReportError(int line, const char* format, ...) {
  if (!format || !*format || errorReported) return;
  // Set only past the check above, so an empty format does not use up the one report.
  errorReported = true;
  va_list args;
  va_start(args, format);
  std::string message = base::FormatV(format, args);
  va_end(args);
  if (errorSink)
    errorSink(fileName.c_str(), line, message.c_str());
  else
    base::Trace("%s", FormatCompileError(fileName.c_str(), line, message.c_str()).c_str());
}

}  // namespace CSS
