// The decoder and the decoder manager over a scripted back end, on a hand-driven clock: key-frame request
// spacing, synchronisation, the payload-type filter, session search and its events.
#include "support/rtp_capture.h"
#include "support/rtp_packets.h"
#include "video/decoder/decoder.h"
#include "video/decoder/decoder_manager.h"
#include "video/deencap/packet_reorder_buffer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <vector>

namespace video {
namespace {

class ScriptedBackend;

class ScriptedSession final : public IDecoderSession {
public:
    explicit ScriptedSession(IDecoderBackend* backend) : backend_(backend) {}
    uint32_t decodeFrameAsync(const EncodedFrameDescriptor& descriptor, VideoFramePool*) override {
        submitted.push_back(descriptor.info);
        return result;
    }
    void skipFrame(const EncodedFrameDescriptor& descriptor) override { skipped.push_back(descriptor.info); }
    void flush() override {}
    void setFlag(bool value) override { flag = value; }
    IDecoderBackend* getBackend() override { return backend_; }

    std::vector<EncodedFrameInfo> submitted;
    std::vector<EncodedFrameInfo> skipped;
    uint32_t result = kDecodeAccepted;
    bool flag = false;

private:
    IDecoderBackend* backend_;
};

class ScriptedBackend final : public IDecoderBackend {
public:
    uint32_t init(const DecoderManagerDesc&) override { return 0; }
    void shutdown() override {}
    bool canDecode(const EncodedFrameDescriptor&) override { return decodes; }
    uint32_t createSession(IDecoderSession*& out, const EncodedFrameDescriptor&, DecoderEventCallback,
                           void*) override {
        ++sessionsCreated;
        session = new ScriptedSession(this);
        out = session;
        return 0;
    }
    void destroySession(IDecoderSession* s) override {
        delete s;
        session = nullptr;
    }
    const char* getName() override { return "ScriptedBackend"; }
    void update() override {}
    void suspend() override {}
    void getCapabilities(DecoderCapabilities& out) override { out = capabilities; }
    uint32_t getSessionCount() override { return session != nullptr ? 1 : 0; }

    bool decodes = true;
    DecoderCapabilities capabilities;
    ScriptedSession* session = nullptr;
    int sessionsCreated = 0;
};

struct ManualClock {
    uint64_t ms = 0;
    static uint64_t now(void* self) { return static_cast<ManualClock*>(self)->ms; }
    TickSource source() { return TickSource{now, this, 1000}; }
};

class DecoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("KV_ASSERT_DIALOG", "0", 1);
        manager = createDecoderManagerWithoutPlatform(DecoderManagerDesc());
        ASSERT_NE(manager, nullptr);
        for (DecoderCapabilities::Codec& codec : backend.capabilities.codecs) {
            codec.decodable = 1;
        }
        ASSERT_EQ(manager->registerBackend(&backend), 0u);
        decoder = createDecoder(manager, nullptr, record, this, clock.source());
        ASSERT_NE(decoder, nullptr);
    }
    void TearDown() override {
        destroyDecoder(decoder);
        manager->unregisterBackend(&backend);
        destroyDecoderManager(manager);
    }

    static void record(uint32_t event, void* self) { ++static_cast<DecoderTest*>(self)->events[event]; }

    uint32_t submit(uint32_t flags, uint32_t width = 320, uint32_t height = 240,
                    uint32_t codec = EncodedFrameInfo::CodecH264) {
        EncodedFrameDescriptor descriptor;
        descriptor.info.codec = codec;
        descriptor.info.flags = flags;
        descriptor.info.codedWidth = width;
        descriptor.info.codedHeight = height;
        descriptor.info.frameNumber = nextFrame++;
        descriptor.data = payload;
        descriptor.size = sizeof(payload);
        return decoder->decodeFrameAsync(&descriptor);
    }

    ManualClock clock;
    ScriptedBackend backend;
    DecoderManager* manager = nullptr;
    Decoder* decoder = nullptr;
    std::map<uint32_t, int> events;
    uint64_t nextFrame = 1;
    const uint8_t payload[8] = {0, 0, 0, 4, 0x65, 0x88, 0x84, 0x00};
};

TEST_F(DecoderTest, KeyFrameRequestsStayAtLeastFiveSecondsApart) {
    // The decoder starts unsynchronised; its creation at 0 ms counts as the last request.
    struct Step {
        uint64_t ms;
        int requests;
    };
    const Step steps[] = {{0, 0}, {4999, 0}, {5000, 1}, {9999, 1}, {10000, 2}, {10001, 2}, {16000, 3}};
    for (const Step& step : steps) {
        clock.ms = step.ms;
        decoder->update();
        EXPECT_EQ(events[kDecoderEventKeyFrameWanted], step.requests) << "at " << step.ms << " ms";
    }
}

