// Snapshots of a still-image project: files, thumbnails, the limit of eight, selection and deletion, going
// offline and back, and restoring a stored list.
#include "data/ca_source_control.h"

#include "io/io_manager_linux.h"
#include "net/http.h"
#include "project/ca_project.h"
#include "project/ca_project_data.h"
#include "support/temp_folder.h"
#include "sys/task_queue.h"
#include "video/device_manager.h"
#include "video/session/video_manager.h"

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

namespace fs = std::filesystem;

class CaSourceControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("KV_ASSERT_DIALOG", "0", 1);
        queue_ = sys::createTaskQueueManaged(nullptr, 1 << 20, 128, nullptr);
        sys::setMainTaskQueue(queue_);
        net::initHTTP(nullptr, nullptr);
        io_ = std::make_unique<io::IOManagerLinux>(nullptr, "Kelvara", "Kelvara");
        devices_ = video::createDeviceManager(nullptr, queue_, nullptr, nullptr);
        video::VideoManagerDesc managerDesc;
        managerDesc.deviceManager = devices_;
        videos_ = video::createVideoManager(managerDesc);
        textures_.load = [](void* self, const void* data, uint64_t size, uint32_t outSize[2]) -> uint32_t {
            int w = 0;
            int h = 0;
            int n = 0;
            if (stbi_info_from_memory(static_cast<const stbi_uc*>(data), static_cast<int>(size), &w, &h,
                                      &n) == 0) {
                return 0;
            }
            outSize[0] = static_cast<uint32_t>(w);
            outSize[1] = static_cast<uint32_t>(h);
            return ++*static_cast<uint32_t*>(self);
        };
        textures_.release = [](void*, uint32_t) {};
        textures_.context = &nextImage_;
        CaProjectDesc desc;
        desc.camera = CaCameraServices{devices_, videos_};
        desc.textures = textures_;
        desc.task_queue = queue_;
        desc.io_manager = io_.get();
        projectFolder_ = folder_ / "project";
        desc.directory = projectFolder_.c_str();
        sys::uuid_t uuid;
        sys::generateUUID(&uuid);
        project_ = createProject(nullptr, desc, uuid);
        CaSourceControlServices services;
        services.io_manager = io_.get();
        services.textures = textures_;
        control_ = CaSourceControl::create(nullptr, services);
        control_->setProject(project_);
    }
    void TearDown() override {
        CaSourceControl::destroy(control_);
        destroyProject(project_);
        video::destroyVideoManager(videos_);
        devices_->removeAllDevices(true);
        video::destroyDeviceManager(devices_);
        io_.reset();
        net::shutdownHTTP();
        sys::setMainTaskQueue(nullptr);
        sys::destroyTaskQueueManaged(queue_);
    }

    std::string writePng(const char* name, int width, int height) {
        std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3, 0x80);
        const std::string path = folder_ / name;
        stbi_write_png(path.c_str(), width, height, 3, pixels.data(), width * 3);
        return path;
    }

    testing_support::TempFolder folder_;
    std::string projectFolder_;
    sys::TaskQueueManaged* queue_ = nullptr;
    std::unique_ptr<io::IOManagerLinux> io_;
    video::DeviceManager* devices_ = nullptr;
    video::VideoManager* videos_ = nullptr;
    uint32_t nextImage_ = 10;
    CaTextureService textures_;
    CaProject* project_ = nullptr;
    CaSourceControl* control_ = nullptr;
};

TEST(CaSourceControlThumbnail, FitsTheBoxWithTheAspectKept) {
    struct Case {
        uint32_t width, height, thumbWidth, thumbHeight;
    };
    const Case cases[] = {
        {1920, 1080, 99, 56}, {1080, 1920, 56, 99}, {1280, 720, 100, 56},
        {640, 480, 80, 60},   {50, 30, 100, 60},
    };
    for (const Case& c : cases) {
        uint32_t w = 0;
        uint32_t h = 0;
        CaSourceControl::thumbnailSize(c.width, c.height, &w, &h);
        EXPECT_EQ(w, c.thumbWidth) << c.width << "x" << c.height;
        EXPECT_EQ(h, c.thumbHeight) << c.width << "x" << c.height;
    }
}

