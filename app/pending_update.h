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
#include "services/update.h"
#include "services/update_win.h"
#include "services/work_queue.h"

namespace kts {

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
    // At the end of the process: ends the size query of a check under way
    // and the downloads, which keep what they wrote for the next start, and
    // waits until the check's worker and the downloads are done, or
    // `deadline`; false on time-out. Afterwards no worker of the update is
    // inside a transfer or a system library.
    bool End(std::chrono::steady_clock::time_point deadline);

private:
    struct Job;
    // The notice and the installer, then the wait of a record that came
    // during the check.
    void Finish(HWND launcher, const JudgedUpdate& judged);

    // The program as an update client, read at the first check.
    const std::shared_ptr<const UpdateClient>& Client();

    std::shared_ptr<const UpdateClient> client_;
    // What this process learnt of the packages; with the worker while a
    // check runs, back here when it is done.
    UpdateMemory memory_;
    UpdateRequest latest_;
    bool haveRecord_ = false;
    bool checking_ = false;
    bool recordDuringCheck_ = false;
    // The check whose worker runs or has not yet been heard of.
    std::shared_ptr<Job> job_;
    // Judges each check away from the launcher's thread.
    WorkQueue worker_;
};

}  // namespace kts
