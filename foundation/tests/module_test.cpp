/*
 * Drives a stack of states and compares the calls they receive with an expected order. Recording
 * states append their lifecycle, update, render and event calls, and their own destruction, to a
 * log owned by the test, so one list shows both the call order and the moment of release. A log
 * must be declared before the stack that holds its states, since ending the stack still writes to
 * it. Where a test needs setup, the log is cleared afterwards so that only the step in question is
 * compared.
 */
#include "foundation/module.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace module_test {

namespace {

using Log = std::vector<std::string>;

// Records every call it receives, and its own end, into a shared log.
class RecordingState : public base::cl_State {
 public:
  RecordingState(const char* name, Log& log) : base::cl_State(name), m_log(log) {}
  ~RecordingState() override { Note("released"); }

  bool Init() override {
    Note("Init");
    return true;
  }
  void Activate() override { Note("Activate"); }
  void Deactivate() override { Note("Deactivate"); }
  void Shutdown() override { Note("Shutdown"); }
  void Update(float, float frameTime) override { Note("Update " + std::to_string(frameTime)); }
  void Render() override { Note("Render"); }
  // Leaves no note, so a flag query does not show up in the expected logs.
  bool QueryFlag(uint32_t flag) override { return flag == 7; }
  bool HandleEvent(base::InputEvent event) override {
    Note("HandleEvent");
    if (popSelfOn && onEvent) {
      onEvent->PopState();
      Note("still alive after pop");  // touches members after the pop
    }
    return true;
  }

  // Borrowed pointer to the stack that holds this state; a counted reference here would make the
  // two keep each other alive.
  base::cl_StateHandlerModule* onEvent = nullptr;
  bool popSelfOn = false;

 private:
  void Note(const std::string& what) { m_log.push_back(std::string(m_name.CStr()) + "." + what); }
  Log& m_log;
};

TEST(StateStack, PushPopAndClearCallOrders) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table capture nothing and get the stack and
    // log as arguments.
    void (*act)(base::cl_StateHandlerModule&, Log&);
    Log expected;
  };
  const Case cases[] = {
      {"first push calls no Deactivate",
       [](base::cl_StateHandlerModule& stack, Log& log) { stack.PushState(new RecordingState("A", log)); },
       {"A.Init", "A.Activate"}},
      {"push over a running state",
       [](base::cl_StateHandlerModule& stack, Log& log) {
         stack.PushState(new RecordingState("A", log));
         log.clear();
         stack.PushState(new RecordingState("B", log));
       },
       {"A.Deactivate", "B.Init", "B.Activate"}},
      {"pop resumes the state below",
       [](base::cl_StateHandlerModule& stack, Log& log) {
         stack.PushState(new RecordingState("A", log));
         stack.PushState(new RecordingState("B", log));
         log.clear();
         EXPECT_TRUE(stack.PopState());
       },
       {"B.Deactivate", "B.Shutdown", "B.released", "A.Activate"}},
      {"clear deactivates only the top",
       [](base::cl_StateHandlerModule& stack, Log& log) {
         stack.PushState(new RecordingState("A", log));
         stack.PushState(new RecordingState("B", log));
         log.clear();
         // A goes from paused to shut down without being activated in between, unlike with two
         // calls of PopState.
         stack.PopAllStates();
       },
       {"B.Deactivate", "B.Shutdown", "B.released", "A.Shutdown", "A.released"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Log log;
    {
      base::cl_StateHandlerModule stack;
      c.act(stack, log);
      EXPECT_EQ(log, c.expected);
      log.clear();
    }
  }
}

TEST(StateStack, DestructionClearsTheStack) {
  Log log;
  {
    ahead::tRefPtr<base::cl_StateHandlerModule> stack(new base::cl_StateHandlerModule("frame"));
    stack->PushState(new RecordingState("A", log));
    stack->PushState(new RecordingState("B", log));
    log.clear();
  }
  EXPECT_EQ(log, (Log{"B.Deactivate", "B.Shutdown", "B.released", "A.Shutdown", "A.released"}));
}

TEST(StateStack, EmptyStackForwardsNothing) {
  base::cl_StateHandlerModule stack;
  EXPECT_FALSE(stack.PopState());
  EXPECT_EQ(stack.GetTopState(), nullptr);
  EXPECT_FALSE(stack.HandleEvent({}));
  EXPECT_FALSE(stack.QueryFlag(7));
  stack.Update(1.0f, 0.5f);
  stack.Render();
  stack.PopAllStates();
}

TEST(StateStack, OnlyTheTopRunsAndACallerKeepsItsReference) {
  Log log;
  base::cl_StateHandlerModule stack;
  ahead::tRefPtr<RecordingState> a(new RecordingState("A", log));
  stack.PushState(a.Get());
  stack.PushState(new RecordingState("B", log));
  // One reference is held by a and one by the stack.
  EXPECT_EQ(a->RefCount(), 2);
  log.clear();

  stack.Update(1.0f, 0.25f);
  stack.Render();
  EXPECT_TRUE(stack.QueryFlag(7));
  EXPECT_FALSE(stack.QueryFlag(3));
  // std::to_string prints six decimals, and the logged number is the second argument of Update.
  EXPECT_EQ(log, (Log{"B.Update 0.250000", "B.Render"}));

  stack.PopAllStates();
  EXPECT_EQ(a->RefCount(), 1);  // the stack let go; ours remains
}

TEST(StateStack, HandlerThatPopsItselfSurvivesItsCall) {
  Log log;
  base::cl_StateHandlerModule stack;
  stack.PushState(new RecordingState("A", log));
  // The stack takes the state over on push, so b dangles once HandleEvent returns.
  auto* b = new RecordingState("B", log);
  b->onEvent = &stack;
  b->popSelfOn = true;
  stack.PushState(b);
  log.clear();

  EXPECT_TRUE(stack.HandleEvent({}));
  // The pop shuts B down and resumes A at once, but B.released comes last: the stack keeps B
  // referenced until its handler has returned.
  EXPECT_EQ(log, (Log{"B.HandleEvent", "B.Deactivate", "B.Shutdown", "A.Activate", "B.still alive after pop",
                      "B.released"}));
  EXPECT_EQ(stack.GetStateCount(), 1);
}

}  // namespace

}  // namespace module_test
