/*
 * Reports errors of a native call at the script line that made it: the mismatch text is built
 * first, then handed to ReportCallError, which gets its line from CallLine.
 */
#include "script/run/natives.h"

#include <string>

#include "script/run/thread.h"

namespace CSS {

// Gives -1 where there is no thread, no current frame or no function in it.
int32_t CallLine(const t_Interface& call) {
  Frame* frame = call.thread ? call.thread->GetCurrentFrame() : nullptr;
  if (!frame || !frame->function) return -1;
  // The frame's position is already behind the call instruction.
  return frame->function->LineAt(frame->pc ? frame->pc - 1 : 0);
}

void ReportCallError(const t_Interface& call, const char* message) {
  GetContext().ReportErrorText(call.thread ? call.thread->GetCurrentFile() : "(unknown)", CallLine(call),
                               message);
}

std::string ReportArgMismatch(const t_Interface& call, int32_t index, const Var* found,
                              const char* expected) {
  char text[512];
  // Index 0 prints as parameter 1; text past 511 characters is cut, but the native's name, added
  // afterwards, is not.
  std::snprintf(text, sizeof text, "invalid parameter %d: found %s / expected %s", index + 1,
                found ? found->GetTypeName() : "(null)", expected ? expected : "");
  std::string message = text;
  if (IDebugger* debugger = GetContext().GetDebugger()) {
    const char* name = debugger->CurrentNativeName();
    message += " at c-call ";
    message += name && *name ? name : "(unknown)";
  }
  ReportCallError(call, message.c_str());
  return message;
}

}  // namespace CSS
