#include "cloud/dropbox_content_hasher.h"
#include "cloud/dropbox_download_spool.h"
#include "cloud/dropbox_manager.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Bytes that differ from block to block, so that a block hashed twice or out of order shows.
std::vector<std::uint8_t> spoolTestBytes(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t state = 12345;
    for (std::uint8_t& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

std::string spoolTestOneShotHash(const std::vector<std::uint8_t>& bytes) {
    char hash[DROPBOX_MAX_CONTENT_HASH_LEN] = {};
    EXPECT_TRUE(computeDropboxContentHash(bytes.data(), bytes.size(), hash, sizeof hash));
    return hash;
}

mode_t spoolTestModeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 0777;
}

// Sizes on both sides of the 4 MiB block, fed in chunks that do and do not divide it.
TEST(DropboxContentHasher, GivesTheOneShotHashForAnySizeAndSplit) {
    constexpr std::size_t kBlock = DropboxContentHasher::kBlockBytes;
    const std::vector<std::uint8_t> all = spoolTestBytes(2 * kBlock + 3);
    DropboxContentHasher hasher;
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{1}, kBlock - 1, kBlock, kBlock + 1, 2 * kBlock + 3}) {
        const std::vector<std::uint8_t> bytes(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(size));
        for (const std::size_t chunk : {std::size_t{16384}, std::size_t{1000003}, kBlock + 7}) {
            for (std::size_t at = 0; at < size; at += chunk) {
                ASSERT_TRUE(hasher.add(bytes.data() + at, std::min(chunk, size - at)));
            }
            char hash[DROPBOX_MAX_CONTENT_HASH_LEN] = {};
            ASSERT_TRUE(hasher.finish(hash, sizeof hash));
            EXPECT_EQ(hash, spoolTestOneShotHash(bytes)) << size << " bytes in chunks of " << chunk;
        }
    }
    char tooShort[DROPBOX_MAX_CONTENT_HASH_LEN - 1];
    EXPECT_FALSE(hasher.finish(tooShort, sizeof tooShort));
}

// A spool file is private in a private folder and holds the bytes with their hash; one moved away and
// released stays where it went, one dropped leaves nothing.
TEST(DropboxDownloadSpool, WritesPrivatelyWithItsHashAndLeavesNothingUnlessReleased) {
    testing_support::TempFolder temp;
    const std::string folder = temp / "spool/inner/";
    const std::vector<std::uint8_t> bytes = spoolTestBytes(DropboxContentHasher::kBlockBytes + 99);
    DropboxDownloadSpool spool;
    ASSERT_TRUE(spool.create(folder));
    EXPECT_EQ(spoolTestModeOf(folder), 0700u);
    EXPECT_EQ(spoolTestModeOf(spool.path()), 0600u);
    ASSERT_TRUE(spool.append(bytes.data(), 1000));
    ASSERT_TRUE(spool.append(bytes.data() + 1000, bytes.size() - 1000));
    EXPECT_EQ(spool.readFront(10), std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 10));
    ASSERT_TRUE(spool.finish());
    EXPECT_EQ(spool.size(), bytes.size());
    EXPECT_EQ(spool.contentHash(), spoolTestOneShotHash(bytes));

    DropboxDownloadSpool moved = std::move(spool);
    EXPECT_FALSE(spool.holdsFile());
    const std::string target = temp / "target.bin";
    testing_support::writeTextFile(target, "older copy");
    ASSERT_EQ(::rename(moved.path().c_str(), target.c_str()), 0);
    moved.release();
    EXPECT_FALSE(moved.holdsFile());
    const std::string arrived = testing_support::readTextFile(target);
    EXPECT_TRUE(std::vector<std::uint8_t>(arrived.begin(), arrived.end()) == bytes);

    std::string dropped;
    {
        DropboxDownloadSpool unfinished;
        ASSERT_TRUE(unfinished.create(folder));
        ASSERT_TRUE(unfinished.append("abc", 3));
        dropped = unfinished.path();
    }
    EXPECT_FALSE(fs::exists(dropped));
    EXPECT_TRUE(fs::is_empty(folder));
}

// What a killed run left in the folder goes; other files stay. A folder made by others is made private.
TEST(DropboxDownloadSpool, ClearFolderRemovesOnlySpoolFiles) {
    testing_support::TempFolder temp;
    const std::string folder = temp / "spool";
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::all);
    testing_support::writeTextFile(folder + "/download-Ab12Cd", "half a file");
    testing_support::writeTextFile(folder + "/notes.txt", "kept");
    DropboxDownloadSpool::clearFolder(folder);
    EXPECT_FALSE(fs::exists(folder + "/download-Ab12Cd"));
    EXPECT_TRUE(fs::exists(folder + "/notes.txt"));
    DropboxDownloadSpool spool;
    ASSERT_TRUE(spool.create(folder));
    EXPECT_EQ(spoolTestModeOf(folder), 0700u);
}

} // namespace
