// The device export manager against simulated cameras: device-driven exports followed through the camera's
// status list (finished, stopped, lost in a reboot), handles, batches of local exports and their folders.
#include "io/io_manager_linux.h"
#include "support/export_fixture.h"
#include "support/temp_folder.h"
#include "sys/app_state.h"
#include "video/export/device_export_manager.h"
#include "video/export/mp4_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace testing_support {
namespace {

video::ExportAccount accountNumbered(uint32_t number) {
    video::ExportAccount account;
    account.type = video::kExportAccountServer;
    account.number = number;
    return account;
}

constexpr uint32_t kBackupRequestCode = 0x0AF40C31;
constexpr uint32_t kBackupStopCode = 0x0B580831;

struct ExportLog {
    static void callback(void* user, const video::ExportEvent& event) {
        auto* self = static_cast<ExportLog*>(user);
        self->kinds.push_back(event.kind);
        if (event.kind == video::ExportEvent::StatusChanged) {
            const video::ExportJobStatus& s = *event.status;
            Seen& seen = self->jobs[s.handle];
            seen.states.push_back(s.state);
            seen.reason = s.reason;
            seen.source = s.source;
            seen.baseName = s.fileBaseName;
            seen.files.clear();
            for (const auto& url : s.fileUrls) {
                seen.files.emplace_back(url.text);
            }
        } else if (event.kind == video::ExportEvent::Batch) {
            self->batchEvents.push_back({event.batchEvent, event.value});
            if (event.batchEvent == 0 && event.folder != nullptr) {
                self->batchFolder = event.folder;
            }
        }
    }
    struct Seen {
        std::vector<uint32_t> states;
        uint32_t reason = 0;
        uint32_t source = 0;
        std::string baseName;
        std::vector<std::string> files;
        uint32_t last() const { return states.empty() ? 0 : states.back(); }
    };
    std::vector<uint32_t> kinds;
    std::map<video::ExportHandle, Seen> jobs;
    std::vector<std::pair<uint32_t, uint64_t>> batchEvents;
    std::string batchFolder; // the video folder of the latest batch
};

class DeviceExportTest : public ::testing::Test {
protected:
    DeviceExportTest()
        : overrides_{temp_.path().c_str(), temp_.path().c_str()},
          io_(utils::defaultHeap(), "kv-export-test", "Export Test", &overrides_) {
        std::filesystem::create_directories(temp_ / "res/export/templates/css");
        testing_support::writeTextFile(temp_ / "res/export/templates/index.html", "<html/>");
        std::filesystem::copy_file(std::filesystem::path(KV_TEST_DATA_DIR).parent_path().parent_path() /
                                       "data/export/html5PlayerTemplate.html",
                                   temp_ / "res/export/html5PlayerTemplate.html");
        const std::string resources = temp_ / "res";
        video::DeviceExportManagerConfig config;
        config.heap = utils::defaultHeap();
        config.taskQueue = devices_.queue.get();
        config.ioManager = &io_;
        config.deviceManager = devices_.manager;
        config.appState = &appState_;
        config.resourceFolder = resources.c_str();
        config.writerLimits.reserve = 1;
        config.writerLimits.splitSize = 64ull << 20;
        // Batch folders are named by the second; a fixed clock keeps two batches made in a row together.
        config.folderClock = [] { return int64_t(1700000000); };
        manager_ = video::createDeviceExportManager(config);
        manager_->addListener(&ExportLog::callback, &log_);
    }
    ~DeviceExportTest() override {
        utils::destroyHeapObject(manager_);
        devices_.manager->removeAllDevices(true);
    }

    // Polls the cameras' status lists until the job reaches `state`.
    bool pollUntil(video::ExportHandle handle, uint32_t state) {
        return devices_.queue.pumpUntil(
            [&] {
                if (log_.jobs[handle].last() == state) {
                    return true;
                }
                manager_->pollDeviceExportStatus();
                return false;
            },
            30000ms);
    }

