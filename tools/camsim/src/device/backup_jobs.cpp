#include "device/backup_jobs.h"
#include "voqplus/wire.h"

#include <algorithm>
#include <cstdio>

namespace camsim {

namespace {

uint32_t backupWord(const Bytes& b, size_t at) {
    return voqplus::wire::load32(b.data() + at);
}

void putBackupWord(uint8_t* at, uint32_t v) {
    at[0] = uint8_t(v >> 24);
    at[1] = uint8_t(v >> 16);
    at[2] = uint8_t(v >> 8);
    at[3] = uint8_t(v);
}

} // namespace

BackupJobs::~BackupJobs() {
    for (std::thread& t : uploads_) {
        t.join();
    }
}

uint32_t BackupJobs::accountOf(const Bytes& request) {
    return request.size() >= 12 ? backupWord(request, 8) : 0;
}

uint32_t BackupJobs::startOf(const Bytes& request) {
    return request.size() >= 4 ? backupWord(request, 0) : 0;
}

bool BackupJobs::start(const Bytes& request, uint16_t line, Bytes& answer, Uploader upload) {
    if (request.size() < 17) {
        return false;
    }
    Job job;
    job.id = nextId_;
    nextId_ = nextId_ == 255 ? 1 : uint8_t(nextId_ + 1);
    job.line = line;
    job.start = backupWord(request, 0);
    job.end = backupWord(request, 4);
    job.account = backupWord(request, 8);
    char name[64];
    std::snprintf(name, sizeof name, "backup_%u_%u.mp4", unsigned(job.id), unsigned(job.start));
    job.fileName = name;
    if (upload) {
        job.upload = std::make_shared<Upload>();
        uploads_.emplace_back([state = job.upload, upload = std::move(upload), fileName = job.fileName] {
            const uint32_t error = upload(fileName);
            state->error = error;
            state->state = error == 0 ? 1 : 2;
        });
    }
    jobs_.push_back(job);
    answer = {job.id};
    return true;
}

bool BackupJobs::stop(const Bytes& request) {
    if (request.size() < 4) {
        return false;
    }
    const uint32_t id = backupWord(request, 0);
    for (Job& job : jobs_) {
        if (job.id == id) {
            job.status = 4;
        }
    }
    return true;
}

Bytes BackupJobs::statusList() {
    Bytes out(jobs_.size() * kStatusEntrySize, 0);
    uint8_t* entry = out.data();
    for (Job& job : jobs_) {
        // A job with an upload is finished when the upload is.
        const int upload = job.upload ? job.upload->state.load() : 1;
        const uint32_t most = upload == 1 ? 100000 : 99000;
        if (job.status == 0 && job.progress < most) {
            job.progress = std::min<uint32_t>(most, job.progress + progressPerRead_);
        }
        if (upload == 2) {
            putBackupWord(entry + 52, job.upload->error.load());
        }
        putBackupWord(entry + 8, job.start);
        putBackupWord(entry + 12, job.end);
        putBackupWord(entry + 32, job.start);
        putBackupWord(entry + 36, job.progress);
        putBackupWord(entry + 40, job.status);
        entry[56] = uint8_t(job.line >> 8);
        entry[57] = uint8_t(job.line);
        entry[60] = 1; // adoptable
        entry[61] = job.id;
        std::snprintf(reinterpret_cast<char*>(entry + 64), 128, "%s", job.fileName.c_str());
        entry += kStatusEntrySize;
    }
    return out;
}

} // namespace camsim
