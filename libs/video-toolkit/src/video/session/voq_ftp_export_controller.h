#pragma once
// The export controller of a camera session over the VOQ+ client of the device it is connected through
// (see video/session/export_controller.h). It reads the device's account count and each account's
// settings, checks server accounts with the device's login test and Dropbox accounts with their
// authorisation status, and reports through the owning session's status events.
//
// Threads: operations on the main thread; answers on the client library's threads. Entries and counters
// change under "VoqFtpExportController", `pendingChecks_` atomically. The lock is never held while the
// controller's callbacks are unregistered from a client (the client waits for running ones).
#include "sys/mutex.h"
#include "sys/thread_checker.h"
#include "utils/memory.h"
#include "video/session/export_controller.h"

#include <voqplus/types.h>

#include <atomic>

namespace video {

class VoqFtpExportController final : public IExportController, public utils::HeapObject {
public:
    static constexpr uint32_t kNumberOfAccounts = 0x0B620830;
    static constexpr uint32_t kAccountSettings = 0x0B5E0C30;
    static constexpr uint32_t kAccountLoginTest = 0x0B360430;
    static constexpr uint32_t kDropboxAuthStatus = 0x0B820130;
    static constexpr uint32_t kCheckTimeoutMs = 20000;
    static constexpr uint32_t kAccountSettingsSize = 260;
    static constexpr uint32_t kResultAccessLevel = 160;

    explicit VoqFtpExportController(utils::IHeap* heap);
    ~VoqFtpExportController() override;

    void onSessionAttached(const StreamDescriptor& descriptor, IVideoSession* session) override;
    void onSessionDetached() override;
    void onConnectionStateChanged(const ConnectionInfo& info, uint32_t state) override;
    void setAccount(uint32_t index, const ExportAccount& account) override;
    int32_t startExport(DeviceExportManager& exportManager, uint32_t t1, uint32_t t2, uint32_t accountIdx,
                        uint64_t extra, uint32_t* handle) override;
    void refreshAccounts(bool force) override;
    void checkAccounts() override;
    bool isExportSupported() override;
    uint32_t getAccounts(ExportAccount* out, uint32_t capacity) override;
    void setAccounts(const ExportAccount* accounts, uint32_t count) override;
    std::shared_ptr<const ExportAccountList> reportedAccounts(uint64_t number) override;

private:
    static void onAccountCount(void* user, const voqplus::VoqHeader& header,
                               voqplus::VoqInputStream& payload);
    static void onAccountSettings(void* user, const voqplus::VoqHeader& header,
                                  voqplus::VoqInputStream& payload);
    static void onLoginAnswer(void* user, const voqplus::VoqHeader& header, voqplus::VoqInputStream& payload);
    static void onDropboxAnswer(void* user, const voqplus::VoqHeader& header,
                                voqplus::VoqInputStream& payload);

    void takeAccount(uint16_t number, voqplus::VoqInputStream& payload);
    void sendCheck(uint32_t index, uint32_t type);
    void takeCheck(bool login, const voqplus::VoqHeader& header, voqplus::VoqInputStream& payload);
    void checkDone();
    void report(const VideoStatusEvent& event);
    void reportAccounts();
    Device* device();

    std::atomic<IVideoSession*> owningSession_{nullptr};
    const uint16_t numLocalAccounts_ = 1;
    uint16_t numNetworkAccounts_ = 0;
    uint16_t pendingSettings_ = 0;
    ExportAccount accounts_[MAX_NUM_DEVICE_ACCOUNTS];
    uint8_t accountsKnown_ = 0;
    sys::Mutex lock_{"VoqFtpExportController"};
    Device* device_ = nullptr;
    Device* camera_ = nullptr;
    uint32_t mode_ = kSessionModeNone;
    std::atomic<uint8_t> pendingChecks_{0};
    // The last reports' copies of the list, by report number (guarded by lock_).
    std::shared_ptr<const ExportAccountList> reported_[kKeptAccountLists];
    uint64_t reportNumber_ = 0;
    sys::ThreadChecker thread_; // the main thread, asserted by the operations said above to run there
};

} // namespace video
