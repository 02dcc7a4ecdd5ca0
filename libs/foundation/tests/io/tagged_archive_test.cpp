#include "io/tagged_archiver.h"
#include "io/tagged_unarchiver.h"

#include "support/temp_folder.h"
#include "utils/four_cc.h"

#include <gtest/gtest.h>
#include <lz4.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using utils::fourCC;

// Runs `write` against an archiver over a growing memory stream and returns the bytes written.
template<class WriteFn>
Bytes archive(WriteFn write) {
    io::DynamicBufferRWStream stream(nullptr, 64, 64);
    {
        io::TaggedArchiver archiver(&stream);
        write(archiver);
    }
    const auto* data = stream.data();
    return Bytes(data, data + stream.tell());
}

// A reader over a private copy of the bytes: the copy is exactly as long as the archive, so any read past
// its end shows under the address sanitizer.
struct Reader {
    explicit Reader(const Bytes& bytes)
        : copy(static_cast<std::uint8_t*>(std::malloc(bytes.empty() ? 1 : bytes.size()))),
          stream(copy, bytes.size()), reader(&stream) {
        if (!bytes.empty()) {
            std::memcpy(copy, bytes.data(), bytes.size());
        }
    }
    ~Reader() { std::free(copy); }
    std::uint8_t* copy;
    io::BufferRWStream stream;
    io::TaggedUnarchiver reader;
};

Bytes hexBytes(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) {
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

void appendU32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}

Bytes header(std::uint32_t tag, std::uint32_t size, std::uint8_t type) {
    Bytes out;
    appendU32(out, tag);
    appendU32(out, size);
    out.push_back(type);
    return out;
}

