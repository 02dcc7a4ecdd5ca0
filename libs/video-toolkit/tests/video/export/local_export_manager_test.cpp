// Local exports of live and recorded video from simulated cameras into MP4 files, checked with ffprobe and
// played in headless Chromium; the manager's queueing, commands, events and saved form.
#include "io/io_manager_linux.h"
#include "io/stream.h"
#include "io/tagged_archiver.h"
#include "io/tagged_unarchiver.h"
#include "support/export_fixture.h"
#include "support/headless_browser.h"
#include "support/media_probe.h"
#include "support/temp_folder.h"
#include "utils/four_cc.h"
#include "video/device.h"
#include "video/export/export_status_text.h"
#include "video/export/html5_playlist_generator.h"
#include "video/export/local_export_manager.h"
#include "video/export/mp4_writer.h"

#include <camsim/camera.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace testing_support {
namespace {

// A disk whose flush the test holds: a held flush waits until it is let go (or a minute passed, which
// it records), then puts the bytes on the disk.
struct LocalExportHeldFlush {
    static int flush(int fd) {
        std::unique_lock<std::mutex> lock(mutex);
        ++entered;
        changed.notify_all();
        const bool failing = failAt != 0 && entered == failAt;
        if (holding && (failAt == 0 || failing) &&
            !changed.wait_for(lock, std::chrono::minutes(1), [] { return !holding; })) {
            timedOut = true;
        }
        lock.unlock();
        if (failing) {
            errno = ENOSPC;
            return -1;
        }
        return ::fdatasync(fd);
    }
    // Holds every flush from here on; with `failing`, only that one (counted from here, from 1), which
    // then fails as on a full volume.
    static void hold(int failing = 0) {
        const std::lock_guard<std::mutex> lock(mutex);
        holding = true;
        entered = 0;
        failAt = failing;
        timedOut = false;
    }
    static void release() {
        const std::lock_guard<std::mutex> lock(mutex);
        holding = false;
        changed.notify_all();
    }
    static void failNone() {
        const std::lock_guard<std::mutex> lock(mutex);
        failAt = 0;
    }
    static bool heldFor(int flushes) {
        const std::lock_guard<std::mutex> lock(mutex);
        return holding && !timedOut && entered == flushes;
    }
    static bool everTimedOut() {
        const std::lock_guard<std::mutex> lock(mutex);
        return timedOut;
    }

    static inline std::mutex mutex;
    static inline std::condition_variable changed;
    static inline bool holding = false;
    static inline int entered = 0;
    static inline bool timedOut = false;
    static inline int failAt = 0;
};

struct ListenerLog {
    static void callback(void* user, const video::ExportEvent& event) {
        auto* self = static_cast<ListenerLog*>(user);
        if (event.kind == video::ExportEvent::StatusChanged) {
            const video::ExportJobStatus& status = *event.status;
            self->states[status.handle].push_back(status.state);
            // A failed export is held until it is resumed: for a wait, that is an end too.
            if (status.state == video::ES_Finished || status.state == video::ES_Cancelled ||
                status.state == video::ES_Failed) {
                ++self->ends[status.handle];
            }
            self->last[status.handle] = {
                status.state,           status.reason,         status.progress,
                status.fileCount,       status.fileBaseName,   status.flags,
                status.expectedSeconds, status.coveredSeconds, video::exportStatusText(status)};
        } else if (event.kind == video::ExportEvent::Removed) {
            self->removed.push_back(video::ExportHandle(event.value));
        }
    }
    struct Last {
        uint32_t state = 0;
        uint32_t reason = 0;
        uint32_t progress = 0;
        uint32_t fileCount = 0;
        std::string baseName;
        uint32_t flags = 0;
        uint32_t expectedSeconds = 0;
        uint32_t coveredSeconds = 0;
        std::string text;
    };
    std::map<video::ExportHandle, std::vector<uint32_t>> states;
    std::map<video::ExportHandle, int> ends;
    std::map<video::ExportHandle, Last> last;
    std::vector<video::ExportHandle> removed;
};

class LocalExportTest : public ::testing::Test {
protected:
    LocalExportTest()
        : overrides_{temp_.path().c_str(), temp_.path().c_str()},
          io_(utils::defaultHeap(), "kv-export-test", "Export Test", &overrides_) {
        manager_ = createManager();
    }
    ~LocalExportTest() override {
        utils::destroyHeapObject(manager_);
        devices_.manager->removeAllDevices(true);
    }

    video::LocalExportManager* createManager() {
        video::LocalExportManagerConfig config =
            localExportTestConfig(devices_, io_, nextHandle_, splitSize_);
        config.writerLimits.flush = &LocalExportHeldFlush::flush;
        video::LocalExportManager* manager = video::createLocalExportManager(config);
        manager->addListener(&ListenerLog::callback, &log_);
        return manager;
    }

    video::Device* addCamera(int host, camsim::VideoCodec codec, int bFrames = 0, int lostUnitPeriod = 0) {
        return cameras_.add(host, codec, 50000, bFrames, lostUnitPeriod);
    }

    // A replay export of the range from `start` to `end`, or a live one with both kExportLiveTime; its
    // handle, 0 when the manager refused it.
    video::ExportHandle startExport(video::Device* device, const std::string& folder,
                                    uint32_t start = video::kExportLiveTime,
                                    uint32_t end = video::kExportLiveTime) {
        video::LocalExportDescriptor descriptor;
        descriptor.device = device;
        descriptor.folder = folder.c_str();
        descriptor.startTime = start;
        descriptor.endTime = end;
        const video::ExportHandle handle = ++nextHandle_;
        return manager_->startExport(handle, descriptor) ? handle : 0;
    }

    // The export's first file, "<base name>.mp4" in `folder`.
    video::test::MediaProbe probeFirstFile(video::ExportHandle handle, const std::string& folder) {
        return video::test::probeMedia(folder + "/" + log_.last[handle].baseName + ".mp4");
    }

    // Waits until the export is in `state`, or ends otherwise from here on (which fails at once, with the
    // reason).
    ::testing::AssertionResult waitForState(video::ExportHandle handle, uint32_t state) {
        const ListenerLog::Last& last = log_.last[handle];
        const int& ends = log_.ends[handle];
        const int before = ends;
        devices_.queue.pumpUntil([&] { return last.state == state || ends > before; }, 120000ms);
        if (last.state == state) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "export " << handle << " is in state " << last.state
                                             << " (reason " << last.reason << "), not " << state;
    }

    // Waits until the file being written at `path` (under its unfinished name) has `size` bytes.
    bool waitForFile(const std::string& path, uintmax_t size) {
        const std::string unfinished = path + video::kMP4UnfinishedSuffix;
        return devices_.queue.pumpUntil(
            [&] {
                std::error_code error;
                return std::filesystem::file_size(unfinished, error) >= size && !error;
            },
            30000ms);
    }

    std::vector<std::string> playlist(const std::string& path) { return readLines(path); }

