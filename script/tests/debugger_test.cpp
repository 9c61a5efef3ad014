/*
 * Drives the debugger through a real local connection: a test peer plays the tool, sends numbered
 * commands and reads numbered replies, while the tests run the game frames themselves. The path of
 * a command is peer, link queue, link.Update, debugger, and back to the peer. Scripts come from a
 * fixture file compiled in a temporary working folder, and the expected line numbers refer to it.
 * A test first connects the tool, then places breakpoints, starts a thread, and takes the messages
 * in the order they are sent.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>

#include "foundation/trace.h"
#include "script/compile/compiler.h"
#include "script/debug/debugger.h"
#include "script/debug/devlink.h"
#include "script/run/context.h"
#include "script/run/interpreter.h"
#include "script/run/module_file.h"
#include "script/run/natives.h"
#include "script/run/stdlib.h"
#include "script/tests/devlink_peer.h"

namespace CSS::testing {
namespace {

using devlink_test::Cmd;
using devlink_test::Packet;
using devlink_test::Peer;
using devlink_test::Reply;

// Global because the output callback passed to Init is a lambda without captures, which can't
// reach members of the test.
std::vector<std::string> g_Output;
// Guards g_Traces; the trace callback and Traced both take it, so a trace may come from another
// thread than the test's.
std::mutex g_TraceLock;
std::vector<std::string> g_Traces;

// Line numbers matter: the tests name them.
const char* kFixture =
    "// The debugger's fixture.\n"         // 1
    "function int Leaf(int x) {\n"         // 2
    "  return x * 2;\n"                    // 3
    "}\n"                                  // 4
    "function int Add(int a, int b) {\n"   // 5
    "  int c = Leaf(a) + b;\n"             // 6
    "  return c;\n"                        // 7
    "}\n"                                  // 8
    "function int Middle(int a) {\n"       // 9
    "  int r = Add(a, 1);\n"               // 10
    "  return r;\n"                        // 11
    "  // nothing here\n"                  // 12
    "}\n"                                  // 13
    "function Outer() {\n"                 // 14
    "  int a = 2;\n"                       // 15
    "  int b = Middle(a);\n"               // 16
    "  Debugout(\"outer done \", b);\n"    // 17
    "}\n"                                  // 18
    "function Sleeper() {\n"               // 19
    "  Sleep(0.5);\n"                      // 20
    "  Debugout(\"woke\");\n"              // 21
    "}\n"                                  // 22
    "function Spin() {\n"                  // 23
    "  int i = 0;\n"                       // 24
    "  while (i < 150000) {\n"             // 25
    "    i = i + 1;\n"                     // 26
    "  }\n"                                // 27
    "}\n"                                  // 28
    "function Loop() {\n"                  // 29
    "  int i;\n"                           // 30
    "  for (i = 0; i < 300000; i++) {}\n"  // 31
    "}\n"                                  // 32
    "function BadCall() {\n"               // 33
    "  ThreadCreate(5);\n"                 // 34
    "}\n"                                  // 35
    "Debugout(\"seed \", Leaf(4));\n";     // 36: runs while compiling

// Holds one complete session: the temporary folder, the link, the peer and the debugger. The
// output and trace lists are global and are cleared for each test.
class DebuggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_Output.clear();
    g_Traces.clear();
    base::SetTraceOutput([](const char* text) {
      std::lock_guard<std::mutex> lock(g_TraceLock);
      g_Traces.push_back(text);
    });
    // mkdtemp writes the final name into this buffer, so it must be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/debugger_work_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    work = pattern;
    std::filesystem::create_directories(work + "/scripts");
    WriteFixture(kFixture);
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    // Scripts are found under the relative folder "scripts", so the working directory moves here
    // until TearDown puts it back.
    ASSERT_EQ(chdir(work.c_str()), 0);

    Context& context = GetContext();
    context.Reset(true, true);
    context.SetDebugger(nullptr);
    Context::SetStandardLibrary(&RegisterStandardLibrary);
    context.Init(
        new Compiler, [](const char* text) { g_Output.push_back(text); }, nullptr);
    // The budget is shared by all tests of the process, and the loop tests rely on its default,
    // which shows up as 200000 in their messages.
    ScriptVM::SetLoopBudget(ScriptVM::kDefaultLoopBudget);
    link.Init("VEMRA", 1.0f, work.c_str(), false);
    debugger = new Debugger(&link);
    context.SetDebugger(debugger);
    // Compiling also runs the last line of the fixture, so "seed 8" is already in the output when
    // a test begins.
    ASSERT_TRUE(context.CompileFile("fixture.cis", true)) << Output();
  }
  void TearDown() override {
    link.Stop();
    Context& context = GetContext();
    context.Reset(true, true);
    context.SetDebugger(nullptr);
    context.SetOutputs(nullptr, nullptr);
    context.SetCompiler(nullptr);
    base::SetTraceOutput(nullptr);
    // The process leaves the temporary folder before that is deleted.
    if (chdir(previous) != 0) ADD_FAILURE();
    std::error_code ec;
    // The overload with an error code doesn't throw, so a leftover file can't abort the teardown.
    std::filesystem::remove_all(work, ec);
  }
  void WriteFixture(const std::string& text) { std::ofstream(work + "/scripts/fixture.cis") << text; }

  // The tool connects; frames run until the debugger knows.
  void ConnectTool() {
    // A failed ASSERT in this helper only returns from the helper; the calling test goes on with
    // its next line.
    ASSERT_TRUE(link.Start());
    ASSERT_TRUE(peer.ConnectTo(folder.Socket()));
    Packet hello;
    ASSERT_TRUE(peer.Read(hello));
    // The line debugger becomes available only after the debugger has noticed the tool, which
    // takes updates of the link. The loop allows 1000 rounds of at least 2 ms before it gives up.
    for (int i = 0; i < 1000 && !GetContext().GetLineDebugger(); ++i) {
      Frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_NE(GetContext().GetLineDebugger(), nullptr);
    while (peer.Readable(20)) peer.Read(hello);  // module lists and the like
  }
  // One game frame as the loader frame runs it.
  void Frame() {
    link.Update();
    // Script time passes at 0.1 per frame, so a sleep of 0.5 is over after six frames. While
    // paused the frames go on, with a shorter step.
    GetContext().UpdateThreads(debugger->IsPaused() ? 0.01f : 0.1f);
  }
  // A command, handled on the next frame once it arrived.
  void Send(const Cmd& cmd) {
    peer.Command(cmd);
    // Arrival is asynchronous, so this waits up to about three seconds for the queue to fill. The
    // single frame afterwards handles the command, and callers may check its effects as soon as
    // Send returns.
    for (int i = 0; i < 1500; ++i) {
      if (link.QueuedCount() > 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    Frame();
  }
  // The next debugger message, which must have `code`.
  Reply Next(uint32_t code) {
    Packet p;
    Reply r;
    // Frames go on while the tool waits.
    for (int i = 0; i < 600; ++i) {
      // Each quiet interval of 5 ms runs one frame, since many replies are only produced by a
      // frame. The 600 rounds bound the wait when the message doesn't come.
      if (!peer.Readable(5)) {
        Frame();
        continue;
      }
      if (!peer.Read(p, 100)) break;
      if (p.type != 2 || p.channel != "CSSDebugger") continue;
      r.b = p.payload;
      r.at = 0;
      // Reading the code moves the position past it, so the caller's first read gets the first
      // field of the message.
      const uint32_t got = r.U32();
      // Output lines, and threads other tests do not follow finishing.
      if (got != code && (got == 41 || got == 5)) continue;
      // Any other message than the expected one fails here and is used up. Tests must therefore
      // ask for messages in the order they are sent, except for the two kinds skipped above.
      EXPECT_EQ(got, code) << "payload of " << p.payload.size() << " bytes";
      return r;
    }
    ADD_FAILURE() << "no message " << code;
    return r;
  }
  // Expects a break: message 6 when `fresh`, then 36 and 3 at `line`.
  void ExpectBreak(int line, bool fresh, const char* function) {
    if (fresh) Next(6);
    Reply position = Next(36);
    // rfind with position 0 only matches at the very start, so this is a test for the prefix; what
    // follows the file name is left open.
    EXPECT_EQ(position.Str().rfind("file:scripts/fixture.cis\r\n", 0), 0u);
    Reply brk = Next(3);
    EXPECT_EQ(brk.Str(), "scripts/fixture.cis");
    EXPECT_EQ(brk.Str(), function);
    EXPECT_EQ(static_cast<int32_t>(brk.U32()), line);
  }
  std::string Output() const {
    std::string out;
    for (const std::string& line : g_Output) out += line + "\n";
    return out;
  }
  bool Traced(const std::string& part) {
    std::lock_guard<std::mutex> lock(g_TraceLock);
    for (const std::string& line : g_Traces)
      if (line.find(part) != std::string::npos) return true;
    return false;
  }

  devlink_test::RuntimeFolder folder;
  // Built from folder.path, so folder must stay declared above it: members are initialised in the
  // order of their declaration.
  ZUZ::SocketZUZNetwork link{folder.path};
  Peer peer;
  Debugger* debugger = nullptr;
  std::string work;
  char previous[4096] = {};
};

TEST_F(DebuggerTest, FileBreakpointHaltsAtTheFirstLineWhileFramesGoOn) {
  ConnectTool();
  ahead::tRefPtr<Thread> sleeper(new Thread);
  ASSERT_TRUE(sleeper->Start("fixture", "Sleeper"));
  Send(Cmd(31).Str("fixture").U32(0xFFFFFFFF));
  Send(Cmd(31).Str("FIXTURE").U32(6));  // covered by the whole-file record
  Send(Cmd(30));
  Reply list = Next(30);
  EXPECT_EQ(list.U32(), 1u);
  EXPECT_EQ(list.Str(), "fixture");
  EXPECT_EQ(list.U32(), 0xFFFFFFFFu);

  ahead::tRefPtr<Thread> thread(new Thread);
  ASSERT_TRUE(thread->Start("fixture", "Outer"));
  EXPECT_EQ(thread->GetState(), Thread::kHalted);
  ExpectBreak(14, true, "Outer");

  for (int i = 0; i < 30; ++i) Frame();
  EXPECT_EQ(sleeper->GetState(), Thread::kWaiting);
  EXPECT_EQ(Output().find("woke"), std::string::npos);

  // The breakpoints are cleared before the thread is let go; otherwise the whole-file record would
  // halt it again on the next line.
  Send(Cmd(32));
  Send(Cmd(23));
  Next(4);
  Next(5);
  EXPECT_EQ(Next(36).Str(), "");
  EXPECT_EQ(thread->GetState(), Thread::kFinished);
  // Leaf(2) is 4, Add puts 1 on top, and Middle passes the 5 back to Outer.
  EXPECT_NE(Output().find("outer done 5"), std::string::npos);
  // Six frames of 0.1 exceed the 0.5 that the sleeper asked for, however little of its wait had
  // passed before the halt.
  for (int i = 0; i < 6; ++i) Frame();
  EXPECT_NE(Output().find("woke"), std::string::npos);
}

TEST_F(DebuggerTest, StepsFollowTheHeldThreadAndItsFramesCanBeRead) {
  ConnectTool();
  Send(Cmd(31).Str("fixture").U32(10));
  ahead::tRefPtr<Thread> thread(new Thread);
  ASSERT_TRUE(thread->Start("fixture", "Outer"));
  ExpectBreak(10, true, "Middle");

  Send(Cmd(20));  // step into: the next line, in the called function
  Next(4);
  ExpectBreak(5, false, "Add");
  EXPECT_EQ(thread->GetDepth(), 3u);

  Send(Cmd(21));
  Next(4);
  ExpectBreak(6, false, "Add");
  Send(Cmd(21));  // step over: Leaf (depth 4) runs through
  Next(4);
  ExpectBreak(7, false, "Add");

  Send(Cmd(22));  // step out: back in the caller
  Next(4);
  ExpectBreak(11, false, "Middle");
  EXPECT_EQ(thread->GetDepth(), 2u);

  Send(Cmd(57));
  Reply locals = Next(57);
  std::vector<std::string> seen;
  // Each entry is led by a true flag and a false one ends the list, so the flag must be read
  // before each group of three texts.
  while (locals.Bool()) {
    const std::string name = locals.Str(), type = locals.Str(), value = locals.Str();
    seen.push_back(name + ":" + type + "=" + value);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"a:int=2", "r:int=5"}));

  Send(Cmd(58));
  Reply stack = Next(58);
  ASSERT_EQ(stack.U32(), 1u);
  // The innermost function comes first. Middle shows the line it is held on, Outer the line of its
  // pending call.
  EXPECT_EQ(stack.Str(), "fixture::Middle");
  EXPECT_EQ(stack.U32(), 11u);
  EXPECT_EQ(stack.Str(), "fixture::Outer");
  EXPECT_EQ(stack.U32(), 16u);
  EXPECT_TRUE(stack.AtEnd());

  Send(Cmd(37));
  Reply threads = Next(37);
  uint32_t id = 0;
  int listed = 0;
  while (threads.Bool()) {
    const std::string name = threads.Str();
    const uint32_t line = threads.U32(), state = threads.U32();
    // This field isn't checked, but it has to be read, or the number after it would be taken from
    // the wrong place.
    threads.U32();
    const uint32_t thisId = threads.U32();
    ++listed;
    if (name == "fixture::Middle" && line == 11 && state == 6) id = thisId;
  }
  EXPECT_EQ(listed, 1);
  EXPECT_EQ(id, thread->GetObjectNumber());
  Send(Cmd(38));
  char where[64];
  // The reply writes the number in lower-case hex with eight digits; the text of a thread value
  // uses upper case instead.
  std::snprintf(where, sizeof where, "scripts/fixture.cis(11) : %08x", id);
  EXPECT_EQ(Next(38).Str(), where);

  // The expression sees the locals of the held function: a is 2 in Middle, so the answer is 3.
  Send(Cmd(10).Str("a + 1"));
  Reply value = Next(10);
  EXPECT_EQ(value.Str(), "a + 1");
  EXPECT_EQ(value.Str(), "3 (int)");
  Send(Cmd(10).Str("fixture::Leaf"));
  value = Next(10);
  value.Str();
  EXPECT_EQ(value.Str(), "fixture::Leaf (script function)\nRet:int\nPar:1:new(int)");
  // A compile error, an unknown name and a run-time error: the error is the answer.
  for (const char* broken : {"a +", "nosuchname", "a / 0"}) {
    Send(Cmd(10).Str(broken));
    Reply error = Next(10);
    EXPECT_EQ(error.Str(), broken);
    const std::string text = error.Str();
    EXPECT_EQ(text.rfind("error: ", 0), 0u) << broken << ": " << text;
    // "error: " alone has seven characters, so a longer text proves that a message follows. The
    // check after it makes sure that the position inside the evaluated text has been removed.
    EXPECT_GT(text.size(), 7u) << broken;
    EXPECT_EQ(text.find("(1) : "), std::string::npos) << text;
  }
  EXPECT_EQ(Output().find("nosuchname"), std::string::npos) << "an evaluation's error is the tool's alone";

  Send(Cmd(32));
  Send(Cmd(23));
  Next(4);
  Next(5);
  EXPECT_EQ(Next(36).Str(), "");
  EXPECT_NE(Output().find("outer done 5"), std::string::npos);
}

TEST_F(DebuggerTest, BreakpointsStopAnyThreadByEveryNameAndOnlyWhereCodeRuns) {
  ConnectTool();
  // Waits for an output message that contains the given part. Every other message read meanwhile
  // is dropped, so a reply that a test still needs must be taken before this is called. On failure
  // it returns a text that makes the mismatch readable in the test's output.
  auto note = [this](const std::string& part) {
    for (int i = 0; i < 20; ++i) {
      Packet p;
      if (!peer.Readable(200)) {
        Frame();
        continue;
      }
      if (!peer.Read(p, 100) || p.type != 2) continue;
      Reply r{p.payload};
      if (r.U32() != 41) continue;
      const std::string text = r.Str();
      if (text.find(part) != std::string::npos) return text;
    }
    return std::string("(no note with ") + part + ")";
  };
  // A thread that was halted and let go stays the followed one while it sleeps...
  Send(Cmd(31).Str("fixture").U32(20));
  EXPECT_NE(note("placed").find("breakpoint fixture line 20 placed"), std::string::npos);
  ahead::tRefPtr<Thread> sleeper(new Thread);
  ASSERT_TRUE(sleeper->Start("fixture", "Sleeper"));
  ExpectBreak(20, true, "Sleeper");
  Send(Cmd(32));
  Send(Cmd(23));
  Next(4);
  EXPECT_EQ(debugger->HeldThread(), sleeper.Get());
  // ...and a breakpoint named by its file and line still stops another thread.
  Send(Cmd(31).Str("scripts/Fixture.cis").U32(10));
  EXPECT_NE(note("placed").find("breakpoint fixture line 10 placed"), std::string::npos);
  ahead::tRefPtr<Thread> other(new Thread);
  ASSERT_TRUE(other->Start("fixture", "Outer"));
  EXPECT_EQ(other->GetState(), Thread::kHalted);
  ExpectBreak(10, true, "Middle");
  Send(Cmd(32));
  Send(Cmd(23));
  Next(4);

  // A line without code is refused, with the next one that has some.
  Send(Cmd(31).Str("fixture").U32(1));
  EXPECT_NE(note("refused").find("breakpoint fixture line 1 refused: no code runs on line 1 of fixture (the "
                                 "next line with code is 2)"),
            std::string::npos);
  // A top-level statement runs only while its file is compiled, where nothing halts.
  Send(Cmd(31).Str("fixture").U32(36));
  EXPECT_NE(
      note("refused").find("refused: line 36 of fixture is top-level code, which runs only while the file "
                           "is compiled"),
      std::string::npos);
  Send(Cmd(31).Str("fixture::Nothing").U32(0xFFFFFFFF));
  EXPECT_NE(note("refused").find("refused: module fixture has no function Nothing"), std::string::npos);
  // A function of a module that is not loaded yet: placed on its first line once it is.
  Send(Cmd(31).Str("later::Go").U32(0xFFFFFFFF));
  EXPECT_NE(note("waits").find("breakpoint later::Go waits: no module later is loaded yet"),
            std::string::npos);
  Send(Cmd(30));
  // Only the waiting breakpoint is listed. The earlier ones were cleared, and the refused ones
  // were not stored.
  Reply list = Next(30);
  EXPECT_EQ(list.U32(), 1u);
  EXPECT_EQ(list.Str(), "later::Go");
  // It stops on the body's first line, with the parameters set.
  std::ofstream(work + "/scripts/later.cis") << "// later\nfunction Go() {\n  Debugout(\"go\");\n}\n";
  ASSERT_TRUE(GetContext().CompileFile("later.cis", true));
  EXPECT_NE(note("placed").find("breakpoint later::Go at line 3 placed"), std::string::npos);
  Next(52);  // the scripts changed
  ahead::tRefPtr<Thread> later(new Thread);
  ASSERT_TRUE(later->Start("later", "Go"));
  EXPECT_EQ(later->GetState(), Thread::kHalted);
  Next(6);
  Next(36);
  Reply stop = Next(3);
  EXPECT_EQ(stop.Str(), "scripts/later.cis");
  EXPECT_EQ(stop.Str(), "Go");
  EXPECT_EQ(stop.U32(), 3u);
  Send(Cmd(32));
  Send(Cmd(23));
  Next(4);
  // The reply loop passes over the message that the thread finished and gives the position, which
  // is empty when nothing is held.
  EXPECT_EQ(Next(36).Str(), "");  // it finished
  EXPECT_NE(Output().find("go"), std::string::npos);

  // Evaluation needs no halted thread: it sees the globals then.
  Send(Cmd(7));
  // Leaf doubles its argument, so Leaf(3) + 1 is 7. The module must be named here, because no
  // frame supplies a scope.
  Send(Cmd(10).Str("fixture::Leaf(3) + 1"));
  Reply value = Next(10);
  value.Str();
  EXPECT_EQ(value.Str(), "7 (int)");
  // What needs a halted thread says so.
  Send(Cmd(57));
  EXPECT_NE(note("no script thread").find("no script thread is held"), std::string::npos);
}

TEST_F(DebuggerTest, StopEndsTheHeldThreadInsteadOfResumingIt) {
  ConnectTool();
  Send(Cmd(31).Str("fixture").U32(16));
  ahead::tRefPtr<Thread> thread(new Thread);
  ASSERT_TRUE(thread->Start("fixture", "Outer"));
  ExpectBreak(16, true, "Outer");
  Send(Cmd(24));
  Next(4);
  EXPECT_EQ(thread->GetState(), Thread::kFinished);
  EXPECT_EQ(debugger->HeldThread(), nullptr);
  EXPECT_EQ(Output().find("outer done"), std::string::npos);

  // A halted thread the tool lets go of runs on.
  ahead::tRefPtr<Thread> second(new Thread);
  ASSERT_TRUE(second->Start("fixture", "Outer"));
  ExpectBreak(16, true, "Outer");
  Send(Cmd(7));
  Next(4);
  EXPECT_EQ(second->GetState(), Thread::kFinished);
  EXPECT_NE(Output().find("outer done 5"), std::string::npos);
}

TEST_F(DebuggerTest, ModulesCodeNamesMembersAndPositionsAreAnswered) {
  ConnectTool();
  BinCode* module = GetContext().FindModule("fixture");
  ASSERT_NE(module, nullptr);

  Send(Cmd(50).U32(7).Str("fixture").U32(6));
  Reply code = Next(50);
  EXPECT_EQ(code.U32(), 7u);
  BinCode* add = GetContext().FindFunction("fixture", "Add");
  ASSERT_NE(add, nullptr);
  ASSERT_EQ(code.U32(), add->GetCode()->Size());
  // The code bytes start at 12, after three fields of four bytes: the message code, the request
  // number and the size.
  EXPECT_EQ(std::vector<uint8_t>(code.b.begin() + 12, code.b.end()),
            std::vector<uint8_t>(add->GetCode()->Data(), add->GetCode()->Data() + add->GetCode()->Size()));
  struct Miss {
    const char* path;
    uint32_t line;
    const char* text;
  };
  for (const Miss& miss :
       {Miss{"fixture", 12, "no code on line 12"}, Miss{"nope", 1, "module nope not found"}}) {
    Send(Cmd(50).U32(8).Str(miss.path).U32(miss.line));
    Reply r = Next(50);
    EXPECT_EQ(r.U32(), 8u);
    EXPECT_EQ(r.U32(), 0xFFFFFFFFu);
    EXPECT_EQ(r.Str(), miss.text);
  }

  Vocabulary* names = GetContext().FindFunction("fixture", "Sleeper")->GetVocabulary();
  ASSERT_NE(names, nullptr);
  const int32_t leaf = names->Find("woke");
  ASSERT_GT(leaf, 0);
  // Three name numbers are asked for, but only the first has a name. The others are left out of
  // the reply, not answered with empty texts, and the closing 0xFFFFFFFF follows directly.
  Send(Cmd(51)
           .U32(9)
           .Str("fixture/Sleeper")
           .U32(3)
           .U32(static_cast<uint32_t>(leaf))
           .U32(leaf + 1)
           .U32(1u << 30));
  Reply found = Next(51);
  EXPECT_EQ(found.U32(), 9u);
  EXPECT_EQ(found.U32(), static_cast<uint32_t>(leaf));
  EXPECT_EQ(found.Str(), "woke");
  EXPECT_EQ(found.U32(), 0xFFFFFFFFu);
  EXPECT_TRUE(found.AtEnd());
  // A count the buffer does not hold is answered at once.
  Send(Cmd(51).U32(10).Str("fixture").U32(0xFFFFFFFF));
  Reply none = Next(51);
  EXPECT_EQ(none.U32(), 10u);
  EXPECT_EQ(none.U32(), 0xFFFFFFFFu);

  Send(Cmd(52));
  Reply modules = Next(52);
  std::vector<std::string> listed;
  while (modules.Bool()) listed.push_back(modules.Str());
  EXPECT_NE(std::find(listed.begin(), listed.end(), "fixture"), listed.end());
  EXPECT_NE(std::find(listed.begin(), listed.end(), "~bind"), listed.end());

  Send(Cmd(55).Str("fixture"));
  Reply members = Next(55);
  EXPECT_TRUE(members.Bool());
  EXPECT_EQ(members.Str(), "fixture");
  EXPECT_TRUE(members.Bool());
  std::vector<std::string> functions;
  // Each member is a flag, a type and a name. The type must be read before the name, hence two
  // statements and not one expression with both reads.
  while (members.Bool()) {
    const std::string type = members.Str();
    functions.push_back(type + " " + members.Str());
  }
  EXPECT_NE(std::find(functions.begin(), functions.end(), "func Leaf"), functions.end());
  Send(Cmd(55).Str("fixture/Nothing"));
  // An unknown path gives a single false flag and nothing after it.
  Reply missing = Next(55);
  EXPECT_FALSE(missing.Bool());
  EXPECT_TRUE(missing.AtEnd());

  Send(Cmd(56).Str("fixture/Add").U32(2));
  Reply position = Next(56);
  EXPECT_EQ(position.Str(), "fixture/Add");
  // The requested line is an offset from the function's first line, not a line of the file.
  EXPECT_EQ(position.U32(), static_cast<uint32_t>(add->GetMap()->FirstLine() + 2));
  EXPECT_EQ(position.Str(), "scripts/fixture.cis");
  // A line past any file's end is still answered (the sum wraps in its 32-bit field).
  Send(Cmd(56).Str("fixture/Add").U32(0x7FFFFFFF));
  Reply far = Next(56);
  EXPECT_EQ(far.Str(), "fixture/Add");
  // The expected sum is formed in unsigned arithmetic, where wrapping is defined; the same sum in
  // int could overflow.
  EXPECT_EQ(far.U32(), static_cast<uint32_t>(add->GetMap()->FirstLine()) + 0x7FFFFFFFu);
}

TEST_F(DebuggerTest, ReloadReadsALoadedModuleFromItsOwnSourceOnly) {
  ConnectTool();
  // The file on disk now has a function that the loaded module lacks, so finding Added tells
  // whether a reload really took place.
  WriteFixture(std::string(kFixture) + "function int Added() { return 1; }\n");
  // Paths are refused, and so is a plain name that no loaded module has. In each case the old
  // module stays as it was.
  for (const char* refused : {"../fixture", "/etc/passwd", "scripts/../../x", "notloaded"}) {
    Send(Cmd(53).Str(refused));
    EXPECT_EQ(GetContext().FindFunction("fixture", "Added"), nullptr) << refused;
  }
  EXPECT_TRUE(Traced("reload of \"/etc/passwd\" refused"));
  EXPECT_TRUE(Traced("no such module loaded"));
  Send(Cmd(53).Str("fixture"));
  EXPECT_NE(GetContext().FindFunction("fixture", "Added"), nullptr);
  Next(52);  // the scripts changed

  Send(Cmd(54).Str("fixture"));
  EXPECT_EQ(GetContext().FindModule("fixture"), nullptr);
}

TEST_F(DebuggerTest, WithoutAToolNothingBreaksAndTheGuardStillReports) {
  // The message goes straight to the debugger, since no link is running. As an int, -1 has the
  // same bits as the 0xFFFFFFFF that the tool sends for a whole file.
  DebugMessage add;
  add.PutU32(31).PutString("fixture").PutI32(-1);
  debugger->Handle(add);
  // Without a tool no line debugger is active, so the breakpoint just placed has no effect on the
  // run below.
  EXPECT_EQ(GetContext().GetLineDebugger(), nullptr);
  ahead::tRefPtr<Thread> thread(new Thread);
  ASSERT_TRUE(thread->Start("fixture", "Outer"));
  EXPECT_EQ(thread->GetState(), Thread::kFinished);
  EXPECT_NE(Output().find("outer done 5"), std::string::npos);

  // The 300,000 rounds pass the budget of 200,000 lines. Without a tool the guard only reports
  // this, and the loop runs to its end.
  ahead::tRefPtr<Thread> loop(new Thread);
  ASSERT_TRUE(loop->Start("fixture", "Loop"));
  EXPECT_EQ(loop->GetState(), Thread::kFinished);  // reported, not stopped
  EXPECT_NE(
      Output().find(
          "scripts/fixture.cis(31) : possible endless loop (200000 script lines processed in one call)"),
      std::string::npos)
      << Output();

  ahead::tRefPtr<Thread> bad(new Thread);
  bad->Start("fixture", "BadCall");
  EXPECT_NE(Output().find("found int / expected BinCode at c-call ThreadCreate"), std::string::npos)
      << Output();
}

int DebuggerTwice(int v) { return v * 2; }
// A wrong argument type reaches this native as a null text, so the call returns -1; the sum in the
// test below counts on that.
int Length(const char* text) { return text ? static_cast<int>(std::strlen(text)) : -1; }

// Idle, the debugger leaves value natives their direct calls; every argument report still
// names its native, however often the call site ran (its later calls take other ways).
TEST_F(DebuggerTest, IdleEveryArgumentReportNamesItsNative) {
  RegisterFunction(GetContext(), "Twice", &DebuggerTwice);
  RegisterFunction(GetContext(), "Length", &Length);
  std::ofstream(work + "/scripts/names.cis") << "function int Run() {\n"
                                                "  int i; int s = 0;\n"
                                                "  for (i = 0; i < 40; i++) {\n"
                                                "    s += Twice(i) + Twice((1, 2)) + Length(i);\n"
                                                "    ThreadCreate(i);\n"
                                                "  }\n"
                                                "  return s;\n"
                                                "}\n";
  ASSERT_TRUE(GetContext().CompileFile("names.cis", true)) << Output();
  ahead::tRefPtr<Thread> thread(new Thread);
  ASSERT_TRUE(thread->Start("names", "Run"));
  // Twice(i) adds 2 * 780 = 1560 over the 40 rounds, Twice((1, 2)) adds nothing, and Length(i)
  // takes off 1 each time, which leaves 1520.
  EXPECT_EQ(thread->GetResult().GetInt(), 2 * (39 * 40 / 2) - 40);
  const std::string out = Output();
  const auto count = [&](const char* text) {
    size_t n = 0;
    for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
    return n;
  };
  // Only Twice((1, 2)) has a bad argument, as Twice(i) gets an int. That makes one report per
  // round for each native, or 40.
  EXPECT_EQ(count("expected int at c-call Twice"), 40u) << out;
  EXPECT_EQ(count("found int / expected string at c-call Length"), 40u) << out;
  EXPECT_EQ(count("found int / expected BinCode at c-call ThreadCreate"), 40u) << out;
  EXPECT_EQ(count("(unknown)"), 0u) << out;
}

TEST_F(DebuggerTest, WithAToolTheLineGuardHaltsTheLoopingThread) {
  ConnectTool();
  ahead::tRefPtr<Thread> thread(new Thread);
  // The loop has only 150,000 rounds but runs two lines in each, so it passes the budget of
  // 200,000 lines well before it ends.
  ASSERT_TRUE(thread->Start("fixture", "Spin"));
  EXPECT_EQ(thread->GetState(), Thread::kHalted);
  EXPECT_NE(Output().find("possible endless loop (200000 script lines processed in one call)"),
            std::string::npos);
  Next(6);
  Next(36);
  Next(3);
  // The held thread is ended and not continued, which saves running the rest of the loop.
  Send(Cmd(24));
  Next(4);
  EXPECT_EQ(thread->GetState(), Thread::kFinished);
}

TEST_F(DebuggerTest, ShortCommandsAreNeverQueuedAndAFloodIsBounded) {
  ConnectTool();
  // Three bytes are less than the four of a command code, and the second payload is empty; neither
  // can be read as a command.
  peer.Send(2, "CSSDebugger", {1, 0, 0});
  peer.Send(2, "CSSDebugger", {});
  std::vector<uint8_t> flood;
  for (int i = 0; i < 1500; ++i) {
    std::vector<uint8_t> one = Peer::Header(2, "CSSDebugger", "CSSDebugger", 4);
    devlink_test::Put32(one, 36);
    // All 1500 commands are joined into one buffer and sent in one go, so they pile up before any
    // frame handles them.
    flood.insert(flood.end(), one.begin(), one.end());
  }
  peer.SendRaw(flood);
  // The link itself holds all 1502 messages, the two short ones included. The following update
  // passes them on, and the debugger keeps no more than kMaxQueued.
  for (int i = 0; i < 1500 && link.QueuedCount() < 1502; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  link.Update();
  EXPECT_EQ(debugger->QueuedCount(), Debugger::kMaxQueued);
  EXPECT_TRUE(Traced("too many commands waiting"));
}

TEST_F(DebuggerTest, WhatTheCompilerRunsNeverHalts) {
  ConnectTool();
  Send(Cmd(31).Str("fixture").U32(0xFFFFFFFF));
  // SetUp already printed "seed 8" once, so the output is cleared to make sure that the text comes
  // from this compile.
  g_Output.clear();
  ASSERT_TRUE(GetContext().CompileFile("fixture.cis", true));
  EXPECT_FALSE(debugger->IsPaused());
  EXPECT_EQ(debugger->HeldThread(), nullptr);
  EXPECT_NE(Output().find("seed 8"), std::string::npos) << Output();
}

// Texts of objects carry the object's own number, never its address.
TEST(ObjectNumberTest, ObjectTextsShowSequentialNumbers) {
  // The two are constructed in the order they are written, so the second must get the higher
  // number.
  ahead::tRefPtr<Thread> first(new Thread), second(new Thread);
  EXPECT_GT(second->GetObjectNumber(), first->GetObjectNumber());
  Var cell;
  cell.SetExtension(first.Get());
  char expected[32];
  std::snprintf(expected, sizeof expected, "thread(%08X)", first->GetObjectNumber());
  EXPECT_EQ(cell.ToText(), expected);
}

// The buffer's reads never leave it.
TEST(DebugMessageTest, ReadsPastTheEndGiveZeroOrAnAbsentString) {
  // The first four bytes are the number 5, lowest byte first. The text "hi" and its terminator
  // take the next three, so the position is 7 and two bytes remain.
  const uint8_t bytes[] = {5, 0, 0, 0, 'h', 'i', 0, 'n', 'o'};
  DebugMessage message(bytes, sizeof bytes);
  EXPECT_EQ(message.GetU32(), 5u);
  std::string text;
  EXPECT_TRUE(message.GetString(text));
  EXPECT_EQ(text, "hi");
  EXPECT_EQ(message.GetU32(), 0u);  // two bytes left: position stays
  EXPECT_EQ(message.Position(), 7);
  // A failed string read moves the position to the end, unlike the failed number read above, which
  // leaves it where it was.
  EXPECT_FALSE(message.GetString(text));  // no terminator
  EXPECT_EQ(message.Position(), 9);
  EXPECT_FALSE(message.GetBool());

  DebugMessage out;
  // A null text is written as a lone terminator, the same as an empty one. The total is 4 + 1 + 1
  // + 3 = 9 bytes.
  out.PutU32(0xFFFFFFFF).PutBool(true).PutString(nullptr).PutString("ab");
  const std::vector<uint8_t> expected = {0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 'a', 'b', 0};
  EXPECT_EQ(std::vector<uint8_t>(out.Data(), out.Data() + out.Size()), expected);
}

}  // namespace
}  // namespace CSS::testing
