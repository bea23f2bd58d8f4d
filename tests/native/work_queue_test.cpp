// The worker queue behind the statistics requests: order, one task at a
// time, the bound on what waits, a deadline on the wait, and a queue that
// goes away while its worker is busy.
#include "services/work_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace kts {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kWait = std::chrono::seconds(20);

// A flag that one thread raises and another waits for, up to a limit.
class Signal {
public:
    void Raise() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            raised_ = true;
        }
        changed_.notify_all();
    }
    bool Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kWait, [&] { return raised_; });
    }
    bool Raised() {
        std::lock_guard<std::mutex> lock(mutex_);
        return raised_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool raised_ = false;
};

// A task that says it has started, then holds the worker until released.
struct Blocker {
    std::shared_ptr<Signal> started = std::make_shared<Signal>();
    std::shared_ptr<Signal> release = std::make_shared<Signal>();
    std::shared_ptr<Signal> finished = std::make_shared<Signal>();
    WorkQueue::Task Task() const {
        return [started = started, release = release, finished = finished] {
            started->Raise();
            release->Wait();
            finished->Raise();
        };
    }
};

// Raises its signal when the last copy goes: tells when a task is destroyed.
struct Token {
    explicit Token(std::shared_ptr<Signal> gone) : gone(std::move(gone)) {}
    ~Token() { gone->Raise(); }
    std::shared_ptr<Signal> gone;
};

TEST(WorkQueue, RunsTasksOneAtATimeInPostedOrder) {
    WorkQueue queue(100);
    std::mutex mutex;
    std::vector<int> ran;
    std::atomic<int> inside{0};
    std::atomic<int> mostInside{0};
    for (int i = 0; i < 60; ++i) {
        ASSERT_TRUE(queue.Post([&, i] {
            const int now = ++inside;
            int most = mostInside;
            while (now > most && !mostInside.compare_exchange_weak(most, now)) {
            }
            {
                std::lock_guard<std::mutex> lock(mutex);
                ran.push_back(i);
            }
            --inside;
        }));
    }
    ASSERT_TRUE(queue.WaitUntilIdle(Clock::now() + kWait));
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(ran.size(), 60u);
    EXPECT_TRUE(std::is_sorted(ran.begin(), ran.end()));
    EXPECT_EQ(mostInside, 1);
}

TEST(WorkQueue, AFullQueueDropsWhatComesAndTheWaitEndsAtItsDeadline) {
    WorkQueue queue(3);
    EXPECT_TRUE(queue.WaitUntilIdle(Clock::now())) << "a new queue is idle";
    Blocker blocker;
    ASSERT_TRUE(queue.Post(blocker.Task()));
    ASSERT_TRUE(blocker.started->Wait());
    std::atomic<int> ran{0};
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(queue.Post([&] { ++ran; })) << i;
    }
    auto dropped = std::make_shared<Signal>();
    EXPECT_FALSE(queue.Post([token = std::make_shared<Token>(dropped), &ran] { ran += 100; }));
    EXPECT_TRUE(dropped->Raised()) << "a refused task is not kept";
    // Busy: the wait gives up at its deadline, the tasks stay queued.
    EXPECT_FALSE(queue.WaitUntilIdle(Clock::now() + std::chrono::milliseconds(50)));
    EXPECT_FALSE(queue.WaitUntilIdle(Clock::now() - std::chrono::seconds(1)));
    blocker.release->Raise();
    ASSERT_TRUE(queue.WaitUntilIdle(Clock::now() + kWait));
    EXPECT_EQ(ran, 3);
    // Room again once the waiting ones ran.
    EXPECT_TRUE(queue.Post([&] { ++ran; }));
    ASSERT_TRUE(queue.WaitUntilIdle(Clock::now() + kWait));
    EXPECT_EQ(ran, 4);
}

TEST(WorkQueue, ATaskThatThrowsEndsOnlyItself) {
    WorkQueue queue(4);
    std::atomic<bool> after{false};
    ASSERT_TRUE(queue.Post([] { throw std::runtime_error("lost"); }));
    ASSERT_TRUE(queue.Post([&] { after = true; }));
    ASSERT_TRUE(queue.WaitUntilIdle(Clock::now() + kWait));
    EXPECT_TRUE(after);
}

// The queue's owner does not wait for a running task: it finishes on the
// worker with what it owns, and the tasks still waiting never run.
TEST(WorkQueue, GoingAwayDropsWaitingTasksAndLeavesTheRunningOneToFinish) {
    auto queue = std::make_unique<WorkQueue>(4);
    Blocker blocker;
    auto runningGone = std::make_shared<Signal>();
    ASSERT_TRUE(queue->Post(
        [task = blocker.Task(), token = std::make_shared<Token>(runningGone)] { task(); }));
    ASSERT_TRUE(blocker.started->Wait());
    auto waitingRan = std::make_shared<std::atomic<int>>(0);
    auto waitingGone = std::make_shared<Signal>();
    auto token = std::make_shared<Token>(waitingGone);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(queue->Post([waitingRan, token] { ++*waitingRan; }));
    }
    token.reset();
    queue.reset();  // returns while the first task still holds the worker
    EXPECT_TRUE(waitingGone->Raised()) << "the waiting tasks were dropped with the queue";
    EXPECT_FALSE(blocker.finished->Raised());
    blocker.release->Raise();
    ASSERT_TRUE(blocker.finished->Wait());
    ASSERT_TRUE(runningGone->Wait()) << "the worker lets go of the task it ran";
    EXPECT_EQ(*waitingRan, 0);
}

}  // namespace
}  // namespace kts