Bytes concat(std::initializer_list<Bytes> chunks) {
    Bytes out;
    for (const Bytes& chunk : chunks) {
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    return out;
}

// --- Layout on disk ---------------------------------------------------------------------------------------

TEST(TaggedArchiveLayout, RawRecordIsHeaderAndPayload) {
    EXPECT_EQ(fourCC("uuid"), 0x64697575u);
    const Bytes bytes = archive(
        [](io::TaggedArchiver& a) { EXPECT_TRUE(a.writeData(fourCC("abcd"), "xyz", 3, io::kArchiveRaw)); });
    EXPECT_EQ(bytes, hexBytes({0x61, 0x62, 0x63, 0x64, 3, 0, 0, 0, 1, 'x', 'y', 'z'}));
}

TEST(TaggedArchiveLayout, ListContainerOfTwoBlocksIs65Bytes) {
    const Bytes bytes = archive([](io::TaggedArchiver& a) {
        EXPECT_TRUE(a.beginContainer(fourCC("list"), 2));
        for (std::int32_t value : {7, 8}) {
            a.beginBlock();
            EXPECT_TRUE(a.writeInteger(fourCC("valu"), value));
            a.endBlock();
        }
        EXPECT_TRUE(a.endContainer());
    });
    auto block = [](std::uint8_t value) {
        return concat({header(io::kUntaggedBlockTag, 4, 0), hexBytes({13, 0, 0, 0}),
                       header(fourCC("valu"), 4, 7), hexBytes({value, 0, 0, 0})});
    };
    const Bytes expected =
        concat({header(fourCC("list"), 56, 0x82), hexBytes({2, 0, 0, 0}), block(7), block(8)});
    EXPECT_EQ(bytes.size(), 65u);
    EXPECT_EQ(bytes, expected);
}

TEST(TaggedArchiveLayout, ContainerEntryCounts) {
    struct Case {
        std::uint32_t written;
        int blocks;
        std::uint8_t type;
        std::uint32_t read;
    };
    const Case cases[] = {
        {0, 0, 0x02, 0}, {1, 0, 0x02, 0}, {1, 1, 0x02, 1}, {5, 5, 0x82, 5}, {2, 2, 0x82, 2}};
    for (const Case& c : cases) {
        const Bytes bytes = archive([&](io::TaggedArchiver& a) {
            a.beginContainer(fourCC("cont"), c.written);
            for (int i = 0; i < c.blocks; ++i) {
                a.beginBlock();
                a.writeBool(fourCC("flag"), true);
                a.endBlock();
            }
            a.endContainer();
        });
        EXPECT_EQ(bytes[8], c.type) << c.written;
        const std::uint32_t size = bytes[4] | bytes[5] << 8;
        EXPECT_EQ(size, bytes.size() - 9) << "the size counts the entry word";
        Reader r(bytes);
        std::uint32_t numEntries = 99;
        ASSERT_TRUE(r.reader.beginContainer(fourCC("cont"), &numEntries));
        EXPECT_EQ(numEntries, c.read) << c.written;
        r.reader.endContainer();
    }
}

TEST(TaggedArchiveLayout, StringsAndStreamedRecords) {
    const Bytes bytes = archive([](io::TaggedArchiver& a) {
        EXPECT_TRUE(a.writeString(fourCC("str3"), "ab"));
        EXPECT_TRUE(a.writeStringType8(fourCC("str8"), "c"));
        EXPECT_TRUE(a.writeWideString(fourCC("wide"), u"\u00e9z"));
        EXPECT_TRUE(a.writeDataWithExtra(fourCC("xtra"), 0x01020304, "p", 1, io::kArchiveRaw));
        EXPECT_TRUE(a.beginRecord(fourCC("file"), io::kArchiveRaw));
        EXPECT_TRUE(a.writeRecordBytes("12", 2));
        EXPECT_TRUE(a.writeRecordBytes("345", 3));
        EXPECT_TRUE(a.endRecord());
    });
    const Bytes expected = concat(
        {header(fourCC("str3"), 2, 3), hexBytes({'a', 'b'}), header(fourCC("str8"), 1, 8), hexBytes({'c'}),
         header(fourCC("wide"), 4, 4), hexBytes({0xE9, 0, 'z', 0}), header(fourCC("xtra"), 5, 0x81),
         hexBytes({4, 3, 2, 1, 'p'}), header(fourCC("file"), 5, 1), hexBytes({'1', '2', '3', '4', '5'})});
    EXPECT_EQ(bytes, expected);
}

TEST(TaggedArchiveLayout, WriteFailuresShowInResults) {
    std::uint8_t small[12];
    io::BufferRWStream stream(small, sizeof small);
    io::TaggedArchiver a(&stream);
    EXPECT_TRUE(a.writeData(fourCC("a..."), "x", 1, io::kArchiveRaw));
    EXPECT_FALSE(a.writeData(fourCC("b..."), "y", 1, io::kArchiveRaw));
    EXPECT_FALSE(a.beginContainer(fourCC("c..."), 3));
}

// --- Finding records --------------------------------------------------------------------------------------

Bytes threeInContainer() {
    return archive([](io::TaggedArchiver& a) {
        a.beginContainer(fourCC("cont"), 1);
        a.writeInteger<std::int32_t>(fourCC("frst"), 1);
        a.writeInteger<std::int32_t>(fourCC("scnd"), 2);
        a.writeInteger<std::int32_t>(fourCC("thrd"), 3);
        a.writeInteger<std::int32_t>(fourCC("twin"), 10);
        a.writeInteger<std::int32_t>(fourCC("twin"), 20);
        a.endContainer();
        a.writeInteger<std::int32_t>(fourCC("aftr"), 4);
    });
}

TEST(TaggedArchiveSearch, FieldsReadInAnyOrder) {
    Reader r(threeInContainer());
    ASSERT_TRUE(r.reader.beginSingleContainer(fourCC("cont")));
    std::int32_t value = 0;
    EXPECT_TRUE(r.reader.readValue(fourCC("thrd"), &value));
    EXPECT_EQ(value, 3);
    EXPECT_TRUE(r.reader.readValue(fourCC("frst"), &value));
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(r.reader.readValue(fourCC("scnd"), &value));
    EXPECT_EQ(value, 2);
}

TEST(TaggedArchiveSearch, MissingTagFailsWithoutLosingThePlace) {
    Reader r(threeInContainer());
    ASSERT_TRUE(r.reader.beginSingleContainer(fourCC("cont")));
    std::int32_t value = -1;
    EXPECT_TRUE(r.reader.readValue(fourCC("scnd"), &value));
    EXPECT_FALSE(r.reader.readValue(fourCC("none"), &value));
    EXPECT_EQ(value, 2);
    EXPECT_TRUE(r.reader.readValue(fourCC("frst"), &value));
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(r.reader.readValue(fourCC("thrd"), &value));
    EXPECT_EQ(value, 3);
}

TEST(TaggedArchiveSearch, RepeatedTagsComeInWrittenOrder) {
    Reader r(threeInContainer());
    ASSERT_TRUE(r.reader.beginSingleContainer(fourCC("cont")));
    std::int32_t first = 0, second = 0;
    EXPECT_TRUE(r.reader.readValue(fourCC("twin"), &first));
    EXPECT_TRUE(r.reader.readValue(fourCC("twin"), &second));
    EXPECT_EQ(first, 10);
    EXPECT_EQ(second, 20);
}

TEST(TaggedArchiveSearch, ContainerLimitsTheSearch) {
    Reader r(threeInContainer());
    ASSERT_TRUE(r.reader.beginSingleContainer(fourCC("cont")));
    ASSERT_NE(r.reader.currentFrame(), nullptr);
    EXPECT_EQ(r.reader.currentFrame()->start, 9u);
    std::int32_t value = 0;
    EXPECT_FALSE(r.reader.readValue(fourCC("aftr"), &value));
    r.reader.endContainer();
    EXPECT_EQ(r.reader.currentFrame(), nullptr);
    EXPECT_TRUE(r.reader.readValue(fourCC("aftr"), &value));
    EXPECT_EQ(value, 4);
    // Inside-only records are not found from the top level.
    EXPECT_FALSE(r.reader.readValue(fourCC("frst"), &value));
}

TEST(TaggedArchiveSearch, ForwardSearchEnteringAndTellingDamageFromAbsence) {
    Reader r(threeInContainer());
    io::TaggedUnarchiver::RecordHeader found;
    ASSERT_TRUE(r.reader.findTag(fourCC("cont"), &found));
    std::uint32_t entries = 0;
    ASSERT_TRUE(r.reader.enterContainer(found, &entries));
    EXPECT_EQ(entries, 1u);
    // Onwards only: the second "twin" after the first, then none, where findTag would wrap to the first.
    ASSERT_TRUE(r.reader.findNextTag(fourCC("twin"), &found));
    ASSERT_TRUE(r.reader.findNextTag(fourCC("twin"), &found));
    EXPECT_FALSE(r.reader.findNextTag(fourCC("twin"), &found));
    EXPECT_FALSE(r.reader.damaged()) << "absent, not damaged";
    EXPECT_TRUE(r.reader.findTag(fourCC("twin"), &found));
    r.reader.endContainer();
    // A record that is not a container is not entered.
    ASSERT_TRUE(r.reader.findTag(fourCC("aftr"), &found));
    EXPECT_FALSE(r.reader.enterContainer(found, &entries));

    // The second record claims to run past the end: the search for a tag behind it fails as damaged.
    Bytes lying = concat({header(fourCC("frst"), 1, io::kArchiveRaw), hexBytes({7}),
                          header(fourCC("long"), 100, io::kArchiveRaw), hexBytes({1, 2})});
    Reader broken(lying);
    EXPECT_FALSE(broken.reader.findTag(fourCC("last"), &found));
    EXPECT_TRUE(broken.reader.damaged());
    EXPECT_TRUE(broken.reader.findTag(fourCC("frst"), &found));
    // A header cut short is damage too.
    Reader cut(concat({header(fourCC("frst"), 1, io::kArchiveRaw), hexBytes({7, 'l', 'o'})}));
    EXPECT_FALSE(cut.reader.findNextTag(fourCC("last"), &found));
    EXPECT_TRUE(cut.reader.damaged());
}

TEST(TaggedArchiveSearch, BlocksOfAListAreReadInSequence) {
    const Bytes bytes = archive([](io::TaggedArchiver& a) {
        a.beginContainer(fourCC("list"), 3);
        for (std::int32_t i = 0; i < 3; ++i) {
            a.beginBlock();
            a.writeInteger(fourCC("indx"), i);
            a.writeString(fourCC("name"), std::to_string(i * 11).c_str());
            a.endBlock();
        }
        a.endContainer();
        a.writeString(fourCC("tail"), "end");
    });
    Reader r(bytes);
    std::uint32_t numEntries = 0;
    ASSERT_TRUE(r.reader.beginContainer(fourCC("list"), &numEntries));
    ASSERT_EQ(numEntries, 3u);
    for (std::int32_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(r.reader.beginBlock()) << i;
        char name[8];
        std::int32_t index = -1;
        // Fields of a block in reverse order; a block does not leak into the next.
        EXPECT_TRUE(r.reader.readString(fourCC("name"), name, sizeof name));
        EXPECT_TRUE(r.reader.readValue(fourCC("indx"), &index));
        EXPECT_EQ(index, i);
        EXPECT_EQ(std::string(name), std::to_string(i * 11));
        EXPECT_FALSE(r.reader.readValue(fourCC("tail"), &index));
        r.reader.endBlock();
    }
    EXPECT_FALSE(r.reader.beginBlock());
    r.reader.endContainer();
    char tail[4];
    EXPECT_TRUE(r.reader.readString(fourCC("tail"), tail, sizeof tail));
    EXPECT_STREQ(tail, "end");
}

// --- Typed reads ------------------------------------------------------------------------------------------

TEST(TaggedArchiveRead, StringsCutToTheBufferAndCheckTheirType) {
    const Bytes bytes = archive([](io::TaggedArchiver& a) {
        a.writeString(fourCC("ten."), "0123456789");
        a.writeStringType8(fourCC("file"), "name.txt");
        a.writeWideString(fourCC("wide"), u"wide text");
    });
    Reader r(bytes);
    char five[5] = {'x', 'x', 'x', 'x', 'x'};
    EXPECT_TRUE(r.reader.readString(fourCC("ten."), five, sizeof five));
    EXPECT_STREQ(five, "0123");

    char name[16] = "untouched";
    EXPECT_FALSE(r.reader.readString(fourCC("file"), name, sizeof name));
    EXPECT_STREQ(name, "untouched");
    EXPECT_TRUE(r.reader.readStringType8(fourCC("file"), name, sizeof name));
    EXPECT_STREQ(name, "name.txt");
    EXPECT_FALSE(r.reader.readStringType8(fourCC("ten."), name, sizeof name));

    char raw[16];
    std::uint32_t size = 0;
    EXPECT_TRUE(r.reader.readData(fourCC("ten."), raw, sizeof raw, &size));
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(std::memcmp(raw, "0123456789", 10), 0);

    char16_t wide[5];
    EXPECT_TRUE(r.reader.readWideString(fourCC("wide"), wide, 5));
    EXPECT_EQ(std::u16string(wide), u"wide");
    char16_t whole[16];
    EXPECT_TRUE(r.reader.readWideString(fourCC("wide"), whole, 16));
    EXPECT_EQ(std::u16string(whole), u"wide text");
    EXPECT_FALSE(r.reader.readString(fourCC("ten."), five, 0));
}

TEST(TaggedArchiveRead, FixedSizeValuesNeedTheExactSize) {
    const Bytes bytes = archive([](io::TaggedArchiver& a) {
        a.writeInteger<std::int16_t>(fourCC("two."), 2);
        a.writeInteger<std::int32_t>(fourCC("four"), 4);
        a.writeInteger<std::int64_t>(fourCC("eigh"), 8);
        a.writeFloat(fourCC("dbl."), 2.5);
        a.writeBool(fourCC("bool"), true);
        const std::uint8_t notABool = 2;
        a.writeData(fourCC("odd."), &notABool, 1, io::kArchiveBoolean);
    });
    Reader r(bytes);
    std::int32_t value = -7;
    // A 2-byte record does not fill a 4-byte value, an 8-byte record does not fit: damaged input.
    EXPECT_FALSE(r.reader.readValue(fourCC("two."), &value));
    EXPECT_FALSE(r.reader.readValue(fourCC("eigh"), &value));
    EXPECT_EQ(value, -7);
    EXPECT_TRUE(r.reader.readValue(fourCC("four"), &value));
    EXPECT_EQ(value, 4);
    double d = 0;
    EXPECT_TRUE(r.reader.readValue(fourCC("dbl."), &d));
    EXPECT_EQ(d, 2.5);
    bool flag = false;
    EXPECT_TRUE(r.reader.readBool(fourCC("bool"), &flag));
    EXPECT_TRUE(flag);
    EXPECT_TRUE(r.reader.readBool(fourCC("odd."), &flag));
    EXPECT_TRUE(flag);
}

TEST(TaggedArchiveRead, ExtraWordsPayloadsAndMapping) {
    const std::uint32_t values[3] = {10, 20, 30};
    const Bytes bytes = archive([&](io::TaggedArchiver& a) {
        a.writeDataWithExtra(fourCC("arr."), 3, values, sizeof values, io::kArchiveRaw);
        a.writeData(fourCC("plai"), values, sizeof values, io::kArchiveRaw);
    });
    Reader r(bytes);
    std::uint32_t out[3] = {};
    std::uint32_t size = 0, extra = 99;
    EXPECT_FALSE(r.reader.readDataWithExtra(fourCC("none"), out, sizeof out, &size, &extra));
    EXPECT_EQ(extra, 0u);
    EXPECT_FALSE(r.reader.readDataWithExtra(fourCC("plai"), out, sizeof out, &size, &extra));
    EXPECT_FALSE(r.reader.readDataWithExtra(fourCC("arr."), out, 8, &size, &extra));
    EXPECT_EQ(extra, 3u) << "the extra word comes even when the payload does not fit";
    EXPECT_TRUE(r.reader.readDataWithExtra(fourCC("arr."), out, sizeof out, &size, &extra));
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(out[2], 30u);

    std::uint8_t type = 0;
    ASSERT_TRUE(r.reader.findRecord(fourCC("arr."), &size, &type, &extra));
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(type, 0x81);
    EXPECT_EQ(extra, 3u);
    std::uint32_t tailWords[2] = {};
    EXPECT_EQ(r.reader.readPayload(tailWords, size, 4), 8u);
    EXPECT_EQ(tailWords[0], 20u);
    EXPECT_EQ(r.reader.readPayload(tailWords, 4, 8), 0u);

    const void* mapped = r.reader.mapRecord(fourCC("plai"), &size, &type, &extra);
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(extra, 0u);
    EXPECT_EQ(std::memcmp(mapped, values, sizeof values), 0);
    r.reader.unmapRecord(mapped);
}

TEST(TaggedArchiveRead, FileStreamsDoNotMap) {
    testing_support::TempFolder folder;
    const std::string path = folder / "a.bin";
    {
        io::FileRWStream file(std::fopen(path.c_str(), "wb"), true);
        io::TaggedArchiver a(&file);
        a.writeInteger<std::int32_t>(fourCC("one."), 1);
        a.writeInteger<std::int32_t>(fourCC("two."), 2);
    }
    io::FileRWStream file(std::fopen(path.c_str(), "rb"), true);
    io::TaggedUnarchiver r(&file);
    std::uint32_t size = 0;
    EXPECT_EQ(r.mapRecord(fourCC("one."), &size, nullptr, nullptr), nullptr);
    std::int32_t value = 0;
    EXPECT_TRUE(r.readValue(fourCC("two."), &value));
    EXPECT_EQ(value, 2);
    EXPECT_TRUE(r.readValue(fourCC("one."), &value));
    EXPECT_EQ(value, 1);
    EXPECT_FALSE(r.readValue(fourCC("thre"), &value));
}

// --- Compressed records -----------------------------------------------------------------------------------

Bytes compressedRecord(std::uint32_t tag, std::uint32_t uncompressed, const Bytes& lz4) {
    Bytes payload;
    appendU32(payload, 0);
    appendU32(payload, uncompressed);
    payload.insert(payload.end(), lz4.begin(), lz4.end());
    return concat(
        {header(tag, static_cast<std::uint32_t>(payload.size()), io::kArchiveRaw | io::kArchiveCompressedBit),
         payload});
}

// A literal-only LZ4 block of exactly 8192 compressed bytes (8159 literals).
Bytes literalBlock8192(std::uint8_t seed) {
    Bytes block = {0xF0};
    std::uint32_t rest = 8159 - 15;
    while (rest >= 255) {
        block.push_back(255);
        rest -= 255;
    }
    block.push_back(static_cast<std::uint8_t>(rest));
    for (int i = 0; i < 8159; ++i) {
        block.push_back(static_cast<std::uint8_t>(seed + i * 13));
    }
    return block;
}

TEST(TaggedArchiveCompressed, OneBlockDecodesFromMemory) {
    Bytes plain(20000);
    for (std::size_t i = 0; i < plain.size(); ++i) {
        plain[i] = static_cast<std::uint8_t>("archive"[i % 7]);
    }
    Bytes lz4(LZ4_compressBound(20000));
    lz4.resize(LZ4_compress_default(reinterpret_cast<const char*>(plain.data()),
                                    reinterpret_cast<char*>(lz4.data()), 20000,
                                    static_cast<int>(lz4.size())));
    const Bytes bytes = compressedRecord(fourCC("comp"), 20000, lz4);
    Reader r(bytes);
    Bytes out(20000);
    std::uint32_t size = 0;
    EXPECT_FALSE(r.reader.readData(fourCC("comp"), out.data(), 19999, &size)) << "larger than the capacity";
    ASSERT_TRUE(r.reader.readData(fourCC("comp"), out.data(), 20000, &size));
    EXPECT_EQ(size, 20000u);
    EXPECT_EQ(out, plain);

    // A stated size that the data does not decode to fails.
    Reader wrong(compressedRecord(fourCC("comp"), 19000, lz4));
    EXPECT_FALSE(wrong.reader.readData(fourCC("comp"), out.data(), 20000, &size));
    Bytes damaged = lz4;
    damaged.resize(damaged.size() / 2);
    Reader cut(compressedRecord(fourCC("comp"), 20000, damaged));
    EXPECT_FALSE(cut.reader.readData(fourCC("comp"), out.data(), 20000, &size));
}

// From a file the payload is decoded in 8192-byte chunks; the last chunk copies 100 bytes from the
// previous chunk's output, so it decodes only with the stream's history.
TEST(TaggedArchiveCompressed, ChunksDecodeFromFileWithHistory) {
    const Bytes first = literalBlock8192(1);
    const Bytes second = literalBlock8192(2);
    ASSERT_EQ(first.size(), 8192u);
    // Match of 100 bytes at distance 1000, then 5 literals.
    const Bytes last = {0x0F, 0xE8, 0x03, 81, 0x50, 'E', 'N', 'D', 'O', 'K'};
    const Bytes lz4 = concat({first, second, last});
    const std::uint32_t total = 8159 * 2 + 105;
    const Bytes bytes =
        concat({compressedRecord(fourCC("comp"), total, lz4), header(fourCC("next"), 1, 1), {'n'}});

    testing_support::TempFolder folder;
    const std::string path = folder / "c.bin";
    testing_support::writeTextFile(path, std::string(bytes.begin(), bytes.end()));
    io::FileRWStream file(std::fopen(path.c_str(), "rb"), true);
    io::TaggedUnarchiver r(&file);
    Bytes out(total);
    std::uint32_t size = 0;
    ASSERT_TRUE(r.readData(fourCC("comp"), out.data(), total, &size));
    EXPECT_EQ(size, total);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 8159), Bytes(first.begin() + 33, first.end()));
    EXPECT_EQ(Bytes(out.begin() + 2 * 8159, out.begin() + 2 * 8159 + 100),
              Bytes(out.begin() + 2 * 8159 - 1000, out.begin() + 2 * 8159 - 900));
    EXPECT_EQ(std::string(out.end() - 5, out.end()), "ENDOK");
    char next = 0;
    EXPECT_TRUE(r.readData(fourCC("next"), &next, 1, &size));
    EXPECT_EQ(next, 'n');
}

