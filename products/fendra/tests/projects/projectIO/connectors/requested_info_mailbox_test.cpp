// The answers to the screens' requests on their way to the main thread: one answer per project, a newer one
// replacing the one not taken yet, and the main thread taking while the worker posts never gets an answer
// older than one it took before.

#include "projects/projectIO/connectors/requested_info_mailbox.h"

#include "projects/projectIO/connectors/project_sync_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

constexpr char kMailboxTestProjectA[] = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";
constexpr char kMailboxTestProjectB[] = "21D10B32-AACA-9CE4-44EE-0B194DD55FBC";

sys::uuid_t mailboxTestUuid(const char* text) {
    sys::uuid_t uuid{};
    sys::parseUUID(&uuid, text);
    return uuid;
}

RequestedProjectSyncInfo mailboxTestAnswer(const sys::uuid_t& project, std::int32_t total) {
    RequestedProjectSyncInfo info;
    info.projectUuid = project;
    info.totalCount = total;
    return info;
}

TEST(RequestedInfoMailbox, ANewerAnswerReplacesTheOneNotTakenAndEachProjectHasItsOwn) {
    const sys::uuid_t projectA = mailboxTestUuid(kMailboxTestProjectA);
    const sys::uuid_t projectB = mailboxTestUuid(kMailboxTestProjectB);
    RequestedInfoMailbox<RequestedProjectSyncInfo> mailbox("test mailbox");
    mailbox.post(mailboxTestAnswer(projectA, 1));
    mailbox.post(mailboxTestAnswer(projectB, 10));
    mailbox.post(mailboxTestAnswer(projectA, 2));

    RequestedProjectSyncInfo taken;
    ASSERT_TRUE(mailbox.take(projectA, taken));
    EXPECT_EQ(taken.totalCount, 2);
    EXPECT_FALSE(mailbox.take(projectA, taken));
    ASSERT_TRUE(mailbox.take(projectB, taken));
    EXPECT_EQ(taken.totalCount, 10);
    EXPECT_FALSE(mailbox.take(projectB, taken));
}

// The worker posts ever newer answers while the main thread takes: every answer taken is newer than the one
// before it, and the last one posted is taken in the end.
TEST(RequestedInfoMailbox, TakesRacingPostsNeverGiveAnOlderAnswer) {
    constexpr std::int32_t kAnswers = 5000;
    const sys::uuid_t project = mailboxTestUuid(kMailboxTestProjectA);
    RequestedInfoMailbox<RequestedProjectSyncInfo> mailbox("test mailbox");
    std::atomic<bool> owning{false};
    std::thread worker([&] {
        mailbox.takeOwnership();
        owning.store(true);
        for (std::int32_t i = 1; i <= kAnswers; ++i) {
            mailbox.post(mailboxTestAnswer(project, i));
        }
    });
    while (!owning.load()) {
        std::this_thread::yield();
    }
    std::int32_t last = 0;
    bool older = false;
    while (last != kAnswers && !older) {
        RequestedProjectSyncInfo taken;
        if (mailbox.take(project, taken)) {
            older = taken.totalCount <= last;
            last = taken.totalCount;
        } else {
            std::this_thread::yield();
        }
    }
    worker.join();
    EXPECT_FALSE(older) << "answer " << last << " came after a newer one";
    EXPECT_EQ(last, kAnswers);
}

} // namespace
