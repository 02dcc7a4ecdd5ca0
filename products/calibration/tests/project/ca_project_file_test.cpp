#include "project/ca_project_file.h"

#include "io/io_manager_linux.h"
#include "io/stream.h"
#include "io/tagged_archiver.h"
#include "io/tagged_unarchiver.h"
#include "support/isolated_io_manager.h"
#include "support/kill_sweep.h"
#include "support/temp_folder.h"
#include "utils/byte_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using CaPfBytes = std::vector<uint8_t>;

const std::string kCaPfGoldenDir = std::string(KV_TEST_DATA_DIR) + "/project";

CaPfBytes caPfReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return CaPfBytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void caPfWriteFile(const std::string& path, const CaPfBytes& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Picture bytes of a side file: not a real JPEG, the codec never looks inside.
CaPfBytes caPfPicture(uint8_t seed, size_t size) {
    CaPfBytes bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    }
    return bytes;
}

CaFrameSensorData caPfSensor(float base) {
    CaFrameSensorData s;
    s.caps = 0x3FF;
    s.effectiveSensorWidth = 5632;
    s.effectiveSensorHeight = 3168;
    s.focalLength = base + 4.5f;
    s.sensorHeight = 3.1f;
    s.sensorWidth = 5.6f;
    s.inputFormat[0] = 1920;
    s.inputFormat[1] = 1080;
    s.imageWindow = {0.1f, 0.9f, 0.05f, 0.95f};
    s.k1 = -0.12f;
    s.k2 = 0.03f;
    s.distortionScale = 1.25f;
    s.distortionSampleCount = 3;
    for (uint32_t i = 0; i < 3; ++i) {
        s.distortionSamples[i][0] = 0.1f * i;
        s.distortionSamples[i][1] = 0.2f * i + base;
    }
    s.orientation1 = {{1.0f, 2.0f, 3.0f}, 0.4f, -0.05f, 0.01f, 0, 0};
    s.orientation2 = {{4.0f, 5.0f, 6.0f}, 0.3f, 0.02f, -0.01f, 0, 0};
    s.headAngles[0] = 0.5f;
    s.headAngles[1] = -0.25f;
    s.headAngles[2] = base;
    s.ptzRaw[0] = 100;
    s.ptzRaw[1] = 200;
    s.ptzRaw[2] = 300;
    return s;
}

void caPfFillView(CaProjectView* v, float base) {
    v->pose.kind = CaProjectViewPose::KindReference;
    v->pose.orientation[0] = 0.25f + base;
    v->pose.orientation[1] = -0.5f;
    v->pose.orientation[2] = 8.0f;
    v->pose.preset = 3;
    v->pose.position[0] = 7;
    v->pose.position[1] = 8;
    v->pose.position[2] = 9;
    v->scenario = 1;
    v->scenario_range = 3;
    v->scenario_option = 6;
    CaPolyline line;
    line.pointCount = 16;
    for (uint32_t i = 0; i < 16; ++i) {
        line.points[i] = {0.05f * i, 0.3f + base};
    }
    v->distortion_lines = {line, CaPolyline{}};
    v->distortion_lines[1].pointCount = 2;
    v->distortion_lines[1].points[1] = {0.7f, 0.8f};
    v->distortion_mode = {2, 0.1f};
    v->ground_lines = {{0.1f, 0.9f, 0.6f, 0.85f, 4.5f}, {0.2f, 0.7f, 0.4f, 0.6f, 2.0f + base}};
    v->vertical_lines = {{0.3f, 0.8f, 0.3f, 0.5f, 1.8f}};
    v->vertical_lines_b = {
        {0.6f, 0.9f, 0.62f, 0.4f, 2.2f}, {0.7f, 0.9f, 0.7f, 0.5f, 2.0f}, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f}};
    v->angles = {{0.2f, 0.8f, 0.4f, 0.9f, 0.6f, 0.8f, 1.5707964f}};
    v->height = {2, 6.0f};
    v->tilt = {0, 0};
    v->roll = {2, -0.02f};
    v->focal_length = {2, 4.7f};
    v->verification.principalPointX = 0.51f;
    v->verification.fovTangentX = 1.1f;
    v->verification.height = 6.0f;
    v->verification.tilt = 0.6f;
    v->verification.roll = base;
    v->verification.positionCount = 3;
    v->verification.positions[0] = {1, 2, 0};
    v->verification.positions[1] = {-3, 12, 0};
    v->verification.positions[2] = {4, 9, 0.5f};
}

