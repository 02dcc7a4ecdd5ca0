// Everything a camera knows and decides, apart from its sockets: configuration, accounts, faults, boot state
// and the answer to each request. Thread-safe: the control, scan and HTTP threads all call into it.
#pragma once

#include "camsim/camera.h"
#include "device/accounts.h"
#include "device/backup_jobs.h"
#include "device/calibration_device.h"
#include "device/command_types.h"
#include "device/config_store.h"
#include "device/device_messages.h"
#include "device/export_accounts.h"
#include "device/forensic_search.h"
#include "device/ibrel_head.h"
#include "device/image_setup_device.h"
#include "device/recorder_relays.h"
#include "device/relvane_link.h"

#include <atomic>
#include <mutex>

namespace camsim {

// What a connection must do with a request.
enum class Disposition {
    Answer,       // send `result` and `payload` after `delay`
    NoAnswer,     // the request asked for none (or the camera swallows it)
    Drop,         // close the connection without answering
    Stall,        // never answer
    Garbage,      // send bytes that are not a frame
    RebootSilent, // no answer; the camera reboots
};

struct Outcome {
    Disposition what = Disposition::Answer;
    uint32_t result = 0;
    Bytes payload;
    std::chrono::milliseconds delay{0};
    bool rebootAfterAnswer = false;
    bool moveAfterAnswer = false; // new network settings take effect (the camera restarts on them)
    // Sent to every logged-in client once the request is carried out (a setting changed).
    std::optional<DeviceMessage> toEveryone;
    // Sent to the asking client after the answer, each after its own delay.
    std::vector<DeviceMessage> followUps;
    // The export account whose FTP login test still has to run to fill the answer; it runs outside the
    // camera's lock, so that a slow server holds up only this answer.
    std::optional<uint16_t> loginTestAccount;
};

class CameraState {
public:
    explicit CameraState(CameraOptions options);

    // The options as given at creation; the network settings that change at run time are below.
    const CameraOptions& options() const { return options_; }
    std::string address() const;
    std::string subnetMask() const;
    std::string gateway() const;

    // Accounts.
    static Level levelOfUser(const std::string& user);
    bool waitsForInitialPassword() const;
    void setPassword(Level level, const std::string& password);
    AccountKey accountKey(Level level) const;
    // True when a log-in must fail because a test asked for it (uses up one RefuseLogin fault).
    bool takeLoginRefusal();
    // Counts a log-in that has begun (a HELLO arrived; `named`: for an account, not anonymous) and says how
    // long its challenge waits (uses up one SlowLogin fault).
    std::chrono::milliseconds beginLogin(bool named);
    int loginCount() const;
    int namedLoginCount() const;
    // The replay position a viewer's stream reported last, in milliseconds since 2000-01-01 (0 before any).
    void noteReplayPosition(uint64_t milliseconds);
    uint64_t replayPositionMs() const;
    // HTTP access: true when the user/password pair is an account of the camera with a password.
    bool checkHttpCredentials(const std::string& user, const std::string& password) const;
    // The account's HTTP Digest secret (see Accounts); empty for an unknown user or one without password.
    std::string httpDigest(const std::string& user) const;
    bool httpOpen() const;

    // The answer to one request from a client logged in at `level`.
    Outcome handleRequest(Level level, uint32_t code, uint16_t numeric, const Bytes& payload,
                          bool wantsAnswer);
    // The answer to a request that reached the camera through the scanner (no log-in).
    Outcome handleScannerRequest(uint32_t code, uint16_t numeric, const Bytes& payload);

    // The Relvane portal account the camera is registered to, or (requested) the last one asked for.
    std::string relvaneAccount(bool requested) const;

    // Where the pan-tilt-zoom head points now.
    PtzPosition ptzPosition();
    std::optional<PtzPresetOption> ptzPreset(int index) const;
    std::optional<Bytes> calibrationBlob(int slot) const;
    uint8_t trackingMode() const;
    int32_t lensAxisPosition(uint16_t object);
    uint16_t imageSetupValue(uint16_t object);