    testing_support::TempFolder temp_;
    io::IOManagerOverrides overrides_;
    io::IOManagerLinux io_;
    ManagerFixture devices_;
    ExportCameras cameras_{devices_};
    ListenerLog log_;
    video::ExportHandle nextHandle_ = 0x100;
    uint64_t splitSize_ = 64ull << 20;
    video::LocalExportManager* manager_ = nullptr;
};

struct LiveCase {
    const char* name;
    camsim::VideoCodec codec;
    const char* codecName;
    int bFrames;
};

class LocalExportLiveTest : public LocalExportTest, public ::testing::WithParamInterface<LiveCase> {};

// A live export runs until it is finished and leaves one complete file, listed in its playlist.
TEST_P(LocalExportLiveTest, LiveExportBecomesOneCompleteFile) {
    video::Device* device = addCamera(1, GetParam().codec, GetParam().bFrames);
    ASSERT_NE(device, nullptr);
    const std::string folder = temp_ / "exports";
    const video::ExportHandle handle = startExport(device, folder);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(manager_->findLiveExport(device), handle);
    ASSERT_TRUE(waitForState(handle, video::ES_Running));
    EXPECT_EQ(manager_->getActiveLiveExportCount(), 1u);
    const std::string base = log_.last[handle].baseName;
    ASSERT_NE(base.find("_live_"), std::string::npos) << base;
    ASSERT_TRUE(waitForFile(folder + "/" + base + ".mp4", 6000));
    ASSERT_TRUE(manager_->finishExport(handle));
    // Reported once the last file is on the disk.
    ASSERT_TRUE(waitForState(handle, video::ES_Finished));
    EXPECT_EQ(log_.last[handle].fileCount, 1u);
    EXPECT_EQ(manager_->getExportState(handle), 0u);
    EXPECT_EQ(manager_->getExportCount(), 0u);

    EXPECT_EQ(playlist(folder + "/" + base + ".m3u"), (std::vector<std::string>{"#EXTM3U", base + ".mp4"}));
    const video::test::MediaProbe probe = video::test::probeMedia(folder + "/" + base + ".mp4");
    EXPECT_EQ(probe.errors, "");
    EXPECT_EQ(probe.codecName, GetParam().codecName);
    EXPECT_EQ(probe.width, 160);
    EXPECT_EQ(probe.height, 120);
    EXPECT_GT(probe.frames, 2);
    EXPECT_NEAR(probe.firstTime, 0.0, 0.001);
    EXPECT_EQ(video::test::decodeErrors(folder + "/" + base + ".mp4"), "");
}

INSTANTIATE_TEST_SUITE_P(Codecs, LocalExportLiveTest,
                         ::testing::Values(LiveCase{"h264", camsim::VideoCodec::H264, "h264", 0},
                                           LiveCase{"hevc", camsim::VideoCodec::H265, "hevc", 0},
                                           LiveCase{"h264BFrames", camsim::VideoCodec::H264, "h264", 3},
                                           LiveCase{"hevcBFrames", camsim::VideoCodec::H265, "hevc", 4}),
                         [](const auto& info) { return std::string(info.param.name); });

// Pictures are lost on the way, some of them referred to by the pictures after them (the camera's H.265
// pictures refer to every earlier one of their group): the export leaves out each picture whose references
// did not all arrive, until the next key frame, so that the file decodes without an error.
TEST_F(LocalExportTest, ALiveExportLeavesOutPicturesWhoseReferencesWereLost) {
    video::Device* device = addCamera(1, camsim::VideoCodec::H265, 4, 7);
    ASSERT_NE(device, nullptr);
    const std::string folder = temp_ / "exports";
    const video::ExportHandle handle = startExport(device, folder);
    ASSERT_NE(handle, 0u);
    ASSERT_TRUE(waitForState(handle, video::ES_Running));
    const std::string base = log_.last[handle].baseName;
    // Some seconds of pictures: several groups, each with lost pictures.
    ASSERT_TRUE(waitForFile(folder + "/" + base + ".mp4", 20000));
    ASSERT_TRUE(manager_->finishExport(handle));
    // Reported once the last file is on the disk.
    ASSERT_TRUE(waitForState(handle, video::ES_Finished));
    const video::test::MediaProbe probe = video::test::probeMedia(folder + "/" + base + ".mp4");
    EXPECT_EQ(probe.errors, "");
    EXPECT_GT(probe.frames, 10);
    EXPECT_EQ(video::test::decodeErrors(folder + "/" + base + ".mp4"), "");
}

// A camera that reboots midway fails the export (held, files kept); resumed, it continues with the next
// file of the same playlist.
TEST_F(LocalExportTest, RebootFailsExportAndResumeContinuesNumbering) {
    video::Device* device = addCamera(2, camsim::VideoCodec::H264);
    ASSERT_NE(device, nullptr);
    const std::string folder = temp_ / "reboot";
    const video::ExportHandle handle = startExport(device, folder);
    ASSERT_NE(handle, 0u);
    ASSERT_TRUE(waitForState(handle, video::ES_Running));
    const std::string base = log_.last[handle].baseName;
    ASSERT_TRUE(waitForFile(folder + "/" + base + ".mp4", 4000));
    cameras_.camera(0).reboot();
    ASSERT_TRUE(waitForState(handle, video::ES_Failed));
    EXPECT_EQ(log_.last[handle].reason, uint32_t(video::EF_Connection));
    EXPECT_EQ(manager_->getExportCount(), 1u);
    // Listed once its bytes are on the disk.
    const std::vector<std::string> listed = {"#EXTM3U", base + ".mp4"};
    EXPECT_TRUE(devices_.queue.pumpUntil([&] { return playlist(folder + "/" + base + ".m3u") == listed; }));

    ASSERT_TRUE(cameras_.camera(0).waitUntilUp(20000ms));
    ASSERT_TRUE(devices_.waitForState(device, video::DS_Ready));
    ASSERT_TRUE(manager_->resumeExport(handle));
    ASSERT_TRUE(waitForState(handle, video::ES_Running));
    ASSERT_TRUE(waitForFile(folder + "/" + base + "_1.mp4", 4000));
    ASSERT_TRUE(manager_->finishExport(handle));
    // Reported once the last file is on the disk.
    ASSERT_TRUE(waitForState(handle, video::ES_Finished));
    EXPECT_EQ(log_.last[handle].reason, 0u) << "the earlier failure is over";
    EXPECT_EQ(log_.last[handle].fileCount, 2u);
    EXPECT_EQ(playlist(folder + "/" + base + ".m3u"),
              (std::vector<std::string>{"#EXTM3U", base + ".mp4", base + "_1.mp4"}));
    for (const char* name : {".mp4", "_1.mp4"}) {
        const video::test::MediaProbe probe = video::test::probeMedia(folder + "/" + base + name);
        EXPECT_EQ(probe.errors, "") << name;
        EXPECT_GT(probe.frames, 0) << name;
    }
}

// Pausing and finishing never wait for the disk: the last file is completed on a thread of its own while
// it keeps its unfinished name, the export runs again only once it is listed, and it is reported finished
// only once its last file is on the disk, named and listed.
TEST_F(LocalExportTest, StoppingLeavesTheLastFlushToItsOwnThread) {
    video::Device* device = addCamera(4, camsim::VideoCodec::H264);
    ASSERT_NE(device, nullptr);
    const std::string folder = temp_ / "held";
    const video::ExportHandle handle = startExport(device, folder);
    ASSERT_NE(handle, 0u);
    ASSERT_TRUE(waitForState(handle, video::ES_Running));
    const std::string base = log_.last[handle].baseName;
    const std::string first = folder + "/" + base + ".mp4";
    const std::string second = folder + "/" + base + "_1.mp4";
    const std::string list = folder + "/" + base + ".m3u";
    ASSERT_TRUE(waitForFile(first, 4000));

    LocalExportHeldFlush::hold();
    ASSERT_TRUE(manager_->pauseExport(handle));
    EXPECT_FALSE(LocalExportHeldFlush::everTimedOut()) << "the pause waited for the flush";
    ASSERT_TRUE(devices_.queue.pumpUntil([] { return LocalExportHeldFlush::heldFor(1); }, 60000ms));
    EXPECT_FALSE(std::filesystem::exists(first));
    EXPECT_TRUE(std::filesystem::exists(first + video::kMP4UnfinishedSuffix));
    EXPECT_EQ(playlist(list), (std::vector<std::string>{"#EXTM3U"}));
    ASSERT_TRUE(manager_->resumeExport(handle));
    EXPECT_NE(log_.last[handle].state, uint32_t(video::ES_Running));
    EXPECT_FALSE(std::filesystem::exists(second + video::kMP4UnfinishedSuffix));
    LocalExportHeldFlush::release();
    ASSERT_TRUE(waitForState(handle, video::ES_Running));
    EXPECT_EQ(playlist(list), (std::vector<std::string>{"#EXTM3U", base + ".mp4"}));
    ASSERT_TRUE(waitForFile(second, 4000));

    LocalExportHeldFlush::hold();
    ASSERT_TRUE(manager_->finishExport(handle));
    EXPECT_FALSE(LocalExportHeldFlush::everTimedOut()) << "finishing waited for the flush";
    ASSERT_TRUE(devices_.queue.pumpUntil([] { return LocalExportHeldFlush::heldFor(1); }, 60000ms));
    EXPECT_NE(log_.last[handle].state, uint32_t(video::ES_Finished));
    EXPECT_FALSE(std::filesystem::exists(second));
    LocalExportHeldFlush::release();
    ASSERT_TRUE(waitForState(handle, video::ES_Finished));
    EXPECT_EQ(log_.last[handle].fileCount, 2u);
    EXPECT_EQ(playlist(list), (std::vector<std::string>{"#EXTM3U", base + ".mp4", base + "_1.mp4"}));
    for (const std::string& path : {first, second}) {
        EXPECT_EQ(video::test::probeMedia(path).errors, "") << path;
    }
    EXPECT_EQ(manager_->getExportCount(), 0u);
}

// A replay export of the last seconds of the recording reports progress and ends by itself 2 s before the
// recording's end; its file is complete.
TEST_F(LocalExportTest, ReplayExportEndsAtRecordingEnd) {
    video::Device* device = addCamera(3, camsim::VideoCodec::H264);
    ASSERT_NE(device, nullptr);
    const uint32_t end = cameras_.recordingEnd();
    const std::string folder = temp_ / "replay";
    const video::ExportHandle handle = startExport(device, folder, end - 20, end + 60);
    ASSERT_NE(handle, 0u);
    ASSERT_TRUE(waitForState(handle, video::ES_Finished));
    const std::vector<uint32_t>& states = log_.states[handle];
    EXPECT_EQ(states.front(), uint32_t(video::ES_Queued));
    EXPECT_NE(std::find(states.begin(), states.end(), uint32_t(video::ES_Running)), states.end());
    EXPECT_EQ(log_.last[handle].fileCount, 1u);
    EXPECT_EQ(manager_->getExportCount(), 0u);
    const std::string base = log_.last[handle].baseName;
    EXPECT_EQ(base.find("live"), std::string::npos);
    const video::test::MediaProbe probe = video::test::probeMedia(folder + "/" + base + ".mp4");
    EXPECT_EQ(probe.errors, "");
    EXPECT_GT(probe.frames, 2);
    EXPECT_EQ(playlist(folder + "/" + base + ".m3u"), (std::vector<std::string>{"#EXTM3U", base + ".mp4"}));
}

// The camera streams its recording from a place of its own as soon as the replay stream connects, and
// reports that place, while the export still asks for the recording's range. Neither ends the export:
// its own replay begins after the answers, and it runs until its range is copied.
TEST_F(LocalExportTest, ReplayPositionsBeforeTheSeekDoNotEndTheExport) {
    video::Device* device = addCamera(7, camsim::VideoCodec::H264);
    ASSERT_NE(device, nullptr);
    constexpr uint32_t kRangeQueryCode = 0x09010C30;
    // Answered late enough that the camera reports its own position meanwhile (once a second).
    cameras_.camera(0).injectFault({camsim::FaultKind::Late, kRangeQueryCode, 1, 2500ms});
    const uint32_t end = cameras_.recordingEnd();
    const std::string folder = temp_ / "early";
    const video::ExportHandle handle = startExport(device, folder, end - 3000, end - 100);
    ASSERT_NE(handle, 0u);
    ASSERT_TRUE(devices_.queue.pumpUntil(
        [&] {
            const uint32_t state = log_.last[handle].state;
            return state == video::ES_Running || state == video::ES_Finished || state == video::ES_Failed;
        },
        30000ms));
    ASSERT_EQ(log_.last[handle].state, uint32_t(video::ES_Running));
    ASSERT_TRUE(waitForFile(folder + "/" + log_.last[handle].baseName + ".mp4", 4000));
    const std::vector<uint32_t>& states = log_.states[handle];
    EXPECT_EQ(std::count(states.begin(), states.end(), uint32_t(video::ES_Finished)), 0);
    EXPECT_EQ(log_.last[handle].state, uint32_t(video::ES_Running));
    EXPECT_TRUE(manager_->removeExport(handle));
}

constexpr uint32_t kReplaySeekCode = 0x09050C31;

struct DamagedRecordingCase {
    const char* what;
    std::function<void(camsim::CameraOptions&)> damage;
    // The range, in seconds before the recording's end.
    uint32_t startBeforeEnd;
    int32_t endBeforeEnd;
    bool incomplete;
    // What the files hold of it, and what the camera's range answers make of the range. At the fastest
    // replay a picture comes every 1.6 s of recording: the files may miss up to two such steps at each end
    // of a stretch of pictures (the end is seen on the camera's position report, which may overtake the
    // last pictures).
    uint32_t coveredAtLeast;
    uint32_t coveredAtMost;
    uint32_t expected;
};

// A camera that ends a replay before its range is copied, or whose recording has a gap, leaves a shorter
// clip than asked for: the export keeps its file but does not report it as plainly finished. A whole clip
// still is.
TEST_F(LocalExportTest, ClipShorterThanItsRangeSaysWhatIsMissing) {
    const DamagedRecordingCase cases[] = {
        {"an undamaged recording", {}, 100, 40, false, 56, 60, 60},
        {"the camera ends the replay 30 s early",
         [](camsim::CameraOptions& o) { o.replayStopBeforeEnd = 70; }, 100, 40, true, 26, 31, 60},
        {"the recording has a gap of 20 s",
         [](camsim::CameraOptions& o) {
             o.replayGapBeforeEnd = 80;
             o.replayGapSeconds = 20;
         },
         100, 40, true, 33, 41, 60},
        // The range reaches beyond the true end; the camera says the recording goes on for 30 s more.
        {"the camera answers a recording 30 s longer",
         [](camsim::CameraOptions& o) { o.recordingLengthError = 30; }, 60, -60, true, 56, 61, 88},
    };
    int host = 20;
    for (const DamagedRecordingCase& c : cases) {
        SCOPED_TRACE(c.what);
        video::Device* device = cameras_.add(host++, camsim::VideoCodec::H264, 50000, 0, 0, c.damage);
        ASSERT_NE(device, nullptr);
        const uint32_t end = cameras_.recordingEnd();
        const std::string folder = temp_ / ("damaged" + std::to_string(host));
        const video::ExportHandle handle =
            startExport(device, folder, end - c.startBeforeEnd, uint32_t(int64_t(end) - c.endBeforeEnd));
        ASSERT_NE(handle, 0u);
        ASSERT_TRUE(waitForState(handle, video::ES_Finished));
        const ListenerLog::Last& last = log_.last[handle];
        EXPECT_EQ((last.flags & video::ExportJobStatus::kFlagIncomplete) != 0, c.incomplete) << last.text;
        EXPECT_EQ(last.expectedSeconds, c.expected);
        EXPECT_GE(last.coveredSeconds, c.coveredAtLeast);
        EXPECT_LE(last.coveredSeconds, c.coveredAtMost);
        if (c.incomplete) {
            EXPECT_EQ(last.text.rfind("Export finished incomplete: ", 0), 0u) << last.text;
            EXPECT_NE(last.text.find("of " + video::exportDurationText(c.expected) + " recorded"),
                      std::string::npos)
                << last.text;
        } else {
            EXPECT_EQ(last.text, "Export finished");
        }
        // The camera's pictures stay: the file is complete and listed.
        EXPECT_EQ(last.fileCount, 1u);
        const video::test::MediaProbe probe = probeFirstFile(handle, folder);
        EXPECT_EQ(probe.errors, "");
        EXPECT_GT(probe.frames, 2);
        EXPECT_EQ(playlist(folder + "/" + last.baseName + ".m3u"),
                  (std::vector<std::string>{"#EXTM3U", last.baseName + ".mp4"}));
    }
}

// A replay export paused and resumed, before a gap of its recording and after it, still says what is
// missing: what a resumed session writes again of the one before counts once.
TEST_F(LocalExportTest, ResumedReplayStillReportsTheGap) {
    video::Device* device =
        cameras_.add(30, camsim::VideoCodec::H264, 50000, 0, 0, [](camsim::CameraOptions& o) {
            o.replayGapBeforeEnd = 70;
            o.replayGapSeconds = 8;
        });
    ASSERT_NE(device, nullptr);
    const uint32_t end = cameras_.recordingEnd();
    const std::string folder = temp_ / "resumedgap";
    const video::ExportHandle handle = startExport(device, folder, end - 100, end - 40);
    ASSERT_NE(handle, 0u);
    // Before the gap (30 s before it), and after it.
    for (const uint32_t percent : {20u, 75u}) {
        SCOPED_TRACE(percent);
        ASSERT_TRUE(devices_.queue.pumpUntil(
            [&] {
                const ListenerLog::Last& last = log_.last[handle];
                return (last.state == video::ES_Running && last.progress >= percent) || log_.ends[handle] > 0;
            },
            120000ms));
        ASSERT_EQ(log_.ends[handle], 0);
        ASSERT_TRUE(manager_->pauseExport(handle));
        ASSERT_TRUE(waitForState(handle, video::ES_Paused));
        ASSERT_TRUE(manager_->resumeExport(handle));
        ASSERT_TRUE(waitForState(handle, video::ES_Running));
    }
    ASSERT_TRUE(waitForState(handle, video::ES_Finished));
    const ListenerLog::Last& last = log_.last[handle];
    EXPECT_NE(last.flags & video::ExportJobStatus::kFlagIncomplete, 0u) << last.text;
    EXPECT_EQ(last.expectedSeconds, 60u);
    EXPECT_LE(last.coveredSeconds, 53u) << last.text;
    EXPECT_GE(last.coveredSeconds, 40u) << last.text;
    EXPECT_GE(last.fileCount, 3u);
}

// A replay whose split file is found lost only once the next one is well under way writes both again from
// the lost one's start when resumed: the stretch written twice counts once, and the gap still shows.
TEST_F(LocalExportTest, ReplayWrittenAgainAfterALostFileStillReportsTheGap) {
    utils::destroyHeapObject(manager_);
    splitSize_ = 1; // every key frame starts a file
    manager_ = createManager();
    video::Device* device =
        cameras_.add(31, camsim::VideoCodec::H264, 50000, 0, 0, [](camsim::CameraOptions& o) {
            o.replayGapBeforeEnd = 100;
            o.replayGapSeconds = 8;
        });
    ASSERT_NE(device, nullptr);
    const uint32_t end = cameras_.recordingEnd();
    const std::string folder = temp_ / "lostgap";
    // The second file's flush fails, but only once the third file holds pictures.
    LocalExportHeldFlush::hold(2);
    const video::ExportHandle handle = startExport(device, folder, end - 200, end - 50);
    ASSERT_NE(handle, 0u);
    ASSERT_TRUE(waitForState(handle, video::ES_Running));
    const std::string base = log_.last[handle].baseName;
    ASSERT_TRUE(waitForFile(folder + "/" + base + "_2.mp4", 4000));
    LocalExportHeldFlush::release();
    ASSERT_TRUE(waitForState(handle, video::ES_Failed));
    EXPECT_EQ(log_.last[handle].reason, uint32_t(video::EF_DiskSpace));
    LocalExportHeldFlush::failNone();
    ASSERT_TRUE(manager_->resumeExport(handle));
    ASSERT_TRUE(waitForState(handle, video::ES_Finished));
    const ListenerLog::Last& last = log_.last[handle];
    EXPECT_NE(last.flags & video::ExportJobStatus::kFlagIncomplete, 0u) << last.text;
    EXPECT_EQ(last.expectedSeconds, 150u);
    EXPECT_LE(last.coveredSeconds, 145u) << last.text;
    EXPECT_GE(last.coveredSeconds, 125u) << last.text;
}

// A camera slow to find the range streams its recording on from where it began, key frames included,
// until it answers the seek. None of those pictures reaches the file: it holds the range alone.
TEST_F(LocalExportTest, ReplayExportWritesOnlyPicturesOfTheSoughtPlace) {
    video::Device* device = addCamera(10, camsim::VideoCodec::H264);
    ASSERT_NE(device, nullptr);
    // At 10 pictures a second and a key frame every 20, the old place sends at least two key frames.
    cameras_.camera(0).injectFault({camsim::FaultKind::Late, kReplaySeekCode, 1, 4500ms});
    const uint32_t end = cameras_.recordingEnd();
    const std::string folder = temp_ / "sought";
    constexpr double kRange = 10.0;
    // As for the minute: the last picture may lie one replay step past the range and lasts one step.
    constexpr double kReplayStep = 1.6;
    const video::ExportHandle handle = startExport(device, folder, end - 600, end - 600 + uint32_t(kRange));
    ASSERT_NE(handle, 0u);
    ASSERT_TRUE(waitForState(handle, video::ES_Finished));
    EXPECT_EQ(log_.last[handle].fileCount, 1u);
    const video::test::MediaProbe probe = probeFirstFile(handle, folder);
    EXPECT_EQ(probe.errors, "");
    EXPECT_GE(probe.duration, kRange);
    EXPECT_LE(probe.duration, kRange + 2 * kReplayStep + 0.1);
}

// The seek's answer may overtake a picture already under way: here it comes before the last packet of the
// first picture of the range, after its parameter sets. That picture is still the file's first, with its
// decoder configuration, rather than a key frame without one that no file can start with.
TEST_F(LocalExportTest, SeekAnsweredWithinAPictureKeepsThatPictureWhole) {
    video::Device* device = addCamera(12, camsim::VideoCodec::H264);
    ASSERT_NE(device, nullptr);
    cameras_.camera(0).injectFault({camsim::FaultKind::SplitPicture, kReplaySeekCode, 1});
    const uint32_t end = cameras_.recordingEnd();
    const std::string folder = temp_ / "split";
    const video::ExportHandle handle = startExport(device, folder, end - 600, end - 590);
    ASSERT_NE(handle, 0u);
    ASSERT_TRUE(waitForState(handle, video::ES_Finished));
    EXPECT_EQ(log_.last[handle].fileCount, 1u);
    const video::test::MediaProbe probe = probeFirstFile(handle, folder);
    EXPECT_EQ(probe.errors, "");
    EXPECT_GE(probe.duration, 10.0) << "the range from its first picture on";
    EXPECT_EQ(probe.width, 160);
}

// A replay export whose second file meets a full disk fails (held); resumed once there is room, it writes
// that file again from its start and goes on, so that the playlist lists every file in turn and each of
// them plays: none of the recording is left only in the file that was cut off.
TEST_F(LocalExportTest, ResumeAfterDiskFullWritesTheCutFileAgain) {
    utils::destroyHeapObject(manager_);
    splitSize_ = 1; // every key frame starts a file
    manager_ = createManager();
    video::Device* device = addCamera(12, camsim::VideoCodec::H264);
    ASSERT_NE(device, nullptr);
    const uint32_t start = cameras_.recordingEnd() - 600;
    const uint32_t end = start + 120;
    char base[128];
    video::buildExportFileBaseName(device->getName(), false, start, end, base, sizeof base);
    const std::string folder = temp_ / "full";
    std::filesystem::create_directories(folder);
    const std::string cut = folder + "/" + base + "_1.mp4" + video::kMP4UnfinishedSuffix;
    std::filesystem::create_symlink("/dev/full", cut);
    const video::ExportHandle handle = startExport(device, folder, start, end);
    ASSERT_NE(handle, 0u);
    ASSERT_TRUE(waitForState(handle, video::ES_Failed));
    EXPECT_EQ(log_.last[handle].reason, uint32_t(video::EF_DiskSpace));
    EXPECT_EQ(log_.last[handle].baseName, base);
    std::filesystem::remove(cut);

    ASSERT_TRUE(manager_->resumeExport(handle));
    ASSERT_TRUE(waitForState(handle, video::ES_Finished));
    const uint32_t files = log_.last[handle].fileCount;
    ASSERT_GE(files, 3u);
    std::vector<std::string> expected = {"#EXTM3U"};
    for (uint32_t n = 0; n < files; ++n) {
        char name[160];
        video::formatMP4FileName(base, n, name, sizeof name);
        expected.push_back(name);
        const video::test::MediaProbe probe = video::test::probeMedia(folder + "/" + name);
        EXPECT_EQ(probe.errors, "") << name;
        EXPECT_GT(probe.frames, 0) << name;
    }
    EXPECT_EQ(playlist(folder + "/" + base + ".m3u"), expected);
}

// A camera that refuses the seek stays where it was: the export fails instead of copying that place.
TEST_F(LocalExportTest, RefusedSeekFailsTheReplayExport) {
    video::Device* device = addCamera(11, camsim::VideoCodec::H264);
    ASSERT_NE(device, nullptr);
    camsim::Fault refusal{camsim::FaultKind::ErrorResult, kReplaySeekCode, 1};
    refusal.result = 0x80;
    cameras_.camera(0).injectFault(refusal);
    const uint32_t end = cameras_.recordingEnd();
    const std::string folder = temp_ / "refused";
    const video::ExportHandle handle = startExport(device, folder, end - 600, end - 590);
    ASSERT_NE(handle, 0u);
    ASSERT_TRUE(waitForState(handle, video::ES_Failed));
    EXPECT_EQ(log_.last[handle].reason, uint32_t(video::EF_Connection));
    EXPECT_EQ(manager_->getExportCount(), 1u) << "held, to be resumed";
    std::error_code error;
    EXPECT_FALSE(std::filesystem::exists(folder + "/" + log_.last[handle].baseName + ".mp4", error));
}

// A player page generator that hears the manager's events, as the device export manager forwards them.
struct PageWriter {
    explicit PageWriter(video::LocalExportManager& exports)
        : manager(exports),
          page(video::createHtml5PlaylistGenerator(utils::defaultHeap(), nullptr, nullptr)) {
        if (page != nullptr) {
            manager.addListener(&forward, page);
        }
    }
    ~PageWriter() {
        manager.removeListener(nullptr, page);
        utils::destroyHeapObject(page);
    }
    PageWriter(const PageWriter&) = delete;
    PageWriter& operator=(const PageWriter&) = delete;
    static void forward(void* user, const video::ExportEvent& event) {
        static_cast<video::LocalExport_Html5PlaylistGenerator*>(user)->handleExportEvent(event);
    }
    video::LocalExportManager& manager;
    video::LocalExport_Html5PlaylistGenerator* page;
};

// Plays the page's video for a moment, then seeks it to 30 s; reports what the element and the page's player
// saw.
const char* const kPlayThenSeekScript = R"(new Promise(function (resolve) {
    const video = document.querySelector("video.exportVideo");
    const entry = window.playerState[0];
    let played = 0;
    const report = function (seekedTo) {
        resolve(JSON.stringify({ error: entry.error, mediaError: video.error ? video.error.code : 0,
                                 duration: video.duration, played: played, seekedTo: seekedTo,
                                 width: video.videoWidth, height: video.videoHeight, files: entry.files }));
    };
    const check = function () {
        if (entry.error !== null || video.error) {
            report(-1);
        } else if (played === 0 && video.currentTime > 0.5 && video.readyState >= 2) {
            played = video.currentTime;
            video.removeEventListener("timeupdate", check);
            video.pause();
            video.addEventListener("seeked", function () { report(video.currentTime); }, { once: true });
            video.currentTime = 30;
        }
    };
    video.muted = true;
    video.addEventListener("timeupdate", check);
    video.addEventListener("error", check);
    video.play().catch(function () {});
    check();
}))";