// A camera project with three views, every field away from its default; view 1 has two snapshots whose
// files are written into `dir`.
CaProjectData caPfSample(const std::string& dir) {
    CaProjectData d;
    resetProjectData(&d);
    addProjectView(&d);
    addProjectView(&d);
    d.info.name = u"Hall \u00e9ast \u6771";
    for (size_t i = 0; i < 3; ++i) {
        CaProjectViewInfo& info = d.info.views[i];
        info.uploaded_hash = 0x1122334455667788ull + i;
        info.result_hash = 0x8877665544332211ull - i;
        info.complete = i == 1 ? 0 : 1;
        info.result_params = {0.49f, 0.52f, 1.2f, 1.0f, -0.1f, 0.01f, 5.5f + i, 0.7f, -0.01f};
        info.finish_params = {0.5f, 0.5f, 1.1f, 1.0f, -0.2f, 0.02f, 6.5f, 0.6f, 0.03f * i};
        caPfFillView(&d.views[i], 0.01f * static_cast<float>(i));
    }
    d.views[2].pose = CaProjectViewPose{};
    sys::parseUUID(&d.uuid, "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
    d.source_type = CaProjectData::SourceCamera;
    d.source_location = "https://127.0.0.5:8443";
    d.source_input = 2;
    const uint8_t mac[6] = {0x00, 0x07, 0x5f, 0x01, 0x02, 0x03};
    std::memcpy(d.source_mac, mac, 6);
    const uint8_t portal[6] = {1, 0, 0, 0, 0, 9};
    std::memcpy(d.portal_device_id, portal, 6);
    d.view_active_idx = 1;
    for (uint8_t i = 0; i < 2; ++i) {
        CaProjectSnapshot snapshot;
        snapshot.image_path = dir + "/snap" + std::to_string(i) + ".jpg";
        snapshot.thumbnail_path = dir + "/thumb" + std::to_string(i) + ".jpg";
        snapshot.sensor = caPfSensor(i);
        caPfWriteFile(snapshot.image_path, caPfPicture(i, 70000 + i));
        caPfWriteFile(snapshot.thumbnail_path, caPfPicture(100 + i, 900));
        d.views[1].snapshots.push_back(snapshot);
    }
    return d;
}

CaPfBytes caPfWrite(const CaProjectData& d, const CaProjectSaveOptions& options, bool* ok = nullptr) {
    io::DynamicBufferRWStream stream(nullptr, 4096, 4096);
    const bool written = writeCalProject(d, &stream, options);
    if (ok != nullptr) {
        *ok = written;
    } else {
        EXPECT_TRUE(written);
    }
    return CaPfBytes(stream.data(), stream.data() + stream.tell());
}

bool caPfRead(CaPfBytes bytes, CaProjectData* out, const char* dir,
              const CaProjectSaveOptions& options = {}) {
    resetProjectData(out);
    io::BufferRWStream stream(bytes.data(), bytes.size());
    return readCalProject(out, dir, &stream, options);
}

void caPfExpectSameSensor(const CaFrameSensorData& a, const CaFrameSensorData& b) {
    EXPECT_EQ(a.caps & 0x3FF, b.caps);
    EXPECT_TRUE(std::memcmp(&a.orientation1, &b.orientation1, 24) == 0);
    EXPECT_TRUE(std::memcmp(&a.orientation2, &b.orientation2, 24) == 0);
    EXPECT_TRUE(std::memcmp(a.headAngles, b.headAngles, 12) == 0);
    EXPECT_EQ(a.focalLength, b.focalLength);
    EXPECT_EQ(a.sensorHeight, b.sensorHeight);
    EXPECT_EQ(a.sensorWidth, b.sensorWidth);
    EXPECT_EQ(a.effectiveSensorWidth, b.effectiveSensorWidth);
    EXPECT_EQ(a.effectiveSensorHeight, b.effectiveSensorHeight);
    EXPECT_TRUE(std::memcmp(a.inputFormat, b.inputFormat, 8) == 0);
    EXPECT_TRUE(std::memcmp(&a.imageWindow, &b.imageWindow, 16) == 0);
    EXPECT_EQ(a.k1, b.k1);
    EXPECT_EQ(a.k2, b.k2);
    EXPECT_EQ(a.distortionScale, b.distortionScale);
    EXPECT_EQ(a.distortionSampleCount, b.distortionSampleCount);
    EXPECT_TRUE(std::memcmp(a.distortionSamples, b.distortionSamples, sizeof a.distortionSamples) == 0);
    EXPECT_TRUE(std::memcmp(a.ptzRaw, b.ptzRaw, 12) == 0);
}

// Every saved field of a view; snapshots by the bytes of their files.
void caPfExpectSameView(const CaProjectView& a, const CaProjectView& b, bool compact) {
    EXPECT_EQ(a.pose, b.pose);
    EXPECT_EQ(a.scenario, b.scenario);
    EXPECT_EQ(a.scenario_range, b.scenario_range);
    EXPECT_EQ(a.scenario_option, b.scenario_option);
    ASSERT_EQ(a.distortion_lines.size(), b.distortion_lines.size());
    for (size_t i = 0; i < a.distortion_lines.size(); ++i) {
        EXPECT_TRUE(caSameBits(a.distortion_lines[i], b.distortion_lines[i])) << "line " << i;
    }
    EXPECT_EQ(a.distortion_mode, b.distortion_mode);
    const std::vector<CaLineElement>* lineSets[3][2] = {{&a.ground_lines, &b.ground_lines},
                                                        {&a.vertical_lines, &b.vertical_lines},
                                                        {&a.vertical_lines_b, &b.vertical_lines_b}};
    for (auto& set : lineSets) {
        ASSERT_EQ(set[0]->size(), set[1]->size());
        for (size_t i = 0; i < set[0]->size(); ++i) {
            EXPECT_TRUE(caSameBits((*set[0])[i], (*set[1])[i]));
        }
    }
    ASSERT_EQ(a.angles.size(), b.angles.size());
    for (size_t i = 0; i < a.angles.size(); ++i) {
        EXPECT_TRUE(caSameBits(a.angles[i], b.angles[i]));
    }
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.roll, b.roll);
    EXPECT_EQ(a.focal_length, b.focal_length);
    EXPECT_EQ(a.tilt, b.tilt);
    if (compact) {
        EXPECT_TRUE(b.snapshots.empty());
        EXPECT_TRUE(caSameBits(b.verification, CaKernelParameterSnapshot{}));
        return;
    }
    EXPECT_TRUE(caSameBits(a.verification, b.verification));
    ASSERT_EQ(a.snapshots.size(), b.snapshots.size());
    for (size_t i = 0; i < a.snapshots.size(); ++i) {
        EXPECT_EQ(caPfReadFile(a.snapshots[i].image_path), caPfReadFile(b.snapshots[i].image_path));
        EXPECT_EQ(caPfReadFile(a.snapshots[i].thumbnail_path), caPfReadFile(b.snapshots[i].thumbnail_path));
        EXPECT_NE(a.snapshots[i].image_path, b.snapshots[i].image_path);
        caPfExpectSameSensor(a.snapshots[i].sensor, b.snapshots[i].sensor);
    }
}

