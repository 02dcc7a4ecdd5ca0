// The camera source's capture file against a simulated camera: the live stream recorded into the file,
// played back in place of the live picture (display mode 4) with pause and seek, discarded, and the
// commands' answers when the source has no video or no capture file.

#include "data/ca_image_source_camera.h"
#include "data/ca_image_source_capture.h"
#include "data/ca_image_source_capture_player.h"

#include "support/ca_camera_world.h"
#include "support/voq_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>

namespace {

using namespace std::chrono_literals;
using Command = CaImageSourceCommand;
using Ticket = CaImageSourceTicket;

constexpr uint64_t kCaccTicksPerSecond = 90000;

class CaCameraCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        world_.setUp("kv-ca-capture");
        startCamera(2);
        path_ = (std::filesystem::temp_directory_path() /
                 ("kv_camera_capture_" + std::to_string(::getpid()) + ".capture"))
                    .string();
    }

    void TearDown() override {
        source_.reset();
        world_.tearDown();
        std::filesystem::remove(path_);
    }

    void startCamera(int keyFrameSeconds) {
        camera_.reset();
        camsim::CameraOptions options = testing_support::CaCameraWorld::smallCameraOptions(49);
        options.lines[0].keyFrameSeconds = keyFrameSeconds;
        camera_ = testing_support::voq::startCamera(options);
        ASSERT_TRUE(camera_);
    }

    ImageSourceCamera& makeSource(const char* capturePath) {
        source_.reset(
            new ImageSourceCamera(nullptr, CaCameraServices{world_.devices, world_.videos}, capturePath));
        CaCameraConnectParams p;
        std::snprintf(p.address, sizeof p.address, "http://service:service-pw@%s:%u",
                      camera_->address().c_str(), unsigned{camera_->httpPort()});
        const camsim::Mac mac = camera_->mac();
        std::copy(mac.begin(), mac.end(), p.mac);
        EXPECT_TRUE(source_->configure(p));
        return *source_;
    }

    // Runs the main loop's work, taking the source's newest picture on every pass, until `done` holds.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 90000ms) {
        return world_.runUntil(done, timeout, [this] {
            const int32_t flags = source_->getFrame(&frame_);
            if (flags > 0 && (flags & CaImageSource::FRAME_HEADER_CHANGED) != 0) {
                ++pictures_;
            }
        });
    }

    ImageSourceCamera& connectedSource(const char* capturePath) {
        ImageSourceCamera& source = makeSource(capturePath);
        EXPECT_TRUE(source.connect(0));
        EXPECT_TRUE(runUntil([&] { return pictures_ > 0 && source.getConnectionStatus().stateKnown == 1; }))
            << source.getConnectionStatus().state << "/" << source.getConnectionStatus().detail;
        return source;
    }

    // What the source reports of its recorder and its player.
    std::pair<CaCaptureRecorderStatus, CaCapturePlayerStatus> captureStatus() {
        std::pair<CaCaptureRecorderStatus, CaCapturePlayerStatus> status;
        Command command(Command::GetCaptureStatus);
        command.pointers.pointerA = &status.first;
        command.pointers.pointerB = &status.second;
        EXPECT_EQ(source_->executeCommand(command).status, Ticket::Done);
        return status;
    }
    CaCaptureRecorderStatus recorder() { return captureStatus().first; }
    CaCapturePlayerStatus player() { return captureStatus().second; }

    int32_t send(uint32_t kind, uint32_t value = 0) {
        Command command(kind);
        command.values.valueA = value;
        return source_->executeCommand(command).status;
    }

    // The RTP times the capture file holds, read through a player of its own.
    std::pair<uint32_t, uint32_t> recordedTimes() const {
        CaImageSourceCapturePlayer* reader =
            CaImageSourceCapturePlayer::create(nullptr, path_.c_str(), nullptr);
        std::pair<uint32_t, uint32_t> times{0, 0};
        if (reader->open() && !reader->index().empty()) {
            times = {reader->index().front().rtpTime, reader->index().back().rtpTime};
            EXPECT_NE(reader->index().front().flags & CaCaptureEntry::FLAG_KEY, 0u)
                << "the file begins with a key frame";
        }
        CaImageSourceCapturePlayer::destroy(reader);
        return times;
    }

    // Whether the source's newest picture carries an RTP time within the recording.
    bool showsRecordedPicture(const std::pair<uint32_t, uint32_t>& times) const {
        const auto stamp = static_cast<uint32_t>(getImageSourceFrameTime(source_.get()));
        return stamp - times.first <= times.second - times.first;
    }

    struct Deleter {
        void operator()(ImageSourceCamera* source) const { delete source; }
    };

    testing_support::CaCameraWorld world_;
    std::unique_ptr<camsim::Camera> camera_;
    std::unique_ptr<ImageSourceCamera, Deleter> source_;
    std::string path_;
    CaFrame frame_;
    int pictures_ = 0;
};