TEST_F(DecoderTest, SynchronisedStreamsRequestNothing) {
    clock.ms = 4000;
    ASSERT_EQ(submit(EncodedFrameInfo::FlagKey), kDecodeAccepted);
    clock.ms = 20000;
    decoder->update();
    EXPECT_EQ(events[kDecoderEventKeyFrameWanted], 0);
}

// A loss one second after a key frame asks the camera for a key frame at once: only the requests are
// spaced, a key frame that came does not postpone the next one.
TEST_F(DecoderTest, ALossAsksForAKeyFrameAtOnce) {
    const test::Bytes idr = {0x65, 0x88, 0x80};
    const test::Bytes p = {0x41, 0xC0, 0, 0, 0};
    test::PacketFields fields;
    fields.marker = true;
    fields.sequence = 1;
    fields.timestamp = 1000;
    clock.ms = 6000;
    test::Bytes packet = test::rtpPacket(fields, idr);
    decoder->decodeFromRTP(packet.data(), packet.size(), nullptr);
    ASSERT_NE(backend.session, nullptr);
    ASSERT_EQ(backend.session->submitted.size(), 1u);

    clock.ms = 7000;
    fields.sequence = 3; // 2 is lost; the reorder window gives it up once it is full
    for (size_t i = 0; i <= deencap::PacketReorderBuffer::kMinHeld; ++i) {
        fields.timestamp += 3600;
        packet = test::rtpPacket(fields, p);
        decoder->decodeFromRTP(packet.data(), packet.size(), nullptr);
        ++fields.sequence;
    }
    EXPECT_EQ(events[kDecoderEventKeyFrameWanted], 1);
    EXPECT_EQ(backend.session->submitted.size(), 1u); // the damaged frames wait for a key frame
    clock.ms = 8000;
    decoder->update();
    EXPECT_EQ(events[kDecoderEventKeyFrameWanted], 1); // the next request waits five seconds
    clock.ms = 12000;
    decoder->update();
    EXPECT_EQ(events[kDecoderEventKeyFrameWanted], 2);
}

// The first loss of a synchronised run asks for a key frame at once, even soon after the decoder started
// (unless a request went out within the last second); further losses while decoding waits ask no sooner
// than five seconds after the last request.
TEST_F(DecoderTest, TheFirstLossOfASynchronisedRunAsksAtOnce) {
    const test::Bytes idr = {0x65, 0x88, 0x80};
    const test::Bytes p = {0x41, 0xC0, 0, 0, 0};
    test::PacketFields fields;
    fields.marker = true;
    fields.sequence = 1;
    fields.timestamp = 1000;
    const auto send = [&](const test::Bytes& payload) {
        fields.timestamp += 3600;
        const test::Bytes packet = test::rtpPacket(fields, payload);
        decoder->decodeFromRTP(packet.data(), packet.size(), nullptr);
        ++fields.sequence;
    };
    // A key frame, then a packet lost and the window given up (it holds a few packets at this rate).
    const auto lossAfterKeyFrame = [&] {
        send(idr);
        ++fields.sequence;
        for (size_t i = 0; i <= deencap::PacketReorderBuffer::kMinHeld; ++i) {
            send(p);
        }
    };
    struct Step {
        uint64_t ms;
        int requests;
    };
    const Step steps[] = {{1000, 1}, {1500, 1}, {3000, 2}, {9000, 3}};
    for (const Step& step : steps) {
        clock.ms = step.ms;
        lossAfterKeyFrame();
        EXPECT_EQ(events[kDecoderEventKeyFrameWanted], step.requests) << "at " << step.ms << " ms";
    }
}

// The leading pictures (RASL) of the key frame decoding resumes at are left out; those of later key frames
// are decoded.
TEST_F(DecoderTest, LeadingPicturesOfTheResumeKeyFrameAreSkipped) {
    constexpr uint32_t kLeadingB = EncodedFrameInfo::FlagB | EncodedFrameInfo::FlagSkippableLeading;
    EXPECT_EQ(submit(kLeadingB), kDecodeNotDecoded); // before any key frame
    ASSERT_EQ(submit(EncodedFrameInfo::FlagKey), kDecodeAccepted);
    EXPECT_EQ(submit(kLeadingB), kDecodeNotDecoded);
    EXPECT_EQ(submit(kLeadingB), kDecodeNotDecoded);
    EXPECT_EQ(submit(EncodedFrameInfo::FlagP), kDecodeAccepted);
    ASSERT_EQ(submit(EncodedFrameInfo::FlagKey), kDecodeAccepted); // a later key frame of the same run
    EXPECT_EQ(submit(kLeadingB), kDecodeAccepted);
    ASSERT_EQ(backend.session->submitted.size(), 4u);
    EXPECT_EQ(backend.session->submitted[3].flags, kLeadingB);
}

