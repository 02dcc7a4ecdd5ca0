// The camera image source against simulated cameras: the connection states of the device, a camera whose
// MAC is not the expected one, pictures and state, commands, uploads, and a disconnect and reconnect that
// return to where the video was.

#include "data/ca_image_source_camera.h"

#include "video/camera_calibration.h"

#include "gfx/render_system.h"
#include "net/http.h"
#include "support/ca_camera_world.h"
#include "support/test_certificates.h"
#include "support/voq_test_support.h"
#include "support/wait.h"
#include "sys/task_queue.h"
#include "sys/thread.h"
#include "video/device.h"
#include "video/device_manager.h"
#include "video/session/video_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A camera on a loopback host of this process, the device and video managers on the test's thread, and a
// headless render system for the decoded pictures.
class CaCameraSourceFixture : public ::testing::Test {
protected:
    void SetUp() override {
        world_.setUp("kv-ca-camera");
        startCamera({});
        ASSERT_TRUE(camera_);
    }

    // (Re)starts the simulated camera with the default options changed by `change`.
    void startCamera(const std::function<void(camsim::CameraOptions&)>& change) {
        camera_.reset();
        camsim::CameraOptions options = testing_support::CaCameraWorld::smallCameraOptions(41);
        if (change) {
            change(options);
        }
        camera_ = testing_support::voq::startCamera(options);
    }

    // Connects a source to the camera and waits until its first picture with the camera's state arrived.
    ImageSourceCamera& connectedSource(CaFrame* frame) {
        ImageSourceCamera& source = makeSource();
        EXPECT_TRUE(source.configure(params(camera_->mac())));
        EXPECT_TRUE(source.connect(0));
        EXPECT_TRUE(runUntil([&] {
            const int32_t flags = source.getFrame(frame);
            return flags > 0 && (flags & CaImageSource::FRAME_HEADER_CHANGED) != 0 &&
                   source.getConnectionStatus().stateKnown == 1;
        })) << source.getConnectionStatus().state
            << "/" << source.getConnectionStatus().detail;
        return source;
    }

    void TearDown() override {
        source_.reset();
        world_.tearDown();
    }

    CaCameraConnectParams params(const camsim::Mac& mac) const {
        CaCameraConnectParams p;
        std::snprintf(p.address, sizeof p.address, "http://service:service-pw@%s:%u",
                      camera_->address().c_str(), unsigned{camera_->httpPort()});
        std::copy(mac.begin(), mac.end(), p.mac);
        return p;
    }

    ImageSourceCamera& makeSource() {
        source_.reset(new ImageSourceCamera(nullptr, CaCameraServices{world_.devices, world_.videos}));
        return *source_;
    }

    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 60000ms) {
        return world_.runUntil(done, timeout);
    }

    struct Deleter {
        void operator()(ImageSourceCamera* source) const { delete source; }
    };

    testing_support::CaCameraWorld world_;
    std::unique_ptr<camsim::Camera> camera_;
    std::unique_ptr<ImageSourceCamera, Deleter> source_;
};

TEST_F(CaCameraSourceFixture, AnotherCameraThanExpectedShowsMacMismatchAndTakesNoUpload) {
    ImageSourceCamera& source = makeSource();
    camsim::Mac wrong = camera_->mac();
    wrong[5] ^= 0x5A;
    ASSERT_TRUE(source.configure(params(wrong)));
    ASSERT_TRUE(source.connect(0));
    ASSERT_TRUE(runUntil(
        [&] {
            return source.getConnectionStatus().detail == CaImageSourceConnectionStatus::DetailMacMismatch;
        },
        20000ms))
        << source.getConnectionStatus().state << "/" << source.getConnectionStatus().detail;
    EXPECT_EQ(source.getConnectionStatus().state, CaImageSourceConnectionStatus::Failed)
        << source.getConnectionStatus().detail;

    // However long the video runs, no picture of the wrong camera is handed out and the status stays.
    CaFrame frame;
    frame.frameId = 7;
    EXPECT_EQ(source.getFrame(&frame), CaImageSource::FRAME_REPLACED_ALL);
    EXPECT_EQ(frame.frameId, 0u);
    runUntil([&] { return false; }, 1500ms);
    EXPECT_EQ(source.getFrame(&frame), CaImageSource::FRAME_REPLACED_ALL);
    EXPECT_EQ(source.getConnectionStatus().detail, CaImageSourceConnectionStatus::DetailMacMismatch);

    const CaImageSourceTicket ticket =
        sendImageSourceCommand(&source, CaImageSourceCommand(CaImageSourceCommand::UploadCalibration));
    EXPECT_EQ(ticket.status, CaImageSourceTicket::Failed);
    EXPECT_EQ(ticket.id, 0u);
}

