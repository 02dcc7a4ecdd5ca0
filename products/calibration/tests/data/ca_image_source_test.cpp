#include "data/ca_image_source.h"
#include "data/ca_image_source_tickets.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// A source that answers from fields the test sets and counts the polls that reach it.
class CaFakeSource : public CaImageSource {
public:
    explicit CaFakeSource(utils::IHeap* heap) : CaImageSource(heap) {}

    int32_t getFrame(CaFrame* /*frame*/) override { return 0; }
    void getInfo(CaImageSourceInfo* info) const override {
        info->kind = TypeCamera;
        std::strcpy(info->location, "https://camera.local");
    }
    CaImageSourceTicket pollCommand(uint64_t id) override {
        ++polls;
        return tickets.poll(id);
    }
    CaImageSourceConnectionStatus getConnectionStatus() const override { return status; }
    void changeStatus(CaImageSourceConnectionStatus next) {
        status = next;
        markModified(MODIFIED_CONNECTION);
    }

    CaImageSourceConnectionStatus status;
    CaImageSourceTicketList tickets;
    int polls = 0;
};

struct CaFakeSourceDeleter {
    void operator()(CaImageSource* source) const { destroyImageSource(source); }
};
using CaFakeSourcePtr = std::unique_ptr<CaFakeSource, CaFakeSourceDeleter>;

CaFakeSourcePtr makeFake() {
    return CaFakeSourcePtr(utils::createHeapObject<CaFakeSource>(nullptr));
}

TEST(CaImageSource, NullSourceAnswersNeutralValues) {
    CaImageSourceInfo info;
    info.kind = 7;
    std::strcpy(info.location, "stale");
    info.name[0] = u'x';
    info.capabilities = 3;
    getImageSourceInfo(nullptr, &info);
    EXPECT_EQ(info.kind, 0);
    EXPECT_EQ(info.location[0], '\0');
    EXPECT_EQ(info.name[0], u'\0');
    EXPECT_EQ(info.capabilities, 0u);

    CaFrame frame;
    EXPECT_EQ(getImageSourceFrame(nullptr, &frame), 0);
    EXPECT_EQ(getImageSourceType(nullptr), CaImageSource::TypeNone);
    EXPECT_FALSE(imageSourceHasCapabilities(nullptr, CaImageSourceInfo::CAPS_PTZ));
    EXPECT_EQ(getImageSourceConnectionStatus(nullptr).state, 0);
    EXPECT_EQ(getImageSourceState(nullptr).displayMode, 0);
    EXPECT_EQ(isImageSourceModified(nullptr), 0u);
    EXPECT_EQ(sendImageSourceCommand(nullptr, CaImageSourceCommand(CaImageSourceCommand::ShowLive)).status,
              CaImageSourceTicket::NotHandled);
    EXPECT_EQ(pollImageSourceCommand(nullptr, 5).status, CaImageSourceTicket::UnknownTicket);
    reconnectImageSource(nullptr);
    destroyImageSource(nullptr);
}

TEST(CaImageSource, BaseAnswersAndStaleInfoIsReset) {
    CaFakeSourcePtr source = makeFake();
    for (uint32_t kind : {0u, 1u, 9u, 25u, 26u, 1000u}) {
        EXPECT_EQ(sendImageSourceCommand(source.get(), CaImageSourceCommand(kind)).status,
                  CaImageSourceTicket::NotHandled)
            << kind;
    }
    EXPECT_FALSE(imageSourceHasCapabilities(source.get(), CaImageSourceInfo::CAPS_PTZ));

    CaImageSourceInfo info;
    info.capabilities = 3;
    info.host[0] = 'h';
    getImageSourceInfo(source.get(), &info);
    EXPECT_EQ(info.kind, CaImageSource::TypeCamera);
    EXPECT_STREQ(info.location, "https://camera.local");
    EXPECT_EQ(info.capabilities, 0u) << "fields the source does not fill start empty";
    EXPECT_EQ(info.host[0], '\0');
}

