// Cooperative tasks: loading work cut into pieces that the main thread runs in
// queue order between frames, for a little over 20 ms per call, so the game
// keeps drawing while it loads.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>

namespace base {

class i_Task {
 public:
  virtual ~i_Task() = default;
  virtual void Execute() = 0;

  // Weight of the task in the progress sums.
  float m_cost = 1.0f;
};

class cl_TaskScheduler {
 public:
  // Milliseconds, wrapping at 32 bits. Tests hand in their own clock.
  using TickSource = std::function<uint32_t()>;
  static constexpr uint32_t BUDGET_MS = 20;

  cl_TaskScheduler();
  explicit cl_TaskScheduler(TickSource ticks);
  virtual ~cl_TaskScheduler();
  cl_TaskScheduler(const cl_TaskScheduler&) = delete;
  cl_TaskScheduler& operator=(const cl_TaskScheduler&) = delete;

  // Takes ownership; the task runs after everything queued before it.
  void AddTask(i_Task* task);
  // Runs at least one queued task; stops after the first task that ends more
  // than 20 ms after the call began. Both arguments are unused.
  void Run(float timeFactor, float frameTime);

  int32_t GetTaskCount() const { return static_cast<int32_t>(m_queue.size()); }
  bool HasTasks() const { return !m_queue.empty(); }
  int32_t GetCompletedCost() const { return m_completedCost; }
  float GetQueuedCost() const { return m_queuedCost; }

 private:
  TickSource m_ticks;
  std::deque<i_Task*> m_queue;  // owned, oldest first
  int32_t m_completedCost = 0;
  float m_queuedCost = 0.0f;
};

// The program's millisecond tick count (the system clock, wrapping at 32 bits).
uint32_t GetTickCount();

}  // namespace base
