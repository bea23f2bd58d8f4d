#include "app/pending_update.h"

#include <system_error>
#include <thread>
#include <utility>

#include "base/win_handles.h"
#include "services/update_win.h"

namespace kts {

// What one check's worker shares with the launcher: the worker fills
// `judged`, then sets `done`. The worker uses nothing else, so it may
// outlive the launcher window.
struct PendingUpdate::Job {
    UpdateRequest request;
    HWND launcher = nullptr;
    JudgedUpdate judged;
    kts::ScopedHandle done;  // manual-reset event
};

PendingUpdate::PendingUpdate() = default;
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
    job->launcher = launcher;
    job->done.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (job->done) {
        try {
            std::thread([job] {
                try {
                    job->judged = JudgeUpdate(job->request.url.c_str(), job->request.md5.c_str());
                } catch (...) {
                    // Nothing judged: the check ends with nothing to announce.
                }
                SetEvent(job->done.Get());
                ::PostMessageW(job->launcher, WM_UPDATE_JUDGED, 0, 0);
            }).detach();
            job_ = std::move(job);
            return;
        } catch (const std::system_error&) {
        }
    }
    // Without a worker the check runs here.
    Finish(launcher, JudgeUpdate(job->request.url.c_str(), job->request.md5.c_str()));
}

void PendingUpdate::TakeJudged(HWND launcher) {
    if (!job_ || WaitForSingleObject(job_->done.Get(), 0) != WAIT_OBJECT_0) {
        return;
    }
    const std::shared_ptr<Job> job = std::move(job_);
    Finish(launcher, job->judged);
}

void PendingUpdate::Finish(HWND launcher, const JudgedUpdate& judged) {
    AnnounceUpdate(judged, launcher);
    checking_ = false;
    if (recordDuringCheck_) {
        recordDuringCheck_ = false;
        SetTimer(launcher, UPDATE_TIMER_ID, kUpdateDelayMs, nullptr);
    }
}

bool PendingUpdate::WaitUntilDone(std::chrono::steady_clock::time_point deadline) const {
    if (!job_) {
        return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    const DWORD wait = left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
    return WaitForSingleObject(job_->done.Get(), wait) == WAIT_OBJECT_0;
}

}  // namespace kts