// One minute of a camera's recording, exported into an MP4 with its player page, plays in headless
// Chromium: the element reports the minute and the camera's picture size, plays on and seeks to its middle.
// The export asks the camera for its fastest replay, so the minute takes seconds to copy.
TEST_F(LocalExportTest, MinuteOfRecordingPlaysInChromium) {
    const std::string chromium = HeadlessBrowser::findChromium();
    if (chromium.empty()) {
        GTEST_SKIP() << "chromium is not installed";
    }
    video::Device* device = addCamera(9, camsim::VideoCodec::H264);
    ASSERT_NE(device, nullptr);
    PageWriter writer(*manager_);
    video::LocalExport_Html5PlaylistGenerator* page = writer.page;
    ASSERT_NE(page, nullptr);

    const std::filesystem::path exportFolder = std::string(temp_ / "Export_1");
    const std::string folder = (exportFolder / "videos").string();
    const std::filesystem::path data = std::filesystem::path(KV_TEST_DATA_DIR).parent_path().parent_path();
    const std::string templatePath = (data / "data/export/html5PlayerTemplate.html").string();
    // The export ends on the camera's first position report at or past its end. At the fastest replay each
    // picture the camera sends moves 1.6 s on and reports its position, so the last picture may lie one step
    // past the minute and lasts one step; the pictures that come until the session has stopped are not
    // written.
    constexpr double kMinute = 60.0;
    constexpr double kReplayStep = 1.6;
    constexpr double kLongestMinute = kMinute + 2 * kReplayStep + 0.1;
    const uint32_t end = cameras_.recordingEnd();
    video::LocalExportDescriptor descriptor;
    descriptor.startTime = end - 1800;
    descriptor.endTime = end - 1800 + uint32_t(kMinute);
    descriptor.device = device;
    descriptor.folder = folder.c_str();
    descriptor.batchKey[0] = 0x62;
    const video::ExportHandle handle = ++nextHandle_;
    ASSERT_TRUE(manager_->startExport(handle, descriptor));

    video::ExportEvent batch;
    batch.kind = video::ExportEvent::Batch;
    batch.batchKey[0] = 0x62;
    batch.folder = folder.c_str();
    batch.templatePath = templatePath.c_str();
    page->handleExportEvent(batch);
    batch.batchEvent = 1;
    batch.value = 1;
    page->handleExportEvent(batch);

    ASSERT_TRUE(waitForState(handle, video::ES_Finished));
    const std::string base = log_.last[handle].baseName;
    ASSERT_EQ(log_.last[handle].fileCount, 1u);
    const std::string file = folder + "/" + base + ".mp4";
    const video::test::MediaProbe probe = video::test::probeMedia(file);
    EXPECT_EQ(probe.errors, "");
    EXPECT_NEAR(probe.firstTime, 0.0, 0.001);
    EXPECT_GE(probe.duration, kMinute);
    EXPECT_LE(probe.duration, kLongestMinute);
    ASSERT_TRUE(std::filesystem::exists(exportFolder / "Video-Player.html"));
    HeadlessBrowser browser;
    if (!browser.startForPlayerPages(chromium, temp_ / "profile")) {
        GTEST_SKIP() << "chromium could not start: " << browser.lastError();
    }
    ASSERT_TRUE(browser.openPlayerPage(exportFolder, data / "data/export/templates")) << browser.lastError();
    const std::optional<std::string> seen = browser.evaluate(kPlayThenSeekScript, 60s);
    ASSERT_TRUE(seen.has_value()) << browser.lastError();
    RecordProperty("player", *seen);
    EXPECT_NE(seen->find(R"("error":null)"), std::string::npos) << *seen;
    EXPECT_EQ(jsonNumber(*seen, {"mediaError"}), 0.0) << *seen;
    // The player shows every picture of the file, the last one included.
    EXPECT_NEAR(jsonNumber(*seen, {"duration"}).value_or(0), probe.duration, 0.05) << *seen;
    EXPECT_GT(jsonNumber(*seen, {"played"}).value_or(0), 0.5) << *seen;
    EXPECT_NEAR(jsonNumber(*seen, {"seekedTo"}).value_or(-1), 30.0, 1.0) << *seen;
    EXPECT_EQ(jsonNumber(*seen, {"width"}), 160.0) << *seen;
    EXPECT_EQ(jsonNumber(*seen, {"height"}), 120.0) << *seen;
    EXPECT_NE(seen->find(R"("files":["videos/)" + base + R"(.mp4"])"), std::string::npos) << *seen;
}

