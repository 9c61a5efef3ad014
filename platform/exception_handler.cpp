#include "platform/exception_handler.h"

#include "backend/crash.h"
#include "foundation/system.h"

namespace {

// The user folder as it is at the time of the fault; empty before the system object
// exists and after it is gone, and the report then goes to standard error only.
const char* CurrentUserFolder() { return base::cl_System::GetUserFolder().CStr(); }

cl_ExceptionHandler g_exceptionHandler;

}  // namespace

cl_ExceptionHandler::cl_ExceptionHandler() {
  crash::SetUserFolderHook(&CurrentUserFolder);
  crash::SetReportGlobals(true);
  crash::Install();
}

cl_ExceptionHandler::~cl_ExceptionHandler() { crash::Uninstall(); }

void cl_ExceptionHandler::SetReportFileName(const char* name) { crash::SetReportFileName(name); }

void cl_ExceptionHandler::SetReportGlobals(bool on) { crash::SetReportGlobals(on); }

i_ExceptionHandler* GetExceptionHandler() { return &g_exceptionHandler; }
