#include "backend/crash.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace crash_test {

namespace {

namespace fs = std::filesystem;

// ---- Faults, in code the sanitizers leave unchecked ----------------------------------

#define FAULTING __attribute__((noinline, no_sanitize("address", "undefined")))

// Kept although nothing reads it: the report must find it among the globals.
[[gnu::used]] volatile int g_crashMarker = 0x600DF00D;
volatile int g_sink = 0;

FAULTING void NullWriteFault() {
  volatile int crashLocal = 0x5EED1234;
  int* volatile target = nullptr;
  *target = crashLocal;
}

FAULTING void RecursionFault(int depth) {
  volatile int crashLocal = 0x5EED1234;
  if (depth < 0) return;  // never: the recursion runs until the stack is used up
  volatile char pad[512];
  pad[depth % 512] = char(depth);
  RecursionFault(depth + 1);
  g_sink = g_sink + pad[0] + crashLocal;
}
FAULTING void RunawayRecursionFault() { RecursionFault(0); }

FAULTING void DivideByZeroFault() {
  volatile int crashLocal = 0x5EED1234;
  volatile int zero = 0;
  g_sink = crashLocal / zero;
}

FAULTING void IllegalInstructionFault() {
  volatile int crashLocal = 0x5EED1234;
  asm volatile("ud2");
  g_sink = crashLocal;
}

FAULTING void BreakpointFault() {
  volatile int crashLocal = 0x5EED1234;
  asm volatile("int3");
  g_sink = crashLocal;
}

FAULTING void AbortFault() {
  volatile int crashLocal = 0x5EED1234;
  g_sink = crashLocal;
  std::abort();
}

FAULTING void FaultInHandler() {
  int* volatile target = nullptr;
  *target = 1;
}

// ---- The child process ---------------------------------------------------------------

std::string g_childFolder;
const char* ChildFolder() { return g_childFolder.c_str(); }

struct ChildRun {
  int signal = 0;  // the signal the child died of, 0 when it exited
  std::string report, errors;
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs `fault` in a child that has the sanitizers' own fault handling off and the
// crash handlers on, writing into `folder`.
ChildRun RunChild(const fs::path& folder, void (*fault)(), bool globals = true, void (*inHandler)() = nullptr,
                  const char* reportName = "crash.log") {
  fs::create_directories(folder);
  const fs::path errors = folder / "stderr.txt";
  pid_t pid = fork();
  if (pid == 0) {
    freopen(errors.c_str(), "w", stderr);
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT}) signal(s, SIG_DFL);
    g_childFolder = folder.string();
    crash::SetUserFolderHook(&ChildFolder);
    if (reportName) crash::SetReportFileName(reportName);
    crash::SetReportGlobals(globals);
    crash::SetFaultInsideHandlerForTests(inHandler);
    crash::Install();
    fault();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ChildRun run;
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  run.report = ReadFile(folder / (reportName ? reportName : crash::ReportFileName()));
  run.errors = ReadFile(errors);
  return run;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// The index of the first line at or after `from` that starts with `prefix`, or -1.
int Find(const std::vector<std::string>& lines, const std::string& prefix, int from = 0) {
  for (int i = from; i < int(lines.size()); ++i)
    if (lines[i].rfind(prefix, 0) == 0) return i;
  return -1;
}

class CrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name)
      if (c == '/') c = '_';
    folder = fs::temp_directory_path() / ("quarvel_crash_" + std::to_string(getpid()) + "_" + name);
    fs::remove_all(folder);
  }
  void TearDown() override {
    if (!getenv("KEEP")) fs::remove_all(folder);
  }
  fs::path folder;
};

struct FaultCase {
  const char* name;
  void (*fault)();
  int signal;
  const char* codeLine;
  const char* function;  // the frame that must lead the stack (in this program)
};

