#pragma once
// The export accounts of the device a camera session is connected through (server and Dropbox accounts to
// which the device copies recorded video by itself), as the session sees them: the list read from the
// device, whether each account can be used, and device-driven exports of a time range to one of them.
//
// The list holds the local entry (index 0, set by the owner) and at most 4 network accounts at the index of
// their account number. Reports go to the owning session as status events (VideoStatusEvent kinds 14 to
// 17: VS_ExportAccountsChanged ... VS_ExportAccountCheckFinished). Kind 14 carries no pointer: it names a
// copy of the list taken when it was reported (byte 8: the copy's number, byte 16: the count), which a
// reader takes from the controller as a shared snapshot (accountsOfStatus) that no later change of the
// list, nor the controller's end, can touch.
//
// Threads: operations on the main thread (getAccounts and setAccounts on any); answers on protocol library
// threads. The lock "VoqFtpExportController" guards the list and its counters.
#include "video/session/export_account.h"
#include "video/session/stream_types.h"
#include "video/video_fwd.h"

#include <cstdint>
#include <memory>

namespace video {

// startExport's answer when the device export was started.
inline constexpr int32_t kExportStarted = 0;

// An account list as one report gave it: entry 0 first, `count` entries used.
struct ExportAccountList {
    uint32_t count = 0;
    ExportAccount accounts[MAX_NUM_DEVICE_ACCOUNTS];
};

// How many reported lists a controller keeps for readers of the status events still queued.
inline constexpr uint32_t kKeptAccountLists = 8;

class IExportController : public IVideoSessionListener, public IExportAccounts {
public:
    // The controller must have been detached.
    virtual ~IExportController() = default;
    // Copies `account` into the list at `index` (below MAX_NUM_DEVICE_ACCOUNTS).
    virtual void setAccount(uint32_t index, const ExportAccount& account) = 0;
    // A device-driven export of [min(t1, t2), max(t1, t2)] to the account at `accountIdx`. An account whose
    // check status is neither 0 (usable) nor 3 (check not allowed) is refused with that status. Answers
    // kExportStarted with the handle in `handle` (when given), or 2 when the manager refused the export.
    virtual int32_t startExport(DeviceExportManager& exportManager, uint32_t t1, uint32_t t2,
                                uint32_t accountIdx, uint64_t extra, uint32_t* handle = nullptr) = 0;
    // Asks the device for its accounts, unless `force` is false and the list is known: then it is only
    // reported again.
    virtual void refreshAccounts(bool force) = 0;
    // Sends the check of every network account.
    virtual void checkAccounts() = 0;
    virtual bool isExportSupported() = 0;
    // The copy of the list that the kind-14 report numbered `number` named; null when it is not one of the
    // last kKeptAccountLists reports.
    virtual std::shared_ptr<const ExportAccountList> reportedAccounts(uint64_t number) = 0;
};

// The account list a kind-14 status event of `session` reports (null for another event, a session without
// export controller, or a report that is no longer kept).
std::shared_ptr<const ExportAccountList> accountsOfStatus(IVideoSession* session,
                                                          const VideoStatusEvent& event);

} // namespace video