void caPfExpectSameProject(const CaProjectData& a, const CaProjectData& b, bool compact) {
    EXPECT_EQ(a.info.name, b.info.name);
    ASSERT_EQ(a.info.views.size(), b.info.views.size());
    for (size_t i = 0; i < a.info.views.size(); ++i) {
        CaProjectViewInfo expected = a.info.views[i];
        if (compact) {
            expected.result_params = CaCalibrationParams{};
            expected.finish_params = CaCalibrationParams{};
        }
        EXPECT_EQ(expected, b.info.views[i]) << "descriptor " << i;
    }
    EXPECT_TRUE(a.uuid == b.uuid);
    EXPECT_EQ(compact ? 0u : a.source_type, b.source_type);
    if (a.source_type == CaProjectData::SourceStillImage && !compact) {
        EXPECT_EQ(caPfReadFile(a.source_location), caPfReadFile(b.source_location));
    } else {
        EXPECT_EQ(compact ? std::string() : a.source_location, b.source_location);
    }
    EXPECT_EQ(compact ? 0 : a.source_input, b.source_input);
    const uint8_t none[6] = {};
    EXPECT_TRUE(std::memcmp(compact ? none : a.source_mac, b.source_mac, 6) == 0);
    EXPECT_TRUE(std::memcmp(compact ? none : a.portal_device_id, b.portal_device_id, 6) == 0);
    ASSERT_EQ(a.views.size(), b.views.size());
    for (size_t i = 0; i < a.views.size(); ++i) {
        SCOPED_TRACE("view " + std::to_string(i));
        caPfExpectSameView(a.views[i], b.views[i], compact);
    }
}

// The same file behind a version-1 header: 32 bytes, archive at 32, no password flag.
CaPfBytes caPfAsVersion1(const CaPfBytes& v2) {
    CaPfBytes v1(v2.begin(), v2.begin() + kCaProjectHeaderSizeV1);
    utils::storeLe32(v1.data() + 16, 1);
    utils::storeLe32(v1.data() + 28, kCaProjectHeaderSizeV1);
    v1.insert(v1.end(), v2.begin() + kCaProjectHeaderSizeV2, v2.end());
    return v1;
}

// Whether the archive of `file` holds `tag` inside the containers of `path`, and with which entry count.
bool caPfFind(const CaPfBytes& file, std::vector<uint32_t> path, uint32_t tag, uint32_t* entries = nullptr) {
    CaPfBytes copy = file;
    io::BufferRWStream stream(copy.data(), copy.size());
    stream.seek(utils::loadLe32(copy.data() + 28), io::kSeekSet);
    io::TaggedUnarchiver ar(&stream);
    for (uint32_t container : path) {
        uint32_t n = 0;
        if (!ar.beginContainer(container, &n)) {
            return false;
        }
    }
    io::TaggedUnarchiver::RecordHeader header;
    if (!ar.findTag(tag, &header)) {
        return false;
    }
    if (entries != nullptr) {
        *entries = 0;
        ar.enterContainer(header, entries);
    }
    return true;
}

class CaProjectFileTest : public ::testing::Test {
protected:
    testing_support::TempFolder work_;
    testing_support::TempFolder out_;
};

// A still-image project of one view with one small snapshot.
CaProjectData caPfStillSample(const std::string& dir) {
    CaProjectData d = caPfSample(dir);
    d.views.resize(1);
    d.info.views.resize(1);
    d.views[0].snapshots.assign(1, CaProjectSnapshot{});
    d.views[0].snapshots[0].image_path = dir + "/small.jpg";
    d.views[0].snapshots[0].thumbnail_path = dir + "/small_thumb.jpg";
    d.views[0].snapshots[0].sensor = caPfSensor(2);
    caPfWriteFile(d.views[0].snapshots[0].image_path, caPfPicture(3, 200));
    caPfWriteFile(d.views[0].snapshots[0].thumbnail_path, caPfPicture(4, 40));
    d.source_type = CaProjectData::SourceStillImage;
    d.source_location = dir + "/picture.jpg";
    caPfWriteFile(d.source_location, caPfPicture(5, 300));
    // Only camera projects keep an input and a MAC.
    d.source_input = 0;
    std::memset(d.source_mac, 0, 6);
    std::memset(d.portal_device_id, 0, 6);
    return d;
}