TEST_F(CaSourceControlTest, EightSnapshotsAtMostAndDeletingKeepsTheFiles) {
    const std::string png = writePng("a.png", 64, 48);
    for (int i = 0; i < 9; ++i) {
        control_->importImage(png.c_str());
    }
    control_->importImage((folder_ / "missing.png").c_str());
    const std::vector<CaSnapshot>& snapshots = control_->getSnapshots();
    ASSERT_EQ(snapshots.size(), 8u) << "the ninth is refused";
    for (const CaSnapshot& snapshot : snapshots) {
        EXPECT_TRUE(fs::exists(snapshot.path));
        int w = 0;
        int h = 0;
        int n = 0;
        ASSERT_NE(stbi_info(snapshot.thumbnail_path.c_str(), &w, &h, &n), 0);
        EXPECT_EQ(w, 80);
        EXPECT_EQ(h, 60);
        EXPECT_EQ(snapshot.sensor.imageWindow.right, 1.0f) << "an imported image gets the default readings";
    }

    control_->selectSnapshot(2);
    EXPECT_EQ(control_->getSelectedSnapshot(), 2);
    updateProjectFrame(project_);
    EXPECT_EQ(getProjectFrame(project_)->width, 64u);
    const std::string deleted = snapshots[2].path;
    control_->deleteSelectedSnapshot();
    EXPECT_EQ(control_->getSnapshots().size(), 7u);
    EXPECT_EQ(control_->getSelectedSnapshot(), -1);
    EXPECT_TRUE(fs::exists(deleted)) << "its files stay";
    control_->selectSnapshot(7);
    EXPECT_EQ(control_->getSelectedSnapshot(), -1) << "an index out of range does nothing";

    // The next one is numbered by the count before it; the UUID keeps the names apart.
    control_->importImage(png.c_str());
    ASSERT_EQ(control_->getSnapshots().size(), 8u);
    const std::string& last = control_->getSnapshots()[7].path;
    EXPECT_NE(last.find("_0007.jpg"), std::string::npos) << last;
    EXPECT_NE(control_->getSnapshots()[6].path, last);
}

TEST_F(CaSourceControlTest, OfflineShowsTheFirstSnapshotAndALongListRestoresEight) {
    control_->importImage(writePng("wide.png", 96, 40).c_str());
    control_->importImage(writePng("tall.png", 40, 96).c_str());
    setProjectOnline(project_, 0);
    control_->onProjectStateChanged();
    EXPECT_EQ(control_->getSelectedSnapshot(), 0);
    updateProjectFrame(project_);
    EXPECT_EQ(getProjectFrame(project_)->width, 96u);
    setProjectOnline(project_, 1);
    control_->onProjectStateChanged();
    EXPECT_EQ(control_->getSelectedSnapshot(), -1);

    std::vector<CaProjectSnapshot> list;
    control_->saveSnapshots(&list);
    ASSERT_EQ(list.size(), 2u);
    std::vector<CaProjectSnapshot> longList;
    for (int i = 0; i < 10; ++i) {
        longList.push_back(list[static_cast<size_t>(i % 2)]);
    }
    control_->loadSnapshots(longList);
    ASSERT_EQ(control_->getSnapshots().size(), 8u);
    EXPECT_EQ(control_->getSnapshots()[1].thumbnail_width, 41u);
    EXPECT_EQ(control_->getSnapshots()[1].thumbnail_height, 100u)
        << "the thumbnail is read back from its file";

    control_->setProject(nullptr);
    EXPECT_TRUE(control_->getSnapshots().empty());
}