TEST_F(CaCameraCaptureTest, LiveStreamIsRecordedThenPlayedInPlaceOfTheLivePicture) {
    ImageSourceCamera& source = connectedSource(path_.c_str());
    EXPECT_EQ(recorder().recording, 0);
    EXPECT_EQ(player().hasFrames, 0) << "nothing recorded yet";
    EXPECT_EQ(source.getState().displayMode, CaImageSourceState::DisplayLive);

    // Three seconds of the live stream go into the file while the live picture stays on.
    ASSERT_EQ(send(Command::StartCapture), Ticket::Done);
    EXPECT_EQ(source.getState().recording, 1);
    EXPECT_EQ(source.getState().displayMode, CaImageSourceState::DisplayLive);
    ASSERT_TRUE(runUntil([&] { return recorder().duration >= 3 * kCaccTicksPerSecond; }))
        << recorder().bytesWritten << " bytes, " << recorder().duration << " ticks";
    const int livePictures = pictures_;
    EXPECT_EQ(send(Command::FinishCapture), Ticket::NotHandled);
    const CaCaptureRecorderStatus finished = recorder();
    EXPECT_EQ(finished.recording, 0);
    EXPECT_EQ(source.getState().recording, 0);
    EXPECT_GT(finished.bytesWritten, 0u);
    EXPECT_EQ(finished.sizeLimit, kCaCaptureSizeLimit);
    const std::pair<uint32_t, uint32_t> times = recordedTimes();
    ASSERT_GT(times.second - times.first, 2 * kCaccTicksPerSecond);
    EXPECT_GT(livePictures, 5) << "pictures kept coming while recording";

    // Shown, the capture replaces the live video: its pictures carry the recorded times and the playback
    // loops back to the start.
    ASSERT_EQ(send(Command::ShowCapture), Ticket::Done);
    EXPECT_EQ(source.getState().displayMode, CaImageSourceState::DisplayCapture);
    CaCapturePlayerStatus playing = player();
    EXPECT_EQ(playing.hasFrames, 1);
    EXPECT_EQ(playing.speed, 100);
    EXPECT_GE(playing.duration, 2 * kCaccTicksPerSecond);
    const uint32_t lateTime = times.second - kCaccTicksPerSecond / 2;
    ASSERT_TRUE(runUntil([&] {
        return pictures_ > livePictures && showsRecordedPicture(times) &&
               static_cast<uint32_t>(getImageSourceFrameTime(&source)) - times.first >=
                   lateTime - times.first;
    })) << getImageSourceFrameTime(&source)
        << " in " << times.first << ".." << times.second;
    EXPECT_EQ(frame_.width, 160u);
    EXPECT_EQ(frame_.height, 120u);
    EXPECT_NE(frame_.image, 0u);
    ASSERT_TRUE(runUntil([&] {
        return static_cast<uint32_t>(getImageSourceFrameTime(&source)) - times.first < kCaccTicksPerSecond;
    })) << "the playback starts over after the last picture";
    EXPECT_TRUE(showsRecordedPicture(times));

    // Paused, the position stays; a seek moves it to the key frame at or before the chosen time.
    EXPECT_EQ(send(Command::CaptureSpeed, 0), Ticket::Done);
    const uint64_t pausedAt = player().position;
    runUntil([] { return false; }, 500ms);
    EXPECT_EQ(player().position, pausedAt);
    EXPECT_EQ(player().speed, 0);
    Command seek(Command::CaptureSeek);
    seek.wideValue = playing.duration;
    EXPECT_EQ(source.executeCommand(seek).status, Ticket::Done);
    EXPECT_LE(player().position, playing.duration);
    EXPECT_GT(player().position, 0u) << "the last key frame is past the first";
    EXPECT_EQ(send(Command::CaptureSpeed, 100), Ticket::Done);
    EXPECT_EQ(player().speed, 100);

    // Going live leaves the capture for the tab; discarding closes it, and live pictures come back.
    EXPECT_EQ(send(Command::ShowLive), Ticket::Done);
    EXPECT_EQ(source.getState().displayMode, CaImageSourceState::DisplayLive);
    EXPECT_EQ(player().hasFrames, 1);
    EXPECT_EQ(send(Command::CloseCapture), Ticket::Done);
    EXPECT_EQ(player().hasFrames, 0);
    EXPECT_EQ(recorder().bytesWritten, 0u);
    EXPECT_TRUE(runUntil([&] {
        return static_cast<uint32_t>(getImageSourceFrameTime(&source)) - times.second < 0x80000000u &&
               !showsRecordedPicture(times);
    })) << "live again";
}