// A picture that refers to a lost one is left out alone: the pictures after it are decoded without waiting
// for a key frame, and the first such picture asks for one at once (later ones of the run no sooner than
// five seconds after); a leading picture of the key frame decoding started at asks for none.
TEST_F(DecoderTest, APictureReferringToALostOneIsLeftOutAlone) {
    constexpr uint32_t kMissingB = EncodedFrameInfo::FlagB | EncodedFrameInfo::FlagMissingReference;
    constexpr uint32_t kMissingLeading = kMissingB | EncodedFrameInfo::FlagSkippableLeading;
    clock.ms = 10000;
    ASSERT_EQ(submit(EncodedFrameInfo::FlagKey), kDecodeAccepted);
    EXPECT_EQ(submit(EncodedFrameInfo::FlagP), kDecodeAccepted);
    const int before = events[kDecoderEventKeyFrameWanted];
    EXPECT_EQ(submit(kMissingB), kDecodeNotDecoded);
    EXPECT_EQ(events[kDecoderEventKeyFrameWanted], before + 1);
    EXPECT_EQ(submit(EncodedFrameInfo::FlagB), kDecodeAccepted);
    clock.ms += 2000;
    EXPECT_EQ(submit(kMissingB), kDecodeNotDecoded);
    EXPECT_EQ(events[kDecoderEventKeyFrameWanted], before + 1);
    EXPECT_EQ(submit(EncodedFrameInfo::FlagP), kDecodeAccepted);
    clock.ms += 2000;
    ASSERT_EQ(submit(EncodedFrameInfo::FlagKey), kDecodeAccepted);
    EXPECT_EQ(submit(kMissingLeading), kDecodeNotDecoded);
    EXPECT_EQ(events[kDecoderEventKeyFrameWanted], before + 1);
    EXPECT_EQ(submit(EncodedFrameInfo::FlagP), kDecodeAccepted);
    ASSERT_EQ(backend.session->submitted.size(), 6u);
    for (const auto& submitted : backend.session->submitted) {
        EXPECT_EQ(submitted.flags & EncodedFrameInfo::FlagMissingReference, 0u);
    }
}

TEST_F(DecoderTest, PFrameBeforeTheFirstKeyFrameIsNotSubmittedAndCreatesNoSession) {
    EXPECT_EQ(submit(EncodedFrameInfo::FlagP), kDecodeNotDecoded);
    EXPECT_EQ(backend.sessionsCreated, 0);

    decoder->setSessionFlag(true);
    EXPECT_EQ(submit(EncodedFrameInfo::FlagKey), kDecodeAccepted);
    ASSERT_EQ(backend.sessionsCreated, 1);
    EXPECT_TRUE(backend.session->flag) << "a session created later receives the flag";
    EXPECT_EQ(submit(EncodedFrameInfo::FlagP), kDecodeAccepted);
    ASSERT_EQ(backend.session->submitted.size(), 2u);
    EXPECT_EQ(backend.session->submitted[1].flags, uint32_t(EncodedFrameInfo::FlagP));
}

TEST_F(DecoderTest, RefusedFrameDropsSynchronisationUntilTheNextKeyFrame) {
    ASSERT_EQ(submit(EncodedFrameInfo::FlagKey), kDecodeAccepted);
    backend.session->result = kDecodeError;
    EXPECT_EQ(submit(EncodedFrameInfo::FlagP), kDecodeError);
    backend.session->result = kDecodeAccepted;
    // Skipped, not submitted, and asked for at the next request time.
    EXPECT_EQ(submit(EncodedFrameInfo::FlagP), kDecodeNotDecoded);
    EXPECT_EQ(backend.session->skipped.size(), 1u);
    clock.ms = 5000;
    decoder->update();
    EXPECT_EQ(events[kDecoderEventKeyFrameWanted], 1);
    EXPECT_EQ(submit(EncodedFrameInfo::FlagKey), kDecodeAccepted);
    EXPECT_EQ(submit(EncodedFrameInfo::FlagP), kDecodeAccepted);
    EXPECT_EQ(backend.session->submitted.size(), 4u);
}

TEST_F(DecoderTest, NoInfoDropsSynchronisation) {
    ASSERT_EQ(submit(EncodedFrameInfo::FlagKey), kDecodeAccepted);
    EXPECT_EQ(decoder->decodeFrameAsync(nullptr), kDecodeError);
    EXPECT_EQ(submit(EncodedFrameInfo::FlagP), kDecodeNotDecoded);
}

