#include "script/compile/compile_state.h"
#include "foundation/string.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "foundation/trace.h"

namespace CSS {

const char* t_Vocals::Add(const char* text, size_t length) {
  ++m_Count;
  char* copy;
  if (length + 1 > m_Left && length + 1 > kBlockSize / 4) {
    // A long text: its own block, and the current one stays open for short ones.
    m_Blocks.push_back(std::make_unique<char[]>(length + 1));
    copy = m_Blocks.back().get();
  } else {
    if (length + 1 > m_Left) {
      m_Blocks.push_back(std::make_unique<char[]>(kBlockSize));
      m_Next = m_Blocks.back().get();
      m_Left = kBlockSize;
    }
    copy = m_Next;
    m_Next += length + 1;
    m_Left -= length + 1;
  }
  if (length) std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

const char* t_Vocals::AddNewName(const char* text, size_t length) {
  if (length > 0xFFFF) return Add(text, length);
  const uint32_t hash = Hash(text, length);
  if ((m_NameCount + 1) * 2 > m_Names.size()) GrowNames();
  const size_t mask = m_Names.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    NameSlot& slot = m_Names[i];
    if (!slot.text) {
      slot.text = Add(text, length);
      slot.length = static_cast<uint32_t>(length);
      slot.hash = hash;
      ++m_NameCount;
      return slot.text;
    }
    if (slot.hash == hash && slot.length == length && SameChars(slot.text, text, length)) {
      ++m_Count;
      return slot.text;
    }
  }
}

void t_Vocals::GrowNames() {
  std::vector<NameSlot> old = std::move(m_Names);
  m_Names.assign(old.empty() ? 256 : old.size() * 2, NameSlot());
  const size_t mask = m_Names.size() - 1;
  for (const NameSlot& slot : old) {
    if (!slot.text) continue;
    size_t i = slot.hash & mask;
    while (m_Names[i].text) i = (i + 1) & mask;
    m_Names[i] = slot;
  }
}

std::string FormatCompileError(const char* file, int line, const char* message) {
  return std::string(file ? file : "") + "(" + std::to_string(line) + ") : " + (message ? message : "");
}

t_Failure t_CompileState::ReportError(int line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  ReportErrorV(line, format, args);
  va_end(args);
  return {};
}

t_Failure t_CompileState::ReportErrorV(int line, const char* format, va_list args) {
  if (!format || !*format || errorReported) return {};
  errorReported = true;
  const std::string message = base::FormatV(format, args);
  if (errorSink)
    errorSink(fileName, line, message.c_str());
  else
    base::Trace("%s", FormatCompileError(fileName, line, message.c_str()).c_str());
  return {};
}

}  // namespace CSS