// A camera that sends a key frame only every ten minutes: the recording asks for one at its start, so that
// it begins at once, and again once 120 pictures came without one, so that a seek never lands far from one.
TEST_F(CaCameraCaptureTest, TheRecordingAsksTheCameraForKeyFrames) {
    startCamera(600);
    connectedSource(path_.c_str());
    camera_->clearWrites();
    ASSERT_EQ(send(Command::StartCapture), Ticket::Done);
    ASSERT_TRUE(runUntil([&] { return recorder().bytesWritten > 0; }, 60000ms))
        << "the first key frame was asked for; frames since: " << recorder().framesSinceKeyFrame;
    int32_t longest = 0;
    ASSERT_TRUE(runUntil([&] {
        const int32_t since = recorder().framesSinceKeyFrame;
        longest = std::max(longest, since);
        return longest >= 120 && since < 60;
    })) << "frames since the last key frame: "
        << recorder().framesSinceKeyFrame;
    EXPECT_LT(longest, 300) << "asked for soon after 120 pictures";
    send(Command::FinishCapture);

    CaImageSourceCapturePlayer* reader = CaImageSourceCapturePlayer::create(nullptr, path_.c_str(), nullptr);
    ASSERT_TRUE(reader->open());
    size_t keys = 0;
    for (const CaCaptureEntry& entry : reader->index()) {
        keys += (entry.flags & CaCaptureEntry::FLAG_KEY) != 0 ? 1 : 0;
    }
    CaImageSourceCapturePlayer::destroy(reader);
    EXPECT_GE(keys, 2u);
}

// Without video the capture commands that need it are not handled; without a capture file nothing records,
// and a file that cannot be made is reported as a failure, not as a recording.
TEST_F(CaCameraCaptureTest, CommandsAnswerWhatTheSourceLacks) {
    makeSource(path_.c_str());
    const struct {
        uint32_t kind;
        int32_t status;
    } unconnected[] = {
        {Command::ShowCapture, Ticket::NotHandled},   {Command::StartCapture, Ticket::NotHandled},
        {Command::FinishCapture, Ticket::NotHandled}, {Command::CaptureSpeed, Ticket::Done},
        {Command::CaptureSeek, Ticket::Done},         {Command::CloseCapture, Ticket::Done},
        {Command::GetCaptureStatus, Ticket::Done},
    };
    for (const auto& c : unconnected) {
        EXPECT_EQ(send(c.kind), c.status) << c.kind;
    }
    EXPECT_EQ(recorder().recording, 0);

    makeSource(nullptr);
    CaCaptureRecorderStatus none;
    none.framesSinceKeyFrame = 42;
    Command status(Command::GetCaptureStatus);
    status.pointers.pointerA = &none;
    EXPECT_EQ(source_->executeCommand(status).status, Ticket::Done);
    EXPECT_EQ(none.framesSinceKeyFrame, 42) << "no recorder: the record is left as it was";
    for (const uint32_t kind : {Command::CaptureSpeed, Command::CaptureSeek, Command::StartCapture}) {
        EXPECT_EQ(send(kind), Ticket::NotHandled) << kind;
    }

    const std::string unwritable = "/nonexistent-kv-folder/camera_image_source.capture";
    ImageSourceCamera& source = connectedSource(unwritable.c_str());
    EXPECT_EQ(send(Command::StartCapture), Ticket::Failed);
    EXPECT_EQ(source.getState().recording, 0);
    EXPECT_EQ(source.getState().displayMode, CaImageSourceState::DisplayLive);
}

} // namespace