// Replay exports run one at a time; the waiting one is what is saved, and a second manager restores it with
// its position and file numbering. Removing a job forgets it at once and tells the listeners later.
TEST_F(LocalExportTest, QueueCommandsAndSavedForm) {
    video::Device* device = addCamera(4, camsim::VideoCodec::H264);
    ASSERT_NE(device, nullptr);
    const uint32_t end = cameras_.recordingEnd();
    const std::string folder = temp_ / "queue";
    video::LocalExportDescriptor descriptor;
    descriptor.device = device;
    descriptor.folder = folder.c_str();
    descriptor.startTime = end - 3000;
    descriptor.endTime = end - 100;
    EXPECT_FALSE(manager_->startExport(0, descriptor));
    ASSERT_TRUE(manager_->startExport(1, descriptor));
    descriptor.resumeTime = end - 2000;
    descriptor.lastFileNumber = 2;
    ASSERT_TRUE(manager_->startExport(2, descriptor));
    EXPECT_EQ(manager_->getExportCount(), 2u);
    EXPECT_FALSE(manager_->resumeExport(2)); // waiting, not held
    EXPECT_TRUE(manager_->pauseExport(2));
    EXPECT_FALSE(manager_->pauseExport(99));

    io::DynamicBufferRWStream buffer(nullptr, 4096, 4096);
    {
        io::TaggedArchiver archiver(&buffer);
        ASSERT_TRUE(manager_->save(archiver));
    }
    ASSERT_TRUE(waitForState(2, video::ES_Paused));

    ASSERT_TRUE(manager_->removeExport(1));
    EXPECT_EQ(manager_->getExportState(1), 0u);
    EXPECT_TRUE(log_.removed.empty());
    ASSERT_TRUE(devices_.queue.pumpUntil([&] { return !log_.removed.empty(); }));
    EXPECT_EQ(log_.removed, std::vector<video::ExportHandle>{1});
    EXPECT_EQ(manager_->getExportState(2), uint32_t(video::ES_Paused)); // held: not started
    manager_->removeAllExports();
    EXPECT_EQ(manager_->getExportCount(), 0u);

    // The restored job continues at the saved position with the saved next file number (3): a file that a
    // killed run had open under it is written again, and no number is left out.
    buffer.seek(0, 0);
    io::TaggedUnarchiver unarchiver(&buffer);
    nextHandle_ = 0x500;
    ASSERT_TRUE(manager_->load(unarchiver));
    EXPECT_EQ(manager_->getExportCount(), 1u);
    ASSERT_TRUE(waitForState(0x501, video::ES_Running));
    ASSERT_TRUE(waitForFile(folder + "/" + log_.last[0x501].baseName + "_3.mp4", 1000));
}