TEST(CaImageSource, StateIsKnownOnlyWhileConnected) {
    CaFakeSourcePtr source = makeFake();
    EXPECT_EQ(isImageSourceModified(source.get()), 0u);
    const struct {
        int32_t state;
        int32_t stateKnown;
        bool known;
    } cases[] = {{0, 1, false}, {1, 1, false}, {2, 0, false}, {2, 1, true}, {3, 1, false}, {4, 1, false}};
    for (const auto& c : cases) {
        source->changeStatus({c.state, 0, c.stateKnown});
        EXPECT_EQ(isCameraStateKnown(source.get()), c.known) << c.state << "/" << c.stateKnown;
        EXPECT_EQ(getImageSourceState(source.get()).status.state, c.state);
    }
    EXPECT_EQ(isImageSourceModified(source.get()), CaImageSource::MODIFIED_CONNECTION);
    source->clearModifiedFlags(CaImageSource::MODIFIED_CONNECTION);
    EXPECT_EQ(isImageSourceModified(source.get()), 0u);
}

TEST(CaImageSource, TicketIsReportedOnceThenUnknown) {
    CaFakeSourcePtr source = makeFake();
    EXPECT_EQ(pollImageSourceCommand(source.get(), 0).status, CaImageSourceTicket::UnknownTicket);
    EXPECT_EQ(source->polls, 0) << "id 0 never reaches the source";

    const uint64_t id = source->tickets.create(CaImageSourceCommand::UploadCalibration);
    EXPECT_EQ(id >> 48, 9u);
    EXPECT_NE(id & 0xFFFFFFFFFFFFull, 0u);
    EXPECT_EQ(pollImageSourceCommand(source.get(), id).status, CaImageSourceTicket::Running);
    EXPECT_TRUE(source->tickets.finish(id, 0, -17));
    const CaImageSourceTicket done = pollImageSourceCommand(source.get(), id);
    EXPECT_EQ(done.status, 0);
    EXPECT_EQ(done.value, -17);
    EXPECT_EQ(pollImageSourceCommand(source.get(), id).status, CaImageSourceTicket::UnknownTicket);
    EXPECT_FALSE(source->tickets.finish(id, 1, 0)) << "a reported ticket cannot be finished again";
}

TEST(CaImageSourceTicketList, FullListCreatesNoTicketUntilOneIsReported) {
    CaImageSourceTicketList tickets;
    std::vector<uint64_t> ids;
    for (size_t i = 0; i < CaImageSourceTicketList::kCapacity; ++i) {
        ids.push_back(tickets.create(9));
        ASSERT_NE(ids.back(), 0u);
    }
    EXPECT_EQ(tickets.create(9), 0u);
    EXPECT_EQ(tickets.size(), CaImageSourceTicketList::kCapacity);
    EXPECT_EQ(tickets.poll(ids[3]).status, CaImageSourceTicket::Running) << "running tickets stay";
    tickets.finish(ids[3], 1, 0);
    EXPECT_EQ(tickets.poll(ids[3]).status, CaImageSourceTicket::Done);
    EXPECT_NE(tickets.create(9), 0u);
    tickets.remove(ids[0]);
    EXPECT_EQ(tickets.poll(ids[0]).status, CaImageSourceTicket::UnknownTicket);
}

TEST(CaImageSourceTicketList, AnswersFromAnotherThreadReachThePoll) {
    CaImageSourceTicketList tickets;
    std::vector<uint64_t> ids;
    for (int i = 0; i < 64; ++i) {
        ids.push_back(tickets.create(9));
    }
    std::thread answers([&] {
        for (size_t i = 0; i < ids.size(); ++i) {
            tickets.finish(ids[i], 1, static_cast<int64_t>(i));
        }
    });
    size_t reported = 0;
    std::vector<bool> seen(ids.size(), false);
    while (reported < ids.size()) {
        for (size_t i = 0; i < ids.size(); ++i) {
            if (seen[i]) {
                continue;
            }
            const CaImageSourceTicket t = tickets.poll(ids[i]);
            if (t.status == CaImageSourceTicket::Done) {
                EXPECT_EQ(t.value, static_cast<int64_t>(i));
                seen[i] = true;
                ++reported;
            } else {
                ASSERT_EQ(t.status, CaImageSourceTicket::Running);
            }
        }
        std::this_thread::yield();
    }
    answers.join();
    EXPECT_EQ(tickets.size(), 0u);
}

} // namespace
