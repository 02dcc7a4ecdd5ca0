// The camera's own exports ("backups"): a recorded range copied by the camera to one of its export accounts.
// Each status read moves every running job on by a set step (by half unless configured); a reboot forgets
// every job. Not thread-safe: the camera state calls it under its own lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace camsim {

using Bytes = std::vector<uint8_t>;

class BackupJobs {
public:
    explicit BackupJobs(uint32_t progressPerRead) : progressPerRead_(progressPerRead) {}

    static constexpr size_t kStatusEntrySize = 192;

    // CONF_BACKUP: {start u32, end u32, account u32, 0 u32, input u8}; the answer is the job id octet.
    // False for a malformed request.
    bool start(const Bytes& request, uint16_t line, Bytes& answer);
    // CONF_BACKUP_STOP: {job id u32}. The job is reported as cancelled from then on.
    bool stop(const Bytes& request);
    // CONF_BACKUP_STATUS: one 192-byte entry per job (empty without jobs).
    Bytes statusList();
    void clear() { jobs_.clear(); }

private:
    struct Job {
        uint8_t id = 0;
        uint16_t line = 0;
        uint32_t start = 0;
        uint32_t end = 0;
        uint32_t account = 0;
        uint32_t progress = 0; // thousandths of a percent
        uint32_t status = 0;   // 0 running or done, 4 cancelled
        std::string fileName;
    };

    uint32_t progressPerRead_;
    std::vector<Job> jobs_;
    uint8_t nextId_ = 1;
};

} // namespace camsim
