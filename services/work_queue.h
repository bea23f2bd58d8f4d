// One worker thread that runs tasks one after another, in the order they
// were posted, with a bounded number of them waiting. Whoever posts never
// waits for a task; only WaitUntilIdle does, up to a deadline. Needs no
// Windows.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace kts {

class WorkQueue {
public:
    using Task = std::function<void()>;

    // At most `capacity` tasks wait behind the running one.
    explicit WorkQueue(size_t capacity);
    // Drops the tasks that still wait. A running task is not waited for: it
    // finishes on the worker, which then ends; a task owns all it uses.
    ~WorkQueue();
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    // Queues a task behind those posted before it; the worker thread starts
    // with the first one. False, and the task dropped, when `capacity` tasks
    // already wait or no thread could be started. A task that throws ends
    // only itself.
    bool Post(Task task);

    // True once no task waits or runs; false when `deadline` comes first.
    bool WaitUntilIdle(std::chrono::steady_clock::time_point deadline);

private:
    struct State;
    static void Work(std::shared_ptr<State> state);

    std::shared_ptr<State> state_;
};

}  // namespace kts