// --- Damaged input ----------------------------------------------------------------------------------------

Bytes sampleDocument() {
    return archive([](io::TaggedArchiver& a) {
        a.writeString(fourCC("titl"), "project");
        a.beginContainer(fourCC("devs"), 2);
        for (std::int32_t i = 0; i < 2; ++i) {
            a.beginBlock();
            a.writeInteger(fourCC("indx"), i);
            a.writeString(fourCC("name"), "camera");
            a.endBlock();
        }
        a.endContainer();
        a.beginContainer(fourCC("sett"), 1);
        a.writeBool(fourCC("flag"), true);
        a.endContainer();
    });
}

// Reads the whole sample document; returns how many values came through.
int readSampleDocument(io::TaggedUnarchiver& r) {
    int found = 0;
    char text[16];
    found += r.readString(fourCC("titl"), text, sizeof text);
    std::uint32_t numEntries = 0;
    if (r.beginContainer(fourCC("devs"), &numEntries)) {
        for (std::uint32_t i = 0; i < numEntries && r.beginBlock(); ++i) {
            std::int32_t index = 0;
            found += r.readValue(fourCC("indx"), &index);
            found += r.readString(fourCC("name"), text, sizeof text);
            r.endBlock();
        }
        r.endContainer();
    }
    if (r.beginSingleContainer(fourCC("sett"))) {
        bool flag = false;
        found += r.readBool(fourCC("flag"), &flag);
        r.endContainer();
    }
    return found;
}

