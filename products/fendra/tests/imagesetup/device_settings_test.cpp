// The picture settings read from and written to simulated cameras: every field of the read batch, the cameras
// that leave some of it out, the exact payloads of the writes, a variant write that the camera refuses, and
// reads that are dropped or outlived.

#include "imagesetup/device_settings.h"

#include "support/camera_device_fixture.h"
#include "support/voq_test_support.h"
#include "voqplus/stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using testing_support::CameraDeviceFixture;
using namespace std::chrono_literals;

constexpr uint16_t kSettingsTestOrientation = 0x0BE5;
constexpr uint16_t kSettingsTestSurrounding = 0x0BE1;
constexpr uint16_t kSettingsTestSurroundingOptions = 0x0BE2;
constexpr uint16_t kSettingsTestPositionOptions = 0x0BE0;

camsim::Bytes settingsBytes(std::initializer_list<int> values) {
    camsim::Bytes b;
    for (int v : values) {
        b.push_back(static_cast<uint8_t>(v));
    }
    return b;
}

void settingsPutU32(camsim::Bytes& b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        b.push_back(static_cast<uint8_t>(v >> shift));
    }
}

void settingsFill(voqplus::VoqInputStream& in, const camsim::Bytes& bytes) {
    uint8_t* buffer = in.allocBuffer(bytes.size());
    if (!bytes.empty()) {
        std::memcpy(buffer, bytes.data(), bytes.size());
    }
}

std::u16string settingsText(const char16_t* text) {
    return std::u16string(text);
}

class DeviceSettingsTest : public testing::Test {
protected:
    void TearDown() override { settings.reset(); }

    video::Device* start(int host, const std::function<void(camsim::CameraOptions&)>& tweak = {}) {
        video::Device* device = fixture.start(host, tweak);
        settings = std::make_unique<DeviceSettings>(fixture.queue);
        settings->stateChanged = [this](const DeviceSettings::State* state) { published.push_back(state); };
        settings->commandStarted = [this](uint32_t code) { started.push_back(code); };
        settings->commandCompleted = [this](uint32_t code, uint32_t result) {
            completed.push_back({code, result});
        };
        settings->variantWritten = [this](bool factoryDefaults) { variantWrites.push_back(factoryDefaults); };
        return device;
    }
    const DeviceSettings::State* read(video::Device* device) {
        published.clear();
        if (!settings->readSettings(device)) {
            return nullptr;
        }
        fixture.pumpUntil([&] { return !published.empty() && published.back() != nullptr; });
        return settings->getState();
    }
    bool waitForCompletion(size_t count) {
        return fixture.pumpUntil([&] { return completed.size() >= count; });
    }
    // The Ibrel messages and the writes the camera received with `code`, in order.
    std::vector<camsim::Bytes> payloadsOf(uint32_t code) {
        std::vector<camsim::Bytes> out;
        for (const camsim::WriteRecord& w : fixture.camera().writes()) {
            if (w.code == code) {
                out.push_back(w.payload);
            }
        }
        return out;
    }

    CameraDeviceFixture fixture;
    std::unique_ptr<DeviceSettings> settings;
    std::vector<const DeviceSettings::State*> published;
    std::vector<uint32_t> started;
    std::vector<std::pair<uint32_t, uint32_t>> completed;
    std::vector<bool> variantWrites;
};