    testing_support::TempFolder temp_;
    io::IOManagerOverrides overrides_;
    io::IOManagerLinux io_;
    sys::AppState appState_;
    ManagerFixture devices_;
    ExportCameras cameras_{devices_};
    ExportLog log_;
    video::DeviceExportManager* manager_ = nullptr;
};

TEST_F(DeviceExportTest, HandlesCarryTheirKindAndCount) {
    const video::ExportHandle a = manager_->createHandle(video::kExportKindDevice);
    const video::ExportHandle b = manager_->createHandle(video::kExportKindLocal);
    EXPECT_EQ(a & 0xFF, video::kExportKindDevice);
    EXPECT_EQ(b & 0xFF, video::kExportKindLocal);
    EXPECT_EQ((b & ~0xFFu) - (a & ~0xFFu), 0x100u);
    // Operations for local exports refuse other kinds; removing an unknown kind answers kind - 1.
    EXPECT_FALSE(manager_->finishExport(a));
    EXPECT_EQ(manager_->getExportState(a), 0u);
    EXPECT_EQ(manager_->removeExport(0x105), 4u);
}

// The camera copies the range by itself; its status list moves the job to finished with the file it wrote,
// after which the job is reported no more.
TEST_F(DeviceExportTest, DeviceDrivenExportFinishesWithCameraFile) {
    video::Device* device = cameras_.add(1, camsim::VideoCodec::H264);
    ASSERT_NE(device, nullptr);
    const video::ExportHandle handle = manager_->startDeviceExport(device, 5000, 2000, accountNumbered(3), 0);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(handle & 0xFF, video::kExportKindDevice);
    ASSERT_TRUE(pollUntil(handle, video::ES_Finished));
    const auto writes = cameras_.camera(0).writes();
    auto request = std::find_if(writes.begin(), writes.end(),
                                [](const camsim::WriteRecord& w) { return w.code == kBackupRequestCode; });
    ASSERT_NE(request, writes.end());
    EXPECT_EQ(request->payload,
              (camsim::Bytes{0, 0, 0x07, 0xD0, 0, 0, 0x13, 0x88, 0, 0, 0, 3, 0, 0, 0, 0, 0}));
    EXPECT_EQ(log_.jobs[handle].source, 0u);
    EXPECT_EQ(log_.jobs[handle].files, std::vector<std::string>{"backup_1_2000.mp4"});
    // Reported finished once: later passes (those of a second export) no longer carry it.
    const video::ExportHandle second = manager_->startDeviceExport(device, 6000, 7000, accountNumbered(3), 0);
    ASSERT_TRUE(pollUntil(second, video::ES_Finished));
    const auto& states = log_.jobs[handle].states;
    EXPECT_EQ(std::count(states.begin(), states.end(), uint32_t(video::ES_Finished)), 1);
    EXPECT_EQ(log_.jobs[second].files, std::vector<std::string>{"backup_2_6000.mp4"});
}

// A camera that reboots midway forgets its jobs: the running export fails with reason 4. A stopped job is
// cancelled by the camera and never adopted again. (The camera's jobs here never end by themselves.)
TEST_F(DeviceExportTest, RebootFailsRunningJobAndStopCancels) {
    video::Device* device = cameras_.add(2, camsim::VideoCodec::H264, 0);
    ASSERT_NE(device, nullptr);
    const video::ExportHandle lost = manager_->startDeviceExport(device, 100, 200, accountNumbered(1), 0);
    ASSERT_TRUE(pollUntil(lost, video::ES_Running));
    cameras_.camera(0).reboot();
    ASSERT_TRUE(cameras_.camera(0).waitUntilUp(20000ms));
    ASSERT_TRUE(devices_.waitForState(device, video::DS_Ready));
    ASSERT_TRUE(pollUntil(lost, video::ES_Failed));
    EXPECT_EQ(log_.jobs[lost].reason, 4u);

    const video::ExportHandle stopped = manager_->startDeviceExport(device, 100, 300, accountNumbered(1), 0);
    ASSERT_TRUE(pollUntil(stopped, video::ES_Running));
    EXPECT_EQ(manager_->removeExport(stopped), 0u);
    ASSERT_TRUE(pollUntil(stopped, video::ES_Cancelled));
    EXPECT_EQ(cameras_.camera(0).requestCount(kBackupStopCode), 1);
    EXPECT_EQ(log_.jobs.size(), 2u); // nothing adopted
}

// A batch's export folder is a copy of the templates; it stays once a video in it was finished and goes
// when no export of the batch finished. Reset keeps finished videos.
TEST_F(DeviceExportTest, BatchFoldersStayOnlyWithFinishedVideos) {
    video::Device* device = cameras_.add(3, camsim::VideoCodec::H264);
    ASSERT_NE(device, nullptr);
    const uint32_t end = cameras_.recordingEnd();
    const uint8_t key[16] = {7};
    const std::string base = temp_ / "out";
    ASSERT_EQ(manager_->createBatch(key, base.c_str()), 0u);
    EXPECT_EQ(manager_->createBatch(key, base.c_str()), 4u) << "same second, same folder";
    ASSERT_EQ(log_.batchEvents.size(), 1u);
    EXPECT_TRUE(manager_->isBusy());
    sys::AppCloseRequest close;
    appState_.notifyEvent(&close, false);
    EXPECT_EQ(close.refuse, 1);
    EXPECT_STREQ(close.reason, "Videos are exported");

    const video::ExportHandle handle = manager_->addBatchExport(device, end - 10, end + 30, key);
    ASSERT_EQ(handle & 0xFF, video::kExportKindLocal);
    const uint8_t unknownKey[16] = {9};
    EXPECT_EQ(manager_->addBatchExport(device, end - 10, end, unknownKey), 0u);
    manager_->completeBatch(key);
    EXPECT_EQ(log_.batchEvents.back(), (std::pair<uint32_t, uint64_t>{1, 1}));
    ASSERT_TRUE(devices_.queue.pumpUntil([&] { return log_.jobs[handle].last() == video::ES_Finished; }));
    EXPECT_EQ(log_.jobs[handle].source, 1u);
    EXPECT_FALSE(manager_->isBusy());
    std::vector<std::string> folders;
    for (const auto& entry : std::filesystem::directory_iterator(base)) {
        folders.push_back(entry.path().string());
    }
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(folders[0] + "/index.html"));
    EXPECT_FALSE(std::filesystem::is_empty(folders[0] + "/videos"));
    const std::string page = testing_support::readTextFile(folders[0] + "/Video-Player.html");
    EXPECT_NE(page.find(">videos/" + std::string(log_.jobs[handle].baseName) + ".mp4<"), std::string::npos)
        << page;