// What a restored export is asked to do: its camera, where the saved list's job stops before the restart
// (progress in percent), and what a killed run of it left in the folder beyond its saved position.
struct RestoreCase {
    const char* what;
    std::function<void(camsim::CameraOptions&)> damage;
    uint32_t pauseAtPercent;
    bool incomplete;
    uint32_t coveredAtLeast;
    uint32_t coveredAtMost;
};

// A replay export of 60 s saved while paused and restored by a second manager (as after a restart).
class LocalExportRestoreTest : public LocalExportTest {
protected:
    static constexpr uint32_t kStartBeforeEnd = 100;
    static constexpr uint32_t kEndBeforeEnd = 40;

    // Runs the export until `percent`, pauses it and gives the saved list; the first manager is gone.
    ::testing::AssertionResult runAndSave(video::Device* device, const std::string& folder, uint32_t percent,
                                          io::DynamicBufferRWStream& buffer) {
        const uint32_t end = cameras_.recordingEnd();
        const video::ExportHandle handle =
            startExport(device, folder, end - kStartBeforeEnd, end - kEndBeforeEnd);
        if (handle == 0) {
            return ::testing::AssertionFailure() << "not started";
        }
        devices_.queue.pumpUntil(
            [&] {
                const ListenerLog::Last& last = log_.last[handle];
                return (last.state == video::ES_Running && last.progress >= percent) || log_.ends[handle] > 0;
            },
            120000ms);
        if (log_.ends[handle] > 0 || log_.last[handle].progress < percent) {
            return ::testing::AssertionFailure() << "the export did not reach " << percent << " %";
        }
        baseName_ = log_.last[handle].baseName;
        if (!manager_->pauseExport(handle)) {
            return ::testing::AssertionFailure() << "not paused";
        }
        {
            io::TaggedArchiver archiver(&buffer);
            if (!manager_->save(archiver)) {
                return ::testing::AssertionFailure() << "not saved";
            }
        }
        utils::destroyHeapObject(manager_);
        manager_ = createManager();
        buffer.seek(0, 0);
        return ::testing::AssertionSuccess();
    }

