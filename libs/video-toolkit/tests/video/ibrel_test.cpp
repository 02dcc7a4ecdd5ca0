// Ibrel message builders, and the preset and batched queries against a simulated camera's PTZ head.

#include "video/ibrel.h"

#include "support/task_pump.h"
#include "support/voq_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace video {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const IbrelMessageBuffer& b) {
    return Bytes(b.data(), b.data() + b.size());
}

TEST(IbrelBuilders, WriteHeaderAndScaledValues) {
    struct Case {
        const char* what;
        void (*build)(IbrelMessageBuffer&);
        Bytes expected;
    };
    const Case cases[] = {
        {"position wraps pan and clamps tilt",
         [](IbrelMessageBuffer& b) { buildIbrelPtzPositionCommand(b, -0.5f, -2.0f, 2.5f, 0x01); },
         {0x80, 0, 6, 0x01, 0xD0, 2, 0x81, 0x6F, 0, 0, 0, 250, 0x04, 0}},
        {"position flag bit 2 sends zoom 0 and lands in bit 0",
         [](IbrelMessageBuffer& b) { buildIbrelPtzPositionCommand(b, 0.0f, 0.0f, 3.0f, 0x06); },
         {0x80, 0, 6, 0x01, 0xD0, 2, 0, 0, 0x23, 0x28, 0, 0, 0x03, 0}},
        {"degree speeds clamp to 127 and zoom to 7",
         [](IbrelMessageBuffer& b) { buildIbrelPtzDegreeSpeedCommand(b, 10.0f, -0.5f, 0.3f); },
         {0x80, 0, 6, 0x01, 0x10, 0x89, 0xFF, 28, 0x83}},
        {"step speeds use four bits, zero is not positive",
         [](IbrelMessageBuffer& b) { buildIbrelPtzStepCommand(b, 2.0f, 0.0f, -2.0f); },
         {0x80, 0, 6, 0x01, 0x10, 0x88, 0x8F, 0x00, 0x07}},
        {"speed command",
         [](IbrelMessageBuffer& b) { buildIbrelPtzSpeedCommand(b, 0.5f, -0.5f, 0.5f); },
         {0x80, 0, 6, 0x01, 0x10, 0x85, 0x87, 0x07, 0x83}},
        {"point",
         [](IbrelMessageBuffer& b) { buildIbrelPtzPointCommand(b, 0.5f, 0.25f); },
         {0x80, 0, 6, 0x40, 0x71, 2, 0x13, 0x88, 0x09, 0xC4}},
        {"tenths",
         [](IbrelMessageBuffer& b) { buildIbrelTenthsCommand(b, 12.5f); },
         {0x80, 0, 6, 0x01, 0x26, 2, 0, 125}},
        {"octet",
         [](IbrelMessageBuffer& b) { buildIbrelOctetCommand(b, 0xAB); },
         {0x80, 0, 6, 0x01, 0x14, 2, 0, 0xAB}},
    };
    for (const Case& c : cases) {
        IbrelMessageBuffer buffer;
        buffer.writeU32(0xDEADBEEF); // every builder starts a new message
        c.build(buffer);
        EXPECT_EQ(bytesOf(buffer), c.expected) << c.what;
    }
}

TEST(IbrelBuilders, WritingPastTheEndIsFatal) {
    IbrelMessageBuffer buffer;
    const uint8_t block[IbrelMessageBuffer::MAX_BUFFER_SIZE] = {};
    buffer.write(block, sizeof block);
    EXPECT_DEATH(buffer.writeOctet(1), "ptr \\+ size <= buffer \\+ MAX_BUFFER_SIZE");
}

TEST(IbrelText, ReadsUnitsUpToTheTerminatorAndCutsToTheBuffer) {
    struct Case {
        Bytes input;
        uint32_t max;
        std::u16string expected;
        uint32_t read;
    };
    const Case cases[] = {
        {{0, 'A', 0, 'B', 0, 0, 0, 'C'}, 8, u"AB", 3},
        {{0, 'A', 0, 'B', 0, 'C'}, 8, u"ABC", 3},
        {{0, 'A', 0, 'B', 0, 'C', 0, 'D'}, 3, u"AB", 4},
        {{0, 'A', 0}, 8, u"A", 1},
        {{}, 2, u"", 0},
    };
    for (const Case& c : cases) {
        voqplus::VoqInputStream stream(c.input.data(), c.input.size());
        char16_t buffer[16];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        EXPECT_EQ(readVoqUnicodeString(stream, buffer, c.max), c.read);
        EXPECT_EQ(std::u16string(buffer), c.expected);
    }
    voqplus::VoqInputStream empty;
    char16_t one[1];
    EXPECT_DEATH(readVoqUnicodeString(empty, one, 1), "string && max > 1");
}

// The PTZ head of a simulated camera, reached by a service client.
class IbrelCamera : public ::testing::Test {
protected:
    void SetUp() override {
        voqplus::VoqClient::setDefaultTimeout(60000); // generous: 80 queries on a loaded machine
        camera_ = testing_support::voq::startCamera(testing_support::voq::cameraOptions(30));
        ASSERT_TRUE(camera_);
        client_ = std::make_unique<voqplus::VoqClient>(testing_support::voq::voqUrl(*camera_).c_str(),
                                                       voqplus::Credentials("service", "service-pw"), 0, 1);
    }

