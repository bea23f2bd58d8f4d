#include "services/work_queue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace kts {

// Shared by the queue and its worker, so that a worker still running a
// task when the queue goes away never touches freed memory.
struct WorkQueue::State {
    explicit State(size_t limit) : capacity(limit) {}

    const size_t capacity;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Task> waiting;  // guarded by mutex
    bool running = false;      // a task runs; guarded by mutex
    bool started = false;      // the worker thread exists; guarded by mutex
    bool closed = false;       // the queue is gone; guarded by mutex
};

void WorkQueue::Work(std::shared_ptr<State> state) {
    std::unique_lock<std::mutex> lock(state->mutex);
    for (;;) {
        state->changed.wait(lock, [&] { return state->closed || !state->waiting.empty(); });
        if (state->closed) {
            return;
        }
        Task task = std::move(state->waiting.front());
        state->waiting.pop_front();
        state->running = true;
        lock.unlock();
        try {
            task();
        } catch (...) {
            // A failed task is lost like a failed request; the next one runs.
        }
        task = nullptr;  // what the task holds goes before it counts as done
        lock.lock();
        state->running = false;
        state->changed.notify_all();
    }
}

WorkQueue::WorkQueue(size_t capacity) : state_(std::make_shared<State>(capacity)) {}

WorkQueue::~WorkQueue() {
    std::deque<Task> dropped;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->closed = true;
        dropped.swap(state_->waiting);
    }
    state_->changed.notify_all();
}

bool WorkQueue::Post(Task task) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->waiting.size() >= state_->capacity) {
        return false;
    }
    if (!state_->started) {
        try {
            std::thread(&Work, state_).detach();
        } catch (const std::system_error&) {
            return false;
        }
        state_->started = true;
    }
    state_->waiting.push_back(std::move(task));
    state_->changed.notify_all();
    return true;
}

bool WorkQueue::WaitUntilIdle(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->changed.wait_until(lock, deadline,
                                      [&] { return !state_->running && state_->waiting.empty(); });
}

}  // namespace kts
