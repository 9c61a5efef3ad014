#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "script/tests/runtime_fixture.h"

namespace CSS::testing {
namespace {

// Binds natives that act on the calling thread: Sleep gives it a wait time, Pause suspends it, and
// Mark appends to the list that the tests compare.
class ContextThreads : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    Bind("Sleep", [](t_Interface& call, Var&) { call.thread->SetWaitTime(call.GetArg(0)->GetFloat()); });
    Bind("Pause", [](t_Interface& call, Var&) { call.thread->Suspend(); });
    Bind("Mark", [this](t_Interface& call, Var&) { marks.push_back(call.GetArg(0)->GetInt()); });
  }
  // Mark(1); <native>(arg); Mark(2)
  BinCode* Around(const char* name, const char* native, float arg) {
    // One mark afterwards means that the thread is parked in the native, two mean that it came
    // back and ran to the end. The argument is always passed, even to natives that ignore it, such
    // as Pause.
    Asm a(pool);
    a.Op(OP_PARAMCPY)
        .List(1, [](Asm& b, int) { b.Int(1); })
        .Global("Mark")
        .Op(OP_CALL)
        .Op(OP_EOC)
        .List(1, [arg](Asm& b, int) { b.Float(arg); })
        .Global(native)
        .Op(OP_CALL)
        .Op(OP_EOC)
        .List(1, [](Asm& b, int) { b.Int(2); })
        .Global("Mark")
        .Op(OP_CALL)
        .Op(OP_EOC)
        .Op(OP_STOP);
    return AddFunction(module, name, a, {}, "void");
  }
  std::vector<int32_t> marks;
};

