/*
 * Runs owned tasks first in, first out on the calling thread until the time budget is spent, and
 * sums their costs.
 */
#include "foundation/task_scheduler.h"

#include <utility>

#include "backend/sys/clock.h"
#include "foundation/trace.h"

namespace base {

uint32_t GetTickCount() { return sys::Milliseconds(); }

cl_TaskScheduler::cl_TaskScheduler() : m_ticks(&base::GetTickCount) {}

cl_TaskScheduler::cl_TaskScheduler(TickSource ticks)
    : m_ticks(ticks ? std::move(ticks) : TickSource(&base::GetTickCount)) {}

cl_TaskScheduler::~cl_TaskScheduler() {
  for (i_Task* task : m_queue) delete task;
}

void cl_TaskScheduler::AddTask(i_Task* task) {
  if (!task) return;
  m_queuedCost += task->m_cost;
  m_queue.push_back(task);
}

void cl_TaskScheduler::Run(float, float) {
  const uint32_t start = m_ticks();
  while (!m_queue.empty()) {
    i_Task* task = m_queue.front();
    // Popped before it runs, so GetTaskCount no longer counts it and a task added meanwhile joins
    // the end.
    m_queue.pop_front();
    task->Execute();
    m_completedCost = static_cast<int32_t>(static_cast<float>(m_completedCost) + task->m_cost);
    delete task;
    // Unsigned difference: correct across the 32-bit wrap of the tick count.
    if (m_ticks() - start > BUDGET_MS) return;
  }
  Trace("warning: cl_TaskScheduler is idle\n");
}

}  // namespace base
