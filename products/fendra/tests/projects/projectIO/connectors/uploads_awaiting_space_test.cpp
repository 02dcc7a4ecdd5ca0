// The uploads a full Dropbox account refused: they wait together until one delay after the latest refusal,
// and go once, on a clock the test drives.

#include "projects/projectIO/connectors/uploads_awaiting_space.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr char kAwaitingTestSnapshot[] = "/p/3F2504E0-4F89-11D3-9A0C-0305E82C3301.project/a.snap";
constexpr char kAwaitingTestDatabase[] = "/p/3F2504E0-4F89-11D3-9A0C-0305E82C3301.project/b.db";

TEST(UploadsAwaitingSpace, TheRefusedFilesGoOnceTogetherOneDelayAfterTheLatestRefusal) {
    UploadsAwaitingSpace waiting(60s);
    const UploadsAwaitingSpace::Clock::time_point start{};
    EXPECT_TRUE(waiting.empty());
    EXPECT_TRUE(waiting.takeDue(start).empty());

    waiting.note(kAwaitingTestSnapshot, start);
    waiting.note(kAwaitingTestDatabase, start + 20s);
    waiting.note(kAwaitingTestSnapshot, start + 30s);
    EXPECT_FALSE(waiting.empty());
    // The latest refusal sets the retry: 60 s after it.
    EXPECT_EQ(waiting.timeUntilRetry(start + 40s), 50s);
    EXPECT_TRUE(waiting.takeDue(start + 89s).empty());
    EXPECT_FALSE(waiting.empty());

    const std::vector<std::string> due = waiting.takeDue(start + 90s);
    EXPECT_EQ(due, (std::vector<std::string>{kAwaitingTestSnapshot, kAwaitingTestDatabase}))
        << "each file once, in the order refused";
    EXPECT_TRUE(waiting.empty());
    EXPECT_TRUE(waiting.takeDue(start + 200s).empty());
    EXPECT_EQ(waiting.timeUntilRetry(start + 200s), 0ms) << "a retry long due waits no more";
}

} // namespace