TEST_F(DeviceSettingsTest, AReadFillsEveryFieldFromTheCamera) {
    video::Device* device = start(61, [](camsim::CameraOptions& o) {
        o.deviceType = 0x87; // may also be canted
        o.imageSetup.variants = {{7, "Standard"}, {9, "Traffic \xC3\xBC"}};
        o.imageSetup.variantId = 9;
        o.imageSetup.variantChangeKeepsSettings = true;
        o.imageSetup.sensorModes = {{1, 0, 0x03, 1920, 1080, 30000}, {4, 0x02, 0x0F, 2592, 1944, 12500}};
        o.imageSetup.formatId = 4;
        o.imageSetup.mode = 2;
        o.imageSetup.sceneModes = {u"Standard", u"A scene mode whose name is longer than twenty units"};
        o.imageSetup.sceneMode = 2;
        o.imageSetup.orientationKind = 1;
        o.imageSetup.lensFeatures = {0, 0x02, 0, 0x0C, 0, 0, 1};
        o.imageSetup.sensorAngles = {0x40000000u, 0x80000000u};
    });
    ASSERT_NE(device, nullptr);
    camsim::Bytes orientation = settingsBytes({0, 16, 0, 2});
    for (uint32_t angle : {0u, 0x80000000u, 0xFFFFFFFFu}) {
        settingsPutU32(orientation, angle);
    }
    fixture.camera().setConfig(kSettingsTestOrientation, orientation);
    fixture.camera().setConfig(kSettingsTestSurrounding, settingsBytes({0, 8, 0, 1, 0, 2, 0x80, 0}));
    fixture.camera().setConfig(kSettingsTestSurroundingOptions, settingsBytes({1, 0, 0, 0}));
    fixture.camera().setConfig(kSettingsTestPositionOptions, settingsBytes({0, 0, 0, 2}));

    const DeviceSettings::State* state = read(device);
    ASSERT_NE(state, nullptr);
    ASSERT_EQ(published.size(), 2u);
    EXPECT_EQ(published[0], nullptr); // a read starts by withdrawing the old state

    ASSERT_EQ(state->variants.size(), 2u);
    EXPECT_EQ(state->variantId, 9u);
    EXPECT_EQ(state->variantIndex, 1);
    EXPECT_EQ(settingsText(state->variants[1].name), u"Traffic \u00FC");
    EXPECT_TRUE(state->variantChangeKeepsSettings);

    ASSERT_EQ(state->sensorModes.size(), 2u);
    EXPECT_EQ(state->sensorModes[1].width, 2592u);
    EXPECT_EQ(state->sensorModes[1].frameRate, 12500u);
    EXPECT_EQ(state->sensorModes[1].hdr, 0x02);
    EXPECT_EQ(state->formatId, 4);
    EXPECT_EQ(state->formatIndex, 1);
    EXPECT_EQ(state->mode, 2);
    EXPECT_TRUE(state->mirrorCapable); // mask 0x0F has mode 3, the mirrored 90°

    ASSERT_EQ(state->sceneModes.size(), 2u);
    EXPECT_EQ(state->sceneModes[0].index, 1u);
    EXPECT_EQ(settingsText(state->sceneModes[0].name), u"Standard");
    EXPECT_EQ(settingsText(state->sceneModes[1].name), u"A scene mode whose n"); // 20 units kept
    EXPECT_EQ(state->sceneMode, 2);
    EXPECT_EQ(state->sceneModeIndex, 1);

    EXPECT_TRUE(state->hasOrientation);
    EXPECT_FLOAT_EQ(state->orientation[0], 0.0f);
    EXPECT_FLOAT_EQ(state->orientation[1], 180.0f);
    EXPECT_LT(state->orientation[2], 360.0f);
    EXPECT_GT(state->orientation[2], 359.999f);
    EXPECT_EQ(state->surroundingKind, 2);
    EXPECT_FLOAT_EQ(state->height, 2.5f);
    EXPECT_TRUE(state->heightSupported);
    EXPECT_TRUE(state->positionOption);

    EXPECT_EQ(state->orientationKind, 2); // wire value 1: inverted
    EXPECT_EQ(state->allowedOrientationKinds, 14u);
    EXPECT_NEAR(state->sensorAngleA, M_PI / 2, 1e-6);
    EXPECT_NEAR(state->sensorAngleB, M_PI, 1e-6);
    // Lens features 0x02 in byte 1, 0x0C in byte 3 and bit 0 of byte 6; the sensor orientation is known.
    EXPECT_EQ(state->features, 0x01u | 0x02u | 0x04u | 0x10u | DeviceSettings::kFeatureSensorOrientation);
    float angles[3];
    EXPECT_TRUE(settings->getOrientation(angles));
    EXPECT_FLOAT_EQ(angles[1], 180.0f);
}

