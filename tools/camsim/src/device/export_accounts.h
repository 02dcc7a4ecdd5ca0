// The camera's export accounts (CameraOptions::exportAccounts) as the control protocol reads them: the
// account count, each account's settings (the password stays in the camera), the login test of a server
// account against its FTP server, the Dropbox authorisation status, and the upload of an exported clip.
// Not thread-safe apart from the uploaders it makes, which copy what they need.
#pragma once

#include "camsim/camera.h"
#include "device/backup_jobs.h"

#include <cstdint>

namespace camsim {

struct Outcome;

class ExportAccounts {
public:
    static constexpr size_t kSettingsSize = 260;

    explicit ExportAccounts(const CameraOptions& options) : options_(options) {}

    Outcome count() const;
    // {device type u32, name 32, server 64, user 32, 64 bytes left empty, folder 64}.
    Outcome settings(uint16_t number) const;
    // Service accounts only: the login test answers 0 (logged in), 2 (login refused), 3 (no server) or
    // 1 (another failure) as a signed 32-bit value. The test itself is left to runLoginTest (the outcome
    // names the account), which may run on any thread and takes as long as the server.
    Outcome loginTest(Level level, uint16_t number) const;
    void runLoginTest(uint16_t number, Outcome& out) const;
    Outcome dropboxStatus(Level level, uint16_t number) const;
    // The upload of an export to account `number`, or nothing when it is not a server account.
    BackupJobs::Uploader uploader(uint32_t number, uint32_t startTime) const;

private:
    const ExportAccountOption* account(uint32_t number) const;

    const CameraOptions& options_;
};

} // namespace camsim
