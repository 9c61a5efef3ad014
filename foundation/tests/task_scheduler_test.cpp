/*
 * Checks how a task queue splits its work across calls to Run, on a clock that moves as tasks
 * execute. The tests build a scheduler over g_now, queue TimedTask objects that append their id to
 * a list, call Run and compare the list with the expected order. Warnings arrive through the trace
 * callback that the fixture installs. The fixture clears the trace but not the clock, so a test
 * that depends on the starting time sets g_now itself.
 */
#include "foundation/task_scheduler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/trace.h"

namespace task_scheduler_test {

namespace {

// A clock the tasks move forward, so budgets are exact and tests never sleep.
uint32_t g_now = 0;
std::vector<std::string> g_trace;

void Capture(const char* text) { g_trace.emplace_back(text); }

class TimedTask : public base::i_Task {
 public:
  TimedTask(std::vector<int>& ran, int id, uint32_t ms, float cost = 1.0f) : m_ran(ran), m_id(id), m_ms(ms) {
    m_cost = cost;
  }
  void Execute() override {
    m_ran.push_back(m_id);
    g_now += m_ms;
    if (then) {
      sched->AddTask(then);
      // The scheduler owns the follow-up once it is queued; without this reset the destructor
      // would delete it a second time.
      then = nullptr;
    }
  }
  ~TimedTask() override { delete then; }

  base::cl_TaskScheduler* sched = nullptr;
  base::i_Task* then = nullptr;  // queued from inside Execute

 private:
  std::vector<int>& m_ran;
  int m_id;
  uint32_t m_ms;
};

class TaskScheduler : public ::testing::Test {
 protected:
  void SetUp() override {
    g_trace.clear();
    base::SetTraceOutput(&Capture);
  }
  void TearDown() override { base::SetTraceOutput(nullptr); }
  int IdleWarnings() const {
    int n = 0;
    for (const std::string& line : g_trace)
      n += line.find("warning: cl_TaskScheduler is idle") != std::string::npos;
    return n;
  }
};

TEST_F(TaskScheduler, BudgetIsTestedOnlyBetweenTasks) {
  struct Case {
    const char* name;
    uint32_t start;                   // clock at the call, to cross the 32-bit wrap
    std::vector<uint32_t> durations;  // milliseconds of each queued task
    std::vector<int> firstCall;       // tasks the first Run executes
    int idleWarnings;
  };
  // The limit is 20 ms, tested after a task: 8 + 8 = 16 goes on and 24 stops, so the fourth task
  // stays queued. 10 + 10 reaches the limit without passing it, so the 1 ms task still runs. In
  // the wrap case 0xFFFFFFF0 + 24 becomes 8, and unsigned subtraction still gives 24.
  const Case cases[] = {
      {"three tasks of 8 ms run in one call, no idle warning", 1000, {8, 8, 8, 8}, {0, 1, 2}, 0},
      {"two tasks of 8 ms empty the queue and warn once", 1000, {8, 8}, {0, 1}, 1},
      {"tasks of 30 ms run one per call", 1000, {30, 30}, {0}, 0},
      {"exactly 20 ms keeps going", 1000, {10, 10, 1, 5}, {0, 1, 2}, 0},
      {"the tick count wraps during the call", 0xFFFFFFF0u, {8, 8, 8, 8}, {0, 1, 2}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once per test, not per case, so the warnings of the previous case must go here.
    g_trace.clear();
    g_now = c.start;
    std::vector<int> ran;
    base::cl_TaskScheduler sched([] { return g_now; });
    for (size_t i = 0; i < c.durations.size(); ++i) sched.AddTask(new TimedTask(ran, int(i), c.durations[i]));
    sched.Run(1.0f, 0.016f);
    EXPECT_EQ(ran, c.firstCall);
    EXPECT_EQ(IdleWarnings(), c.idleWarnings);
    EXPECT_EQ(sched.GetTaskCount(), int(c.durations.size() - c.firstCall.size()));
  }
}

TEST_F(TaskScheduler, EmptyQueueWarnsAndUnrunTasksAreDeleted) {
  base::cl_TaskScheduler sched([] { return g_now; });
  sched.Run(1.0f, 0.0f);
  EXPECT_EQ(IdleWarnings(), 1);

  // Destroying the scheduler deletes what is still queued (the sanitizer checks the leak).
  std::vector<int> ran;
  auto* owner = new base::cl_TaskScheduler([] { return g_now; });
  owner->AddTask(new TimedTask(ran, 0, 1));
  owner->AddTask(new TimedTask(ran, 1, 1));
  delete owner;
  EXPECT_TRUE(ran.empty());
}

TEST_F(TaskScheduler, TaskQueuedWhileRunningGoesToTheEnd) {
  g_now = 0;
  std::vector<int> ran;
  base::cl_TaskScheduler sched([] { return g_now; });
  auto* first = new TimedTask(ran, 0, 1);
  first->sched = &sched;
  first->then = new TimedTask(ran, 9, 1);
  sched.AddTask(first);
  sched.AddTask(new TimedTask(ran, 1, 1));
  // Task 9 joins behind task 1, which was already waiting.
  sched.Run(1.0f, 0.0f);
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 9}));
  EXPECT_FALSE(sched.HasTasks());
}

TEST_F(TaskScheduler, CompletedCostIsTruncatedAfterEachTask) {
  g_now = 0;
  std::vector<int> ran;
  base::cl_TaskScheduler sched([] { return g_now; });
  for (int i = 0; i < 3; ++i) sched.AddTask(new TimedTask(ran, i, 0, 0.4f));
  sched.AddTask(new TimedTask(ran, 3, 0, 1.5f));
  EXPECT_FLOAT_EQ(sched.GetQueuedCost(), 2.7f);
  sched.Run(1.0f, 0.0f);
  // Truncating once at the end would give int(2.7) = 2, so the 1 tells the two ways apart.
  EXPECT_EQ(sched.GetCompletedCost(), 1);  // 0, 0, 0, then int(0 + 1.5)
}

}  // namespace

}  // namespace task_scheduler_test