TEST_F(DeviceSettingsTest, CamerasThatLeaveOutSomeOfTheBatch) {
    // A camera without orientation kind, scene modes, sensor modes or sensor angles.
    video::Device* device = start(62, [](camsim::CameraOptions& o) {
        o.deviceType = 0x9A;
        o.imageSetup.sceneModes.clear();
        o.imageSetup.sensorModes.clear();
    });
    ASSERT_NE(device, nullptr);
    const int before = fixture.camera().requestCount();
    const DeviceSettings::State* state = read(device);
    ASSERT_NE(state, nullptr);
    // Twelve requests: no orientation-kind read, and no name reads for zero scene modes.
    EXPECT_EQ(fixture.camera().requestCount() - before, 12);
    EXPECT_EQ(state->orientationKind, 0);
    EXPECT_EQ(state->allowedOrientationKinds, 0u);
    EXPECT_TRUE(state->sceneModes.empty());
    ASSERT_EQ(state->sensorModes.size(), 1u); // one all-zero entry stands in
    EXPECT_EQ(state->sensorModes[0].width, 0u);
    EXPECT_EQ(state->formatIndex, 0);
    EXPECT_FALSE(state->hasOrientation);
    EXPECT_EQ(state->features & DeviceSettings::kFeatureSensorOrientation, 0u);
    float angles[3];
    EXPECT_FALSE(settings->getOrientation(angles));
}

TEST_F(DeviceSettingsTest, AnErrorAnswerLeavesItsFieldsEmptyAndTheReadStillCompletes) {
    video::Device* device = start(63);
    ASSERT_NE(device, nullptr);
    camsim::Fault fault;
    fault.kind = camsim::FaultKind::ErrorResult;
    fault.code = kConfVideoInputFormatExVerbose;
    fault.result = 0x40;
    fixture.camera().injectFault(fault);
    const DeviceSettings::State* state = read(device);
    ASSERT_NE(state, nullptr);
    ASSERT_EQ(state->sensorModes.size(), 1u);
    EXPECT_EQ(state->sensorModes[0].formatId, 0);
    EXPECT_EQ(state->variants.size(), 2u); // the other answers were read
}

TEST_F(DeviceSettingsTest, WritesSendTheirExactPayloads) {
    video::Device* device = start(64, [](camsim::CameraOptions& o) {
        o.imageSetup.sensorModes = {{1, 0, 0xFF, 1920, 1080, 30000}, {2, 0, 0x03, 3840, 2160, 25000}};
    });
    ASSERT_NE(device, nullptr);
    ASSERT_NE(read(device), nullptr);
    fixture.camera().clearWrites();

    const float angles[3] = {0.0f, 90.0f, -10.0f};
    settings->writeOrientation(device, angles);
    settings->writeOrientation(device, nullptr);
    settings->writeSurrounding(device, true, 2.5f);
    settings->writeSurrounding(device, false, 0);
    ASSERT_TRUE(settings->writeSceneMode(device, 2));
    settings->writeOrientationKind(device, 3);
    settings->setRotation(device, 6);
    settings->setMirror(device, true);
    ASSERT_TRUE(waitForCompletion(8));
    for (const auto& [code, result] : completed) {
        EXPECT_EQ(result, 0u) << code;
    }
    EXPECT_EQ(started, (std::vector<uint32_t>{4, 4, 5, 5, 3, 6, 1, 2}));

    camsim::Bytes orientation = settingsBytes({0, 16, 0, 2, 0, 0, 0, 0, 0x40, 0, 0, 0});
    settingsPutU32(orientation, static_cast<uint32_t>(-119304647)); // -10° keeps its low 32 bits
    EXPECT_EQ(payloadsOf(kConfCameraOrientationWrite),
              (std::vector<camsim::Bytes>{orientation, settingsBytes({0, 4, 0, 0})}));
    EXPECT_EQ(payloadsOf(kConfCameraSurroundingWrite),
              (std::vector<camsim::Bytes>{settingsBytes({0, 8, 0, 1, 0, 2, 0x80, 0}),
                                          settingsBytes({0, 4, 0, 0})}));
    EXPECT_EQ(payloadsOf(kConfIbrelCommand),
              (std::vector<camsim::Bytes>{settingsBytes({0x81, 0, 4, 2, 0, 2, 0, 3}),
                                          settingsBytes({0x81, 0, 6, 1, 0x1A, 2, 0, 2})}));
    camsim::Bytes rotated = settingsBytes({0, 1, 6, 0});
    rotated.resize(16, 0);
    camsim::Bytes mirrored = settingsBytes({0, 1, 7, 0});
    mirrored.resize(16, 0);
    EXPECT_EQ(payloadsOf(kConfVideoInputFormatExWrite), (std::vector<camsim::Bytes>{rotated, mirrored}));
    EXPECT_EQ(settings->getState()->mode, 7); // written optimistically before the answers

    // Read back, the written values are the camera's.
    const DeviceSettings::State* state = read(device);
    ASSERT_NE(state, nullptr);
    EXPECT_FALSE(state->hasOrientation);
    EXPECT_EQ(state->surroundingKind, 1);
    EXPECT_EQ(state->orientationKind, 3);
    EXPECT_EQ(state->sceneMode, 3);
    EXPECT_EQ(state->mode, 7);

    settings->writeOrientation(device, angles);
    ASSERT_TRUE(waitForCompletion(9));
    state = read(device);
    ASSERT_NE(state, nullptr);
    EXPECT_NEAR(state->orientation[2], 350.0f, 1e-4);
    EXPECT_FLOAT_EQ(state->orientation[1], 90.0f);
}

