#include "app/pending_update.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "app/resource_ids.h"
#include "services/http.h"

namespace kts {

// What one check's worker shares with the launcher: the worker fills
// `judged`, then sets `done`. The worker uses nothing else, so it may
// outlive the launcher window.
struct PendingUpdate::Job {
    UpdateRequest request;
    std::shared_ptr<const UpdateClient> client;
    UpdateMemory memory;
    HWND launcher = nullptr;
    JudgedUpdate judged;
    std::atomic<bool> done{false};
};

// One check at a time, so one task runs and none waits behind it.
PendingUpdate::PendingUpdate() : worker_(1) {}
PendingUpdate::~PendingUpdate() = default;

void PendingUpdate::Take(HWND launcher, UpdateRequest request) {
    latest_ = std::move(request);
    haveRecord_ = true;
    if (checking_) {
        recordDuringCheck_ = true;
    } else {
        SetTimer(launcher, UPDATE_TIMER_ID, kUpdateDelayMs, nullptr);
    }
}

void PendingUpdate::StartCheck(HWND launcher) {
    KillTimer(launcher, UPDATE_TIMER_ID);
    // A timer message posted by anyone else starts nothing beside a check.
    if (checking_ || !haveRecord_) {
        return;
    }
    checking_ = true;
    // A copy: a record taken during the check replaces the latest one.
    auto job = std::make_shared<Job>();
    job->request = latest_;
    job->client = Client();
    job->memory = std::move(memory_);
    job->launcher = launcher;
    const bool posted = worker_.Post([job] {
        try {
            job->judged = JudgeUpdate(job->request.url.c_str(), job->request.md5.c_str(),
                                      *job->client, job->memory);
        } catch (...) {
            // Nothing judged: the check ends with nothing to announce.
        }
        job->done = true;
        ::PostMessageW(job->launcher, WM_UPDATE_JUDGED, 0, 0);
    });
    if (posted) {
        job_ = std::move(job);
        return;
    }
    // Without a worker the check runs here.
    memory_ = std::move(job->memory);
    Finish(launcher,
           JudgeUpdate(job->request.url.c_str(), job->request.md5.c_str(), *job->client, memory_));
}

void PendingUpdate::TakeJudged(HWND launcher) {
    if (!job_ || !job_->done) {
        return;
    }
    const std::shared_ptr<Job> job = std::move(job_);
    memory_ = std::move(job->memory);
    Finish(launcher, job->judged);
}

const std::shared_ptr<const UpdateClient>& PendingUpdate::Client() {
    if (!client_) {
        client_ =
            std::make_shared<const UpdateClient>(ThisUpdateClient(PUBLISHER_KEYS_RESOURCE_ID));
    }
    return client_;
}

void PendingUpdate::Finish(HWND launcher, const JudgedUpdate& judged) {
    AnnounceUpdate(judged, *Client(), memory_, launcher);
    checking_ = false;
    if (recordDuringCheck_) {
        recordDuringCheck_ = false;
        SetTimer(launcher, UPDATE_TIMER_ID, kUpdateDelayMs, nullptr);
    }
}

bool PendingUpdate::End(std::chrono::steady_clock::time_point deadline) {
    const ScopedTransferStop stop;
    const bool checked = worker_.WaitUntilIdle(deadline);
    // The check may have started a download just before its end.
    const auto left = std::max(deadline - std::chrono::steady_clock::now(),
                               std::chrono::steady_clock::duration::zero());
    return StopDownloads(std::chrono::duration_cast<std::chrono::milliseconds>(left)) && checked;
}

}  // namespace kts
