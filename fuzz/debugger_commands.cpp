// Fuzzes the script debugger with command buffers from the tool, over a small loaded
// context with a thread held at a breakpoint. The input is a run of commands, each a
// u16 length and its bytes. Nothing may crash, hang or read past a buffer.
#include <cstdint>
#include <cstring>

#include "foundation/trace.h"
#include "script/compile/compiler.h"
#include "script/debug/debugger.h"
#include "script/debug/devlink.h"
#include "script/run/context.h"
#include "script/run/interpreter.h"

namespace {

// A link that is always connected and swallows what is sent, touching every byte.
class QuietLink : public ZUZ::ZUZNetwork {
 public:
  bool Init(const char*, float, const char*, bool) override { return true; }
  bool IsConnected() override { return true; }
  bool Start() override { return true; }
  void Stop() override {}
  void Send(uint32_t, const char*, const char*, uint32_t, uint32_t, const void* payload,
            uint32_t length) override {
    const auto* bytes = static_cast<const uint8_t*>(payload);
    for (uint32_t i = 0; i < length; ++i) sum += bytes[i];
  }
  uint64_t sum = 0;
};

const char* kSource =
    "function int Work(int a) {\n"
    "  int b = a + 1;\n"
    "  return b * 2;\n"
    "}\n"
    "module Inner {\n"
    "  int value = 3;\n"
    "  function string Name() { return \"inner\"; }\n"
    "}\n";

CSS::Debugger* g_Debugger = nullptr;

void Command(const uint8_t* bytes, size_t size) {
  CSS::DebugMessage message(bytes, size);
  g_Debugger->Handle(message);
}

// The module loaded and a thread held on its first line.
void Prepare() {
  CSS::Context& context = CSS::GetContext();
  if (g_Debugger->HeldThread() && context.FindModule("fuzz")) return;
  context.Reset(true, true);
  static_cast<CSS::Compiler*>(context.GetCompiler())->CompileText("fuzz.cis", kSource);
  const uint8_t clear[] = {32, 0, 0, 0};
  Command(clear, sizeof clear);
  const uint8_t add[] = {31, 0, 0, 0, 'f', 'u', 'z', 'z', 0, 0xFF, 0xFF, 0xFF, 0xFF};
  Command(add, sizeof add);
  ahead::tRefPtr<CSS::Thread> thread(new CSS::Thread);
  CSS::Var argument;
  argument.SetInt(2);
  thread->Start("fuzz", "Work", false, &argument, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    base::SetTraceOutput([](const char*) {});
    CSS::Context& context = CSS::GetContext();
    // No standard library: nothing evaluated here may touch files.
    context.Init(
        new CSS::Compiler, [](const char*) {}, nullptr);
    CSS::ScriptVM::SetLoopBudget(100000);
    g_Debugger = new CSS::Debugger(new QuietLink);
    context.SetDebugger(g_Debugger);
    context.SetDebuggerFollowsLines(true);
    return true;
  }();
  (void)ready;
  Prepare();
  size_t at = 0;
  for (int n = 0; n < 64 && size - at >= 2; ++n) {
    const size_t length = std::min<size_t>(data[at] | data[at + 1] << 8, size - at - 2);
    at += 2;
    // The link queues nothing shorter than a code.
    if (length >= 4) Command(data + at, length);
    at += length;
    g_Debugger->Poll();
  }
  return 0;
}
