// The downloaded content on its way to the main thread: a token gives its content once, a stop frees what
// is held (spool files included) and leaves nothing for a token from before it, and the worker taking back
// content while the main thread stops the sync gets either the whole content or nothing.

#include "projects/projectIO/connectors/downloaded_files.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

DownloadedFiles::Content downloadedTestBytes(std::uint8_t tag) {
    DownloadedFiles::Content content;
    content.bytes = {tag, tag, tag};
    return content;
}

DownloadedFiles::Content downloadedTestSpool(const std::string& folder, std::uint8_t tag) {
    DownloadedFiles::Content content;
    EXPECT_TRUE(content.spool.create(folder));
    EXPECT_TRUE(content.spool.append(&tag, 1));
    EXPECT_TRUE(content.spool.finish());
    return content;
}

bool downloadedTestIsEmpty(const DownloadedFiles::Content& content) {
    return content.bytes.empty() && !content.spool.holdsFile();
}

std::size_t downloadedTestFilesIn(const std::string& folder) {
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        files += entry.is_regular_file() ? 1 : 0;
    }
    return files;
}

TEST(DownloadedFiles, ATokenGivesItsContentOnceAndNothingThatCameAfterAStop) {
    testing_support::TempFolder spoolFolder;
    DownloadedFiles files;

    // A token taken twice: the second take (a task run again, the worker's take-back after the main
    // thread's) gets nothing.
    const std::uint64_t first = files.put(downloadedTestBytes(1));
    EXPECT_EQ(files.take(first).value().bytes, std::vector<std::uint8_t>(3, 1));
    EXPECT_FALSE(files.take(first).has_value());
    EXPECT_FALSE(files.take(0).has_value());

    // An empty download is content, not nothing.
    const std::uint64_t empty = files.put(DownloadedFiles::Content{});
    const std::optional<DownloadedFiles::Content> taken = files.take(empty);
    ASSERT_TRUE(taken.has_value());
    EXPECT_TRUE(downloadedTestIsEmpty(*taken));

    // The stop frees a spool file nobody took; the task that runs after it takes nothing.
    const std::uint64_t spooled = files.put(downloadedTestSpool(spoolFolder.path(), 2));
    ASSERT_EQ(downloadedTestFilesIn(spoolFolder.path()), 1u);
    files.clear();
    EXPECT_EQ(downloadedTestFilesIn(spoolFolder.path()), 0u);
    EXPECT_FALSE(files.take(spooled).has_value());

    // Content put after the stop is never taken under a token from before it.
    const std::uint64_t afterStop = files.put(downloadedTestBytes(3));
    EXPECT_NE(afterStop, spooled);
    EXPECT_NE(afterStop, first);
    EXPECT_FALSE(files.take(spooled).has_value());
    EXPECT_EQ(files.take(afterStop).value().bytes, std::vector<std::uint8_t>(3, 3));
}

// The worker puts spooled content and takes it back (its post was refused) while the main thread stops
// the sync again and again: each take gets its own spool file whole or nothing, a file taken is never
// removed by the stop, and after the last stop no file is left.
TEST(DownloadedFiles, AWorkerTakeRacingTheStopsClearGetsTheWholeContentOrNothing) {
    constexpr int kRounds = 400;
    testing_support::TempFolder spoolFolder;
    DownloadedFiles files;
    std::atomic<bool> workerDone{false};
    std::atomic<int> wrong{0};
    std::thread worker([&] {
        files.takeOwnership();
        for (int round = 0; round < kRounds; ++round) {
            const std::uint64_t token = files.put(downloadedTestSpool(spoolFolder.path(), 7));
            std::optional<DownloadedFiles::Content> taken = files.take(token);
            if (!taken) {
                continue;
            }
            DownloadedFiles::Content& content = *taken;
            const bool whole = content.bytes.empty() && content.spool.finished() &&
                               content.spool.size() == 1 && std::filesystem::exists(content.spool.path());
            wrong += whole ? 0 : 1;
        }
        workerDone.store(true);
    });
    while (!workerDone.load()) {
        files.clear();
        std::this_thread::yield();
    }
    worker.join();
    files.clear();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(downloadedTestFilesIn(spoolFolder.path()), 0u);
}

} // namespace
