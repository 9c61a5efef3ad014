/*
 * Reads script arguments by position and kind, and routes messages to the debugger or the trace.
 * Each getter fetches its argument through Arg, checks it and falls back to the caller's default,
 * reporting through ReportKind if asked. An argument error never stops the native, which goes on
 * with the default.
 */
#include "game_api/script_args.h"

#include <cstdarg>
#include <cstdio>

#include "foundation/trace.h"
#include "script/run/context.h"
#include "script/run/var.h"

namespace {

void VReport(const CSS::t_Interface& call, const char* format, va_list args) {
  char text[1024];
  // Longer messages are cut to 1023 characters plus the terminator.
  std::vsnprintf(text, sizeof text, format, args);
  CSS::Context& context = CSS::GetContext();
  if (context.GetDebugger()) {
    const char* file = call.GetSourceFile();
    context.ReportErrorText(file ? file : "", call.GetLine(), text);
  } else {
    // The finished text goes in through "%s", so a percent sign inside it is not read as a format
    // again.
    base::Trace("%s\n", text);
  }
}

void ReportKind(const CSS::t_Interface& call, int32_t number, const char* kind) {
  ReportScriptArgumentError(call, "wrong parameter %d - '%s' expected.", number, kind);
}

const CSS::Var* Arg(const CSS::t_Interface& call, int32_t number) {
  // Scripts count arguments from 1 and GetArg from 0, so number 1 reads index 0.
  const CSS::Var* arg = call.GetArg(number - 1);
  return arg ? &arg->Target() : nullptr;
}

}  // namespace

void ReportScriptArgumentError(const CSS::t_Interface& call, const char* format, ...) {
  va_list args;
  va_start(args, format);
  VReport(call, format, args);
  va_end(args);
}

void ScriptErrorOutput(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  CSS::Context& context = CSS::GetContext();
  if (context.GetDebugger())
    context.Output(text);
  else
    base::TraceTagged("Script", "%s", text);
}

int32_t GetIntArg(const CSS::t_Interface& call, int32_t number, int32_t defaultValue, bool report) {
  const CSS::Var* arg = Arg(call, number);
  int32_t out = 0;
  // The kind is tested before the conversion, so a value that is not a number is refused without
  // trying ToInt.
  if (arg && arg->IsNumber() && arg->ToInt(out)) return out;
  if (report) ReportKind(call, number, "integer");
  return defaultValue;
}

float GetFloatArg(const CSS::t_Interface& call, int32_t number, float defaultValue, bool report) {
  const CSS::Var* arg = Arg(call, number);
  float out = 0.0f;
  if (arg && arg->IsNumber() && arg->ToFloat(out)) return out;
  if (report) ReportKind(call, number, "float");
  return defaultValue;
}

bool GetBoolArg(const CSS::t_Interface& call, int32_t number, bool defaultValue, bool report) {
  const CSS::Var* arg = Arg(call, number);
  bool out = false;
  if (arg && arg->IsBool() && arg->ToBool(out)) return out;
  if (report) ReportKind(call, number, "boolean");
  return defaultValue;
}

const char* GetStringArg(const CSS::t_Interface& call, int32_t number, const char* defaultValue, bool report) {
  const CSS::Var* arg = Arg(call, number);
  // There is no kind test here: any value that yields a C string is accepted. An empty string
  // counts as given and does not turn into the default.
  const char* text = arg ? arg->GetCString() : nullptr;
  if (text) return text;
  if (report) ReportKind(call, number, "string");
  return defaultValue;
}
