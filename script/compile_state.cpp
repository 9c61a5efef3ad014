#include "script/compile_state.h"
#include "foundation/string.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "foundation/trace.h"

namespace CSS {

const char* t_Vocals::Add(const char* text, size_t length) {
  auto copy = std::make_unique<char[]>(length + 1);
  if (length) std::memcpy(copy.get(), text, length);
  copy[length] = '\0';
  m_Strings.push_back(std::move(copy));
  return m_Strings.back().get();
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
  errorReported = true;
  va_list args;
  va_start(args, format);
  std::string message = base::FormatV(format, args);
  va_end(args);
  if (errorSink) errorSink(fileName.c_str(), line, message.c_str());
  else base::Trace("%s", FormatCompileError(fileName.c_str(), line, message.c_str()).c_str());
}

}  // namespace CSS