TEST_F(CaProjectFileTest, GoldenFilesReadBackWithEveryField) {
    const CaProjectData camera = caPfSample(work_.path());
    const CaProjectData still = caPfStillSample(work_.path());
    struct Case {
        const char* golden;
        const CaProjectData& sample;
        uint32_t mode;
    };
    for (const Case& c : {Case{"camera_three_views.calproj", camera, PSM_Full},
                          Case{"camera_compact.calproj", camera, PSM_Compact},
                          Case{"still_image.calproj", still, PSM_Full}}) {
        SCOPED_TRACE(c.golden);
        const CaProjectData& sample = c.sample;
        CaProjectSaveOptions options;
        options.mode = c.mode;
        const CaPfBytes written = caPfWrite(sample, options);
        const std::string goldenPath = kCaPfGoldenDir + "/" + c.golden;
        if (std::getenv("KV_UPDATE_GOLDENS") != nullptr) {
            caPfWriteFile(goldenPath, written);
        }
        const CaPfBytes golden = caPfReadFile(goldenPath);
        ASSERT_FALSE(golden.empty()) << goldenPath;
        EXPECT_TRUE(written == golden) << "the writer no longer writes the stored file";

        for (const CaPfBytes& file : {golden, caPfAsVersion1(golden)}) {
            CaProjectData read;
            ASSERT_TRUE(caPfRead(file, &read, out_.path().c_str()));
            caPfExpectSameProject(sample, read, c.mode == PSM_Compact);
            EXPECT_EQ(read.view_active_idx, 0) << "the active view is not stored";
        }
    }
}

TEST_F(CaProjectFileTest, ContainersOfViewsAndDescriptorsFollowTheViewCount) {
    CaProjectData d = caPfSample(work_.path());
    d.views[1].snapshots.clear();
    struct Case {
        size_t views;
        bool lists;
    };
    for (const Case c : {Case{1, false}, Case{2, true}}) {
        d.views.resize(c.views);
        d.info.views.resize(c.views);
        const CaPfBytes file = caPfWrite(d, {});
        uint32_t entries = 0;
        EXPECT_EQ(c.lists, caPfFind(file, {0x10000000, 0x10020000}, 0x10020040, &entries));
        EXPECT_EQ(c.lists, caPfFind(file, {0x10000000, 0x10010000}, 0x10010007, &entries));
        if (c.lists) {
            EXPECT_EQ(entries, 1u);
        }
        CaProjectData read;
        ASSERT_TRUE(caPfRead(file, &read, out_.path().c_str()));
        EXPECT_EQ(read.views.size(), c.views);
        EXPECT_EQ(read.info.views.size(), c.views);
    }
}

TEST_F(CaProjectFileTest, RecordsLeftOutAndKnownParameterCodes) {
    CaProjectData d = caPfSample(work_.path());
    d.views.resize(1);
    d.info.views.resize(1);
    d.views[0].pose = CaProjectViewPose{};
    d.views[0].height = {1, 9.5f}; // from the camera: the value is not taken back
    d.views[0].tilt = {7, 1.0f};   // an unknown mode is stored as unknown
    const CaPfBytes full = caPfWrite(d, {});
    EXPECT_FALSE(caPfFind(full, {0x10000000, 0x10010000}, 0x10010010));
    CaProjectData read;
    ASSERT_TRUE(caPfRead(full, &read, out_.path().c_str()));
    EXPECT_EQ(read.views[0].pose.kind, 0u);
    EXPECT_EQ(read.views[0].pose.preset, -1);
    EXPECT_EQ(read.views[0].height, (CaKnownParam{1, 0}));
    EXPECT_EQ(read.views[0].tilt, (CaKnownParam{0, 0}));

    CaProjectSaveOptions compact;
    compact.mode = PSM_Compact;
    const CaPfBytes small = caPfWrite(d, compact);
    EXPECT_FALSE(caPfFind(small, {0x10000000, 0x10010000}, 0x10010001));
    EXPECT_FALSE(caPfFind(small, {0x10000000, 0x10010000}, 0x10010100));
    EXPECT_FALSE(caPfFind(small, {0x10000000, 0x10020000}, 0x10020031));
    EXPECT_FALSE(caPfFind(small, {0x10000000, 0x10010000, 0x10010500}, 0x10010590));
    EXPECT_LE(small.size(), kCaProjectCompactCapacity);
}

TEST_F(CaProjectFileTest, CompactFormMustFitTheCamerasRoom) {
    CaProjectData d = caPfSample(work_.path());
    for (CaProjectView& v : d.views) {
        v.ground_lines.resize(200);
    }
    std::vector<uint8_t> room(kCaProjectCompactCapacity);
    io::BufferRWStream stream(room.data(), room.size());
    CaProjectSaveOptions compact;
    compact.mode = PSM_Compact;
    EXPECT_FALSE(writeCalProject(d, &stream, compact)) << "a cut-off compact form must not count as written";
}

TEST_F(CaProjectFileTest, ProjectInfoReadsNameDescriptorsAndSource) {
    const CaProjectData d = caPfSample(work_.path());
    CaPfBytes file = caPfWrite(d, {});
    io::BufferRWStream stream(file.data(), file.size());
    CaProjectDataInfo info;
    CaProjectInfo summary;
    ASSERT_TRUE(readCalProjectInfo(&info, &summary, &stream));
    EXPECT_EQ(info, d.info);
    EXPECT_TRUE(summary.uuid == d.uuid);
    EXPECT_EQ(summary.source_type, 1u);
    EXPECT_STREQ(summary.address, "https://127.0.0.5:8443");
    EXPECT_EQ(summary.video_input, 2);
    EXPECT_EQ(std::memcmp(summary.mac, d.source_mac, 6), 0);
}

