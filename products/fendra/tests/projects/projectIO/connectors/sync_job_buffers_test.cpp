// The sync jobs on their way to the worker: a job queued while the worker swaps the buffers and goes to
// wait is never left behind without a wake-up, and the drain that a stop runs returns only once every job
// queued before it was run, cutting short the worker's pause after a flush.

#include "projects/projectIO/connectors/sync_job_buffers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace {

// Long enough that only a lost wake-up ends a wait by its time-out.
constexpr std::uint32_t kJobBuffersTestWaitMs = 60000;

SyncJob jobBuffersTestJob(int index) {
    return {"/local/folder/file" + std::to_string(index), SJK_UploadFile};
}

// The worker's loop, as the sync's: a flush, then a wait when it found nothing and a pause when it ran jobs.
struct JobBuffersTestWorker {
    SyncJobBuffers& buffers;
    const std::uint32_t pauseMs;
    std::atomic<int> run{0};
    std::atomic<int> timedOutWaits{0};
    std::atomic<bool> stop{false};
    std::thread thread;

    JobBuffersTestWorker(SyncJobBuffers& jobs, std::uint32_t pause) : buffers(jobs), pauseMs(pause) {
        std::atomic<bool> owning{false};
        thread = std::thread([this, &owning] {
            buffers.takeOwnership();
            owning.store(true);
            loop();
        });
        while (!owning.load()) {
            std::this_thread::yield();
        }
    }

    ~JobBuffersTestWorker() {
        stop.store(true);
        buffers.wake();
        thread.join();
    }

    void loop() {
        while (!stop.load()) {
            bool ran = false;
            {
                const SyncJobBuffers::Flush flush(buffers);
                run.fetch_add(static_cast<int>(flush.jobs().size()));
                ran = !flush.jobs().empty();
            }
            if (ran) {
                buffers.pause(pauseMs);
            } else if (!buffers.waitForJobs(kJobBuffersTestWaitMs) && !stop.load()) {
                timedOutWaits.fetch_add(1);
            }
        }
    }
};

// Each job is queued the moment the worker has run the one before, so it lands while the worker swaps the
// buffers, finds them empty and goes to wait: a waiting mark set after the incoming lock is let go would
// miss some of those wake-ups, and the worker would wait out its time.
TEST(SyncJobBuffers, AJobQueuedWhileTheWorkerSwapsAndGoesToWaitWakesIt) {
    constexpr int kJobs = 1000;
    SyncJobBuffers buffers;
    JobBuffersTestWorker worker(buffers, 0);
    for (int i = 0; i < kJobs; ++i) {
        buffers.queue(jobBuffersTestJob(i));
        while (worker.run.load() <= i && worker.timedOutWaits.load() == 0) {
            std::this_thread::yield();
        }
        ASSERT_EQ(worker.timedOutWaits.load(), 0) << "job " << i << " waited without a wake-up";
    }
    EXPECT_EQ(worker.run.load(), kJobs);
}

// Jobs come from several threads while the worker flushes and pauses for a minute after each flush: the
// drain wakes it from the pause and returns only when every job queued before it was run.
TEST(SyncJobBuffers, TheDrainReturnsOnceEveryJobQueuedBeforeItRan) {
    constexpr int kRounds = 50;
    constexpr int kQueuers = 3;
    constexpr int kJobsPerQueuer = 20;
    SyncJobBuffers buffers;
    JobBuffersTestWorker worker(buffers, kJobBuffersTestWaitMs);
    for (int round = 0; round < kRounds; ++round) {
        std::thread queuers[kQueuers];
        for (std::thread& queuer : queuers) {
            queuer = std::thread([&buffers] {
                for (int i = 0; i < kJobsPerQueuer; ++i) {
                    buffers.queue(jobBuffersTestJob(i));
                }
            });
        }
        for (std::thread& queuer : queuers) {
            queuer.join();
        }
        buffers.waitUntilEmpty();
        ASSERT_EQ(worker.run.load(), (round + 1) * kQueuers * kJobsPerQueuer) << "round " << round;
    }
    EXPECT_EQ(worker.timedOutWaits.load(), 0);
}

} // namespace