// A camera whose certificate is not trusted waits with it: the source hands out the certificate the camera
// presented (its fingerprint as openssl gives it) until the user trusts it, and then connects.
TEST_F(CaCameraSourceFixture, AnUntrustedCertificateIsHandedOutUntilItIsTrusted) {
    world_.trustCertificates = false;
    ImageSourceCamera& source = makeSource();
    DeviceCertificateRecord record;
    EXPECT_FALSE(source.getPendingCertificate(&record)) << "not configured";
    ASSERT_TRUE(source.configure(params(camera_->mac())));
    ASSERT_TRUE(source.connect(0));
    ASSERT_TRUE(runUntil([&] { return source.getPendingCertificate(&record); }))
        << source.getConnectionStatus().state << "/" << source.getConnectionStatus().detail;
    EXPECT_EQ(source.getConnectionStatus().detail, CaImageSourceConnectionStatus::DetailUntrustedCertificate);
    CertificateFields fields;
    ASSERT_TRUE(fillCertificateFields(fields, record, u"dd.MM.yyyy"));
    const std::string fingerprint(fields.fingerprint.begin(), fields.fingerprint.end());
    const std::string shown =
        testing_support::opensslX509Text(camera_->certificatePem(), "-fingerprint -sha1");
    EXPECT_NE(shown.find("Fingerprint=" + fingerprint + "\n"), std::string::npos) << shown << fingerprint;
    EXPECT_FALSE(fields.subject.empty());

    ASSERT_TRUE(source.acceptPendingCertificate());
    ASSERT_TRUE(runUntil([&] {
        return source.getConnectionStatus().state == CaImageSourceConnectionStatus::Connected;
    })) << source.getConnectionStatus().state
        << "/" << source.getConnectionStatus().detail;
    EXPECT_FALSE(source.getPendingCertificate(&record)) << "nothing waits any more";
}

// The camera's certificate may wait before the video is asked for: the video then waits for the device, and
// the source keeps saying that the certificate waits instead of going back to "Connecting" for good.
TEST_F(CaCameraSourceFixture, ACertificateThatWaitsBeforeTheVideoStartsIsStillAskedFor) {
    world_.trustCertificates = false;
    ImageSourceCamera& source = makeSource();
    ASSERT_TRUE(source.configure(params(camera_->mac())));
    // The main loop does not run meanwhile: the device's news comes before the video's.
    ASSERT_TRUE(testing_support::waitUntil([&] { return world_.devices->hasPendingCertificates(); }, 120s));
    ASSERT_TRUE(source.connect(0));
    DeviceCertificateRecord record;
    ASSERT_TRUE(runUntil([&] { return source.getPendingCertificate(&record); }));
    EXPECT_TRUE(runUntil([&] {
        return source.getConnectionStatus().detail ==
               CaImageSourceConnectionStatus::DetailUntrustedCertificate;
    })) << source.getConnectionStatus().state
        << "/" << source.getConnectionStatus().detail;
    EXPECT_EQ(source.getConnectionStatus().state, CaImageSourceConnectionStatus::Failed);

    ASSERT_TRUE(source.acceptPendingCertificate());
    EXPECT_TRUE(runUntil([&] {
        return source.getConnectionStatus().state == CaImageSourceConnectionStatus::Connected;
    })) << source.getConnectionStatus().state
        << "/" << source.getConnectionStatus().detail;
}

// The live stream's pictures reach the caller: a new picture once (header flag, its size and image), then
// nothing until the next one.
// A camera that knows nothing of lens objects or an orientation sensor answers those reads with errors: the
// pictures still arrive, without the sensor data those answers would have given.
TEST_F(CaCameraSourceFixture, LivePicturesArriveWithTheirSize) {
    CaFrame frame;
    ImageSourceCamera& source = connectedSource(&frame);
    using S = CaFrameSensorData;
    EXPECT_EQ(frame.sensor.caps & (S::CAPS_HEAD_ORIENTATION | S::CAPS_INCLINATION2 | S::CAPS_LENS |
                                   S::CAPS_DISTORTION | S::CAPS_EFFECTIVE_SENSOR_SIZE),
              0u);
    EXPECT_EQ(frame.width, 160u);
    EXPECT_EQ(frame.height, 120u);
    EXPECT_NE(frame.image, 0u);
    EXPECT_NE(frame.frameId, 0u);
    EXPECT_EQ(source.getConnectionStatus().state, CaImageSourceConnectionStatus::Connected);
    EXPECT_EQ(source.getState().displayMode, CaImageSourceState::DisplayLive);
}