TEST_F(CaProjectFileTest, PasswordProtectedSideFiles) {
    CaProjectData d = caPfSample(work_.path());
    const std::string still = work_ / "still.png";
    caPfWriteFile(still, caPfPicture(9, 5000));
    const CaPfBytes plain = caPfWrite(d, {});
    d.source_type = CaProjectData::SourceStillImage;
    d.source_location = still;
    CaProjectSaveOptions withPassword;
    const char secret[] = "s3cret pass";
    withPassword.password = reinterpret_cast<const uint8_t*>(secret);
    withPassword.password_length = sizeof secret - 1;
    const CaPfBytes locked = caPfWrite(d, withPassword);
    EXPECT_EQ(utils::loadLe32(locked.data() + 32), 1u);
    EXPECT_EQ(utils::loadLe32(plain.data() + 32), 0u);
    // No picture byte is stored in the clear.
    const CaPfBytes picture = caPfPicture(0, 70000);
    EXPECT_EQ(std::search(locked.begin(), locked.end(), picture.begin(), picture.begin() + 64), locked.end());

    CaProjectData read;
    ASSERT_TRUE(caPfRead(locked, &read, out_.path().c_str(), withPassword));
    EXPECT_EQ(caPfReadFile(read.source_location), caPfReadFile(still));
    EXPECT_EQ(read.source_location.rfind(".image_source"), read.source_location.size() - 13);
    caPfExpectSameView(d.views[1], read.views[1], false);

    CaProjectSaveOptions wrong = withPassword;
    const char other[] = "s3cret pasS";
    wrong.password = reinterpret_cast<const uint8_t*>(other);
    EXPECT_FALSE(caPfRead(locked, &read, out_.path().c_str(), wrong)) << "still image under a wrong password";
    EXPECT_FALSE(caPfRead(locked, &read, out_.path().c_str(), {}))
        << "encrypted side files without a password";

    // A wrong password on a camera project loses the snapshots' view, not the project.
    d.source_type = CaProjectData::SourceCamera;
    d.source_location = "http://127.0.0.5";
    const CaPfBytes camera = caPfWrite(d, withPassword);
    ASSERT_TRUE(caPfRead(camera, &read, out_.path().c_str(), wrong));
    ASSERT_EQ(read.views.size(), 3u);
    EXPECT_TRUE(read.views[2].ground_lines.empty()) << "views after a lost snapshot come back new";

    // Behind a version-1 header the side files are plain whatever password is given.
    ASSERT_TRUE(caPfRead(caPfAsVersion1(plain), &read, out_.path().c_str(), withPassword));
    caPfExpectSameView(caPfSample(work_.path()).views[1], read.views[1], false);
}

// The records of an archive in file order as "depth tag type payload", containers and blocks opened; the
// payloads of side files are left out.
void caPfListRecords(const CaPfBytes& file, size_t from, size_t to, int depth,
                     std::vector<std::string>* out) {
    while (from + 9 <= to) {
        const uint32_t tag = utils::loadLe32(file.data() + from);
        const uint32_t size = utils::loadLe32(file.data() + from + 4);
        const uint8_t type = file[from + 8];
        const size_t payload = from + 9;
        std::string entry = std::to_string(depth) + " " + std::to_string(tag) + " " + std::to_string(type);
        if (tag == 0xFFFFFFFFu) {
            const uint32_t length = utils::loadLe32(file.data() + payload);
            out->push_back(entry);
            caPfListRecords(file, payload + 4, payload + 4 + length, depth + 1, out);
            from = payload + 4 + length;
            continue;
        }
        if ((type & 0x3F) == 2) {
            const size_t skip = (type & 0x80) != 0 ? 4 : 0;
            out->push_back(entry +
                           (skip != 0 ? " n" + std::to_string(utils::loadLe32(file.data() + payload)) : ""));
            caPfListRecords(file, payload + skip, payload + size, depth + 1, out);
        } else if (tag == 0x10010002 || tag == 0x10010101 || tag == 0x10010102) {
            out->push_back(entry + " side file");
        } else {
            out->push_back(entry + " " + std::string(file.begin() + payload, file.begin() + payload + size));
        }
        from = payload + size;
    }
}

TEST_F(CaProjectFileTest, APasswordChangesOnlyTheFlagAndTheSideFiles) {
    const CaProjectData d = caPfSample(work_.path());
    CaProjectSaveOptions withPassword;
    const uint8_t secret[] = {'k', 'e', 'y'};
    withPassword.password = secret;
    withPassword.password_length = 3;
    const CaPfBytes plain = caPfWrite(d, {});
    const CaPfBytes locked = caPfWrite(d, withPassword);
    EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + 32, locked.begin()));
    EXPECT_NE(plain[32], locked[32]);
    std::vector<std::string> plainRecords;
    std::vector<std::string> lockedRecords;
    caPfListRecords(plain, 36, plain.size(), 0, &plainRecords);
    caPfListRecords(locked, 36, locked.size(), 0, &lockedRecords);
    EXPECT_GT(plainRecords.size(), 100u);
    EXPECT_EQ(plainRecords, lockedRecords);
    EXPECT_NE(plain.size(), locked.size());
}