TEST(TaggedArchiveDamaged, EveryTruncationReadsSafely) {
    const Bytes full = sampleDocument();
    {
        Reader r(full);
        EXPECT_EQ(readSampleDocument(r.reader), 6);
    }
    int previous = 0;
    for (std::size_t length = 0; length < full.size(); ++length) {
        Reader r(Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length)));
        const int found = readSampleDocument(r.reader);
        EXPECT_LT(found, 6) << length;
        EXPECT_GE(found, previous - 1) << length;
        previous = found;
    }
}

TEST(TaggedArchiveDamaged, LyingSizesAndCountsFailTheRead) {
    const Bytes full = sampleDocument();
    // Offsets in the sample: "titl" record 0..15, "devs" header at 16, its entry word at 25, first block at
    // 29 with its length word at 38, first "indx" header at 42.
    struct Case {
        const char* what;
        std::size_t offset;
        std::uint32_t value;
        int expectedFound;
    };
    const Case cases[] = {
        {"string size past the end of the archive", 4, 0x7FFFFFF0, 0},
        {"container size past the end", 20, 0xFFFFFFF0, 1},
        {"entry count the content cannot hold", 25, 0xFFFFFFFF, 2},
        {"block length past its container", 38, 0x00FFFFFF, 2},
        {"record size past its block", 46, 200, 4},
    };
    for (const Case& c : cases) {
        Bytes bytes = full;
        for (int i = 0; i < 4; ++i) {
            bytes[c.offset + i] = static_cast<std::uint8_t>(c.value >> (8 * i));
        }
        Reader r(bytes);
        EXPECT_EQ(readSampleDocument(r.reader), c.expectedFound) << c.what;
    }
}