TEST_F(ContextThreads, WaitIsResumedWhenTheFrameTimeExceedsWhatRemains) {
  Around("waiter", "Sleep", 0.5f);
  ahead::tRefPtr<Thread> thread(new Thread);
  ASSERT_TRUE(thread->Start("Scripts/Test.cis", "waiter"));
  EXPECT_EQ(thread->GetState(), Thread::kWaiting);
  EXPECT_EQ(GetContext().ThreadCount(), 1u);
  Context& context = GetContext();
  // The wait falls from 0.5 to 0.3 and then to 0.1. The third frame of 0.2 is longer than what
  // remains, so the thread resumes within that update.
  context.UpdateThreads(0.2f);
  context.UpdateThreads(0.2f);
  EXPECT_EQ(marks, (std::vector<int32_t>{1}));
  context.UpdateThreads(0.2f);  // 0.1 remained
  EXPECT_EQ(marks, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(thread->GetState(), Thread::kFinished);
  // The finished thread is still in the list after the update that completed it; it takes one more
  // update to drop it.
  context.UpdateThreads(0.2f);
  EXPECT_EQ(context.ThreadCount(), 0u);

  // Exactly the frame time left: not in this update, in the next.
  Around("exact", "Sleep", 0.25f);
  marks.clear();
  ahead::tRefPtr<Thread> second(new Thread);
  second->Start("test", "exact");
  // The comparison is strict: a frame of 0.25 doesn't exceed a remainder of 0.25, so the thread
  // resumes one update later. Both numbers are exact in binary, so no rounding blurs the result.
  context.UpdateThreads(0.25f);
  EXPECT_EQ(marks.size(), 1u);
  context.UpdateThreads(0.25f);
  EXPECT_EQ(marks.size(), 2u);
}

TEST_F(ContextThreads, SuspendedThreadWaitsForOutsideHelp) {
  Around("pauser", "Pause", 0);
  ahead::tRefPtr<Thread> thread(new Thread);
  thread->Start("test", "pauser");
  EXPECT_EQ(thread->GetState(), Thread::kSuspended);
  GetContext().UpdateThreads(1.0f);
  GetContext().UpdateThreads(1.0f);
  EXPECT_EQ(marks.size(), 1u);
  // Time alone doesn't wake a suspended thread, as the two updates of a whole second show. A wait
  // time of zero turns it into a waiting one, which the next frame of any positive length resumes.
  thread->SetWaitTime(0);
  GetContext().UpdateThreads(0.01f);
  EXPECT_EQ(marks.size(), 2u);
  EXPECT_EQ(thread->GetState(), Thread::kFinished);
}

TEST_F(ContextThreads, StopAllThreadsAndResetDropThem) {
  Around("waiter", "Sleep", 5.0f);
  ahead::tRefPtr<Thread> thread(new Thread);
  thread->Start("test", "waiter");
  Context& context = GetContext();
  // Stopping finishes the thread at once with a nil result, but its entry stays listed until the
  // next update. Mark(2) is not reached.
  context.StopAllThreads();
  EXPECT_EQ(thread->GetState(), Thread::kFinished);
  EXPECT_TRUE(thread->GetResult().IsNil());
  context.UpdateThreads(0.1f);
  EXPECT_EQ(context.ThreadCount(), 0u);
  EXPECT_EQ(marks.size(), 1u);

  ahead::tRefPtr<Thread> again(new Thread);
  again->Start("test", "waiter");
  // The two flags act separately: the second clears the threads at once, without an update, and
  // the first drops the modules.
  context.Reset(false, true);
  EXPECT_EQ(context.ThreadCount(), 0u);
  context.Reset(true, false);
  EXPECT_EQ(context.FindModule("test"), nullptr);
}

TEST_F(ContextThreads, NativeCallThatWaitsContinuesInItsCallerLater) {
  // A native starts a script function that sleeps; once it wakes and returns, the
  // script that called the native carries on instead of being parked.
  Around("inner", "Sleep", 0.1f);
  // The inner function is called on the thread that is running the native, so its sleep parks the
  // outer script too. After waking, inner adds 1 and 2 from its own marks and only then does outer
  // add 3.
  Bind("RunInner", [this](t_Interface& call, Var&) {
    GetContext().CallFunction(call.thread, module->GetMember("inner")->GetExtension<BinCode>(), false,
                              nullptr, 0);
  });
  Asm a(pool);
  a.Op(OP_PARAMCPY)
      .List(0, [](Asm&, int) {})
      .Global("RunInner")
      .Op(OP_CALL)
      .Op(OP_EOC)
      .List(1, [](Asm& b, int) { b.Int(3); })
      .Global("Mark")
      .Op(OP_CALL)
      .Op(OP_EOC)
      .Op(OP_STOP);
  AddFunction(module, "outer", a, {}, "void");
  ahead::tRefPtr<Thread> thread(new Thread);
  thread->Start("test", "outer");
  EXPECT_EQ(thread->GetState(), Thread::kWaiting);
  GetContext().UpdateThreads(0.2f);
  EXPECT_EQ(marks, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(thread->GetState(), Thread::kFinished);
}

TEST_F(ContextThreads, StartMessages) {
  ahead::tRefPtr<Thread> thread(new Thread);
  // The path is reduced to the module name "test" for the look-up and in this message, whereas a
  // module that isn't found is reported with the name as it was given.
  EXPECT_FALSE(thread->Start("Scripts/Test.cis", "missing"));
  EXPECT_EQ(LastOutput(), "Script function test::missing not found");
  EXPECT_FALSE(thread->Start("Scripts/Other.cis", "f"));
  EXPECT_EQ(LastOutput(), "Script not found Scripts/Other.cis");
  EXPECT_FALSE(thread->StartIfValid("test", "missing"));
  EXPECT_FALSE(thread->Run(nullptr));
  EXPECT_EQ(LastOutput(), "Invalid function pointer at Thread::Run(...)");
  // Without a running function there is no position, so the thread answers with -1 and "(unknown)"
  // and not with a stale or missing one.
  EXPECT_EQ(thread->GetCurrentLine(), -1);
  EXPECT_STREQ(thread->GetCurrentFile(), "(unknown)");
  thread->SetResult();
  EXPECT_EQ(thread->GetState(), Thread::kFinished);
  EXPECT_TRUE(thread->GetResult().IsNil());
}

TEST_F(ContextThreads, StoppedThreadIsResetBeforeTheNextStart) {
  Asm bad(pool);
  // The addition finds no operands on the stack, so the run breaks off and leaves the thread in
  // kStopped, a different state from a normal finish.
  bad.Op(OP_PARAMCPY).Op(OP_ADD);
  AddFunction(module, "bad", bad, {}, "void");
  Around("ok", "Mark", 5);
  ahead::tRefPtr<Thread> thread(new Thread);
  thread->Start("test", "bad");
  EXPECT_EQ(thread->GetState(), Thread::kStopped);
  EXPECT_TRUE(thread->Start("test", "ok"));
  EXPECT_EQ(thread->GetState(), Thread::kFinished);
  EXPECT_EQ(thread->GetDepth(), 0u);
}

TEST_F(ContextThreads, ReportsAndLookUps) {
  Context& context = GetContext();
  context.ReportError("a.cis", 12, "x %d", 5);
  EXPECT_EQ(LastOutput(), "a.cis(12) : x 5");
  CapturedOutput().clear();
  context.ReportError("a.cis", 12, "%s", "");
  const std::string emptyFormat;
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wformat-security"  // an empty format read at run time
#endif
  // A format that is itself empty prints nothing, while "%s" with an empty text still prints its
  // file and line. That leaves one captured line from the two calls.
  context.ReportError("a.cis", 12, emptyFormat.c_str());
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
  EXPECT_EQ(CapturedOutput().size(), 1u);  // only the non-empty format

  // FindModule reduces a path to its lower-case base name, but IsModuleLoaded compares the name as
  // given, so "Main" is not found there.
  BinCode* menu = context.GetOrCreateModule("main");
  EXPECT_EQ(context.FindModule("Scripts/Menu/Main.CIS"), menu);
  EXPECT_TRUE(context.IsModuleLoaded("main"));
  EXPECT_FALSE(context.IsModuleLoaded("Main"));
  // Both kinds of slash separate folders, and the name ends at its first dot, so "Sub.Name.cis"
  // gives "sub". A name with nothing before the dot becomes "(memory)", but an empty one stays
  // empty.
  EXPECT_EQ(GetSourceName("dir\\Sub.Name.cis"), "sub");
  EXPECT_EQ(GetSourceName("dir/.cis"), "(memory)");
  EXPECT_EQ(GetSourceName(""), "");
  EXPECT_TRUE(context.UnloadModule("Scripts/Menu/main.cis"));
  EXPECT_FALSE(context.UnloadModule("main"));

  Bind("Stop", [](t_Interface&, Var& r) { r.SetInt(1); });
  // Binding a name again replaces the earlier native; the script below gets 2.
  Bind("Stop", [](t_Interface&, Var& r) { r.SetInt(2); });
  Asm a(pool);
  a.Op(OP_PARAMCPY).List(0, [](Asm&, int) {}).Global("Stop").Op(OP_CALL).Op(OP_RETURN);
  ahead::tRefPtr<Thread> thread(new Thread);
  thread->Run(AddFunction(module, "f", a, {}, "int"));
  EXPECT_EQ(thread->GetResult().GetInt(), 2);

  context.CompileFile("x.cis", true);  // no compiler
  EXPECT_EQ(LastOutput(), "x.cis(-1) : trying to compile file x.cis without compiler linked in");
}

// Records the paths it is asked to compile and creates no modules. Zero means success, and the one
// path "scripts/missing.cis" fails.
struct FakeCompiler : ICompiler {
  std::vector<std::string> files;
  int CompileFile(const char* path) override {
    files.push_back(path);
    return files.back() == "scripts/missing.cis" ? 1 : 0;
  }
  int CompileBuffer(const char* name, const uint8_t*, uint32_t) override {
    files.push_back(std::string("archive:") + name);
    return 0;
  }
  int Evaluate(const char*, Thread*, Var&) override { return 0; }
};

TEST_F(ContextThreads, CompileLooksInTheScriptsFolderAndReloadUsesTheSourceName) {
  auto* compiler = new FakeCompiler;
  Context& context = GetContext();
  context.SetCompiler(compiler);
  EXPECT_TRUE(context.IncludeFile("System/MainInclude.cis"));
  // The failing path carries the "scripts/" prefix that the context adds, but the error names the
  // file as the caller wrote it.
  EXPECT_FALSE(context.CompileFile("missing.cis", true));
  EXPECT_EQ(LastOutput(), "missing.cis(-1) : Unable to open file");
  BinCode* x = context.GetOrCreateModule("x");
  Asm a;
  a.Op(OP_STOP);
  std::vector<uint8_t> map = a.Map("scripts/dialogs/x.cis");
  // The map gives the module its source path. Reload takes the path from there, since the name "x"
  // alone would not lead to the dialogs folder.
  x->SetMap(map.data(), static_cast<uint32_t>(map.size()));
  context.Reload("x");
  EXPECT_EQ(compiler->files.back(), "scripts/dialogs/x.cis");
  // Reload drops the old module before compiling. The fake compiler builds no new one, so the name
  // is free afterwards.
  EXPECT_EQ(context.FindModule("x"), nullptr);
  context.SetCompiler(nullptr);
}

TEST_F(ContextThreads, IncludeAllCompilesEveryMatchInsideTheScriptsFolder) {
  namespace fs = std::filesystem;
  const fs::path old = fs::current_path();
  // The process number keeps test runs that happen side by side out of each other's folder.
  const fs::path root = fs::temp_directory_path() / ("quarvel_include_" + std::to_string(::getpid()));
  fs::create_directories(root / "scripts/objects");
  for (const char* name : {"b.cis", "a.CIS", "notes.txt"})
    std::ofstream(root / "scripts/objects" / name) << "x";
  fs::current_path(root);
  auto* compiler = new FakeCompiler;
  Context& context = GetContext();
  context.SetCompiler(compiler);
  // The extension matches without regard to case, and the files come in name order although b.cis
  // was written first. notes.txt is left out.
  EXPECT_TRUE(context.IncludeAll(nullptr, "objects/*.cis"));
  EXPECT_EQ(compiler->files, (std::vector<std::string>{"scripts/objects/a.CIS", "scripts/objects/b.cis"}));
  EXPECT_FALSE(context.IncludeAll(nullptr, "objects/*.none"));
  EXPECT_EQ(LastOutput(), "(unknown)(-1) : Unable to load file objects/*.none");
  // A pattern that climbs out of the scripts folder or starts at the root is refused before the
  // compiler is asked, so the list of files stays at two.
  EXPECT_FALSE(context.IncludeAll(nullptr, "../*.cis"));
  EXPECT_FALSE(context.IncludeAll(nullptr, "/etc/*"));
  EXPECT_EQ(compiler->files.size(), 2u);
  context.SetCompiler(nullptr);
  fs::current_path(old);
  fs::remove_all(root);
}

TEST_F(ContextThreads, ArgumentTypeErrorText) {
  Var value = Asm::IntVar(1);
  // The index counts from zero, but the message counts from one: index 1 is reported as parameter
  // 2.
  ReportArgTypeError(1, &value, "string");
  EXPECT_EQ(LastOutput(), "invalid parameter 2: found int / expected string");
  ReportArgTypeError(0, nullptr, "int");
  EXPECT_EQ(LastOutput(), "invalid parameter 1: found (null) / expected int");
}

}  // namespace
}  // namespace CSS::testing
