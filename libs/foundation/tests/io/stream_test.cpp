#include "io/stream.h"
#include "support/recording_heap.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

namespace {

TEST(BufferRWStreamTest, WritesAreClampedToTheBuffer) {
    std::uint8_t buffer[10] = {};
    io::BufferRWStream stream(buffer, sizeof buffer);
    std::uint8_t data[16];
    std::iota(data, data + 16, 1);

    EXPECT_EQ(stream.write(data, 16), 10u);
    EXPECT_EQ(stream.write(data, 1), 0u);
    EXPECT_TRUE(stream.eof());
    EXPECT_TRUE(stream.seek(0, io::kSeekSet));
    std::uint8_t back[4] = {};
    EXPECT_EQ(stream.read(back, 4), 4u);
    EXPECT_EQ(std::memcmp(back, data, 4), 0);
    EXPECT_EQ(stream.tell(), 4u);
}

TEST(BufferRWStreamTest, SeekStaysInsideTheBuffer) {
    std::uint8_t buffer[10] = {};
    io::BufferRWStream stream(buffer, sizeof buffer);
    struct Case {
        std::int64_t offset;
        std::int32_t origin;
        bool accepted;
        std::uint64_t position; // afterwards, from a start position of 4
    };
    const Case cases[] = {
        {10, io::kSeekSet, true, 10},
        {11, io::kSeekSet, false, 4},
        {-1, io::kSeekSet, false, 4},
        {0, io::kSeekEnd, true, 10},
        {1, io::kSeekEnd, false, 4},
        {-10, io::kSeekEnd, true, 0},
        {2, io::kSeekCurrent, true, 6},
        {-5, io::kSeekCurrent, false, 4},
        // Every origin other than start and end counts from the position.
        {3, 7, true, 7},
        {INT64_MAX, io::kSeekCurrent, false, 4},
        {INT64_MIN, io::kSeekEnd, false, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " from " << c.origin);
        ASSERT_TRUE(stream.seek(4, io::kSeekSet));
        EXPECT_EQ(stream.seek(c.offset, c.origin), c.accepted);
        EXPECT_EQ(stream.tell(), c.position);
    }
}

TEST(BufferRWStreamTest, MapGivesBytesInPlaceWithoutMoving) {
    std::uint8_t buffer[10] = {};
    io::BufferRWStream stream(buffer, sizeof buffer);
    ASSERT_TRUE(stream.seek(6, io::kSeekSet));
    EXPECT_EQ(stream.map(4), buffer + 6);
    EXPECT_EQ(stream.map(5), nullptr);
    EXPECT_EQ(stream.tell(), 6u);
}

TEST(DynamicBufferRWStreamTest, GrowsByStepAndKeepsContent) {
    testing_support::RecordingHeap heap;
    {
        io::DynamicBufferRWStream stream(&heap, 4096, 4096);
        std::vector<std::uint8_t> data(5000);
        std::iota(data.begin(), data.end(), 0);

        EXPECT_EQ(stream.write(data.data(), data.size()), 5000u);
        ASSERT_EQ(heap.requests.size(), 2u);
        EXPECT_EQ(heap.requests[1].size, 8192u);
        EXPECT_EQ(heap.requests[1].alignment, 8u);
        EXPECT_EQ(stream.tell(), 5000u);
        EXPECT_EQ(stream.size(), 5000u) << "the end is what the write needed, not the allocation";
        EXPECT_TRUE(stream.eof());

        // Small writes fill the rounded allocation before the heap is asked again.
        EXPECT_EQ(stream.write(data.data(), 100), 100u);
        EXPECT_EQ(heap.requests.size(), 2u);

        std::vector<std::uint8_t> back(5000);
        ASSERT_TRUE(stream.seek(0, io::kSeekSet));
        EXPECT_EQ(stream.read(back.data(), back.size()), 5000u);
        EXPECT_EQ(back, data);
    }
    EXPECT_EQ(heap.live, 0);
}

TEST(DynamicBufferRWStreamTest, ReadPastEndExtendsWithZeros) {
    io::DynamicBufferRWStream stream(nullptr, 0, 1);
    const char text[] = "abc";
    ASSERT_EQ(stream.write(text, 3), 3u);
    std::uint8_t out[6];
    std::memset(out, 0xEE, sizeof out);
    ASSERT_TRUE(stream.seek(0, io::kSeekSet));
    EXPECT_EQ(stream.read(out, 6), 6u);
    EXPECT_EQ(std::memcmp(out, "abc\0\0\0", 6), 0);
}

TEST(DynamicBufferRWStreamTest, RefusedGrowthCutsTheTransfer) {
    testing_support::RecordingHeap heap;
    io::DynamicBufferRWStream stream(&heap, 4, 4);
    heap.refuse = true;
    EXPECT_EQ(stream.write("123456", 6), 4u);
    EXPECT_EQ(stream.tell(), 4u);
}

TEST(FileRWStreamTest, ReadsWritesSeeksAndReportsEndOfFile) {
    testing_support::TempFolder folder;
    const std::string path = folder / "data.bin";
    {
        io::FileRWStream stream(std::fopen(path.c_str(), "wb+"), true);
        EXPECT_EQ(stream.write("hello world", 11), 11u);
        EXPECT_EQ(stream.tell(), 11u);
        EXPECT_TRUE(stream.seek(-5, io::kSeekEnd));
        char out[16] = {};
        EXPECT_FALSE(stream.eof());
        EXPECT_EQ(stream.read(out, sizeof out), 5u);
        EXPECT_STREQ(out, "world");
        EXPECT_TRUE(stream.eof()) << "set once a read ran into the end";
        EXPECT_EQ(stream.map(1), nullptr);
    }
    EXPECT_EQ(testing_support::readTextFile(path), "hello world");

    // A stream that does not own its handle leaves it open.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    {
        io::FileRWStream borrowed(file, false);
        char first = 0;
        EXPECT_EQ(borrowed.read(&first, 1), 1u);
    }
    EXPECT_EQ(std::fgetc(file), 'e');
    std::fclose(file);
}

} // namespace
