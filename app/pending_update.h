// The launcher's update check: the servers page's latest record, judged on
// a worker (the package host may take its time) and announced on the
// launcher's thread, one check at a time. The notice box runs the
// launcher's messages, and the servers page sends its record at every
// visit: a record taken while a check runs waits, and its 2 seconds start
// once the check ends.
#pragma once

#include <windows.h>

#include <chrono>
#include <memory>

#include "app/update_request.h"

namespace kts {

struct JudgedUpdate;

// The update check's one-shot timer on the launcher window.
constexpr UINT_PTR UPDATE_TIMER_ID = 6400;
constexpr UINT kUpdateDelayMs = 2000;
// The worker of an update check tells the launcher that its part is done.
constexpr UINT WM_UPDATE_JUDGED = WM_APP + 64;

class PendingUpdate {
public:
    PendingUpdate();
    ~PendingUpdate();
    PendingUpdate(const PendingUpdate&) = delete;
    PendingUpdate& operator=(const PendingUpdate&) = delete;

    // A record taken on `launcher`: a later one restarts the wait.
    void Take(HWND launcher, UpdateRequest request);
    // UPDATE_TIMER_ID on `launcher`: starts the check of the latest record.
    void StartCheck(HWND launcher);
    // WM_UPDATE_JUDGED on `launcher`: acted on only when the worker of the
    // running check is done, whoever posted it.
    void TakeJudged(HWND launcher);
    // At the end of the process: waits until the worker of a check still
    // under way is done, or `deadline`; false on time-out.
    bool WaitUntilDone(std::chrono::steady_clock::time_point deadline) const;

private:
    struct Job;
    // The notice and the installer, then the wait of a record that came
    // during the check.
    void Finish(HWND launcher, const JudgedUpdate& judged);

    UpdateRequest latest_;
    bool haveRecord_ = false;
    bool checking_ = false;
    bool recordDuringCheck_ = false;
    // The check whose worker runs or has not yet been heard of.
    std::shared_ptr<Job> job_;
};

}  // namespace kts