    // Loads the list into the new manager and waits until its one export finished; its handle, 0 on failure.
    video::ExportHandle restoreAndFinish(io::DynamicBufferRWStream& buffer) {
        io::TaggedUnarchiver unarchiver(&buffer);
        const video::ExportHandle handle = nextHandle_ + 1;
        if (!manager_->load(unarchiver) || manager_->getExportCount() != 1) {
            return 0;
        }
        return waitForState(handle, video::ES_Finished) ? handle : 0;
    }

    std::string baseName_;
};

// The stretches written before the restart count as held: a whole clip reads whole, and a gap that lay
// before the restart still shows.
TEST_F(LocalExportRestoreTest, RestoredReplayReportsWhatItsFilesHold) {
    const RestoreCase cases[] = {
        {"an undamaged recording", {}, 50, false, 56, 60},
        {"a gap of 8 s before the restart",
         [](camsim::CameraOptions& o) {
             o.replayGapBeforeEnd = 70;
             o.replayGapSeconds = 8;
         },
         75, true, 40, 53},
    };
    int host = 50;
    for (const RestoreCase& c : cases) {
        SCOPED_TRACE(c.what);
        video::Device* device = cameras_.add(host++, camsim::VideoCodec::H264, 50000, 0, 0, c.damage);
        ASSERT_NE(device, nullptr);
        const std::string folder = temp_ / ("restored" + std::to_string(host));
        io::DynamicBufferRWStream buffer(nullptr, 4096, 4096);
        ASSERT_TRUE(runAndSave(device, folder, c.pauseAtPercent, buffer));
        const video::ExportHandle handle = restoreAndFinish(buffer);
        ASSERT_NE(handle, 0u);
        const ListenerLog::Last& last = log_.last[handle];
        EXPECT_EQ((last.flags & video::ExportJobStatus::kFlagIncomplete) != 0, c.incomplete) << last.text;
        EXPECT_EQ(last.expectedSeconds, 60u);
        EXPECT_GE(last.coveredSeconds, c.coveredAtLeast) << last.text;
        EXPECT_LE(last.coveredSeconds, c.coveredAtMost) << last.text;
        if (!c.incomplete) {
            EXPECT_EQ(last.text, "Export finished");
        }
        EXPECT_EQ(last.baseName, baseName_);
        EXPECT_EQ(last.fileCount, 2u);
        EXPECT_EQ(playlist(folder + "/" + baseName_ + ".m3u"),
                  (std::vector<std::string>{"#EXTM3U", baseName_ + ".mp4", baseName_ + "_1.mp4"}));
    }
}

