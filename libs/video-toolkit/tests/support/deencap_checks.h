// Shared checks of the de-encapsulator tests: a front on the default heap, and the comparison of what it
// assembles with the sender's own pictures under injected loss, reordering and duplication.
#pragma once

#include "support/rtp_capture.h"
#include "utils/memory.h"
#include "video/deencap/rtp_deencapsulator.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace video::test {

struct FrontDeleter {
    void operator()(RTPDeencapsultor* front) const { utils::destroyHeapObject(front); }
};
using FrontPtr = std::unique_ptr<RTPDeencapsultor, FrontDeleter>;
// The reorder window's clock stands still, so that a busy machine cannot make a packet wait too long: only
// the window's packet bound gives a missing packet up.
inline FrontPtr makeFront() {
    FrontPtr front(createRTPDeencapsultor(nullptr, 1, nullptr));
    front->setWaitClock([](void*) { return uint64_t{0}; }, nullptr);
    return front;
}

struct Impairment {
    const char* name;
    std::vector<Bytes> (*apply)(const std::vector<Bytes>&);
};
inline const Impairment kImpairments[] = {
    {"clean", [](const std::vector<Bytes>& p) { return p; }},
    {"loss", [](const std::vector<Bytes>& p) { return dropEvery(p, 53, 20); }},
    {"reorder", [](const std::vector<Bytes>& p) { return swapEvery(p, 71); }},
    {"duplicate", [](const std::vector<Bytes>& p) { return duplicateEvery(p, 7); }},
};

// Every impairment: what comes out decodes to the sender's pictures; a clean run delivers every unit.
inline void checkAgainstSender(Codec codec, const RtpCapture& capture) {
    ASSERT_TRUE(capture.error.empty()) << capture.error;
    ASSERT_FALSE(capture.packets.empty());
    for (const Impairment& impairment : kImpairments) {
        SCOPED_TRACE(impairment.name);
        FrontPtr front = makeFront();
        const std::vector<DeliveredFrame> frames = runFront(*front, impairment.apply(capture.packets), codec);
        std::string failure;
        const size_t compared = compareWithReference(codec, capture, frames, failure);
        EXPECT_TRUE(failure.empty()) << failure;
        if (std::string(impairment.name) == "clean") {
            EXPECT_EQ(frames.size(), capture.accessUnits.size());
            EXPECT_EQ(compared, capture.accessUnits.size());
        } else if (std::string(impairment.name) == "duplicate" || std::string(impairment.name) == "reorder") {
            // A repeated packet is dropped and a swapped one waited for: nothing is lost.
            EXPECT_EQ(frames.size(), capture.accessUnits.size());
            EXPECT_EQ(compared, capture.accessUnits.size());
        } else {
            EXPECT_GT(compared, 0u);
        }
    }
}

} // namespace video::test