    // Configuration access for tests.
    std::optional<Bytes> config(uint16_t command, uint16_t numeric) const;
    void setConfig(uint16_t command, uint16_t numeric, Bytes value);
    std::vector<WriteRecord> writes() const;
    void clearWrites();
    int requestCount(uint32_t code) const;

    // Boot state: 100 once booted; after a reboot the first reads count up towards it.
    void beginBoot();
    uint32_t bootState() const;
    int rebootCount() const;

    // Network settings the camera moves to on its next restart (empty when unchanged).
    std::string pendingAddress() const;
    void applyPendingAddress();
    bool setNetwork(const std::string& address, const std::string& mask, const std::string& gateway);

    // The answers that the scan and the gathering read.
    Bytes capabilities() const;
    std::string scanDescription(uint16_t voqPort, uint16_t httpPort, uint16_t httpsPort) const;
    bool dhcp() const;

    // The motion alarm of every recorded file, in seconds after the file's start.
    static constexpr uint32_t kAlarmStartsAt = 600;
    static constexpr uint32_t kAlarmEndsAt = 660;
    static constexpr int kMaxEventEntries = 64;

    // One file of the recording, times in seconds since 2000-01-01.
    struct RecordingSlice {
        uint32_t start;
        uint32_t end;
        uint32_t fileId;
    };
    const std::vector<RecordingSlice>& recording() const { return recording_; }

    void injectFault(const Fault& fault);
    void clearFaults();
    // The fault that a stream request meets (uses it up), if any.
    std::optional<Fault> takeMediaConnectFault();
    // The late or split answer or error result that a replay seek meets (uses it up), if a fault names its
    // code.
    std::optional<Fault> takeReplayFault(uint32_t code);

    // Thumbnail answer for the scanner channel: a 12-byte head and a small JPEG.
    Bytes thumbnailAnswer(uint16_t line) const;

private:
    // A text value of the configuration store (numeric 0); the caller holds the lock.
    std::string storedTextLocked(uint16_t command) const;
    // The reads served without an account: over the scanner and to an anonymous log-in.
    static bool isIdentityRead(uint32_t code);
    Outcome handleRequestLocked(Level level, uint32_t code, uint16_t numeric, const Bytes& payload,
                                bool wantsAnswer);
    bool takeFault(FaultKind kind, uint32_t code, Fault* out);
    std::optional<Outcome> calibrationRequest(Level level, uint32_t code, uint16_t numeric,
                                              const Bytes& payload);
    std::optional<Fault> takeRequestFault(uint32_t code);
    Outcome readValue(Level level, uint32_t code, uint16_t numeric, const Bytes& payload);
    Outcome writeValue(Level level, const CommandInfo& info, uint32_t code, uint16_t numeric,
                       const Bytes& payload);
    // Whether the command has the instance a request's number names (a line, relay or account).
    bool numberExists(Numbering numbering, uint16_t numeric) const;
    static uint16_t storageNumber(Numbering numbering, uint16_t numeric);
    Bytes capabilitiesLocked() const;
    Outcome recordingQuery(const Bytes& payload) const;
    Outcome recordingEvents(const Bytes& payload) const;
    static Bytes regionAnswer(const Bytes& region);

    mutable std::recursive_mutex mutex_;
    const CameraOptions options_;
    std::string address_;
    ConfigStore store_;
    Accounts accounts_;
    IbrelHead ibrel_;
    ImageSetupDevice imageSetup_;
    CalibrationDevice calibration_;
    ForensicSearch search_;
    RecorderRelays recorderRelays_;
    RelvaneLink relvane_{options_.relvane};
    std::vector<Fault> faults_;
    std::vector<WriteRecord> writes_;
    std::vector<std::pair<uint32_t, int>> requestCounts_;
    int totalRequests_ = 0;
    int bootReadsLeft_ = 0;
    int reboots_ = 0;
    int logins_ = 0;
    int namedLogins_ = 0;
    uint64_t replayPositionMs_ = 0;
    std::string pendingAddress_;
    std::vector<RecordingSlice> recording_;
    ExportAccounts exportAccounts_{options_};
    BackupJobs backups_{options_.backupProgressPerRead};
};

} // namespace camsim
