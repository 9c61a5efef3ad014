/*
 * Checks that a crash handler and its SIGSEGV action are in place before any test code asks for
 * them, and that the report's name and the globals switch set through the handler reach the crash
 * backend.
 */
#include "platform/exception_handler.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "backend/crash.h"

namespace exception_handler_test {

namespace {

TEST(ExceptionHandler, TheGlobalHandlerIsInstalledBeforeMainAndNamesTheReport) {
  i_ExceptionHandler* handler = GetExceptionHandler();
  ASSERT_NE(handler, nullptr);
  EXPECT_TRUE(crash::IsInstalled());
  struct sigaction action {};
  // A null new action only queries the current one, so the installed handler stays. SA_ONSTACK
  // lets it run on an alternate stack, which is needed when the crash is a stack overflow.
  sigaction(SIGSEGV, nullptr, &action);
  EXPECT_TRUE(action.sa_flags & SA_ONSTACK);
  // Until the platform names it, the report is the program's name with "RPT".
  EXPECT_STREQ(crash::ReportFileName(), "platform_tests.RPT");

  EXPECT_TRUE(handler->Init());
  handler->SetReportFileName("crash.log");
  EXPECT_STREQ(crash::ReportFileName(), "crash.log");
  handler->SetReportGlobals(false);
  EXPECT_FALSE(crash::ReportGlobals());
  handler->SetReportGlobals(true);
  EXPECT_TRUE(handler->Shutdown());
}

}  // namespace

}  // namespace exception_handler_test
