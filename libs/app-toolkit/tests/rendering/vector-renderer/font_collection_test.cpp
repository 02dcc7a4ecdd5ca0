#include "app/rendering/vector-renderer/font_collection.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> readData(const char* name) {
    std::ifstream in(std::string(KV_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FontCollectionTest, ReadsFacesAndFamilyNames) {
    const auto data = readData("tiny_collection.ttc");
    ASSERT_EQ(app::collectionFaceCount(data.data(), data.size()), 3);
    const char* expected[] = {"Tiny Sans", "Tiny Mono", "Tiny Serif"};
    for (int k = 0; k < 3; ++k) {
        std::uint32_t offset = 0;
        ASSERT_TRUE(app::collectionFaceOffset(data.data(), data.size(), k, &offset));
        char name[app::kFamilyNameCapacity] = "???";
        ASSERT_TRUE(app::readFamilyName(data.data(), data.size(), offset, name));
        EXPECT_STREQ(name, expected[k]);
    }
    std::uint32_t offset = 0;
    EXPECT_FALSE(app::collectionFaceOffset(data.data(), data.size(), 3, &offset));
}

// Offsets and counts from the file are checked against its size.
TEST(FontCollectionTest, DamagedCollectionsAreRefused) {
    EXPECT_EQ(app::collectionFaceCount(nullptr, 0), 0);
    const auto truncated = readData("collection_truncated.ttc");
    ASSERT_EQ(app::collectionFaceCount(truncated.data(), truncated.size()), 3);
    for (int k = 0; k < 3; ++k) {
        std::uint32_t offset = 0;
        char name[app::kFamilyNameCapacity] = "???";
        if (app::collectionFaceOffset(truncated.data(), truncated.size(), k, &offset)) {
            EXPECT_FALSE(app::readFamilyName(truncated.data(), truncated.size(), offset, name));
        }
        EXPECT_STREQ(name, "???");
    }
    const auto huge = readData("collection_huge_count.ttc");
    EXPECT_EQ(app::collectionFaceCount(huge.data(), huge.size()), 0);
    const auto badOffset = readData("collection_bad_offset.ttc");
    std::uint32_t offset = 0;
    EXPECT_FALSE(app::collectionFaceOffset(badOffset.data(), badOffset.size(), 0, &offset));
}

} // namespace