// A list saved without the stretches says nothing of what the files before its position hold: that stretch
// counts neither as held nor as missing, and what is written from there on is judged alone.
TEST_F(LocalExportRestoreTest, ListWithoutStretchesJudgesWhatIsWrittenAfterTheRestart) {
    const RestoreCase cases[] = {
        {"an undamaged recording", {}, 0, false, 27, 30},
        {"a gap of 8 s after the restart",
         [](camsim::CameraOptions& o) {
             o.replayGapBeforeEnd = 55;
             o.replayGapSeconds = 8;
         },
         0, true, 14, 23},
    };
    int host = 52;
    for (const RestoreCase& c : cases) {
        SCOPED_TRACE(c.what);
        video::Device* device = cameras_.add(host++, camsim::VideoCodec::H264, 50000, 0, 0, c.damage);
        ASSERT_NE(device, nullptr);
        const uint32_t end = cameras_.recordingEnd();
        const std::string folder = temp_ / ("legacy" + std::to_string(host));
        // The saved form before the stretches were kept: a job 30 s into its range, one file written.
        io::DynamicBufferRWStream buffer(nullptr, 4096, 4096);
        {
            io::TaggedArchiver archiver(&buffer);
            ASSERT_TRUE(archiver.writeInteger(utils::fourCC("vers"), 1u));
            ASSERT_TRUE(archiver.beginContainer(utils::fourCC("pjbs"), 1));
            archiver.beginBlock();
            ASSERT_TRUE(archiver.writeValue(utils::fourCC("cmid"), device->getDeviceId(), io::kArchiveRaw));
            ASSERT_TRUE(archiver.writeInteger(utils::fourCC("strt"), end - kStartBeforeEnd));
            ASSERT_TRUE(archiver.writeInteger(utils::fourCC("endt"), end - kEndBeforeEnd));
            ASSERT_TRUE(archiver.writeInteger(utils::fourCC("crtm"), end - kStartBeforeEnd + 30));
            ASSERT_TRUE(archiver.writeInteger(utils::fourCC("cfno"), 1u));
            ASSERT_TRUE(archiver.writeStringType8(utils::fourCC("expp"), folder.c_str()));
            archiver.endBlock();
            ASSERT_TRUE(archiver.endContainer());
        }
        buffer.seek(0, 0);
        const video::ExportHandle handle = restoreAndFinish(buffer);
        ASSERT_NE(handle, 0u);
        const ListenerLog::Last& last = log_.last[handle];
        EXPECT_EQ((last.flags & video::ExportJobStatus::kFlagIncomplete) != 0, c.incomplete) << last.text;
        EXPECT_EQ(last.expectedSeconds, 30u);
        EXPECT_GE(last.coveredSeconds, c.coveredAtLeast) << last.text;
        EXPECT_LE(last.coveredSeconds, c.coveredAtMost) << last.text;
        if (!c.incomplete) {
            EXPECT_EQ(last.text, "Export finished");
        }
        EXPECT_EQ(last.fileCount, 2u);
    }
}