void caCameraTestPutU16(camsim::Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

void caCameraTestPutU32(camsim::Bytes& b, uint32_t v) {
    caCameraTestPutU16(b, static_cast<uint16_t>(v >> 16));
    caCameraTestPutU16(b, static_cast<uint16_t>(v));
}

// A camera's own global blob: sensor 5760 x 3240 um, focal length 4000 um, polynomial distortion.
camsim::Bytes caCameraTestGlobalBlob() {
    camsim::Bytes b{0x80, 0x01, 0x00, 0x00};
    caCameraTestPutU16(b, 0x1063);
    caCameraTestPutU16(b, 9);
    b.push_back(0);
    caCameraTestPutU32(b, 5760);
    caCameraTestPutU32(b, 3240);
    caCameraTestPutU16(b, 0x1062);
    caCameraTestPutU16(b, 5);
    b.push_back(0);
    caCameraTestPutU32(b, 4000);
    caCameraTestPutU16(b, 0x1060);
    caCameraTestPutU16(b, 11);
    b.insert(b.end(), {0, 0x40, 2});
    caCameraTestPutU32(b, static_cast<uint32_t>(static_cast<int32_t>(-0.25 * 16777216)));
    caCameraTestPutU32(b, static_cast<uint32_t>(static_cast<int32_t>(0.0625 * 16777216)));
    b.insert(b.end(), {0, 0, 0, 0});
    return b;
}

camsim::Bytes caCameraTestProfileBlob(int slot, float tilt) {
    video::CameraCalibrationIntrinsics lens;
    video::CameraCalibrationPose pose;
    pose.angles[1] = tilt;
    pose.height = 4.5f;
    camsim::Bytes b(4096);
    b.resize(video::writeCameraCalibration(b.data(), 4096, lens, pose, slot, nullptr));
    return b;
}

// A camera with everything the state query reads.
void caCameraTestFullCamera(camsim::CameraOptions& o) {
    camsim::CalibrationOptions& c = o.calibration;
    c.lensObjects = true;
    c.fieldOfViewH = 10472;
    c.fieldOfViewV = 6000;
    c.deviceVector = {0, -500, -866};
    c.deviceAngles[0] = 0x10000000;
    c.deviceTolerances[0] = 0x00100000;
    c.deviceTolerances[1] = 0x00100000;
    c.profiles = {{7, 2, "Entrance"}, {9, 0, "Yard"}};
    c.trackingMode = 2;
    c.tag31 = {0x10, 0x19};
    c.blobs[0] = caCameraTestGlobalBlob();
    c.blobs[1] = caCameraTestProfileBlob(1, 0.5f);
    o.imageSetup.lensFeatures = {0, 0, 0, 0, 0, 0, 1};
    o.imageSetup.sensorAngles = {0x10000000, 0x08000000, 0};
    // The lens angles are the commissioning motors' positions.
    o.imageSetup.pan = {0, 40000, 30000};
    o.imageSetup.tilt = {0, 40000, 20000};
    o.imageSetup.roll = {0, 40000, 31416};
    o.imageSetup.mode = 3;
}

// Everything the camera reports reaches the frames' sensor data and the published tables, and the state is
// read again while the video runs.
TEST_F(CaCameraSourceFixture, FramesCarryTheCamerasState) {
    startCamera(caCameraTestFullCamera);
    ASSERT_TRUE(camera_);
    CaFrame frame;
    ImageSourceCamera& source = connectedSource(&frame);
    using S = CaFrameSensorData;
    const S& s = frame.sensor;
    constexpr float kPi = std::numbers::pi_v<float>;
    EXPECT_EQ(s.caps & S::CAPS_EFFECTIVE_SENSOR_SIZE, S::CAPS_EFFECTIVE_SENSOR_SIZE);
    EXPECT_EQ(s.effectiveSensorWidth, 5760u);
    EXPECT_EQ(s.effectiveSensorHeight, 3240u);
    EXPECT_EQ(s.caps & S::CAPS_LENS, S::CAPS_LENS);
    EXPECT_NEAR(s.focalLength, 4000.0f, 0.5f);
    EXPECT_NEAR(s.sensorWidth, 5760.0f, 0.01f);
    // The line orientation from the sensor of the video input, the device orientation from number 255.
    EXPECT_EQ(s.caps & S::CAPS_INCLINATION, S::CAPS_INCLINATION);
    EXPECT_NEAR(s.orientation1.tilt, kPi / 8, 1e-4f);
    EXPECT_NEAR(s.orientation1.roll, kPi / 16, 1e-4f);
    EXPECT_EQ(s.caps & S::CAPS_INCLINATION2, S::CAPS_INCLINATION2);
    EXPECT_NEAR(s.orientation2.tilt, -kPi / 3, 1e-3f);
    EXPECT_NEAR(s.orientation2.roll, kPi / 2, 1e-3f);
    EXPECT_EQ(s.caps & S::CAPS_INPUT_FORMAT, S::CAPS_INPUT_FORMAT);
    EXPECT_EQ(s.inputFormat[0], 1u);
    EXPECT_EQ(s.inputFormat[1], 1u);
    EXPECT_EQ(s.caps & (S::CAPS_HEAD_ORIENTATION | S::CAPS_HEAD_ORIENTATION_SOURCE),
              S::CAPS_HEAD_ORIENTATION | S::CAPS_HEAD_ORIENTATION_SOURCE);
    EXPECT_NEAR(s.headAngles[0], kPi - 3.0f, 1e-4f);
    EXPECT_NEAR(s.headAngles[1], 2.0f - kPi / 2, 1e-4f);
    // The stored distortion wins over the one the fields of view give.
    EXPECT_EQ(s.caps & S::CAPS_DISTORTION, S::CAPS_DISTORTION);
    EXPECT_FLOAT_EQ(s.k1, -0.25f);
    EXPECT_FLOAT_EQ(s.k2, 0.0625f);
    EXPECT_FLOAT_EQ(s.distortionScale, 1.0f);

    const CaCameraStateData& state = source.publishedState();
    EXPECT_EQ(state.profiles[0].slot, 1);
    EXPECT_EQ(state.profiles[0].preset, 2);
    EXPECT_EQ(std::u16string(state.profiles[0].name), u"Entrance");
    EXPECT_EQ(state.profiles[1].slot, 2);
    EXPECT_EQ(state.profiles[2].slot, 0);
    EXPECT_EQ(state.calibrations[0].valid, 1);
    EXPECT_EQ(state.calibrations[1].valid, 1) << "the profile bound to a preset has its calibration read";
    EXPECT_NEAR(state.calibrations[1].pose.angles[1], 0.5f, 1e-4f);
    EXPECT_EQ(state.calibrations[2].valid, 0);

    CaTrackingMode tracking;
    CaImageSourceCommand command(CaImageSourceCommand::GetTrackingMode);
    command.pointers.pointerA = &tracking;
    EXPECT_EQ(source.executeCommand(command).status, CaImageSourceTicket::Done);
    EXPECT_EQ(tracking.trackingFlag, 1);
    EXPECT_EQ(tracking.threeDTracking, 1);
    EXPECT_EQ(tracking.mode, 1);

    // Later pictures bring the state read again, once per second of video.
    const int before = camera_->requestCount(kCaParameterTagsRead);
    EXPECT_TRUE(runUntil([&] {
        source.getFrame(&frame);
        return camera_->requestCount(kCaParameterTagsRead) >= before + 2;
    }));
    EXPECT_EQ(source.getConnectionStatus().stateKnown, 1);
}

// A step of the query that the camera refuses, or never answers, leaves out only what that step reads: the
// pictures arrive with the rest of the camera's state.
TEST_F(CaCameraSourceFixture, StateStepsTheCameraRefusesAreLeftOut) {
    using S = CaFrameSensorData;
    struct Case {
        uint32_t code;
        camsim::FaultKind kind;
        uint32_t missing;
        uint32_t present;
    };
    const Case cases[] = {
        {kCaIbrelWrite, camsim::FaultKind::ErrorResult, S::CAPS_HEAD_ORIENTATION | S::CAPS_PTZ_RAW,
         S::CAPS_LENS | S::CAPS_INCLINATION},
        {kCaSensorOrientationRead, camsim::FaultKind::ErrorResult, S::CAPS_INCLINATION | S::CAPS_INCLINATION2,
         S::CAPS_LENS | S::CAPS_HEAD_ORIENTATION},
        {kCaCalibrationRead, camsim::FaultKind::ErrorResult,
         S::CAPS_LENS | S::CAPS_EFFECTIVE_SENSOR_SIZE | S::CAPS_DISTORTION,
         S::CAPS_HEAD_ORIENTATION | S::CAPS_INPUT_FORMAT},
        {kCaInputFormatRead, camsim::FaultKind::ErrorResult, S::CAPS_INPUT_FORMAT, S::CAPS_LENS},
        {kCaProfileListRead, camsim::FaultKind::Stall, 0, S::CAPS_LENS | S::CAPS_INCLINATION2},
    };
    for (const Case& c : cases) {
        source_.reset();
        startCamera(caCameraTestFullCamera);
        ASSERT_TRUE(camera_);
        camsim::Fault fault;
        fault.kind = c.kind;
        fault.code = c.code;
        camera_->injectFault(fault);
        if (c.kind == camsim::FaultKind::Stall) {
            voqplus::VoqClient::setDefaultTimeout(3000);
        }
        CaFrame frame;
        ImageSourceCamera& source = connectedSource(&frame);
        voqplus::VoqClient::setDefaultTimeout(60000);
        EXPECT_EQ(frame.sensor.caps & c.missing, 0u) << std::hex << c.code;
        EXPECT_EQ(frame.sensor.caps & c.present, c.present) << std::hex << c.code;
        if (c.code == kCaProfileListRead) {
            EXPECT_EQ(source.publishedState().profiles[0].slot, 0);
        }
    }
}

TEST(CaCameraSourceTracking, ModeValuesMapToModeNumbers) {
    const int32_t expected[] = {5, 4, 1, 2, 6, 3, 7, 8, 8};
    for (uint8_t value = 0; value < std::size(expected); ++value) {
        EXPECT_EQ(ImageSourceCamera::trackingModeNumber(value), expected[value]) << int{value};
    }
}

// The Ibrel messages an absolute move sends, as the camera received them.
std::vector<camsim::Bytes> caCameraTestHeadWrites(camsim::Camera& camera) {
    std::vector<camsim::Bytes> out;
    for (const camsim::WriteRecord& w : camera.writes()) {
        if (w.code == kCaIbrelWrite && w.payload.size() > 6 && w.payload[0] == 0x80) {
            out.push_back(w.payload);
        }
    }
    return out;
}

// Head moves reach the camera as Ibrel writes (scaled and raw), the deletion of a profile's calibration as a
// header-only write, and a frozen source hands out nothing.
TEST_F(CaCameraSourceFixture, CommandsReachTheCamera) {
    startCamera(caCameraTestFullCamera);
    ASSERT_TRUE(camera_);
    CaFrame frame;
    ImageSourceCamera& source = connectedSource(&frame);
    camera_->clearWrites();

    CaImageSourceCommand move(CaImageSourceCommand::PtzAbsolute);
    const float values[3] = {0.5f, -0.5f, 2.5f};
    std::memcpy(&move.values, values, sizeof values);
    EXPECT_EQ(source.executeCommand(move).status, CaImageSourceTicket::NotHandled);
    CaImageSourceCommand raw(CaImageSourceCommand::PtzAbsoluteRaw);
    raw.values = {100, 200, 300};
    source.executeCommand(raw);
    const std::vector<camsim::Bytes> expected = {
        {0x80, 0, 6, 0x01, 0x12, 2, 0x13, 0x88},   // pan 5000
        {0x80, 0, 6, 0x01, 0x13, 2, 0xEC, 0x78},   // tilt -5000 as u16 60536
        {0x80, 0, 6, 0x01, 0x15, 2, 0, 0, 0, 250}, // zoom 250 as u32
        {0x80, 0, 6, 0x01, 0x12, 2, 0, 100},       // raw values as u16
        {0x80, 0, 6, 0x01, 0x13, 2, 0, 200},       {0x80, 0, 6, 0x01, 0x15, 2, 0x01, 0x2C},
    };
    EXPECT_TRUE(runUntil([&] { return caCameraTestHeadWrites(*camera_).size() >= expected.size(); }));
    EXPECT_EQ(caCameraTestHeadWrites(*camera_), expected);
    // The refresh reads the raw values back into the frames: zoom, pan, tilt.
    EXPECT_TRUE(runUntil([&] {
        source.getFrame(&frame);
        return (frame.sensor.caps & CaFrameSensorData::CAPS_PTZ_RAW) != 0 && frame.sensor.ptzRaw[0] == 300;
    }));
    EXPECT_EQ(frame.sensor.ptzRaw[1], 100u);
    EXPECT_EQ(frame.sensor.ptzRaw[2], 200u);

    // Index 1: the profile bound to preset 2 (slot 1) loses its calibration.
    CaImageSourceCommand erase(CaImageSourceCommand::DeleteProfileCalibration);
    erase.values.valueA = 1;
    EXPECT_EQ(source.executeCommand(erase).status, CaImageSourceTicket::Done);
    EXPECT_TRUE(runUntil([&] { return !camera_->calibrationBlob(1).has_value(); }));
    erase.values.valueA = 5; // no profile on preset 6
    EXPECT_EQ(source.executeCommand(erase).status, CaImageSourceTicket::Failed);

    CaImageSourceCommand freeze(CaImageSourceCommand::Freeze);
    freeze.values.valueA = 1;
    source.executeCommand(freeze);
    CaFrame untouched;
    untouched.frameId = 42;
    runUntil([&] { return false; }, 500ms);
    EXPECT_EQ(source.getFrame(&untouched), 0);
    EXPECT_EQ(untouched.frameId, 42u);
}

// The camera's recordings end here (seconds since 2000), so that the replay positions are fixed.
constexpr uint32_t kCaCameraTestRecordingEnd = 850000000;

// Whether the source's newest picture was recorded from `from` up to `span` seconds later (RTP time
// stamps: the recorded time in 90 kHz units, modulo 2^32).
bool caCameraTestRecordedWithin(const ImageSourceCamera& source, uint32_t from, uint32_t span) {
    const auto stamp = static_cast<uint32_t>(source.getFrameTime());
    return stamp - static_cast<uint32_t>(uint64_t(from) * 90000) <
           static_cast<uint32_t>(uint64_t(span) * 90000);
}

// The application goes to the background and comes back: the disconnect keeps where the video was and the
// reconnect returns there. Replay resumes at the position sought (a fresh replay would start elsewhere, and a
// plain connect is live), and after live was chosen in between the next reconnect is live, not the replay.
TEST_F(CaCameraSourceFixture, ReconnectReturnsToWhereTheVideoWas) {
    startCamera([](camsim::CameraOptions& o) {
        o.recordingHours = 2;
        o.recordingEnd = kCaCameraTestRecordingEnd;
    });
    ASSERT_TRUE(camera_);
    CaFrame frame;
    ImageSourceCamera& source = connectedSource(&frame);
    const auto showsReplayFrom = [&](uint32_t from, uint32_t span) {
        source.getFrame(&frame);
        return source.getState().displayMode == CaImageSourceState::DisplayReplay &&
               caCameraTestRecordedWithin(source, from, span);
    };

    const uint32_t target = kCaCameraTestRecordingEnd - 5400;
    EXPECT_EQ(source.executeCommand(CaImageSourceCommand(CaImageSourceCommand::ShowReplay)).status,
              CaImageSourceTicket::Done);
    CaImageSourceCommand seek(CaImageSourceCommand::ReplaySeek);
    seek.wideValue = uint64_t(target) * 90000;
    EXPECT_EQ(source.executeCommand(seek).status, CaImageSourceTicket::Done);
    ASSERT_TRUE(runUntil([&] { return showsReplayFrom(target - 10, 40); }));

    source.disconnect();
    EXPECT_EQ(source.getConnectionStatus().state, CaImageSourceConnectionStatus::Disconnected);
    EXPECT_EQ(source.getState().displayMode, CaImageSourceState::DisplayNothing);
    EXPECT_EQ(source.getFrame(&frame), 0) << "no video, no picture";
    source.reconnect();
    EXPECT_EQ(source.getState().displayMode, CaImageSourceState::DisplayReplay) << "the mode is back at once";
    ASSERT_TRUE(runUntil([&] {
        return showsReplayFrom(target - 10, 600) &&
               source.getConnectionStatus().state == CaImageSourceConnectionStatus::Connected;
    })) << source.getFrameTime() / 90000
        << " " << source.getState().displayMode;

    EXPECT_EQ(source.executeCommand(CaImageSourceCommand(CaImageSourceCommand::ShowLive)).status,
              CaImageSourceTicket::Done);
    EXPECT_EQ(source.getState().displayMode, CaImageSourceState::DisplayLive);
    source.disconnect();
    source.reconnect();
    ASSERT_TRUE(runUntil([&] {
        const int32_t flags = source.getFrame(&frame);
        return flags > 0 && (flags & CaImageSource::FRAME_HEADER_CHANGED) != 0 &&
               source.getConnectionStatus().state == CaImageSourceConnectionStatus::Connected;
    }));
    EXPECT_EQ(source.getState().displayMode, CaImageSourceState::DisplayLive);
}

// The camera's device connection is being rebuilt as the application returns: the new video waits for the
// device, keeps the state until then and replays from the kept position once the device is there; the
// replay's recordings reach the source again.
TEST_F(CaCameraSourceFixture, AReconnectThatWaitsForTheDeviceStillReplaysWithItsRecordings) {
    startCamera([](camsim::CameraOptions& o) {
        o.recordingHours = 2;
        o.recordingEnd = kCaCameraTestRecordingEnd;
    });
    ASSERT_TRUE(camera_);
    CaFrame frame;
    ImageSourceCamera& source = connectedSource(&frame);
    const uint32_t target = kCaCameraTestRecordingEnd - 5400;
    source.executeCommand(CaImageSourceCommand(CaImageSourceCommand::ShowReplay));
    CaImageSourceCommand seek(CaImageSourceCommand::ReplaySeek);
    seek.wideValue = uint64_t(target) * 90000;
    source.executeCommand(seek);
    ASSERT_TRUE(runUntil([&] {
        source.getFrame(&frame);
        return caCameraTestRecordedWithin(source, target - 10, 40) && source.getRecordingRanges(0).count > 0;
    }));
    const uint64_t seen = source.getRecordingRanges(0).counter;

    source.disconnect();
    EXPECT_EQ(source.executeCommand(CaImageSourceCommand(CaImageSourceCommand::SetCredentials)).status,
              CaImageSourceTicket::Done);
    source.reconnect();
    // The device connects again on a worker: the new video waits for it, or, when it is back already, takes
    // the kept state at once. Either way it never falls back to the live picture.
    const auto modeAtReconnect = source.getState().displayMode;
    EXPECT_TRUE(modeAtReconnect == CaImageSourceState::DisplayNothing ||
                modeAtReconnect == CaImageSourceState::DisplayReplay)
        << modeAtReconnect;
    ASSERT_TRUE(runUntil([&] {
        source.getFrame(&frame);
        return source.getState().displayMode == CaImageSourceState::DisplayReplay &&
               caCameraTestRecordedWithin(source, target - 10, 600);
    }));
    EXPECT_TRUE(runUntil([&] { return source.getRecordingRanges(seen).count > 0; }, 20000ms));
}

// A head with presets: the preset list shows the camera's presets and the analytics profiles, going to a
// preset moves the head there, and while the source waits for the head it hands out no pictures.
TEST_F(CaCameraSourceFixture, PresetCommandsMoveTheHead) {
    startCamera([](camsim::CameraOptions& o) {
        caCameraTestFullCamera(o);
        o.ptz = true;
        o.ptzPresets = {{2, u"Gate", {9000, 4500, 200}}, {5, u"Yard", {18000, 9000, 100}}};
    });
    ASSERT_TRUE(camera_);
    CaFrame frame;
    ImageSourceCamera& source = connectedSource(&frame);
    EXPECT_TRUE(source.hasCapabilities(CaImageSourceInfo::CAPS_PTZ));

    CaPresetList list;
    CaImageSourceCommand read(CaImageSourceCommand::GetPresetList);
    read.pointers.pointerA = &list;
    EXPECT_TRUE(runUntil([&] {
        source.executeCommand(read);
        return list.presets[2].flag != 0 && list.presets[5].flag != 0;
    }));
    EXPECT_EQ(std::u16string(list.presets[2].name), u"Gate");
    EXPECT_EQ(list.presets[3].flag, 0);
    EXPECT_EQ(list.profiles[0].preset, 2);

    CaImageSourceCommand go(CaImageSourceCommand::GoToPreset);
    go.values.valueA = 2;
    EXPECT_EQ(source.executeCommand(go).status, CaImageSourceTicket::Done);
    EXPECT_TRUE(runUntil([&] { return camera_->ptzPosition().pan == 9000; }));
    EXPECT_EQ(camera_->ptzPosition().tilt, 4500);

    go.kind = CaImageSourceCommand::GoToPresetAndWait;
    go.values.valueA = 5;
    source.executeCommand(go);
    EXPECT_EQ(source.getState().movingToPreset, 1);
    CaFrame waiting;
    waiting.frameId = 9;
    EXPECT_EQ(source.getFrame(&waiting), CaImageSource::FRAME_REPLACED_ALL);
    EXPECT_EQ(waiting.frameId, 0u);
    EXPECT_TRUE(runUntil([&] { return camera_->ptzPosition().pan == 18000; }));
    // The head reports another preset reached, then the awaited one: only that ends the wait.
    const auto reached = [&](uint16_t presetNumber) {
        camsim::Bytes message;
        caCameraTestPutU16(message, 6);
        caCameraTestPutU16(message, 304);
        message.push_back('p');
        caCameraTestPutU16(message, presetNumber);
        caCameraTestPutU16(message, 2);
        message.insert(message.end(), 6, 0);
        camera_->pushMessage(kCaIbrelNotification, message);
    };
    reached(3);
    runUntil([&] { return false; }, 500ms);
    EXPECT_EQ(source.getState().movingToPreset, 1);
    reached(6);
    EXPECT_TRUE(runUntil([&] { return source.getState().movingToPreset == 0; }));

    CaImageSourceCommand moveOn(CaImageSourceCommand::PtzContinuous);
    const float speeds[3] = {0.5f, 0.0f, 0.0f};
    std::memcpy(&moveOn.values, speeds, sizeof speeds);
    EXPECT_EQ(source.executeCommand(moveOn).status, CaImageSourceTicket::Done);
    EXPECT_TRUE(runUntil([&] { return camera_->ptzPosition().pan != 18000; }));
}

// Polls an upload's ticket until it has finished.
CaImageSourceTicket caCameraTestAwaitUpload(const std::function<bool(const std::function<bool()>&)>& run,
                                            ImageSourceCamera& source, uint64_t id) {
    CaImageSourceTicket last;
    run([&] {
        last = source.pollCommand(id);
        return last.status != CaImageSourceTicket::Running;
    });
    return last;
}

CaCalibrationUploadRequest caCameraTestUpload() {
    CaCalibrationUploadRequest r;
    r.intrinsics.sensorWidth = 5760;
    r.intrinsics.widthRatio = 1.44f;
    r.intrinsics.distortion.type = video::kCalibrationDistortionPolynomial;
    r.intrinsics.distortion.k1 = -0.125f;
    r.pose.angles[0] = 1.0f;
    r.pose.angles[1] = 0.75f;
    r.pose.height = 6.0f;
    const char note[] = "calibrated on site";
    std::memcpy(r.privateData.data, note, sizeof note);
    r.privateData.size = sizeof note;
    return r;
}

// A global upload is written into the camera and comes back through the state query; a profile upload
// writes the profile, its scene and name, rewrites the camera's global blob with the new private data and
// sets the tracking mode.
TEST_F(CaCameraSourceFixture, UploadedCalibrationIsReadBackFromTheCamera) {
    startCamera(caCameraTestFullCamera);
    ASSERT_TRUE(camera_);
    CaFrame frame;
    ImageSourceCamera& source = connectedSource(&frame);
    const auto run = [&](const std::function<bool()>& done) { return runUntil(done); };

    CaCalibrationUploadRequest global = caCameraTestUpload();
    global.poseCorrection[0] = 0.25f;
    CaImageSourceCommand upload(CaImageSourceCommand::UploadCalibration);
    upload.pointers.pointerA = &global;
    CaImageSourceTicket started = source.executeCommand(upload);
    ASSERT_EQ(started.status, CaImageSourceTicket::Running);
    // The camera may answer every request before a first poll: the ticket is polled only until it ends.
    CaImageSourceTicket done = caCameraTestAwaitUpload(run, source, started.id);
    EXPECT_EQ(done.status, CaImageSourceTicket::Done) << std::hex << done.value;
    EXPECT_EQ(source.pollCommand(started.id).status, CaImageSourceTicket::UnknownTicket);

    ASSERT_TRUE(camera_->calibrationBlob(0).has_value());
    const camsim::Bytes stored = *camera_->calibrationBlob(0);
    video::CameraCalibrationIntrinsics lens;
    video::CameraCalibrationPose pose;
    video::CameraCalibrationPrivateData privateData;
    ASSERT_TRUE(video::parseCameraCalibration(stored.data(), static_cast<uint32_t>(stored.size()), lens, pose,
                                              &privateData));
    EXPECT_NEAR(pose.angles[0], 0.75f, 1e-4f) << "pan less the correction";
    EXPECT_NEAR(pose.height, 6.0f, 1e-4f);
    EXPECT_NEAR(lens.distortion.k1, -0.125f, 1e-6f);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(privateData.data)), "calibrated on site");
    // The source reads it back on a later refresh.
    EXPECT_TRUE(runUntil([&] {
        source.getFrame(&frame);
        const CaStoredCalibration& slot = source.publishedState().calibrations[0];
        return slot.valid != 0 && std::fabs(slot.pose.height - 6.0f) < 1e-4f;
    }));

    CaCalibrationUploadRequest profile = caCameraTestUpload();
    profile.perProfile = 1;
    profile.profileSlot = 3;
    profile.presetIndex = 4;
    profile.trackingMode = CaCalibrationUploadRequest::Tracking3DPeople;
    const std::u16string name = u"North gate, lane 12";
    std::copy(name.begin(), name.end(), profile.configName);
    std::memcpy(profile.privateData.data, "profile data", 13);
    profile.privateData.size = 13;
    camera_->clearWrites();
    upload.pointers.pointerA = &profile;
    started = source.executeCommand(upload);
    ASSERT_EQ(started.status, CaImageSourceTicket::Running);
    done = caCameraTestAwaitUpload(run, source, started.id);
    EXPECT_EQ(done.status, CaImageSourceTicket::Done) << std::hex << done.value;

    std::vector<uint32_t> codes;
    std::vector<camsim::Bytes> payloads;
    for (const camsim::WriteRecord& w : camera_->writes()) {
        if (w.code != kCaIbrelWrite) {
            codes.push_back(w.code);
            payloads.push_back(w.payload);
        }
    }
    const std::vector<uint32_t> expectedCodes = {kCaStartConfigEditingWrite, kCaSceneWrite,
                                                 kCaConfigNameWrite,         kCaStopConfigEditingWrite,
                                                 kCaCalibrationWrite,        kCaCalibrationWrite,
                                                 kCaStartConfigEditingWrite, kCaParameterTagsWrite,
                                                 kCaStopConfigEditingWrite,  kCaViprocModeWrite};
    ASSERT_EQ(codes, expectedCodes);
    EXPECT_EQ(payloads[0], (camsim::Bytes{0, 0, 0, 3}));
    EXPECT_EQ(payloads[1], (camsim::Bytes{0, 0, 0, 5}));
    camsim::Bytes nameBytes;
    for (size_t i = 0; i < 14; ++i) {
        caCameraTestPutU16(nameBytes, name[i]);
    }
    caCameraTestPutU16(nameBytes, 0);
    EXPECT_EQ(payloads[2], nameBytes) << "14 units and a terminator";
    EXPECT_EQ(payloads[7], (camsim::Bytes{0, 70, 0, 1, 3}));
    EXPECT_EQ(payloads[9], (camsim::Bytes{3}));
    EXPECT_EQ(camera_->trackingMode(), 3);

    ASSERT_TRUE(camera_->calibrationBlob(3).has_value());
    const camsim::Bytes profileBlob = *camera_->calibrationBlob(3);
    EXPECT_EQ(camsim::Bytes(profileBlob.begin(), profileBlob.begin() + 4),
              (camsim::Bytes{0x80, 0x01, 0x40, 3}));
    // The camera's global blob keeps the global pose but carries the new private data, without the camera's
    // own lens records.
    const camsim::Bytes rewritten = *camera_->calibrationBlob(0);
    ASSERT_TRUE(video::parseCameraCalibration(rewritten.data(), static_cast<uint32_t>(rewritten.size()), lens,
                                              pose, &privateData));
    EXPECT_NEAR(pose.height, 6.0f, 1e-4f);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(privateData.data)), "profile data");
}