TEST_F(CaSourceControlTest, ListenersAreCalledInOrderAndRemovedAfterThePass) {
    std::vector<int> calls;
    struct Owner {
        std::vector<int>* calls;
        int id;
        CaSourceControl* control;
    };
    Owner a{&calls, 1, control_};
    Owner b{&calls, 2, control_};
    auto record = [](void* owner, int32_t event) {
        auto* o = static_cast<Owner*>(owner);
        o->calls->push_back(o->id * 10 + event);
        // Removing itself during the pass: the others are still called.
        o->control->removeListener(owner);
    };
    ASSERT_TRUE(control_->addListener(record, &a));
    ASSERT_TRUE(control_->addListener(record, &b));
    control_->notifyListeners(1);
    control_->notifyListeners(1);
    EXPECT_EQ(calls, (std::vector<int>{11, 21}));

    std::vector<int> owners(CaSourceControl::kMaxListeners + 1);
    for (size_t i = 0; i < CaSourceControl::kMaxListeners; ++i) {
        ASSERT_TRUE(control_->addListener([](void*, int32_t) {}, &owners[i]));
    }
    EXPECT_FALSE(control_->addListener([](void*, int32_t) {}, &owners.back()));
    EXPECT_TRUE(control_->addListener([](void*, int32_t) {}, &owners[0])) << "a known owner is replaced";
}

// A snapshot taken from a camera keeps the camera's readings: selecting it hands the project a frame with the
// lens, focal length, sensor, image window and distortion the camera reported when it was taken, also after
// the list went through the project file's records.
TEST_F(CaSourceControlTest, ASelectedSnapshotGivesTheProjectItsSensorReadings) {
    control_->importImage(writePng("cam.png", 64, 48).c_str());
    std::vector<CaProjectSnapshot> list;
    control_->saveSnapshots(&list);
    ASSERT_EQ(list.size(), 1u);
    CaFrameSensorData& sensor = list[0].sensor;
    sensor.caps = CaFrameSensorData::CAPS_LENS | CaFrameSensorData::CAPS_IMAGE_WINDOW |
                  CaFrameSensorData::CAPS_DISTORTION | CaFrameSensorData::CAPS_EFFECTIVE_SENSOR_SIZE;
    sensor.focalLength = 4.2f;
    sensor.sensorWidth = 5.6f;
    sensor.sensorHeight = 3.1f;
    sensor.effectiveSensorWidth = 1920;
    sensor.effectiveSensorHeight = 1080;
    sensor.imageWindow.left = 0.125f;
    sensor.imageWindow.right = 0.875f;
    sensor.k1 = -0.07f;
    sensor.k2 = 0.01f;
    sensor.distortionScale = 0.9f;
    control_->loadSnapshots(list);
    ASSERT_EQ(control_->getSnapshots().size(), 1u);

    control_->selectSnapshot(0);
    ASSERT_EQ(control_->getSelectedSnapshot(), 0);
    updateProjectFrame(project_);
    const CaFrame* frame = getProjectFrame(project_);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->width, 64u);
    const CaFrameSensorData& got = frame->sensor;
    EXPECT_EQ(got.caps, sensor.caps);
    EXPECT_FLOAT_EQ(got.focalLength, 4.2f);
    EXPECT_FLOAT_EQ(got.sensorWidth, 5.6f);
    EXPECT_FLOAT_EQ(got.sensorHeight, 3.1f);
    EXPECT_EQ(got.effectiveSensorWidth, 1920u);
    EXPECT_EQ(got.effectiveSensorHeight, 1080u);
    EXPECT_FLOAT_EQ(got.imageWindow.left, 0.125f);
    EXPECT_FLOAT_EQ(got.imageWindow.right, 0.875f);
    EXPECT_FLOAT_EQ(got.k1, -0.07f);
    EXPECT_FLOAT_EQ(got.k2, 0.01f);
    EXPECT_FLOAT_EQ(got.distortionScale, 0.9f);

    std::vector<CaProjectSnapshot> saved;
    control_->saveSnapshots(&saved);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_FLOAT_EQ(saved[0].sensor.focalLength, 4.2f) << "the readings go back into the project's records";
    EXPECT_FLOAT_EQ(saved[0].sensor.k1, -0.07f);
}

} // namespace