    // A request whose answer the test waits for, to order it after sends without answer.
    void roundTrip() {
        testing_support::voq::Recorder answer;
        client_->sendRequest(0, 0x002F1030, voqplus::noPayload(), testing_support::voq::Recorder::callback,
                             &answer);
        ASSERT_TRUE(answer.waitFor(1));
    }

    testing_support::TestQueue queue_;
    std::unique_ptr<camsim::Camera> camera_;
    std::unique_ptr<voqplus::VoqClient> client_;
};

struct BatchResult {
    int calls = 0;
    std::vector<IbrelBatchEntry> entries;
    static void done(void* user, const IbrelBatchEntry* entries, uint64_t size) {
        auto* self = static_cast<BatchResult*>(user);
        ++self->calls;
        self->entries.assign(entries, entries + size / sizeof(IbrelBatchEntry));
    }
};

IbrelBatchEntry entry(uint16_t object, uint8_t member) {
    IbrelBatchEntry e;
    e.object = object;
    e.member = member;
    return e;
}

TEST_F(IbrelCamera, BatchDeliversAllAnswersTogether) {
    BatchResult result;
    IbrelBatchedQuery batch(queue_.get(), BatchResult::done, &result);
    IbrelBatchEntry set = entry(0x0126, 2);
    const uint16_t tenths = 0x0102;
    set.value[0] = 0x02; // 16-bit value in host order, sent big-endian
    set.value[1] = 0x01;
    set.valueLength = 2;
    ASSERT_EQ(tenths, set.value16());
    const IbrelBatchEntry entries[] = {
        set,              // sets and reads back a 16-bit value
        entry(0x0130, 1), // 32-bit value
        entry(0x0131, 1), // 3 raw bytes
        entry(0x0132, 1), // 6 bytes: too long for an entry, dropped
        entry(0x7777, 1), // unknown object: the camera refuses it
    };
    ASSERT_TRUE(batch.send(client_.get(), entries, 5));
    EXPECT_FALSE(batch.send(client_.get(), entries, 1)) << "a batch is outstanding";
    ASSERT_TRUE(queue_.pumpUntil([&] { return result.calls == 1; }));
    ASSERT_EQ(result.entries.size(), 5u);
    EXPECT_EQ(result.entries[0].value16(), tenths);
    EXPECT_EQ(result.entries[1].value32(), 0x1000u);
    EXPECT_EQ(result.entries[2].valueLength, 3u);
    EXPECT_EQ(result.entries[2].value[2], 3);
    EXPECT_EQ(result.entries[3].valueLength, 0u);
    EXPECT_EQ(batch.getFailureCount(), 1u);

    ASSERT_TRUE(batch.send(client_.get(), nullptr, 0)) << "an empty batch completes at once";
    EXPECT_EQ(result.calls, 2);
    EXPECT_TRUE(result.entries.empty());
    batch.cancel();
}

struct PresetDone {
    int calls = 0;
    static void done(void* user) { ++static_cast<PresetDone*>(user)->calls; }
};

TEST_F(IbrelCamera, PresetsRoundTripThroughTheHead) {
    IbrelMessageBuffer position;
    buildIbrelPtzPositionCommand(position, 1.0f, 0.25f, 2.0f, 0);
    voqplus::VoqOutputStream payload;
    payload.write(position.data(), position.size());
    client_->sendRequest(0, kIbrelRequestCode, payload, voqplus::noResponse());
    sendIbrelPresetStore(*client_, 3);
    const std::u16string longName(30, u'n');
    sendIbrelPresetName(*client_, 3, u"Gate");
    sendIbrelPresetName(*client_, 4, longName.c_str());
    sendIbrelPresetStore(*client_, 5);
    sendIbrelPresetDelete(*client_, 5);
    roundTrip();

    PresetDone done;
    IbrelPresetQuery query(queue_.get(), PresetDone::done, &done);
    // One answer comes late, so that the query is still waiting for it when it is asked again.
    camsim::Fault late;
    late.kind = camsim::FaultKind::Late;
    late.code = kIbrelRequestCode;
    late.count = 1;
    late.delay = std::chrono::milliseconds(1500);
    camera_->injectFault(late);
    ASSERT_TRUE(query.queryAll(*client_));
    EXPECT_FALSE(query.queryAll(*client_)) << "answers are outstanding";
    ASSERT_TRUE(queue_.pumpUntil([&] { return done.calls == 1; }));
    const IbrelPreset& gate = query.preset(3);
    EXPECT_EQ(gate.defined, 1);
    EXPECT_EQ(std::u16string(gate.name), u"Gate");
    EXPECT_EQ(gate.rawPan, 5729);
    EXPECT_NEAR(gate.zoom, 2.0f, 1e-6);
    EXPECT_FALSE(std::isinf(gate.pan));
    EXPECT_EQ(std::u16string(query.preset(4).name), longName.substr(0, 20)) << "names keep 20 units";
    EXPECT_EQ(query.preset(5).defined, 0) << "deleted";
    EXPECT_EQ(query.preset(0).defined, 0);
    EXPECT_EQ(query.preset(0).number, 0u);
    query.cancel();
}

} // namespace
} // namespace video