TEST_F(DeviceSettingsTest, ASensorModeThatDoesNotFitTheRotationIsRefusedWithoutAWrite) {
    video::Device* device = start(65, [](camsim::CameraOptions& o) {
        // Format 2 allows only 0° (and its mirror); format 3 allows 90° but not its mirror.
        o.imageSetup.sensorModes = {
            {1, 0, 0xFF, 1920, 1080, 30000}, {2, 0, 0x03, 3840, 2160, 25000}, {3, 0, 0x04, 1280, 720, 60000}};
        o.imageSetup.mode = 3; // 90°, mirrored
    });
    ASSERT_NE(device, nullptr);
    ASSERT_NE(read(device), nullptr);
    fixture.camera().clearWrites();
    struct Case {
        int32_t index;
        uint32_t refused;
    };
    // Format 2 lacks 90° (bit 0) and its mirroring differs (bit 1); format 3 only lacks the mirroring.
    for (const Case& c : {Case{1, 3}, Case{2, 2}}) {
        EXPECT_EQ(settings->selectSensorMode(device, c.index), c.refused) << c.index;
    }
    EXPECT_TRUE(started.empty());
    // A fitting mode, and one outside the list (which rewrites the current format), are written.
    EXPECT_EQ(settings->selectSensorMode(device, 0), 0u);
    EXPECT_EQ(settings->selectSensorMode(device, 99), 0u);
    ASSERT_TRUE(waitForCompletion(2));
    camsim::Bytes expected = settingsBytes({0, 1, 3, 0});
    expected.resize(16, 0);
    EXPECT_EQ(payloadsOf(kConfVideoInputFormatExWrite), (std::vector<camsim::Bytes>{expected, expected}));
}

TEST_F(DeviceSettingsTest, AVariantCountsAsWrittenOnlyWhenTheCameraAcceptsIt) {
    video::Device* device = start(66);
    ASSERT_NE(device, nullptr);
    ASSERT_NE(read(device), nullptr);

    camsim::Fault fault;
    fault.kind = camsim::FaultKind::ErrorResult;
    fault.code = kConfSoftVariantIdWrite;
    fault.result = 0x70;
    fault.count = 1;
    fixture.camera().injectFault(fault);
    ASSERT_TRUE(settings->writeVariant(device, 1));
    ASSERT_TRUE(waitForCompletion(1));
    EXPECT_EQ(completed[0], (std::pair<uint32_t, uint32_t>{DeviceSettings::Variant, 0x70}));
    EXPECT_TRUE(variantWrites.empty());
    EXPECT_EQ(fixture.camera().rebootCount(), 0);

    ASSERT_TRUE(settings->writeVariant(device, 1));
    ASSERT_TRUE(waitForCompletion(2));
    EXPECT_EQ(completed[1].second, 0u);
    EXPECT_EQ(variantWrites, std::vector<bool>{true}); // this camera resets its settings
    EXPECT_TRUE(started.empty());                      // variant writes never show the busy overlay
    EXPECT_EQ(payloadsOf(kConfSoftVariantIdWrite).back(), settingsBytes({0, 0, 0, 2}));
    EXPECT_FALSE(settings->writeVariant(device, 2)); // outside the list
}

