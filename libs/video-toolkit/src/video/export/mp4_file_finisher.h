#pragma once
// Completes an MP4 file whose bytes the muxer has all handed to the system: puts them on the disk
// (fdatasync), closes the file, gives it its own name in place of the unfinished one and lists it in the
// playlist. Only in that order: after a power cut a file under its own name, or listed, holds every byte.
//
// The flush of a file of hundreds of megabytes can take a second: a writer that goes on with its next file
// hands the one it closed to a thread of its own (start), and collects the outcome later (poll, wait).
// One file at a time: the playlist keeps the files' order.
//
// Threads: start, poll and wait from the writer's thread (one at a time); the file's own thread touches
// only the job it was given.
#include "io/io_manager.h"
#include "video/export/mp4_writer.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

namespace video {

class MP4FileFinisher {
public:
    struct Job {
        std::FILE* file = nullptr; // taken: closed by the finisher
        std::string unfinishedPath;
        std::string completePath;
        // The line that lists the file, written to `playlist` once the file has its name (none: not listed).
        std::string playlistLine;
        std::FILE* playlist = nullptr;
        io::IOManager* ioManager = nullptr;
        uint32_t fileNumber = 0;
        MP4FileFlush flush = nullptr; // null: fdatasync
    };
    struct Outcome {
        bool complete = false; // on disk, under its own name and listed
        bool diskFull = false; // the flush or the close found the volume full
        uint32_t fileNumber = 0;
    };

    MP4FileFinisher() = default;
    ~MP4FileFinisher(); // waits for the file under way
    MP4FileFinisher(const MP4FileFinisher&) = delete;
    MP4FileFinisher& operator=(const MP4FileFinisher&) = delete;

    // Completes the file on this thread.
    static Outcome finish(const Job& job);
    // Completes the file on a thread of its own; the file started before must have been collected.
    void start(Job job);
    // The outcome of the file under way once it is done; none while it is not, or when there is none.
    std::optional<Outcome> poll();
    // Waits for the file under way; none when there is none.
    std::optional<Outcome> wait();

private:
    std::thread thread_;
    std::atomic<bool> done_{false};
    Outcome outcome_;
};

} // namespace video
