// The talkback channel: its buffer's packet rules, and microphone audio reaching a simulated camera intact.
#include "support/device_fixture.h"
#include "support/session_fixture.h"
#include "video/session/talkback_buffer.h"
#include "video/session/talkback_channel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <numeric>

namespace video {
namespace {

using namespace std::chrono_literals;
using audio::SampleFormat;

// --- Buffer ----------------------------------------------------------------------------------------------

// Records what was sent; answers `answer` bytes (the whole packet when negative).
struct Sender {
    int answer = -1;
    std::vector<std::vector<uint8_t>> packets;
    static int transmit(void* context, const uint8_t* data, uint32_t size) {
        auto* self = static_cast<Sender*>(context);
        self->packets.emplace_back(data, data + size);
        return self->answer < 0 ? int(size) : self->answer;
    }
};

std::vector<uint8_t> ramp(size_t count, uint8_t first = 0) {
    std::vector<uint8_t> bytes(count);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

TEST(TalkbackBuffer, SendsOnlyWholePacketsAtMostFourAPass) {
    const struct {
        size_t buffered;
        int packets;
        uint64_t left;
    } cases[] = {{639, 0, 639}, {640, 1, 0}, {3000, 4, 440}, {10240, 4, 7680}};
    for (const auto& c : cases) {
        TalkbackBuffer buffer;
        const std::vector<uint8_t> audio = ramp(c.buffered);
        ASSERT_TRUE(buffer.append(audio.data(), audio.size()));
        Sender sender;
        EXPECT_EQ(buffer.sendPackets(Sender::transmit, &sender), c.packets) << c.buffered;
        EXPECT_EQ(buffer.buffered(), c.left) << c.buffered;
        for (size_t i = 0; i < sender.packets.size(); ++i) {
            EXPECT_EQ(sender.packets[i], std::vector<uint8_t>(audio.begin() + long(i * 640),
                                                              audio.begin() + long((i + 1) * 640)))
                << c.buffered << " packet " << i;
        }
    }
}

TEST(TalkbackBuffer, KeepsTheRestInOrderUntilMoreArrives) {
    TalkbackBuffer buffer;
    const std::vector<uint8_t> audio = ramp(3000 + 200);
    ASSERT_TRUE(buffer.append(audio.data(), 3000));
    Sender sender;
    buffer.sendPackets(Sender::transmit, &sender);
    ASSERT_TRUE(buffer.append(audio.data() + 3000, 200));
    EXPECT_EQ(buffer.sendPackets(Sender::transmit, &sender), 1);
    ASSERT_EQ(sender.packets.size(), 5u);
    EXPECT_EQ(sender.packets[4], std::vector<uint8_t>(audio.begin() + 2560, audio.end()));
}

TEST(TalkbackBuffer, DropsAChunkThatDoesNotFitWhole) {
    TalkbackBuffer buffer;
    const std::vector<uint8_t> audio = ramp(10100);
    ASSERT_TRUE(buffer.append(audio.data(), audio.size()));
    EXPECT_FALSE(buffer.append(audio.data(), 160));
    EXPECT_EQ(buffer.buffered(), 10100u);
    EXPECT_TRUE(buffer.append(audio.data(), 140)); // exactly full
    EXPECT_EQ(buffer.buffered(), 10240u);
}

TEST(TalkbackBuffer, AShortSendDropsEverythingHeld) {
    TalkbackBuffer buffer;
    const std::vector<uint8_t> audio = ramp(2000);
    ASSERT_TRUE(buffer.append(audio.data(), audio.size()));
    Sender sender;
    sender.answer = 639;
    EXPECT_EQ(buffer.sendPackets(Sender::transmit, &sender), 0);
    EXPECT_EQ(sender.packets.size(), 1u);
    EXPECT_EQ(buffer.buffered(), 0u);
}

// --- Channel ---------------------------------------------------------------------------------------------

// A microphone the test speaks into: blocks are delivered from the test thread, as the capture thread would.
class TestRecorder final : public audio::IAudioRecorder {
public:
    bool start(audio::DataCallback callback, void* context) override {
        std::lock_guard lock(mutex_);
        ++starts;
        if (refuseStart) {
            changed_.notify_all();
            return false;
        }
        callback_ = callback;
        context_ = context;
        changed_.notify_all();
        return true;
    }
    void stop() override {
        std::lock_guard lock(mutex_);
        callback_ = nullptr;
    }
    bool waitForStartAttempt() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return starts > 0; });
    }
    bool deliver(const uint8_t* data, size_t size) {
        std::lock_guard lock(mutex_);
        if (callback_ == nullptr) {
            return false;
        }
        for (size_t at = 0; at < size; at += 160) {
            callback_(context_, data + at, std::min<size_t>(160, size - at), SampleFormat::MuLaw, 8000);
        }
        return true;
    }
    bool running() {
        std::lock_guard lock(mutex_);
        return callback_ != nullptr;
    }

