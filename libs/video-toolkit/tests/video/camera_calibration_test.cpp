#include "video/camera_calibration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

namespace video {
namespace {

using Bytes = std::vector<uint8_t>;

// Builds blobs record by record, big-endian.
class BlobBuilder {
public:
    explicit BlobBuilder(Bytes header = {0x80, 0x01, 0x00, 0x00}) : bytes_(std::move(header)) {}

    BlobBuilder& record(uint16_t tag, const Bytes& body) {
        u16(tag);
        u16(static_cast<uint16_t>(body.size()));
        bytes_.insert(bytes_.end(), body.begin(), body.end());
        return *this;
    }
    BlobBuilder& raw(const Bytes& bytes) {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    BlobBuilder& end() { return raw({0, 0, 0, 0}); }
    const Bytes& bytes() const { return bytes_; }
    uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }

private:
    void u16(uint16_t value) {
        bytes_.push_back(static_cast<uint8_t>(value >> 8));
        bytes_.push_back(static_cast<uint8_t>(value));
    }
    Bytes bytes_;
};

Bytes be32(uint32_t value) {
    return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

Bytes concat(std::initializer_list<Bytes> chunks) {
    Bytes out;
    for (const Bytes& chunk : chunks) {
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    return out;
}

// Records of a blob as {tag, body}.
std::vector<std::pair<uint16_t, Bytes>> recordsOf(const Bytes& blob) {
    std::vector<std::pair<uint16_t, Bytes>> records;
    size_t at = 4;
    while (at + 4 <= blob.size()) {
        const uint16_t tag = static_cast<uint16_t>(blob[at] << 8 | blob[at + 1]);
        const uint16_t length = static_cast<uint16_t>(blob[at + 2] << 8 | blob[at + 3]);
        if (tag == 0 && length == 0) {
            break;
        }
        records.emplace_back(tag, Bytes(blob.begin() + static_cast<long>(at) + 4,
                                        blob.begin() + static_cast<long>(at + 4 + length)));
        at += 4u + length;
    }
    return records;
}

std::unique_ptr<CameraCalibrationPrivateData> samplePrivateData(uint32_t size, uint32_t seed) {
    auto data = std::make_unique<CameraCalibrationPrivateData>();
    data->size = size;
    uint32_t state = seed;
    for (uint32_t i = 0; i < size; ++i) {
        // Words from a small vocabulary with noise: compresses, but not into one chunk.
        state = state * 1664525u + 1013904223u;
        data->data[i] =
            (i % 32 == 0) ? static_cast<uint8_t>(state >> 24) : static_cast<uint8_t>('a' + i % 13);
    }
    return data;
}

CameraCalibrationIntrinsics sampleIntrinsics() {
    CameraCalibrationIntrinsics intrinsics;
    intrinsics.distortion.type = kCalibrationDistortionPolynomial;
    intrinsics.distortion.k1 = -0.25f;
    intrinsics.distortion.k2 = 0.0625f;
    intrinsics.sensorWidth = 5120;
    intrinsics.sensorHeight = 2880;
    intrinsics.widthRatio = 5120.0f / 4000.0f; // focal length 4000 um
    intrinsics.principalPoint = {1, 0.015625f, -0.03125f};
    return intrinsics;
}

CameraCalibrationPose samplePose() {
    CameraCalibrationPose pose;
    pose.angles[0] = 0.5f;
    pose.angles[1] = 1.25f;
    pose.angles[2] = 6.0f;
    pose.positionKind = kCalibrationPositionLocal;
    pose.x = 1.5f;
    pose.y = -2.25f;
    pose.z = 0.75f;
    pose.height = 4.5f;
    return pose;
}

void expectSamplePose(const CameraCalibrationPose& pose) {
    EXPECT_EQ(pose.orientationValid, 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pose.angleCodes[i], kCalibrationCodeGiven);
    }
    EXPECT_NEAR(pose.angles[0], 0.5f, 1e-6);
    EXPECT_NEAR(pose.angles[1], 1.25f, 1e-6);
    EXPECT_NEAR(pose.angles[2], 6.0f, 1e-6);
    EXPECT_EQ(pose.positionKind, kCalibrationPositionLocal);
    EXPECT_FLOAT_EQ(pose.x, 1.5f);
    EXPECT_FLOAT_EQ(pose.y, -2.25f);
    EXPECT_FLOAT_EQ(pose.z, 0.75f);
    EXPECT_EQ(pose.heightValid, 1);
    EXPECT_EQ(pose.heightCode, kCalibrationCodeGiven);
    EXPECT_FLOAT_EQ(pose.height, 4.5f);
}

void expectSampleIntrinsics(const CameraCalibrationIntrinsics& intrinsics) {
    EXPECT_EQ(intrinsics.distortion.type, kCalibrationDistortionPolynomial);
    EXPECT_FLOAT_EQ(intrinsics.distortion.k1, -0.25f);
    EXPECT_FLOAT_EQ(intrinsics.distortion.k2, 0.0625f);
    EXPECT_EQ(intrinsics.principalPoint.valid, 1);
    EXPECT_FLOAT_EQ(intrinsics.principalPoint.x, 0.015625f);
    EXPECT_FLOAT_EQ(intrinsics.principalPoint.y, -0.03125f);
    // The sensor size is the camera's: the writer does not emit it, so no field of view comes back.
    EXPECT_EQ(intrinsics.fovValid, 0);
}

TEST(CameraCalibrationBlob, WriterEmitsTheRecordsInOrder) {
    CameraCalibrationIntrinsics intrinsics;
    intrinsics.principalPoint = {1, 0.0f, 0.25f};
    CameraCalibrationPose pose;
    pose.angles[0] = static_cast<float>(-std::numbers::pi / 2);
    pose.angles[1] = static_cast<float>(std::numbers::pi / 2);
    pose.positionKind = kCalibrationPositionLocal;
    pose.x = 1.0f;
    pose.y = -1.0f;
    pose.z = 0.5f;
    pose.height = 3.0f;
    Bytes buffer(256);
    const uint32_t length = writeCameraCalibration(buffer.data(), 256, intrinsics, pose, 3, nullptr);
    buffer.resize(length);
    const Bytes expected =
        BlobBuilder({0x80, 0x01, 0x40, 0x03})
            .record(0x1001, concat({{1, 1}, be32(0x10000), be32(0xFFFF0000), be32(0x8000)}))
            .record(0x1000, concat({{1}, be32(0xC0000000), {1}, be32(0x40000000), {1}, be32(0)}))
            .record(0x1002, concat({{0, 1}, be32(0x30000)}))
            .record(0x1021, concat({{1}, be32(0x4000), be32(0x6000)}))
            .end()
            .bytes();
    EXPECT_EQ(buffer, expected);

    // angle32 0x40000000 is pi/2.
    CameraCalibrationIntrinsics readIntrinsics;
    CameraCalibrationPose readPose;
    ASSERT_TRUE(parseCameraCalibration(buffer.data(), length, readIntrinsics, readPose, nullptr));
    EXPECT_NEAR(readPose.angles[1], std::numbers::pi / 2, 1e-6);
    EXPECT_NEAR(readPose.angles[0], 3 * std::numbers::pi / 2, 1e-6);
}

// A value that is not a number, or does not fit its field, never reaches the camera as a made-up value (a NaN
// k1 as -128, a NaN height as -32768 m): the whole blob is refused.
TEST(CameraCalibrationBlob, WriterRefusesValuesThatAreNotNumbersOrDoNotFit) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        void (*spoil)(CameraCalibrationIntrinsics&, CameraCalibrationPose&);
    };
    const Case cases[] = {
        {"k1 NaN", [](CameraCalibrationIntrinsics& i, CameraCalibrationPose&) { i.distortion.k1 = kNaN; }},
        {"k2 infinite",
         [](CameraCalibrationIntrinsics& i, CameraCalibrationPose&) { i.distortion.k2 = kInfinity; }},
        {"k1 beyond the field",
         [](CameraCalibrationIntrinsics& i, CameraCalibrationPose&) { i.distortion.k1 = 200; }},
        {"height NaN", [](CameraCalibrationIntrinsics&, CameraCalibrationPose& p) { p.height = kNaN; }},
        {"height beyond the field",
         [](CameraCalibrationIntrinsics&, CameraCalibrationPose& p) { p.height = 1e6f; }},
        {"tilt NaN", [](CameraCalibrationIntrinsics&, CameraCalibrationPose& p) { p.angles[1] = kNaN; }},
        {"roll infinite",
         [](CameraCalibrationIntrinsics&, CameraCalibrationPose& p) { p.angles[2] = -kInfinity; }},
        {"position NaN", [](CameraCalibrationIntrinsics&, CameraCalibrationPose& p) { p.x = kNaN; }},
        {"field of view 0", [](CameraCalibrationIntrinsics& i, CameraCalibrationPose&) { i.widthRatio = 0; }},
        {"principal point NaN",
         [](CameraCalibrationIntrinsics& i, CameraCalibrationPose&) { i.principalPoint.x = kNaN; }},
    };
    Bytes buffer(4096);
    ASSERT_GT(writeCameraCalibration(buffer.data(), 4096, sampleIntrinsics(), samplePose(), 2, nullptr), 0u);
    for (const Case& c : cases) {
        CameraCalibrationIntrinsics intrinsics = sampleIntrinsics();
        CameraCalibrationPose pose = samplePose();
        c.spoil(intrinsics, pose);
        EXPECT_EQ(writeCameraCalibration(buffer.data(), 4096, intrinsics, pose, 2, nullptr), 0u) << c.name;
    }
}

TEST(CameraCalibrationBlob, GlobalBlobRoundTripsWithCompressedPrivateData) {
    const CameraCalibrationIntrinsics intrinsics = sampleIntrinsics();
    const CameraCalibrationPose pose = samplePose();
    const auto privateData = samplePrivateData(12000, 7);
    Bytes buffer(4096);
    const uint32_t length =
        writeCameraCalibration(buffer.data(), 4096, intrinsics, pose, -1, privateData.get());
    ASSERT_GT(length, 0u);
    buffer.resize(length);
    EXPECT_EQ((Bytes{buffer[0], buffer[1], buffer[2], buffer[3]}), (Bytes{0x80, 0x01, 0, 0}));

    // The compressed data needs two chunks of at most 1020 bytes.
    std::vector<uint16_t> privateTags;
    for (const auto& [tag, body] : recordsOf(buffer)) {
        if (tag >= 0x8CA1) {
            privateTags.push_back(tag);
            EXPECT_LE(body.size(), 1020u);
        }
    }
    EXPECT_EQ(privateTags, (std::vector<uint16_t>{0x8CA1, 0x8CA2}));

    CameraCalibrationIntrinsics readIntrinsics;
    CameraCalibrationPose readPose;
    auto readData = std::make_unique<CameraCalibrationPrivateData>();
    ASSERT_TRUE(parseCameraCalibration(buffer.data(), length, readIntrinsics, readPose, readData.get()));
    expectSamplePose(readPose);
    expectSampleIntrinsics(readIntrinsics);
    ASSERT_EQ(readData->size, privateData->size);
    EXPECT_TRUE(std::equal(privateData->data, privateData->data + privateData->size, readData->data));

    // A profile blob carries no private data.
    Bytes profile(4096);
    const uint32_t profileLength =
        writeCameraCalibration(profile.data(), 4096, intrinsics, pose, 2, privateData.get());
    profile.resize(profileLength);
    for (const auto& record : recordsOf(profile)) {
        EXPECT_LT(record.first, 0x8CA1);
    }
}

TEST(CameraCalibrationBlob, PrivateDataThatDoesNotCompressIsLeftOut) {
    auto noise = std::make_unique<CameraCalibrationPrivateData>();
    noise->size = 8000;
    uint32_t state = 1;
    for (uint32_t i = 0; i < noise->size; ++i) {
        state = state * 1664525u + 1013904223u;
        noise->data[i] = static_cast<uint8_t>(state >> 24);
    }
    Bytes buffer(4096);
    const uint32_t length =
        writeCameraCalibration(buffer.data(), 4096, sampleIntrinsics(), samplePose(), -1, noise.get());
    ASSERT_GT(length, 0u);
    CameraCalibrationIntrinsics intrinsics;
    CameraCalibrationPose pose;
    auto readData = std::make_unique<CameraCalibrationPrivateData>();
    readData->size = 99;
    ASSERT_TRUE(parseCameraCalibration(buffer.data(), length, intrinsics, pose, readData.get()));
    EXPECT_EQ(readData->size, 0u);
}

TEST(CameraCalibrationBlob, SmallAndEmptyBlobs) {
    CameraCalibrationIntrinsics intrinsics;
    CameraCalibrationPose pose;
    auto data = std::make_unique<CameraCalibrationPrivateData>();
    data->size = 5;
    const Bytes three{0x80, 0x01, 0};
    EXPECT_FALSE(parseCameraCalibration(three.data(), 3, intrinsics, pose, data.get()));
    EXPECT_EQ(data->size, 5u); // nothing changed
    EXPECT_FALSE(parseCameraCalibration(nullptr, 0, intrinsics, pose, nullptr));

    const Bytes header{0x80, 0x01, 0, 0};
    EXPECT_TRUE(parseCameraCalibration(header.data(), 4, intrinsics, pose, data.get()));
    EXPECT_EQ(data->size, 0u);
    const Bytes terminated = BlobBuilder().end().record(0x1002, concat({{0, 1}, be32(0x10000)})).bytes();
    EXPECT_TRUE(parseCameraCalibration(terminated.data(), static_cast<uint32_t>(terminated.size()),
                                       intrinsics, pose, nullptr));
    EXPECT_EQ(pose.heightValid, 0);
    EXPECT_EQ(pose.orientationValid, 0);
}

TEST(CameraCalibrationBlob, FieldOfViewNeedsSensorAndFocalLength) {
    const Bytes sensor = concat({{0}, be32(6000), be32(3000)});
    const Bytes focal = concat({{3}, be32(4000)});
    const Bytes cameraFocal = concat({{0}, be32(3000)});
    struct Case {
        const char* name;
        Bytes blob;
        int fovValid;
        float widthRatio;
        int cameraFovValid;
        float cameraWidthRatio;
    };
    const Case cases[] = {
        {"sensor alone", BlobBuilder().record(0x1063, sensor).end().bytes(), 0, 0.0f, 0, 0.0f},
        {"calibrated focal", BlobBuilder().record(0x1063, sensor).record(0x1022, focal).end().bytes(), 1,
         1.5f, 0, 0.0f},
        {"camera focal only", BlobBuilder().record(0x1062, cameraFocal).record(0x1063, sensor).end().bytes(),
         1, 2.0f, 1, 2.0f},
        {"both focals",
         BlobBuilder().record(0x1062, cameraFocal).record(0x1022, focal).record(0x1063, sensor).end().bytes(),
         1, 1.5f, 1, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CameraCalibrationIntrinsics intrinsics;
        CameraCalibrationPose pose;
        ASSERT_TRUE(parseCameraCalibration(c.blob.data(), static_cast<uint32_t>(c.blob.size()), intrinsics,
                                           pose, nullptr));
        EXPECT_EQ(intrinsics.fovValid, c.fovValid);
        EXPECT_FLOAT_EQ(intrinsics.widthRatio, c.widthRatio);
        EXPECT_EQ(intrinsics.cameraFovValid, c.cameraFovValid);
        EXPECT_FLOAT_EQ(intrinsics.cameraWidthRatio, c.cameraWidthRatio);
        EXPECT_EQ(intrinsics.sensorWidth, 6000u);
    }
}

TEST(CameraCalibrationBlob, DistortionBodies) {
    // Table of two pairs whose first radius is not 0, scale 256: radius a * 256 / 2^24.
    const Bytes table =
        concat({{0, 0xA0}, {0, 2, 1, 0}, {0x40, 0x00, 0x40, 0x00}, {0x80, 0x00, 0x7F, 0xFF}, {1}});
    Bytes longTable = {0, 0x80, 0, 40, 0, 1};
    for (int i = 0; i < 40; ++i) {
        longTable.insert(longTable.end(), {0, static_cast<uint8_t>(i), 0, static_cast<uint8_t>(i)});
    }
    const Bytes polynomial = concat({{0, 0x40, 3}, be32(0x00800000), be32(0xFFC00000), be32(7)});
    struct Case {
        const char* name;
        Bytes body;
        int type;
        int count;
        float k1;
        float k2;
    };
    const Case cases[] = {
        {"table with type", table, kCalibrationDistortionTable, 3, 0.0f, 0.0f},
        {"long table", longTable, kCalibrationDistortionPolynomial, 32, 0.0f, 0.0f},
        {"polynomial without type byte", polynomial, kCalibrationDistortionPolynomial, 0, 0.5f, -0.25f},
        {"type byte 7", Bytes{0, 0x20, 7}, kCalibrationDistortionNone, 0, 0.0f, 0.0f},
        {"flags missing", Bytes{0}, kCalibrationDistortionNone, 0, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes blob = BlobBuilder().record(0x1060, c.body).end().bytes();
        CameraCalibrationIntrinsics intrinsics;
        CameraCalibrationPose pose;
        ASSERT_TRUE(parseCameraCalibration(blob.data(), static_cast<uint32_t>(blob.size()), intrinsics, pose,
                                           nullptr));
        const CameraCalibrationDistortion& d = intrinsics.cameraDistortion;
        EXPECT_EQ(d.type, c.type);
        EXPECT_EQ(d.count, c.count);
        EXPECT_FLOAT_EQ(d.k1, c.k1);
        EXPECT_FLOAT_EQ(d.k2, c.k2);
        EXPECT_EQ(intrinsics.distortion.type, kCalibrationDistortionNone);
    }
    const Bytes blob = BlobBuilder().record(0x1020, table).end().bytes();
    CameraCalibrationIntrinsics intrinsics;
    CameraCalibrationPose pose;
    ASSERT_TRUE(
        parseCameraCalibration(blob.data(), static_cast<uint32_t>(blob.size()), intrinsics, pose, nullptr));
    const CameraCalibrationDistortion& d = intrinsics.distortion;
    EXPECT_FLOAT_EQ(d.radius[0], 0.0f);
    EXPECT_FLOAT_EQ(d.mapped[0], 0.0f);
    EXPECT_FLOAT_EQ(d.radius[1], 0.25f);
    EXPECT_FLOAT_EQ(d.mapped[1], 0.5f);
    EXPECT_FLOAT_EQ(d.radius[2], 0.5f);
    EXPECT_FLOAT_EQ(d.mapped[2], 32767.0f / 32768.0f);
}

TEST(CameraCalibrationBlob, DamagedBlobsAreRefusedKeepingWhatWasRead) {
    const Bytes height = concat({{0, 1}, be32(0x20000)});
    struct Case {
        const char* name;
        Bytes blob;
    };
    const Case cases[] = {
        {"record header cut short", BlobBuilder().record(0x1002, height).raw({0x10, 0x00}).bytes()},
        {"record longer than the blob",
         BlobBuilder().record(0x1002, height).raw({0x10, 0x21, 0x00, 0x40, 1, 0}).bytes()},
        {"elements longer than the blob",
         BlobBuilder().record(0x1002, height).raw({0x10, 0x40, 0xFF, 0xFF}).bytes()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto size = static_cast<uint32_t>(c.blob.size());
        CameraCalibrationIntrinsics intrinsics;
        CameraCalibrationPose pose;
        EXPECT_FALSE(parseCameraCalibration(c.blob.data(), size, intrinsics, pose, nullptr));
        EXPECT_EQ(pose.heightValid, 1);
        EXPECT_FLOAT_EQ(pose.height, 2.0f);
        EXPECT_EQ(intrinsics.principalPoint.valid, 0);
        CameraCalibrationElements elements;
        EXPECT_FALSE(parseCalibrationElements(c.blob.data(), size, elements));
        Bytes out(256);
        EXPECT_EQ(rewriteGlobalCalibration(c.blob.data(), size, out.data(), 256, nullptr), 0u);
    }
    const Bytes three{0x80, 0x01, 0};
    Bytes out(256);
    EXPECT_EQ(rewriteGlobalCalibration(three.data(), 3, out.data(), 256, nullptr), 0u);
}

TEST(CameraCalibrationBlob, DamagedPrivateDataIsRefused) {
    const auto privateData = samplePrivateData(12000, 3);
    Bytes buffer(4096);
    const uint32_t length =
        writeCameraCalibration(buffer.data(), 4096, sampleIntrinsics(), samplePose(), -1, privateData.get());
    buffer.resize(length);
    // Drop the second chunk: the compressed stream ends early.
    Bytes cut = BlobBuilder().bytes();
    for (const auto& [tag, body] : recordsOf(buffer)) {
        if (tag != 0x8CA2) {
            cut = BlobBuilder(cut).record(tag, body).bytes();
        }
    }
    cut = BlobBuilder(cut).end().bytes();
    CameraCalibrationIntrinsics intrinsics;
    CameraCalibrationPose pose;
    auto readData = std::make_unique<CameraCalibrationPrivateData>();
    EXPECT_FALSE(parseCameraCalibration(cut.data(), static_cast<uint32_t>(cut.size()), intrinsics, pose,
                                        readData.get()));
    EXPECT_EQ(readData->size, 0u);
    expectSamplePose(pose);
}

TEST(CameraCalibrationBlob, WriterNeverPassesItsCapacity) {
    const auto privateData = samplePrivateData(12000, 5);
    Bytes full(4096);
    const uint32_t length =
        writeCameraCalibration(full.data(), 4096, sampleIntrinsics(), samplePose(), -1, privateData.get());
    ASSERT_GT(length, 100u);
    for (uint32_t capacity : {0u, 3u, 40u, length - 1}) {
        SCOPED_TRACE(capacity);
        // Exactly `capacity` bytes: the sanitizer catches any write past them.
        auto buffer = std::make_unique<uint8_t[]>(capacity + 1);
        EXPECT_EQ(writeCameraCalibration(buffer.get(), capacity, sampleIntrinsics(), samplePose(), -1,
                                         privateData.get()),
                  0u);
    }
    Bytes exact(length);
    EXPECT_EQ(
        writeCameraCalibration(exact.data(), length, sampleIntrinsics(), samplePose(), -1, privateData.get()),
        length);
    EXPECT_TRUE(std::equal(exact.begin(), exact.end(), full.begin()));
}

TEST(CameraCalibrationBlob, RewriteKeepsTheCalibrationAndReplacesPrivateData) {
    const auto oldData = samplePrivateData(3000, 11);
    Bytes camera(4096);
    uint32_t length =
        writeCameraCalibration(camera.data(), 4096, sampleIntrinsics(), samplePose(), -1, oldData.get());
    camera.resize(length - 4); // without its terminator
    camera = BlobBuilder(camera)
                 .record(0x1060, {0, 0x40, 2, 0, 0, 0, 0, 0, 0, 0, 0})
                 .record(0x1062, concat({{0}, be32(3000)}))
                 .record(0x1063, concat({{0}, be32(6000), be32(3000)}))
                 .record(0x1064, concat({be32(1), be32(2)}))
                 .record(0x1100, {0})
                 .record(0x7777, {1, 2, 3})
                 .end()
                 .bytes();
    const auto newData = samplePrivateData(9000, 12);
    Bytes out(4096);
    length = rewriteGlobalCalibration(camera.data(), static_cast<uint32_t>(camera.size()), out.data(), 4096,
                                      newData.get());
    ASSERT_GT(length, 0u);
    out.resize(length);
    std::vector<uint16_t> tags;
    for (const auto& record : recordsOf(out)) {
        tags.push_back(record.first);
    }
    EXPECT_EQ(tags, (std::vector<uint16_t>{0x1001, 0x1000, 0x1002, 0x1022, 0x1020, 0x1021, 0x7777, 0x8CA1,
                                           0x8CA2}));
    CameraCalibrationIntrinsics intrinsics;
    CameraCalibrationPose pose;
    auto readData = std::make_unique<CameraCalibrationPrivateData>();
    ASSERT_TRUE(parseCameraCalibration(out.data(), length, intrinsics, pose, readData.get()));
    expectSamplePose(pose);
    expectSampleIntrinsics(intrinsics);
    EXPECT_EQ(intrinsics.cameraFovValid, 0);
    ASSERT_EQ(readData->size, newData->size);
    EXPECT_TRUE(std::equal(newData->data, newData->data + newData->size, readData->data));
}

Bytes q15point(float x, float y) {
    return concat({be32(static_cast<uint32_t>(static_cast<int32_t>(x * 32768))),
                   be32(static_cast<uint32_t>(static_cast<int32_t>(y * 32768)))});
}

TEST(CameraCalibrationBlob, ElementsAndKnownValues) {
    Bytes list{0};
    auto entry = [&list](uint8_t kind, const Bytes& body) {
        ++list[0];
        list.push_back(kind);
        list.push_back(static_cast<uint8_t>(body.size()));
        list.insert(list.end(), body.begin(), body.end());
    };
    const Bytes line = concat({q15point(0.25f, 0.5f), q15point(0.75f, -0.125f), be32(0x28000)});
    for (int i = 0; i < 17; ++i) {
        entry(1, line);
    }
    entry(2, concat({q15point(0.5f, 0.25f), q15point(0.5f, 0.75f), be32(0x10000)}));
    entry(3, {1, 2, 3});
    entry(4, concat({q15point(0.1f, 0.2f), q15point(0.3f, 0.4f), q15point(0.5f, 0.6f)}));
    entry(5, concat({q15point(0.5f, 0.5f), q15point(0.25f, 0.25f), q15point(0.75f, 0.25f), be32(9)}));
    const Bytes blob =
        BlobBuilder()
            .record(0x1000, concat({{1}, be32(0x10000000), {1}, be32(0x20000000), {4}, be32(0x1000)}))
            .record(0x1002, concat({{0, 1}, be32(0x38000)}))
            .record(0x1022, concat({{1}, be32(2800)}))
            .record(0x1040, list)
            .end()
            .bytes();
    CameraCalibrationElements elements;
    ASSERT_TRUE(parseCalibrationElements(blob.data(), static_cast<uint32_t>(blob.size()), elements));
    EXPECT_EQ(elements.groundLineCount, 16u);
    EXPECT_EQ(elements.verticalLineCount, 1u);
    EXPECT_EQ(elements.angleCount, 2u);
    EXPECT_FLOAT_EQ(elements.groundLines[15].x2, 0.75f);
    EXPECT_FLOAT_EQ(elements.groundLines[15].y2, -0.125f);
    EXPECT_FLOAT_EQ(elements.groundLines[15].length, 2.5f);
    EXPECT_FLOAT_EQ(elements.verticalLines[0].y2, 0.75f);
    EXPECT_NEAR(elements.angles[0].y[2], 0.6f, 1e-4);
    EXPECT_FLOAT_EQ(elements.angles[1].x[2], 0.75f);
    EXPECT_EQ(elements.tilt.known, 1);
    EXPECT_NEAR(elements.tilt.value, std::numbers::pi / 4, 1e-6);
    EXPECT_EQ(elements.roll.known, 0); // code 4: estimated
    EXPECT_EQ(elements.height.known, 1);
    EXPECT_FLOAT_EQ(elements.height.value, 3.5f);
    EXPECT_EQ(elements.focalLengthMm.known, 1);
    EXPECT_FLOAT_EQ(elements.focalLengthMm.value, 2.8f);
}

// A legacy calibration file written by this writer: reading it must keep giving the same calibration, and the
// writer must keep producing it byte for byte (KV_UPDATE_GOLDENS=1 writes it anew).
TEST(CameraCalibrationBlob, LegacyFileFixture) {
    const std::string path = std::string(KV_TEST_DATA_DIR) + "/calibration/global.clb";
    const auto privateData = samplePrivateData(6000, 21);
    Bytes written(4096);
    const uint32_t length =
        writeCameraCalibration(written.data(), 4096, sampleIntrinsics(), samplePose(), -1, privateData.get());
    written.resize(length);
    if (std::getenv("KV_UPDATE_GOLDENS") != nullptr) {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(written.data()), length);
    }
    std::ifstream file(path, std::ios::binary);
    ASSERT_TRUE(file) << path;
    const Bytes stored((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(stored, written);
    CameraCalibrationIntrinsics intrinsics;
    CameraCalibrationPose pose;
    auto readData = std::make_unique<CameraCalibrationPrivateData>();
    ASSERT_TRUE(parseCameraCalibration(stored.data(), static_cast<uint32_t>(stored.size()), intrinsics, pose,
                                       readData.get()));
    expectSamplePose(pose);
    expectSampleIntrinsics(intrinsics);
    ASSERT_EQ(readData->size, 6000u);
    EXPECT_TRUE(std::equal(privateData->data, privateData->data + 6000, readData->data));
}

} // namespace
} // namespace video