TEST(TaggedArchiveDamaged, ReaderStopsAt256OpenFrames) {
    const Bytes bytes = archive([](io::TaggedArchiver& a) {
        for (int i = 0; i < 300; ++i) {
            a.beginBlock();
        }
        for (int i = 0; i < 300; ++i) {
            a.endBlock();
        }
    });
    Reader r(bytes);
    int entered = 0;
    while (entered < 300 && r.reader.beginBlock()) {
        ++entered;
    }
    EXPECT_EQ(entered, 256);
    for (int i = 0; i < entered; ++i) {
        r.reader.endBlock();
    }
    EXPECT_EQ(r.reader.currentFrame(), nullptr);
}

// --- Programming errors -----------------------------------------------------------------------------------

class TaggedArchiveDeathTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("KV_ASSERT_DIALOG", "0", 1); }
};

TEST_F(TaggedArchiveDeathTest, UnbalancedCallsAndDeepNestingAreFatal) {
    EXPECT_DEATH(
        {
            io::DynamicBufferRWStream stream(nullptr, 64, 64);
            io::TaggedArchiver a(&stream);
            for (int i = 0; i < 256; ++i) {
                a.beginContainer(fourCC("deep"), 1);
            }
            std::fprintf(stderr, "256 levels open\n");
            a.beginContainer(fourCC("deep"), 1);
        },
        "256 levels open(.|\n)*Marker stack exceeded, too many encapsulation levels!");
    EXPECT_DEATH(
        {
            io::DynamicBufferRWStream stream(nullptr, 64, 64);
            io::TaggedArchiver a(&stream);
            a.endContainer();
        },
        "markerStack_.size\\(\\) > 0");
    EXPECT_DEATH(
        {
            std::uint8_t byte = 0;
            io::BufferRWStream stream(&byte, 1);
            io::TaggedUnarchiver r(&stream);
            r.endContainer();
        },
        "!tagFrameStack_.empty\\(\\)");
    EXPECT_DEATH(io::TaggedUnarchiver(nullptr), "stream");
}

} // namespace