    bool refuseStart = false;
    int starts = 0;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    audio::DataCallback callback_ = nullptr;
    void* context_ = nullptr;
};

class TestAudioManager final : public audio::IAudioManager {
public:
    TestAudioManager() : IAudioManager(nullptr) {}
    audio::IAudioRecorder* createRecorder(SampleFormat format, uint32_t sampleRate, uint32_t blockSize,
                                          uint32_t bufferDurationMs) override {
        asked = {uint32_t(format), sampleRate, blockSize, bufferDurationMs};
        return hasMicrophone ? &recorder : nullptr;
    }
    void destroyRecorder(audio::IAudioRecorder*) override { ++destroyed; }
    bool hasCaptureDevice() override { return hasMicrophone; }
    bool isOutputAvailable() override { return false; }
    audio::IAudioOutputChannel* createOutputChannel(const audio::OutputChannelDesc&) override {
        return nullptr;
    }
    void destroyOutputChannel(audio::IAudioOutputChannel*) override {}

    TestRecorder recorder;
    bool hasMicrophone = true;
    std::vector<uint32_t> asked;
    int destroyed = 0;
};

bool isSilence(const camsim::TalkbackPacket& packet) {
    return std::all_of(packet.payload.begin(), packet.payload.end(), [](uint8_t b) { return b == 0xFF; });
}

class TalkbackChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        camera_ = testing_support::voq::startCamera(testing_support::deviceCameraOptions(61));
        ASSERT_TRUE(camera_);
        descriptor_ = testing_support::describe(*camera_, "service", "service-pw");
        device_ = devices_.add(*descriptor_);
        ASSERT_NE(device_, nullptr);
        ASSERT_TRUE(devices_.waitForState(device_, DS_Ready));
    }

    // Speaks silence until the camera hears it: audio captured before the stream is up is dropped.
    bool waitUntilHeard() {
        const std::vector<uint8_t> silence(640, 0xFF);
        for (int attempt = 0; attempt < 60; ++attempt) {
            if (!audio_.recorder.deliver(silence.data(), silence.size())) {
                audio_.recorder.waitForStartAttempt();
            }
            if (camera_->waitForTalkback([](const auto& packets) { return !packets.empty(); }, 500ms)) {
                return true;
            }
        }
        return false;
    }

    std::unique_ptr<camsim::Camera> camera_;
    testing_support::ManagerFixture devices_;
    std::unique_ptr<testing_support::CameraDescriptor> descriptor_;
    Device* device_ = nullptr;
    TestAudioManager audio_;
};

TEST_F(TalkbackChannelTest, SpokenAudioArrivesAtTheCameraIntact) {
    IVideoTalkbackChannel* channel = createTalkbackChannel(nullptr, &audio_, device_);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(audio_.asked, (std::vector<uint32_t>{3, 8000, 160, 16}));
    ASSERT_TRUE(waitUntilHeard());

    // 1.04 s of a 440 Hz tone, 13 whole packets; it starts off silence so that it can be found.
    constexpr size_t kSamples = 13 * 640;
    std::vector<int16_t> tone(kSamples);
    for (size_t i = 0; i < kSamples; ++i) {
        tone[i] = int16_t(12000 * std::sin(2 * M_PI * 440 * double(i) / 8000 + 1));
    }
    std::vector<uint8_t> encoded(kSamples);
    audio::encodeMuLaw(tone.data(), kSamples, encoded.data());
    ASSERT_TRUE(audio_.recorder.deliver(encoded.data(), encoded.size()));

    std::vector<camsim::TalkbackPacket> heard;
    ASSERT_TRUE(camera_->waitForTalkback(
        [&](const std::vector<camsim::TalkbackPacket>& packets) {
            auto first = std::find_if_not(packets.begin(), packets.end(), isSilence);
            if (packets.end() - first < 13) {
                return false;
            }
            heard.assign(first, packets.end());
            return true;
        },
        20s));
    utils::destroyHeapObject(channel);
    EXPECT_EQ(audio_.destroyed, 1);

    std::vector<uint8_t> received;
    for (size_t i = 0; i < heard.size(); ++i) {
        EXPECT_EQ(heard[i].payloadType, 0);
        EXPECT_EQ(heard[i].payload.size(), 640u);
        if (i > 0) {
            EXPECT_EQ(uint16_t(heard[i].sequence - heard[i - 1].sequence), 1);
            EXPECT_EQ(heard[i].timestamp - heard[i - 1].timestamp, 640u);
        }
        received.insert(received.end(), heard[i].payload.begin(), heard[i].payload.end());
    }
    ASSERT_EQ(received, encoded);
    std::vector<int16_t> decoded(kSamples);
    audio::decodeMuLaw(received.data(), kSamples, decoded.data());
    for (size_t i = 0; i < kSamples; ++i) {
        const int error = std::abs(decoded[i] - tone[i]);
        ASSERT_LE(error, (std::abs(tone[i]) + 132) / 16 + 1) << "sample " << i; // one mu-law step
    }
}