TEST_F(DecoderTest, LargePictureEventOnlyForVideoCodecsWithoutLargePictures) {
    struct Case {
        uint32_t codec;
        uint32_t width;
        uint32_t height;
        int events;
    };
    const Case cases[] = {
        {EncodedFrameInfo::CodecH264, 1280, 720, 1},  {EncodedFrameInfo::CodecH264, 720, 576, 0},
        {EncodedFrameInfo::CodecH264, 576, 721, 1},   {EncodedFrameInfo::CodecH265, 1920, 1080, 1},
        {EncodedFrameInfo::CodecJpeg, 1920, 1080, 0},
    };
    for (const Case& c : cases) {
        EncodedFrameDescriptor descriptor;
        descriptor.info.codec = c.codec;
        descriptor.info.flags = EncodedFrameInfo::FlagKey;
        descriptor.info.codedWidth = c.width;
        descriptor.info.codedHeight = c.height;
        events.clear();
        IDecoderSession* session = manager->findSession(descriptor, record, this);
        ASSERT_NE(session, nullptr);
        backend.destroySession(session);
        EXPECT_EQ(events[kDecoderEventLargePicture], c.events)
            << c.codec << " " << c.width << "x" << c.height;
    }
    backend.capabilities.codecs[0].largePictures = 1;
    events.clear();
    EXPECT_EQ(submit(EncodedFrameInfo::FlagKey, 1280, 720), kDecodeAccepted);
    EXPECT_EQ(events[kDecoderEventLargePicture], 0);
}

TEST_F(DecoderTest, NoBackendForTheFrameRaisesUnsupportedOrNotAccepted) {
    backend.decodes = false;
    EXPECT_EQ(submit(EncodedFrameInfo::FlagKey), kDecodeNotDecoded);
    EXPECT_EQ(events[kDecoderEventNoBackendAccepted], 1) << "the back end lists H.264 as decodable";
    backend.capabilities.codecs[0].decodable = 0;
    EXPECT_EQ(submit(EncodedFrameInfo::FlagKey), kDecodeNotDecoded);
    EXPECT_EQ(events[kDecoderEventCodecUnsupported], 1);
    EXPECT_EQ(backend.sessionsCreated, 0);
}

// Packets of a camera stream relabelled with a payload type.
std::vector<test::Bytes> relabelled(std::vector<test::Bytes> packets, uint8_t payloadType) {
    for (test::Bytes& packet : packets) {
        packet[1] = uint8_t((packet[1] & 0x80) | payloadType);
    }
    return packets;
}

TEST_F(DecoderTest, OnlyTheVideoPayloadTypesReachTheFront) {
    const test::RtpCapture capture = test::captureFromCamera(test::Codec::H264, 160, 128, 4);
    ASSERT_TRUE(capture.error.empty()) << capture.error;
    for (const test::Bytes& packet : relabelled(capture.packets, 96)) {
        EXPECT_FALSE(decoder->decodeFromRTP(packet.data(), packet.size(), nullptr));
    }
    EXPECT_EQ(backend.sessionsCreated, 0);

    for (const test::Bytes& packet : capture.packets) {
        EXPECT_TRUE(decoder->decodeFromRTP(packet.data(), packet.size(), nullptr));
    }
    ASSERT_NE(backend.session, nullptr);
    ASSERT_EQ(backend.session->submitted.size(), capture.accessUnits.size());
    EXPECT_NE(backend.session->submitted[0].flags & EncodedFrameInfo::FlagKey, 0u);
    EXPECT_EQ(backend.session->submitted[0].codedWidth, 160u);
}

TEST(DecoderManagerTest, UsageAndCapabilitiesComeFromTheRegisteredBackends) {
    DecoderManager* manager = createDecoderManagerWithoutPlatform(DecoderManagerDesc());
    ASSERT_NE(manager, nullptr);
    ScriptedBackend first;
    ScriptedBackend second;
    first.capabilities.maxSessions = 16;
    second.capabilities.maxSessions = 4;
    second.capabilities.codecs[2].decodable = 1;
    ASSERT_EQ(manager->registerBackend(&first), 0u);
    ASSERT_EQ(manager->registerBackend(&second), 0u);
    EXPECT_EQ(manager->getCapabilities().codecs[2].decodable, 1);
    DecoderUsage usage;
    manager->getUsage(usage);
    EXPECT_EQ(usage.maxSessions, 20);
    EXPECT_EQ(usage.sessions, 0u);
    manager->unregisterBackend(&first);
    manager->getUsage(usage);
    EXPECT_EQ(usage.maxSessions, 4);
    manager->unregisterBackend(&second);
    destroyDecoderManager(manager);
}

} // namespace
} // namespace video