// A file with the header and a project container holding a UUID, a camera source and view 0's records as
// `view` writes them.
template<typename Fn>
CaPfBytes caPfHandMade(Fn view) {
    io::DynamicBufferRWStream stream(nullptr, 4096, 4096);
    uint8_t header[36] = {};
    utils::storeLe64(header, kCaProjectMagic1);
    utils::storeLe64(header + 8, kCaProjectMagic2);
    utils::storeLe32(header + 16, 2);
    std::memcpy(header + 20, "ccal", 4);
    utils::storeLe32(header + 28, 36);
    stream.write(header, sizeof header);
    io::TaggedArchiver ar(&stream);
    ar.beginContainer(0x10000000, 1);
    const uint8_t uuid[16] = {1, 2, 3};
    ar.writeData(0x10000001, uuid, 16, io::kArchiveRaw);
    ar.beginContainer(0x10010000, 1);
    const uint32_t camera = 1;
    ar.writeValue(0x10010001, camera);
    view(ar);
    ar.endContainer();
    ar.endContainer();
    return CaPfBytes(stream.data(), stream.data() + stream.tell());
}

TEST_F(CaProjectFileTest, DamagedAndHostileFilesAreRefused) {
    const float zeros[64] = {};
    struct Case {
        const char* what;
        std::function<void(io::TaggedArchiver&)> view;
        bool accepted;
    };
    const Case cases[] = {
        {"well formed", [](io::TaggedArchiver&) {}, true},
        {"element count beyond what its bytes hold",
         [&](io::TaggedArchiver& ar) {
             ar.beginContainer(0x10010500, 1);
             ar.beginContainer(0x10010530, 100000);
             ar.writeData(0x1020, zeros, 20, io::kArchiveRaw);
             ar.writeData(0x1020, zeros, 20, io::kArchiveRaw);
             ar.endContainer();
             ar.endContainer();
         },
         false},
        {"element count over the cap",
         [&](io::TaggedArchiver& ar) {
             ar.beginContainer(0x10010500, 1);
             ar.beginContainer(0x10010520, kCaProjectMaxElements + 1);
             for (uint32_t i = 0; i <= kCaProjectMaxElements; ++i) {
                 ar.writeData(0x1030, zeros, 20, io::kArchiveRaw);
             }
             ar.endContainer();
             ar.endContainer();
         },
         false},
        {"element record of the wrong size",
         [&](io::TaggedArchiver& ar) {
             ar.beginContainer(0x10010500, 1);
             ar.beginContainer(0x10010510, 1);
             ar.writeData(0x1040, zeros, 24, io::kArchiveRaw);
             ar.endContainer();
             ar.endContainer();
         },
         false},
        {"polyline count over the cap",
         [&](io::TaggedArchiver& ar) {
             ar.beginContainer(0x10010300, 1);
             ar.beginContainer(0x10010310, kCaProjectMaxPolylines + 1);
             for (uint32_t i = 0; i <= kCaProjectMaxPolylines; ++i) {
                 ar.writeDataWithExtra(0x1010, 0, zeros, 0, io::kArchiveRaw);
             }
             ar.endContainer();
             ar.endContainer();
         },
         false},
        {"polyline whose points disagree with its count",
         [&](io::TaggedArchiver& ar) {
             ar.beginContainer(0x10010300, 1);
             ar.beginContainer(0x10010310, 1);
             ar.writeDataWithExtra(0x1010, 4, zeros, 16, io::kArchiveRaw);
             ar.endContainer();
             ar.endContainer();
         },
         false},
        {"verification positions over the cap",
         [&](io::TaggedArchiver& ar) {
             ar.beginContainer(0x10010500, 1);
             ar.beginContainer(0x10010590, 1);
             ar.beginContainer(0x10020032, 1);
             for (uint32_t tag : {0x1001, 0x1002, 0x1003, 0x1004, 0x1010, 0x1011, 0x2001, 0x2002, 0x2003}) {
                 ar.writeFloat(tag, 0.0f);
             }
             ar.endContainer();
             std::vector<float> many(3 * 65);
             ar.writeDataWithExtra(0x1002, 65, many.data(), 65 * 12, io::kArchiveRaw);
             ar.endContainer();
             ar.endContainer();
         },
         false},
        {"snapshot count beyond its bytes",
         [&](io::TaggedArchiver& ar) {
             ar.beginContainer(0x10010100, 5000);
             ar.writeData(0x10010101, zeros, 4, io::kArchiveRaw);
             ar.endContainer();
         },
         false},
        {"view count beyond its bytes",
         [&](io::TaggedArchiver& ar) {
             ar.beginContainer(0x10010007, 70000);
             ar.beginBlock();
             ar.endBlock();
             ar.endContainer();
         },
         false},
        {"known parameter of the wrong size",
         [&](io::TaggedArchiver& ar) {
             ar.beginContainer(0x10010500, 1);
             ar.writeData(0x10010540, zeros, 6, io::kArchiveRaw);
             ar.endContainer();
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CaProjectData read;
        read.info.name = u"untouched";
        const CaPfBytes file = caPfHandMade(c.view);
        io::BufferRWStream stream(const_cast<uint8_t*>(file.data()), file.size());
        EXPECT_EQ(c.accepted, readCalProject(&read, out_.path().c_str(), &stream, {}));
        if (!c.accepted) {
            EXPECT_EQ(read.info.name, u"untouched") << "a refused file changes nothing";
        }
    }

    // Descriptors that do not match the views are made to match.
    const CaPfBytes extraDescriptors = caPfHandMade([](io::TaggedArchiver&) {});
    CaProjectData three;
    resetProjectData(&three);
    addProjectView(&three);
    addProjectView(&three);
    three.info.views[2].complete = 1;
    three.source_type = CaProjectData::SourceCamera;
    CaPfBytes file = caPfWrite(three, {});
    // Keep the three descriptors, drop the views' list container by renaming its tag.
    const uint8_t viewsTag[4] = {0x07, 0x00, 0x01, 0x10};
    auto at = std::search(file.begin(), file.end(), viewsTag, viewsTag + 4);
    ASSERT_NE(at, file.end());
    *at = 0x77;
    CaProjectData read;
    ASSERT_TRUE(caPfRead(file, &read, out_.path().c_str()));
    EXPECT_EQ(read.views.size(), 1u);
    EXPECT_EQ(read.info.views.size(), 1u);
    ASSERT_TRUE(caPfRead(extraDescriptors, &read, out_.path().c_str()));
    EXPECT_EQ(read.info.views.size(), read.views.size());

    // A 17-point line is not damage: it reads back empty.
    const CaPfBytes longLine = caPfHandMade([&](io::TaggedArchiver& ar) {
        ar.beginContainer(0x10010300, 1);
        ar.beginContainer(0x10010310, 1);
        ar.writeDataWithExtra(0x1010, 17, zeros, 17 * 8, io::kArchiveRaw);
        ar.endContainer();
        ar.endContainer();
    });
    ASSERT_TRUE(caPfRead(longLine, &read, out_.path().c_str()));
    ASSERT_EQ(read.views[0].distortion_lines.size(), 1u);
    EXPECT_EQ(read.views[0].distortion_lines[0].pointCount, 0u);
}

// The writer stores a line without points as a record without payload; it reads back as such, between
// lines that have points.
TEST_F(CaProjectFileTest, ALineOfNoPointsReadsBackEmpty) {
    CaProjectData d = caPfSample(work_.path());
    std::vector<CaPolyline>& lines = d.views[0].distortion_lines;
    lines.insert(lines.begin(), CaPolyline{});
    lines.push_back(CaPolyline{});
    CaProjectData read;
    ASSERT_TRUE(caPfRead(caPfWrite(d, {}), &read, out_.path().c_str()));
    const std::vector<CaPolyline>& back = read.views[0].distortion_lines;
    ASSERT_EQ(back.size(), 4u);
    EXPECT_EQ(back[0].pointCount, 0u);
    EXPECT_EQ(back[1].pointCount, 16u);
    EXPECT_FLOAT_EQ(back[1].points[15].x, 0.05f * 15);
    EXPECT_EQ(back[2].pointCount, 2u);
    EXPECT_EQ(back[3].pointCount, 0u);
}

TEST_F(CaProjectFileTest, BrokenHeadersAndTruncatedFiles) {
    const CaPfBytes good = caPfWrite(caPfSample(work_.path()), {});
    CaProjectData read;
    CaPfBytes badMagic = good;
    badMagic[9] ^= 1;
    EXPECT_FALSE(caPfRead(badMagic, &read, out_.path().c_str()));
    CaPfBytes intoHeader = good;
    utils::storeLe32(intoHeader.data() + 28, 4);
    EXPECT_FALSE(caPfRead(intoHeader, &read, out_.path().c_str()));
    CaPfBytes pastEnd = good;
    utils::storeLe32(pastEnd.data() + 28, 0xfffffff0u);
    EXPECT_FALSE(caPfRead(pastEnd, &read, out_.path().c_str()));
    // Cut anywhere, the file is refused (the archive's sizes no longer fit); step over the side files.
    for (size_t length = 0; length < good.size(); length += length < 200 ? 1 : 997) {
        if (length == kCaProjectHeaderSizeV2) {
            continue; // a header alone is an empty file, read below
        }
        CaPfBytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_FALSE(caPfRead(cut, &read, out_.path().c_str())) << "cut at " << length;
    }
    // Without an identity neither reader takes the file.
    CaPfBytes noUuid = good;
    const uint8_t uuidTag[4] = {0x01, 0x00, 0x00, 0x10};
    const auto uuidAt = std::search(noUuid.begin() + 36, noUuid.end(), uuidTag, uuidTag + 4);
    ASSERT_NE(uuidAt, noUuid.end());
    *uuidAt = 0x71;
    EXPECT_FALSE(caPfRead(noUuid, &read, out_.path().c_str()));
    {
        io::BufferRWStream stream(noUuid.data(), noUuid.size());
        CaProjectDataInfo info;
        EXPECT_FALSE(readCalProjectInfo(&info, nullptr, &stream));
        io::BufferRWStream foreign(badMagic.data(), badMagic.size());
        EXPECT_FALSE(readCalProjectInfo(&info, nullptr, &foreign));
    }

    // Without a project container the document stays as it was.
    CaPfBytes headerOnly(good.begin(), good.begin() + 36);
    read.info.name = u"kept";
    io::BufferRWStream stream(headerOnly.data(), headerOnly.size());
    EXPECT_TRUE(readCalProject(&read, nullptr, &stream, {}));
    EXPECT_EQ(read.info.name, u"kept");
}

TEST_F(CaProjectFileTest, SavesAreWholeOrNotAtAll) {
    testing_support::IsolatedIOManager io;
    const std::string target = out_ / "site.calproj";
    CaProjectData d = caPfSample(work_.path());
    CaProjectPassword password("pw-1234", 7);
    ASSERT_TRUE(saveCalProjectFile(&io.manager(), target.c_str(), d, PSM_Full, &password));
    EXPECT_TRUE(password.empty());
    const CaPfBytes saved = caPfReadFile(target);
    EXPECT_EQ(utils::loadLe32(saved.data() + 32), 1u);
    for (uint8_t byte : CaPfBytes(password.data(), password.data() + CaProjectPassword::kCapacity)) {
        ASSERT_EQ(byte, 0) << "the password stays in memory after the save";
    }

    // A missing snapshot fails the save and leaves the previous file as it was.
    std::remove(d.views[1].snapshots[1].thumbnail_path.c_str());
    password.assign("pw-1234", 7);
    EXPECT_FALSE(saveCalProjectFile(&io.manager(), target.c_str(), d, PSM_Full, &password));
    EXPECT_TRUE(password.empty());
    EXPECT_EQ(caPfReadFile(target), saved);
    // So does a project without a known picture source.
    d.views[1].snapshots.clear();
    d.source_type = 7;
    EXPECT_FALSE(saveCalProjectFile(&io.manager(), target.c_str(), d, PSM_Full, nullptr));
    EXPECT_EQ(caPfReadFile(target), saved);

    CaProjectData read;
    resetProjectData(&read);
    password.assign("pw-1234", 7);
    testing_support::TempFolder extract;
    ASSERT_TRUE(openCalProjectFile(target.c_str(), extract.path().c_str(), &read, &password));
    EXPECT_TRUE(password.empty());
    caPfExpectSameProject(caPfSample(work_.path()), read, false);
}

// A save killed at any step (writing the records, copying the side files, flushing, moving into place)
// leaves the old or the new project, whole; the next save clears what the killed one left.
TEST_F(CaProjectFileTest, KilledSavesLeaveTheOldOrTheNewProject) {
    testing_support::IsolatedIOManager io;
    const std::string target = out_ / "site.calproj";
    CaProjectData versions[2] = {caPfSample(work_.path()), caPfSample(work_.path())};
    versions[1].info.name = u"Site after the change";
    versions[1].views[0].height = CaKnownParam{2, 7.5f};
    CaPfBytes bytes[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(saveCalProjectFile(&io.manager(), target.c_str(), versions[i], PSM_Full, nullptr));
        bytes[i] = caPfReadFile(target);
    }
    ASSERT_NE(bytes[0], bytes[1]);
    testing_support::killDuringSaves(
        40, testing_support::kKillSweepStepMicroseconds,
        [&](const std::function<void()>& ready) {
            ready();
            for (uint64_t n = 0;; ++n) {
                saveCalProjectFile(&io.manager(), target.c_str(), versions[(n + 1) % 2], PSM_Full, nullptr);
            }
        },
        [&](int) {
            const CaPfBytes on = caPfReadFile(target);
            ASSERT_TRUE(on == bytes[0] || on == bytes[1]) << on.size() << " bytes";
            ASSERT_TRUE(saveCalProjectFile(&io.manager(), target.c_str(), versions[0], PSM_Full, nullptr));
            for (const auto& entry : std::filesystem::directory_iterator(out_.path())) {
                ASSERT_EQ(entry.path().filename().string().find(".~tmp"), std::string::npos) << entry.path();
            }
        });
}

TEST(CaProjectData, ViewsAreAddedAndRemovedWithTheirDescriptors) {
    CaProjectData d;
    resetProjectData(&d);
    ASSERT_EQ(d.views.size(), 1u);
    EXPECT_EQ(d.views[0].scenario, 255u);
    EXPECT_EQ(d.views[0].pose.preset, -1);
    EXPECT_EQ(d.info.views[0].result_params, CaCalibrationParams{});
    EXPECT_EQ(addProjectView(&d), 1);
    EXPECT_EQ(addProjectView(&d), 2);
    EXPECT_EQ(addProjectView(&d), 3);
    d.views[3].scenario = 1;
    d.info.views[3].complete = 1;
    d.view_active_idx = 3;
    struct Step {
        int32_t remove;
        bool removed;
        int32_t active;
        size_t views;
    };
    for (const Step s : {Step{0, false, 3, 4}, Step{4, false, 3, 4}, Step{-1, false, 3, 4},
                         Step{1, true, 2, 3}, Step{2, true, 0, 2}}) {
        EXPECT_EQ(removeProjectView(&d, s.remove), s.removed) << s.remove;
        EXPECT_EQ(d.view_active_idx, s.active) << s.remove;
        EXPECT_EQ(d.views.size(), s.views);
        EXPECT_EQ(d.info.views.size(), s.views);
        if (s.remove == 1) {
            EXPECT_EQ(d.views[2].scenario, 1u) << "the active view stays the same view";
            EXPECT_EQ(d.info.views[2].complete, 1u);
        }
    }
}

} // namespace