class CrashFaultTest : public CrashTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(CrashFaultTest, ChildDiesOfItsSignalAndLeavesTheReportAndCoreFile) {
  const FaultCase& c = GetParam();
  ChildRun run = RunChild(folder, c.fault);
  EXPECT_EQ(run.signal, c.signal);
  std::vector<std::string> lines = Lines(run.report);
  ASSERT_GT(lines.size(), 10u) << run.report;
  EXPECT_EQ(lines[0], "//=====================================================");
  EXPECT_EQ(lines[1], c.codeLine);
  // The fault address names this program's file.
  ASSERT_EQ(lines[2].rfind("Fault address:  ", 0), 0u);
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  if (c.signal != SIGABRT) {
    EXPECT_NE(lines[2].find(self), std::string::npos) << lines[2];
  }
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], "Registers:");
  EXPECT_EQ(lines[5].rfind("RAX:", 0), 0u);
  EXPECT_EQ(lines[5].size(), 4u + 16u);
  int rip = Find(lines, "CS:RIP:");
  ASSERT_GT(rip, 0);
  EXPECT_EQ(lines[rip].size(), 7u + 4u + 1u + 16u);

  int stack = Find(lines, "Call stack:");
  ASSERT_GT(stack, rip);
  EXPECT_EQ(lines[stack + 1], "Address   Frame     Function            SourceFile");
  // The first frame with a line in this file is the faulting function; for a fault
  // raised outside the program (abort) the system's frames come first.
  int frame = stack + 2;
  if (c.signal != SIGABRT) {
    EXPECT_NE(lines[frame].find(c.function), std::string::npos) << lines[frame];
  } else {
    while (frame < int(lines.size()) && lines[frame].find("crash_test.cpp") == std::string::npos) {
      ++frame;
    }
    ASSERT_LT(frame, int(lines.size()));
    EXPECT_NE(lines[frame].find(c.function), std::string::npos) << lines[frame];
  }
  EXPECT_NE(lines[frame].find("crash_test.cpp line "), std::string::npos) << lines[frame];

  int locals = Find(lines, "Local Variables And Parameters", stack);
  ASSERT_GT(locals, stack);
  EXPECT_EQ(lines[locals - 1], "========================");
  // The known local with its value (a runaway recursion faults in a prologue, before
  // the newest frame stored it; the frames below hold it).
  int local = Find(lines, "\tLocal 'crashLocal' volatile int = 5EED1234", locals);
  ASSERT_GT(local, locals) << run.report.substr(0, 4000);
  int globals = Find(lines, "Global Variables", locals);
  ASSERT_GT(globals, local);
  int global = Find(lines, "\t'g_crashMarker'", globals);
  ASSERT_GT(global, globals);
  EXPECT_NE(lines[global].find("= 600DF00D"), std::string::npos) << lines[global];
  EXPECT_EQ(run.report.substr(run.report.size() - 2), "\r\n");
  // Every report line goes to standard error too.
  EXPECT_NE(run.errors.find(c.codeLine), std::string::npos);

  // The core file opens in a debugger with the program and shows the function.
  ASSERT_TRUE(fs::exists(folder / "callstack.dmp"));
  const std::string command =
      std::string("gdb -nx -batch -ex bt '") + self + "' '" + (folder / "callstack.dmp").string() + "' 2>&1";
  std::string output;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) output.append(buffer, n);
    pclose(p);
  }
  EXPECT_NE(output.find(c.function), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CrashFaultTest,
    ::testing::Values(FaultCase{"NullWrite", &NullWriteFault, SIGSEGV,
                                "Exception code: C0000005 ACCESS_VIOLATION", "NullWriteFault"},
                      FaultCase{"RunawayRecursion", &RunawayRecursionFault, SIGSEGV,
                                "Exception code: C00000FD STACK_OVERFLOW", "RecursionFault"},
                      FaultCase{"IntegerDivideByZero", &DivideByZeroFault, SIGFPE,
                                "Exception code: C0000094 INT_DIVIDE_BY_ZERO", "DivideByZeroFault"},
                      FaultCase{"IllegalInstruction", &IllegalInstructionFault, SIGILL,
                                "Exception code: C000001D ILLEGAL_INSTRUCTION", "IllegalInstructionFault"},
                      FaultCase{"Breakpoint", &BreakpointFault, SIGTRAP,
                                "Exception code: 80000003 BREAKPOINT", "BreakpointFault"},
                      FaultCase{"Abort", &AbortFault, SIGABRT, "Exception code: 00000006 Aborted",
                                "AbortFault"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST_F(CrashTest, ALongerOldReportIsReplacedWhole) {
  fs::create_directories(folder);
  std::ofstream(folder / "crash.log") << std::string(4 << 20, 'x');
  ChildRun run = RunChild(folder, &DivideByZeroFault);
  EXPECT_EQ(run.signal, SIGFPE);
  EXPECT_EQ(run.report.find('x' + std::string(63, 'x')), std::string::npos);
  EXPECT_EQ(run.report.substr(run.report.size() - 2), "\r\n");
}

TEST_F(CrashTest, WithoutGlobalsTheReportEndsAfterTheLocals) {
  ChildRun run = RunChild(folder, &IllegalInstructionFault, /*globals=*/false);
  EXPECT_EQ(run.signal, SIGILL);
  EXPECT_EQ(run.report.find("Global Variables"), std::string::npos);
  const size_t locals = run.report.find("Local Variables And Parameters");
  ASSERT_NE(locals, std::string::npos);
  EXPECT_NE(run.report.find("Local 'crashLocal'", locals), std::string::npos);
  // the last frame's blank line, then the closing one
  EXPECT_EQ(run.report.substr(run.report.size() - 4), "\r\n\r\n");
}

TEST_F(CrashTest, AFrameWithoutSymbolsShowsSectionOffsetAndModule) {
  // The C library's start-up frame has no symbol of its own in the dynamic table.
  ChildRun run = RunChild(folder, &BreakpointFault, /*globals=*/false);
  // "address  frame  ssss:oooooooooooooooo /path" with upper-case hex digits.
  bool found = false;
  for (const std::string& line : Lines(run.report)) {
    if (line.size() < 60 || line.find("libc") == std::string::npos) continue;
    const std::string shape = line.substr(0, 58);
    bool ok = shape[16] == ' ' && shape[17] == ' ' && shape[34] == ' ' && shape[35] == ' ' &&
              shape[40] == ':' && shape[57] == ' ' && line[58] == '/';
    for (int i : {0, 18, 36, 41})
      for (int k = 0; k < (i == 36 ? 4 : 16); ++k)
        ok = ok && std::isxdigit(shape[i + k]) && !std::islower(shape[i + k]);
    found = found || ok;
  }
  EXPECT_TRUE(found) << run.report.substr(0, 3000);
}

TEST_F(CrashTest, AFaultInsideTheHandlerEndsTheProcess) {
  ChildRun run = RunChild(folder, &NullWriteFault, true, &FaultInHandler);
  EXPECT_EQ(run.signal, SIGSEGV);
  EXPECT_NE(run.report.find("Flags:"), std::string::npos);
  EXPECT_EQ(run.report.find("Call stack:"), std::string::npos);
}

TEST_F(CrashTest, BeforeItIsNamedTheReportIsTheProgramNameWithRpt) {
  ChildRun run = RunChild(folder, &NullWriteFault, false, nullptr, /*reportName=*/nullptr);
  EXPECT_EQ(run.signal, SIGSEGV);
  EXPECT_TRUE(fs::exists(folder / "backend_tests.RPT"));
  EXPECT_EQ(run.report.rfind("//=====", 0), 0u);
}

TEST_F(CrashTest, WithoutAUserFolderTheReportGoesToStandardErrorOnly) {
  fs::create_directories(folder);
  const fs::path errors = folder / "stderr.txt";
  pid_t pid = fork();
  if (pid == 0) {
    freopen(errors.c_str(), "w", stderr);
    signal(SIGSEGV, SIG_DFL);
    crash::SetUserFolderHook([] { return ""; });
    crash::SetReportGlobals(false);
    crash::Install();
    NullWriteFault();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV);
  EXPECT_NE(ReadFile(errors).find("Exception code: C0000005 ACCESS_VIOLATION\r\n"), std::string::npos);
  int files = 0;
  for (auto& entry : fs::directory_iterator(folder)) files += entry.path().filename() != "stderr.txt";
  EXPECT_EQ(files, 0);
}

TEST(CrashCodes, SignalsMapOntoCodesByKind) {
  struct Case {
    int signo, siCode;
    bool guard;
    uint32_t code;
    const char* name;
  } cases[] = {
      {SIGSEGV, SEGV_MAPERR, false, 0xC0000005, "ACCESS_VIOLATION"},
      {SIGSEGV, SEGV_MAPERR, true, 0xC00000FD, "STACK_OVERFLOW"},
      {SIGBUS, BUS_ADRALN, false, 0x80000002, "DATATYPE_MISALIGNMENT"},
      {SIGBUS, BUS_ADRERR, false, 0xC0000006, "IN_PAGE_ERROR"},
      {SIGFPE, FPE_INTDIV, false, 0xC0000094, "INT_DIVIDE_BY_ZERO"},
      {SIGFPE, FPE_INTOVF, false, 0xC0000095, "INT_OVERFLOW"},
      {SIGFPE, FPE_FLTDIV, false, 0xC000008E, "FLT_DIVIDE_BY_ZERO"},
      {SIGFPE, FPE_FLTOVF, false, 0xC0000091, "FLT_OVERFLOW"},
      {SIGFPE, FPE_FLTUND, false, 0xC0000093, "FLT_UNDERFLOW"},
      {SIGFPE, FPE_FLTRES, false, 0xC000008F, "FLT_INEXACT_RESULT"},
      {SIGFPE, FPE_FLTINV, false, 0xC0000090, "FLT_INVALID_OPERATION"},
      {SIGFPE, FPE_FLTSUB, false, 0xC000008C, "ARRAY_BOUNDS_EXCEEDED"},
      {SIGILL, ILL_ILLOPC, false, 0xC000001D, "ILLEGAL_INSTRUCTION"},
      {SIGILL, ILL_PRVOPC, false, 0xC0000096, "PRIV_INSTRUCTION"},
      {SIGTRAP, TRAP_BRKPT, false, 0x80000003, "BREAKPOINT"},
      {SIGTRAP, 0x80, false, 0x80000003, "BREAKPOINT"},
      {SIGTRAP, TRAP_TRACE, false, 0x80000004, "SINGLE_STEP"},
      {SIGABRT, 0, false, 6, "Aborted"},
  };
  for (const Case& c : cases) {
    crash::FaultCode code = crash::CodeForSignal(c.signo, c.siCode, c.guard);
    EXPECT_EQ(code.code, c.code) << c.name;
    EXPECT_STREQ(code.name, c.name);
  }
}

TEST(CrashInstall, InstallKeepsAndUninstallRestoresTheOldActions) {
  struct sigaction before {};
  sigaction(SIGSEGV, nullptr, &before);
  ASSERT_TRUE(crash::Install());
  EXPECT_FALSE(crash::Install());
  struct sigaction during {};
  sigaction(SIGSEGV, nullptr, &during);
  EXPECT_NE(during.sa_sigaction, before.sa_sigaction);
  EXPECT_TRUE(during.sa_flags & SA_ONSTACK);
  ASSERT_TRUE(crash::Uninstall());
  EXPECT_FALSE(crash::Uninstall());
  struct sigaction after {};
  sigaction(SIGSEGV, nullptr, &after);
  EXPECT_EQ(after.sa_sigaction, before.sa_sigaction);
}

TEST(CrashInstall, ReportNamesAreBounded) {
  crash::SetReportFileName(std::string(400, 'n').c_str());
  EXPECT_EQ(std::strlen(crash::ReportFileName()), 259u);
  crash::SetReportFileName("crash.log");
  EXPECT_STREQ(crash::ReportFileName(), "crash.log");
}

}  // namespace

}  // namespace crash_test