TEST_F(DeviceSettingsTest, DroppedReadsNeverPublishAndNeverExhaustThePool) {
    video::Device* device = start(67);
    ASSERT_NE(device, nullptr);
    ASSERT_NE(read(device), nullptr);
    EXPECT_FALSE(settings->isReading());

    // Reads whose completions are posted but not yet run are dropped by the next read, again and again.
    // One answer comes late, so that each read is still waiting for it when the second one is asked.
    camsim::Fault late;
    late.kind = camsim::FaultKind::Late;
    late.code = kConfSensorOrientationRead;
    late.delay = 1500ms;
    fixture.camera().injectFault(late);
    published.clear();
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(settings->readSettings(device)) << i;
        EXPECT_FALSE(settings->readSettings(device)); // pending
        ASSERT_TRUE(testing_support::voq::waitUntil([&] { return !settings->isReading(); }, 120000ms));
    }
    fixture.camera().clearFaults();
    ASSERT_TRUE(fixture.pumpUntil([&] { return !published.empty() && published.back() != nullptr; }));
    int states = 0;
    for (const DeviceSettings::State* s : published) {
        states += s != nullptr ? 1 : 0;
    }
    EXPECT_EQ(states, 1);

    // A cancelled read publishes nothing; the published state stays.
    const DeviceSettings::State* kept = settings->getState();
    ASSERT_TRUE(settings->readSettings(device));
    const size_t before = published.size();
    settings->cancel();
    fixture.queue->execute(-1);
    EXPECT_EQ(published.size(), before);
    EXPECT_FALSE(settings->isReading());
    (void)kept;
}

TEST_F(DeviceSettingsTest, ADestroyedReaderHearsNothingMore) {
    video::Device* device = start(68);
    ASSERT_NE(device, nullptr);
    camsim::Fault fault;
    fault.kind = camsim::FaultKind::Late;
    fault.code = kConfSensorOrientationRead;
    fault.delay = 300ms;
    fixture.camera().injectFault(fault);
    const int before = fixture.camera().requestCount(kConfSensorOrientationRead);
    ASSERT_TRUE(settings->readSettings(device));
    settings->writeSurrounding(device, true, 1.0f);
    settings.reset();
    published.clear();
    completed.clear();
    ASSERT_TRUE(fixture.pumpUntil(
        [&] { return fixture.camera().requestCount(kConfSensorOrientationRead) > before; }));
    // The late answer goes out 300 ms after the camera took the request: keep running the queue at least
    // that long (a loaded machine only makes the wait longer).
    const auto until = std::chrono::steady_clock::now() + 600ms;
    fixture.pumpUntil([&] { return std::chrono::steady_clock::now() > until; }, 30s);
    EXPECT_TRUE(published.empty());
    EXPECT_TRUE(completed.empty());
}

// Entry lists that end early or carry entries too short for their type are read only as far as they fit.
TEST(DeviceSettingsParserTest, DamagedEntryListsAreReadOnlyAsFarAsTheyFit) {
    struct Case {
        const char* name;
        camsim::Bytes bytes;
        size_t sensorModes;
        bool hasOrientation;
    };
    const Case cases[] = {
        {"empty", {}, 0, false},
        {"head only", settingsBytes({0, 20, 0, 0}), 0, false},
        {"short entry of type 0", settingsBytes({0, 8, 0, 0, 1, 2, 3, 4}), 0, false},
        {"length below the head", settingsBytes({0, 2, 0, 1, 0, 0, 0, 0}), 0, false},
    };
    for (const Case& c : cases) {
        DeviceSettings::State state;
        voqplus::VoqInputStream in;
        settingsFill(in, c.bytes);
        DeviceSettings::parseSensorModes(in, state);
        EXPECT_EQ(state.sensorModes.size(), c.sensorModes) << c.name;
        voqplus::VoqInputStream again;
        settingsFill(again, c.bytes);
        DeviceSettings::parseOrientation(again, state);
        EXPECT_EQ(state.hasOrientation, c.hasOrientation) << c.name;
    }
}

TEST(DeviceSettingsParserTest, ModeAndMountHelpers) {
    for (uint8_t mode = 0; mode < 8; ++mode) {
        EXPECT_EQ(DeviceSettings::rotationOf(mode), mode & 6) << int(mode);
        EXPECT_EQ(DeviceSettings::mirroredModeOf(mode), (mode & 6) + 1) << int(mode);
        EXPECT_EQ(DeviceSettings::isMirroredMode(mode), (mode & 1) != 0) << int(mode);
    }
    EXPECT_EQ(DeviceSettings::mountKindFromTilt(0.00005f), 1);
    EXPECT_EQ(DeviceSettings::mountKindFromTilt(90.0f), 2);
    EXPECT_EQ(DeviceSettings::mountKindFromTilt(45.0f), 3);
    EXPECT_EQ(DeviceSettings::angleToWire(180.0f), 0x80000000u);
    EXPECT_FLOAT_EQ(DeviceSettings::angleFromWire(0x80000000u), 180.0f);
}

} // namespace