// A run killed after the save leaves files beyond the saved position: the restored export writes that
// stretch again under the same numbers, and none of the killed run's files stays, listed or not.
TEST_F(LocalExportRestoreTest, RestoredExportReplacesWhatAKilledRunLeft) {
    struct Leftovers {
        const char* what;
        std::vector<std::string> complete; // suffixes of copies of the first file, listed in the playlist
        std::vector<std::string> unfinished;
    };
    const Leftovers cases[] = {
        {"cut in the saved number's file", {}, {"_1.mp4"}},
        {"cut one file further", {"_1.mp4"}, {"_2.mp4"}},
    };
    int host = 54;
    for (const Leftovers& c : cases) {
        SCOPED_TRACE(c.what);
        video::Device* device = cameras_.add(host++, camsim::VideoCodec::H264, 50000);
        ASSERT_NE(device, nullptr);
        const std::string folder = temp_ / ("killed" + std::to_string(host));
        io::DynamicBufferRWStream buffer(nullptr, 4096, 4096);
        ASSERT_TRUE(runAndSave(device, folder, 50, buffer));
        const std::string stem = folder + "/" + baseName_;
        for (const std::string& suffix : c.complete) {
            std::filesystem::copy_file(stem + ".mp4", stem + suffix);
            std::FILE* list = std::fopen((stem + ".m3u").c_str(), "a");
            ASSERT_NE(list, nullptr);
            std::fprintf(list, "%s\n", (baseName_ + suffix).c_str());
            std::fclose(list);
        }
        for (const std::string& suffix : c.unfinished) {
            std::filesystem::copy_file(stem + ".mp4", stem + suffix + video::kMP4UnfinishedSuffix);
            std::filesystem::resize_file(stem + suffix + video::kMP4UnfinishedSuffix, 2000);
        }
        const video::ExportHandle handle = restoreAndFinish(buffer);
        ASSERT_NE(handle, 0u);
        const ListenerLog::Last& last = log_.last[handle];
        EXPECT_EQ(last.text, "Export finished");
        EXPECT_EQ(last.fileCount, 2u);
        EXPECT_EQ(playlist(stem + ".m3u"),
                  (std::vector<std::string>{"#EXTM3U", baseName_ + ".mp4", baseName_ + "_1.mp4"}));
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names,
                  (std::vector<std::string>{baseName_ + ".m3u", baseName_ + ".mp4", baseName_ + "_1.mp4"}));
        const video::test::MediaProbe probe = video::test::probeMedia(stem + "_1.mp4");
        EXPECT_EQ(probe.errors, "");
        EXPECT_GT(probe.frames, 2);
    }
}

// Two exports whose cameras have the same name (here: the same camera) and the same range write into one
// folder: each gets its own files and playlist, the second with a suffix that is no file number.
TEST_F(LocalExportTest, SameNameExportsKeepTheirOwnFiles) {
    video::Device* device = addCamera(5, camsim::VideoCodec::H264);
    ASSERT_NE(device, nullptr);
    const uint32_t end = cameras_.recordingEnd();
    const std::string folder = temp_ / "same";
    video::LocalExportDescriptor descriptor;
    descriptor.device = device;
    descriptor.folder = folder.c_str();
    descriptor.startTime = end - 600;
    descriptor.endTime = end - 596;
    ASSERT_TRUE(manager_->startExport(1, descriptor));
    ASSERT_TRUE(manager_->startExport(2, descriptor));
    ASSERT_TRUE(waitForState(1, video::ES_Finished));
    ASSERT_TRUE(waitForState(2, video::ES_Finished));
    const std::string first = log_.last[1].baseName;
    const std::string second = log_.last[2].baseName;
    EXPECT_EQ(second, first + "-2");
    for (const std::string& base : {first, second}) {
        EXPECT_EQ(playlist(folder + "/" + base + ".m3u"),
                  (std::vector<std::string>{"#EXTM3U", base + ".mp4"}));
        const video::test::MediaProbe probe = video::test::probeMedia(folder + "/" + base + ".mp4");
        EXPECT_EQ(probe.errors, "") << base;
        EXPECT_GT(probe.frames, 2) << base;
    }
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        files += entry.path().extension() == ".mp4" ? 1 : 0;
    }
    EXPECT_EQ(files, 2u);
}

// An export finished before any picture was written has no file: it is not reported as finished.
TEST_F(LocalExportTest, ExportWithoutPicturesDoesNotFinish) {
    video::Device* device = addCamera(6, camsim::VideoCodec::H264);
    ASSERT_NE(device, nullptr);
    const std::string folder = temp_ / "empty";
    const video::ExportHandle handle = startExport(device, folder);
    ASSERT_NE(handle, 0u);
    ASSERT_TRUE(manager_->finishExport(handle));
    // Reported once the last file is on the disk.
    ASSERT_TRUE(waitForState(handle, video::ES_Failed));
    EXPECT_EQ(log_.last[handle].reason, uint32_t(video::EF_Writer));
    EXPECT_EQ(manager_->getExportCount(), 0u);
    std::error_code error;
    EXPECT_FALSE(std::filesystem::exists(folder + "/" + log_.last[handle].baseName + ".mp4", error));
}

TEST(ExportFileNameTest, OutsideTextStaysOneFileName) {
    struct Case {
        const char16_t* name;
        bool live;
        const char* expected;
    };
    const Case cases[] = {
        {u"Gate 1", true, "Gate 1_live_2000-01-01T00-01-40"},
        {u"../../etc/x", true, "..-..-etc-x_live_2000-01-01T00-01-40"},
        {u"a\\b:c*d?e\"f<g>h|i;j,k\nl", false,
         "a-b-c-d-e-f-g-h-i-j-k-l_2000-01-01T00-01-40_2000-01-02T00-00-00"},
        {u"", true, "_live_2000-01-01T00-01-40"},
        {u"\u00c9t\u00e9", true, "\xc3\x89t\xc3\xa9_live_2000-01-01T00-01-40"},
    };
    for (const Case& c : cases) {
        char out[256];
        video::buildExportFileBaseName(c.name, c.live, 100, 86400, out, sizeof out);
        EXPECT_STREQ(out, c.expected);
    }
    // A long name is cut, never the time text, and never inside a UTF-8 sequence.
    std::u16string longName(300, u'\u00e9');
    char out[128];
    video::buildExportFileBaseName(longName.c_str(), true, 100, 0, out, sizeof out);
    const std::string text = out;
    EXPECT_LE(text.size(), 127u);
    EXPECT_EQ(text.substr(text.size() - 25), "_live_2000-01-01T00-01-40");
    EXPECT_EQ((text.size() - 25) % 2, 0u);
}

} // namespace
} // namespace testing_support
