/*
 * Runs script functions by name; a null or unknown name yields nil before any thread is made.
 */
#include "game/script_functions.h"

#include "foundation/refobj.h"
#include "script/run/context.h"
#include "script/run/thread.h"

bool HasScriptFunction(const char* module, const char* function) {
  return module && function && CSS::GetContext().HasFunction(module, function);
}

CSS::Var StartScriptFunction(const char* module, const char* function) {
  if (!HasScriptFunction(module, function)) return CSS::Var();
  // This reference must last until the return below has read the result out of the thread.
  ahead::tRefPtr<CSS::Thread> thread(new CSS::Thread);
  thread->Start(module, function);
  // The value itself, not a reference into the finished thread.
  return thread->GetResult().Target();
}