TEST_F(TalkbackChannelTest, RefusesAudioOtherThanMuLawAt8kHz) {
    IVideoTalkbackChannel* channel = createTalkbackChannel(nullptr, &audio_, device_);
    ASSERT_NE(channel, nullptr);
    const std::vector<uint8_t> audio(160, 0x55);
    EXPECT_FALSE(channel->pushAudio(audio.data(), audio.size(), SampleFormat::PCM16, 8000));
    EXPECT_FALSE(channel->pushAudio(audio.data(), audio.size(), SampleFormat::MuLaw, 16000));
    EXPECT_TRUE(channel->pushAudio(audio.data(), audio.size(), SampleFormat::MuLaw, 8000));
    utils::destroyHeapObject(channel);
}

TEST_F(TalkbackChannelTest, WithoutAMicrophoneTheChannelStaysQuietAndEndsCleanly) {
    struct Case {
        const char* what;
        bool hasMicrophone;
        bool refuseStart;
        Device* device;
    };
    const Case cases[] = {
        {"no capture device", false, false, device_},
        {"capture refuses to start", true, true, device_},
        {"no camera", true, false, nullptr},
    };
    for (const Case& c : cases) {
        TestAudioManager audio;
        audio.hasMicrophone = c.hasMicrophone;
        audio.recorder.refuseStart = c.refuseStart;
        IVideoTalkbackChannel* channel = createTalkbackChannel(nullptr, &audio, c.device);
        ASSERT_NE(channel, nullptr) << c.what;
        if (c.hasMicrophone) {
            EXPECT_TRUE(audio.recorder.waitForStartAttempt()) << c.what;
        }
        const std::vector<uint8_t> audioBytes(640, 0x12);
        EXPECT_TRUE(channel->pushAudio(audioBytes.data(), audioBytes.size(), SampleFormat::MuLaw, 8000));
        utils::destroyHeapObject(channel);
        EXPECT_FALSE(audio.recorder.running()) << c.what;
        EXPECT_EQ(audio.destroyed, c.hasMicrophone ? 1 : 0) << c.what;
    }
    EXPECT_TRUE(camera_->talkbackPackets().empty());
}

TEST(VideoTalkback, TheVideoSwitchCreatesTheChannelAndReportsIt) {
    TestAudioManager audio;
    testing_support::SessionFixture f(&audio);
    Device* device = f.addCamera(96, {testing_support::smallLine(camsim::VideoCodec::H264)});
    ASSERT_NE(device, nullptr);
    IVideo* video = f.connect(device);
    EXPECT_FALSE(video->isTalkbackEnabled());
    video->setTalkbackEnabled(false, 0);
    video->setTalkbackEnabled(true, 0);
    video->setTalkbackEnabled(true, 0);
    EXPECT_TRUE(video->isTalkbackEnabled());
    ASSERT_TRUE(f.runUntil([&] { return f.log(video).count(VS_Talkback) == 1; }))
        << "switching to what is in force reports nothing";
    EXPECT_EQ(f.log(video).events.back().info0, 1u);

    const std::vector<uint8_t> tone = {0x10, 0x20, 0x30, 0x40};
    std::vector<uint8_t> spoken;
    for (int i = 0; i < 160; ++i) {
        spoken.push_back(tone[size_t(i) % tone.size()]);
    }
    ASSERT_TRUE(f.runUntil(
        [&] {
            audio.recorder.deliver(spoken.data(), spoken.size());
            return f.camera().waitForTalkback(
                [&](const std::vector<camsim::TalkbackPacket>& packets) {
                    return !packets.empty() && packets.back().payload.size() == 640 &&
                           std::equal(spoken.begin(), spoken.end(), packets.back().payload.begin());
                },
                20ms);
        },
        30s));

    video->setTalkbackEnabled(false, 0);
    EXPECT_FALSE(video->isTalkbackEnabled());
    EXPECT_EQ(audio.destroyed, 1);
    ASSERT_TRUE(f.runUntil([&] { return f.log(video).count(VS_Talkback) == 2; }));
    EXPECT_EQ(f.log(video).events.back().info0, 0u);
}

} // namespace
} // namespace video