// The first request the camera refuses ends the sequence and its error reaches the ticket; a request the
// camera never answers fails once the client gives up on it.
TEST_F(CaCameraSourceFixture, UploadFailsAtTheStepTheCameraRefuses) {
    startCamera(caCameraTestFullCamera);
    ASSERT_TRUE(camera_);
    CaFrame frame;
    ImageSourceCamera& source = connectedSource(&frame);
    const auto run = [&](const std::function<bool()>& done) { return runUntil(done); };
    struct Case {
        uint32_t code;
        camsim::FaultKind kind;
        int64_t value;
    };
    const Case cases[] = {
        {kCaStartConfigEditingWrite, camsim::FaultKind::ErrorResult, kCaUploadEditingRefused},
        {kCaSceneWrite, camsim::FaultKind::ErrorResult, int64_t{0x0831'0070} << 32},
        {kCaConfigNameWrite, camsim::FaultKind::ErrorResult, int64_t{0x1431'0070} << 32},
        {kCaCalibrationWrite, camsim::FaultKind::ErrorResult, int64_t{0x0C31'0070} << 32},
        {kCaCalibrationRead, camsim::FaultKind::ErrorResult, int64_t{0x0C30'0070} << 32},
        {kCaViprocModeWrite, camsim::FaultKind::ErrorResult, int64_t{0x0131'0070} << 32},
        {kCaSceneWrite, camsim::FaultKind::Stall, -1},
    };
    CaCalibrationUploadRequest profile = caCameraTestUpload();
    profile.perProfile = 1;
    profile.profileSlot = 2;
    profile.trackingMode = CaCalibrationUploadRequest::Tracking3D;
    CaImageSourceCommand upload(CaImageSourceCommand::UploadCalibration);
    upload.pointers.pointerA = &profile;
    for (const Case& c : cases) {
        camera_->clearFaults();
        camsim::Fault fault;
        fault.kind = c.kind;
        fault.code = c.code;
        fault.count = 1;
        fault.result = 0x70;
        camera_->injectFault(fault);
        camera_->clearWrites();
        if (c.kind == camsim::FaultKind::Stall) {
            voqplus::VoqClient::setDefaultTimeout(3000);
        }
        const int modeWrites = camera_->requestCount(kCaViprocModeWrite);
        const CaImageSourceTicket started = source.executeCommand(upload);
        ASSERT_EQ(started.status, CaImageSourceTicket::Running) << std::hex << c.code;
        const CaImageSourceTicket done = caCameraTestAwaitUpload(run, source, started.id);
        voqplus::VoqClient::setDefaultTimeout(60000);
        EXPECT_EQ(done.status, CaImageSourceTicket::Failed) << std::hex << c.code;
        if (c.value >= 0) {
            EXPECT_EQ(done.value, c.value) << std::hex << c.code;
        } else {
            EXPECT_NE(done.value, 0) << std::hex << c.code;
        }
        if (c.code != kCaViprocModeWrite) {
            EXPECT_EQ(camera_->requestCount(kCaViprocModeWrite), modeWrites)
                << std::hex << c.code << ": nothing follows the failed request";
        }
    }
}

TEST(CaCameraSourceStatus, DevicePhasesMapToConnectionStatus) {
    using S = CaImageSourceConnectionStatus;
    struct Case {
        int32_t phase;
        bool changes;
        int32_t state;
        int32_t detail;
    };
    const Case cases[] = {
        {video::DS_Gathering, true, S::Connecting, S::DetailNone},
        {video::DS_Connecting, true, S::Connecting, S::DetailNone},
        {video::DS_Ready, false, 0, 0},
        {video::DS_Disconnected, true, S::Disconnected, S::DetailNone},
        {video::DS_Lost, true, S::Failed, S::DetailNone},
        {video::DS_Unauthorized, true, S::Failed, S::DetailLoginFailed},
        {video::DS_CertificatePending, true, S::Failed, S::DetailUntrustedCertificate},
        {video::DS_FirmwareTooOld, true, S::Failed, S::DetailFirmwareNotSupported},
        {video::DS_UnsupportedDevice, true, S::Failed, S::DetailDeviceNotSupported},
        {video::DS_IdentityMismatch, true, S::Failed, S::DetailMacMismatch},
        {42, false, 0, 0},
    };
    for (const Case& c : cases) {
        S status{9, 9, 1};
        EXPECT_EQ(ImageSourceCamera::statusForDeviceState(c.phase, &status), c.changes) << c.phase;
        if (c.changes) {
            EXPECT_EQ(status.state, c.state) << c.phase;
            EXPECT_EQ(status.detail, c.detail) << c.phase;
            EXPECT_EQ(status.stateKnown, 0) << c.phase;
        }
    }
}

} // namespace
