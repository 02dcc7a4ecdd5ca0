// The camera's own exports ("backups"): a recorded range copied by the camera to one of its export accounts.
// Each status read moves every running job on by a set step (by half unless configured); a reboot forgets
// every job. Not thread-safe: the camera state calls it under its own lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace camsim {

using Bytes = std::vector<uint8_t>;

class BackupJobs {
public:
    explicit BackupJobs(uint32_t progressPerRead) : progressPerRead_(progressPerRead) {}
    // Waits for the uploads still running.
    ~BackupJobs();
    BackupJobs(const BackupJobs&) = delete;
    BackupJobs& operator=(const BackupJobs&) = delete;

    static constexpr size_t kStatusEntrySize = 192;
    // Error words of a status entry for a failed upload.
    static constexpr uint32_t kErrorLoginDenied = 1;
    static constexpr uint32_t kErrorServer = 3;

    // Copies a job's clip to its account on a thread of its own; answers 0 or an error word.
    using Uploader = std::function<uint32_t(const std::string& fileName)>;

    // The account word of a CONF_BACKUP request (0 when it is too short).
    static uint32_t accountOf(const Bytes& request);
    static uint32_t startOf(const Bytes& request);
    // CONF_BACKUP: {start u32, end u32, account u32, 0 u32, input u8}; the answer is the job id octet.
    // False for a malformed request. With an uploader the job ends when its upload does.
    bool start(const Bytes& request, uint16_t line, Bytes& answer, Uploader upload = {});
    // CONF_BACKUP_STOP: {job id u32}. The job is reported as cancelled from then on.
    bool stop(const Bytes& request);
    // CONF_BACKUP_STATUS: one 192-byte entry per job (empty without jobs).
    Bytes statusList();
    void clear() { jobs_.clear(); }

private:
    struct Upload {
        std::atomic<int> state{0}; // 0 running, 1 done, 2 failed
        std::atomic<uint32_t> error{0};
    };

    struct Job {
        uint8_t id = 0;
        uint16_t line = 0;
        uint32_t start = 0;
        uint32_t end = 0;
        uint32_t account = 0;
        uint32_t progress = 0; // thousandths of a percent
        uint32_t status = 0;   // 0 running or done, 4 cancelled
        std::string fileName;
        std::shared_ptr<Upload> upload;
    };

    uint32_t progressPerRead_;
    std::vector<Job> jobs_;
    uint8_t nextId_ = 1;
    std::vector<std::thread> uploads_;
};

} // namespace camsim