    // A batch whose only export is removed takes its folder with it.
    const uint8_t other[16] = {8};
    const std::string otherBase = temp_ / "other";
    ASSERT_EQ(manager_->createBatch(other, otherBase.c_str()), 0u);
    const video::ExportHandle removed = manager_->addBatchExport(device, end - 3000, end - 100, other);
    ASSERT_NE(removed, 0u);
    ASSERT_TRUE(devices_.queue.pumpUntil([&] { return !log_.jobs[removed].states.empty(); }));
    EXPECT_EQ(manager_->removeExport(removed), 1u);
    ASSERT_TRUE(devices_.queue.pumpUntil([&] { return std::filesystem::is_empty(otherBase); }));

    manager_->reset();
    EXPECT_EQ(log_.kinds.back(), uint32_t(video::ExportEvent::Reset));
    EXPECT_TRUE(std::filesystem::exists(folders[0]));
}

} // namespace
} // namespace testing_support

namespace testing_support {
namespace {

// Eight live exports run at once; a ninth is refused with TooManyLive and no handle, and starts nothing.
// Once one of the eight is removed, a new one may start.
TEST_F(DeviceExportTest, TheNinthLiveExportIsRefused) {
    video::Device* device = cameras_.add(4, camsim::VideoCodec::H264);
    ASSERT_NE(device, nullptr);
    const std::string folder = temp_ / "live";
    const uint8_t key[16] = {9};
    std::vector<video::ExportHandle> handles;
    for (uint32_t i = 0; i < video::kMaxLiveExports; ++i) {
        const video::LiveExportResult started = manager_->startLiveExport(device, folder.c_str(), key);
        ASSERT_EQ(started.result, video::LiveExportResult::Started) << i;
        handles.push_back(started.handle);
    }
    EXPECT_EQ(manager_->getActiveLiveExportCount(), video::kMaxLiveExports);
    const uint32_t exports = manager_->getExportCount();

    const video::LiveExportResult ninth = manager_->startLiveExport(device, folder.c_str(), key);
    EXPECT_EQ(ninth.result, video::LiveExportResult::TooManyLive);
    EXPECT_EQ(ninth.handle, video::kInvalidExportHandle);
    EXPECT_EQ(manager_->getExportCount(), exports) << "nothing started";

    EXPECT_EQ(manager_->removeExport(handles.front()), 1u);
    const video::LiveExportResult again = manager_->startLiveExport(device, folder.c_str(), key);
    EXPECT_EQ(again.result, video::LiveExportResult::Started);
    handles.front() = again.handle;
    for (video::ExportHandle handle : handles) {
        manager_->removeExport(handle);
    }
}

// A live export started into a batch is one of its exports: the batch's final count holds it, and when it
// finishes the batch ends (the application may close) and the page lists its video.
TEST_F(DeviceExportTest, LiveExportCountsTowardItsBatch) {
    video::Device* device = cameras_.add(5, camsim::VideoCodec::H264);
    ASSERT_NE(device, nullptr);
    const uint8_t key[16] = {10};
    const std::string base = temp_ / "livebatch";
    ASSERT_EQ(manager_->createBatch(key, base.c_str()), 0u);
    const std::string videos = log_.batchFolder;
    ASSERT_FALSE(videos.empty());
    const video::LiveExportResult live = manager_->startLiveExport(device, videos.c_str(), key);
    ASSERT_EQ(live.result, video::LiveExportResult::Started);
    manager_->completeBatch(key);
    EXPECT_EQ(log_.batchEvents.back(), (std::pair<uint32_t, uint64_t>{1, 1}));
    ASSERT_TRUE(devices_.queue.pumpUntil([&] { return log_.jobs[live.handle].last() == video::ES_Running; }));
    ASSERT_TRUE(devices_.queue.pumpUntil(
        [&] {
            std::error_code error;
            return std::filesystem::file_size(videos + "/" + log_.jobs[live.handle].baseName + ".mp4" +
                                                  video::kMP4UnfinishedSuffix,
                                              error) > 4000 &&
                   !error;
        },
        30000ms));
    EXPECT_TRUE(manager_->finishExport(live.handle));
    // Reported once the last file is on the disk.
    ASSERT_TRUE(devices_.queue.pumpUntil([&] { return log_.jobs[live.handle].last() == video::ES_Finished; },
                                         30000ms));
    EXPECT_FALSE(manager_->isBusy()) << "the batch ended with its live export";
    sys::AppCloseRequest close;
    appState_.notifyEvent(&close, false);
    EXPECT_EQ(close.refuse, 0);
    const std::string page =
        testing_support::readTextFile(videos.substr(0, videos.rfind('/')) + "/Video-Player.html");
    EXPECT_NE(page.find(">videos/" + log_.jobs[live.handle].baseName + ".mp4<"), std::string::npos) << page;
}

// An export of a batch that fails in a way that may be resumed (here the camera restarts) keeps the
// batch's folder and its partial file; only giving it up (removing it) releases the batch, and the folder,
// in which nothing finished, goes then.
TEST_F(DeviceExportTest, ResumableFailureKeepsBatchFolderUntilGivenUp) {
    video::Device* device = cameras_.add(6, camsim::VideoCodec::H264);
    ASSERT_NE(device, nullptr);
    const uint32_t end = cameras_.recordingEnd();
    const uint8_t key[16] = {11};
    const std::string base = temp_ / "held";
    ASSERT_EQ(manager_->createBatch(key, base.c_str()), 0u);
    const std::string videos = log_.batchFolder;
    const video::ExportHandle handle = manager_->addBatchExport(device, end - 3000, end - 100, key);
    ASSERT_NE(handle, 0u);
    manager_->completeBatch(key);
    ASSERT_TRUE(devices_.queue.pumpUntil([&] { return log_.jobs[handle].last() == video::ES_Running; }));
    const std::string partial = videos + "/" + log_.jobs[handle].baseName + ".mp4";
    const std::string unfinished = partial + video::kMP4UnfinishedSuffix;
    ASSERT_TRUE(devices_.queue.pumpUntil(
        [&] {
            std::error_code error;
            return std::filesystem::file_size(unfinished, error) > 4000 && !error;
        },
        30000ms));
    cameras_.camera(0).reboot();
    ASSERT_TRUE(
        devices_.queue.pumpUntil([&] { return log_.jobs[handle].last() == video::ES_Failed; }, 30000ms));
    EXPECT_EQ(log_.jobs[handle].reason, uint32_t(video::EF_Connection));
    // What was received is closed as a whole file (once its bytes are on the disk).
    EXPECT_TRUE(devices_.queue.pumpUntil([&] { return std::filesystem::exists(partial); }, 30000ms))
        << "kept while the export may resume";
    EXPECT_TRUE(manager_->isBusy());

    EXPECT_EQ(manager_->removeExport(handle), 1u);
    ASSERT_TRUE(devices_.queue.pumpUntil([&] { return std::filesystem::is_empty(base); }, 30000ms));
    EXPECT_FALSE(manager_->isBusy());
    ASSERT_TRUE(cameras_.camera(0).waitUntilUp(20000ms));
}

} // namespace
} // namespace testing_support
