// A codec de-encapsulator on its own pool, fed with hand-made packets, for the payload formats' edge cases.
#pragma once

#include "utils/memory.h"
#include "video/deencap/encoded_frame_pool.h"
#include "video/deencap/rtp_packet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace video::test {

template<class Codec>
class CodecFixture : public ::testing::Test {
protected:
    struct Popped {
        bool found = false;
        std::vector<uint8_t> bytes;
        uint32_t pictureType = 0;
        bool discontinuity = false;
        bool skippableLeading = false;
    };

    CodecFixture() : pool(utils::defaultHeap()), factory(&pool), codec(&factory) {}
    ~CodecFixture() override {
        deencap::EncodedFrame* frame = nullptr;
        while (codec.PopCompletedFrame(frame)) {
            factory.releaseFrame(frame);
        }
        codec.releaseCurrentFrame();
    }

    // The de-encapsulator's answer; `gap` receives its gap flag.
    bool feedPacket(const std::vector<uint8_t>& bytes, bool* gap = nullptr) {
        deencap::RtpPacket packet;
        packet.Parse(bytes.data(), bytes.size());
        bool gapDetected = false;
        const bool accepted = codec.ProcessPacket(packet, 0, gapDetected);
        if (gap != nullptr) {
            *gap = gapDetected;
        }
        return accepted;
    }

    // The oldest completed frame, taken out and given back.
    Popped popFrame() {
        Popped popped;
        deencap::EncodedFrame* frame = nullptr;
        if (!codec.PopCompletedFrame(frame)) {
            return popped;
        }
        auto* dynamic = static_cast<DynamicEncodedFrame*>(frame);
        popped.found = true;
        popped.bytes.assign(dynamic->data(), dynamic->data() + dynamic->size);
        popped.pictureType = frame->pictureType;
        popped.discontinuity = frame->discontinuity != 0;
        popped.skippableLeading = frame->skippableLeading != 0;
        factory.releaseFrame(frame);
        return popped;
    }

    EncodedFramePool pool;
    EncodedFrameFactory factory;
    Codec codec;
};

} // namespace video::test
