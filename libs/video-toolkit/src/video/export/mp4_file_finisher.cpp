#include "video/export/mp4_file_finisher.h"

#include "utils/assert.h"

#include <cerrno>
#include <unistd.h>
#include <utility>

namespace video {

namespace mp4filefinisher {

bool isNoSpace(int error) {
    return error == ENOSPC || error == EDQUOT;
}

} // namespace mp4filefinisher

MP4FileFinisher::~MP4FileFinisher() {
    (void)wait();
}

MP4FileFinisher::Outcome MP4FileFinisher::finish(const Job& job) {
    Outcome outcome;
    outcome.fileNumber = job.fileNumber;
    errno = 0;
    const int fd = ::fileno(job.file);
    bool complete = (job.flush != nullptr ? job.flush(fd) : ::fdatasync(fd)) == 0;
    outcome.diskFull = !complete && mp4filefinisher::isNoSpace(errno);
    errno = 0;
    if (std::fclose(job.file) != 0) {
        complete = false;
        outcome.diskFull |= mp4filefinisher::isNoSpace(errno);
    }
    // A file that is not on the disk whole keeps its unfinished name: no player takes it for a whole clip.
    complete =
        complete && job.ioManager->moveFileAtPath(job.unfinishedPath.c_str(), job.completePath.c_str());
    if (complete && !job.playlistLine.empty() && job.playlist != nullptr) {
        std::fputs(job.playlistLine.c_str(), job.playlist);
        std::fflush(job.playlist);
    }
    outcome.complete = complete;
    return outcome;
}

void MP4FileFinisher::start(Job job) {
    KV_CHECK_MSG(!thread_.joinable(), "one file at a time");
    done_ = false;
    thread_ = std::thread([this, job = std::move(job)] {
        outcome_ = finish(job);
        done_.store(true, std::memory_order_release);
    });
}

std::optional<MP4FileFinisher::Outcome> MP4FileFinisher::poll() {
    if (!thread_.joinable() || !done_.load(std::memory_order_acquire)) {
        return std::nullopt;
    }
    return wait();
}

std::optional<MP4FileFinisher::Outcome> MP4FileFinisher::wait() {
    if (!thread_.joinable()) {
        return std::nullopt;
    }
    thread_.join();
    return outcome_;
}

} // namespace video
