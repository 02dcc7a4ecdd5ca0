#include "map/missing_tile_memory.h"

#include <gtest/gtest.h>

namespace {

TEST(MissingTileMemory, ATileIsMissingUntilItsTimeOrUntilItArrives) {
    map::MissingTileMemory memory(8);
    memory.remember(1, 1000);
    memory.remember(2, 1000);
    EXPECT_TRUE(memory.isMissing(1, 999));
    EXPECT_FALSE(memory.isMissing(1, 1000)) << "its time has come";
    EXPECT_FALSE(memory.isMissing(3, 0)) << "never remembered";
    // Remembered again after a second "not found": the new time counts.
    memory.remember(1, 5000);
    EXPECT_TRUE(memory.isMissing(1, 4999));
    EXPECT_EQ(memory.size(), 2u);
    memory.forget(2);
    EXPECT_FALSE(memory.isMissing(2, 0));
    memory.forget(2);
    EXPECT_EQ(memory.size(), 1u);
}

TEST(MissingTileMemory, WhenFullTheTileRememberedLongestAgoLeaves) {
    map::MissingTileMemory memory(3);
    memory.remember(1, 1000);
    memory.remember(2, 1000);
    memory.remember(3, 1000);
    // Tile 1 is remembered anew, so tile 2 is now the oldest.
    memory.remember(1, 2000);
    memory.remember(4, 1000);
    EXPECT_EQ(memory.size(), 3u);
    EXPECT_FALSE(memory.isMissing(2, 0));
    for (const std::uint64_t key : {1u, 3u, 4u}) {
        EXPECT_TRUE(memory.isMissing(key, 0)) << key;
    }
}

} // namespace
