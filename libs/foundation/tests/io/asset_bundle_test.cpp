#include "io/asset_bundle.h"

#include "io/tagged_archiver.h"
#include "io/tagged_unarchiver.h"
#include "support/temp_folder.h"
#include "utils/four_cc.h"
#include "utils/property_list.h"
#include "utils/spooky_hash.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using testing_support::readTextFile;
using testing_support::TempFolder;
using testing_support::writeTextFile;
using utils::fourCC;

constexpr std::uint32_t kTypeA = fourCC("mesh");
constexpr std::uint32_t kTypeB = fourCC("text");

sys::uuid_t makeId(std::uint64_t n) {
    return sys::uuid_t{{n * 0x9E3779B97F4A7C15ull, ~n}};
}

struct Asset {
    sys::uuid_t id;
    std::uint32_t type;
    std::string bytes;
};

// Writes a bundle of `assets` into a new file after `prefix` bytes; returns the file's content.
std::string writeBundle(const std::string& path, const std::string& prefix,
                        std::initializer_list<Asset> assets) {
    io::FileRWStream stream(std::fopen(path.c_str(), "w+b"), true);
    stream.write(prefix.data(), prefix.size());
    utils::AssetBundleEncoder* encoder = utils::createAssetBundleEncoder(nullptr, &stream);
    for (const Asset& asset : assets) {
        EXPECT_TRUE(encoder->addData(asset.bytes.data(), asset.bytes.size(), asset.id, asset.type));
    }
    EXPECT_TRUE(encoder->finish());
    utils::destroyAssetBundleEncoder(encoder);
    stream.setFile(nullptr, false);
    return readTextFile(path);
}

std::string mapped(utils::AssetBundleLibrary* library, const sys::uuid_t& id, std::uint32_t type) {
    const utils::AssetLocation location = library->findAsset(id, type);
    if (location.bundle == nullptr) {
        return "<none>";
    }
    const utils::MappedAsset asset = utils::mapAsset(location.bundle, location);
    std::string out =
        asset.data != nullptr ? std::string(static_cast<const char*>(asset.data), asset.size) : "<unmapped>";
    utils::unmapAsset(location.bundle);
    return out;
}

TEST(AssetBundle, HeaderAtTheStartOfAnEmptyFile) {
    TempFolder folder;
    const std::string bytes = writeBundle(folder / "b.bin", "", {{makeId(1), kTypeA, "hello"}});
    ASSERT_GE(bytes.size(), 29u);
    const std::string expectedHead("\x61\x62\x64\x6C\x01\x00\x00\x00\x18\x00\x00\x00\x00\x00\x00\x00", 16);
    EXPECT_EQ(bytes.substr(0, 16), expectedHead);
    std::uint64_t indexPosition = 0;
    std::memcpy(&indexPosition, bytes.data() + 16, 8);
    EXPECT_EQ(indexPosition, 29u);
    EXPECT_EQ(bytes.substr(24, 5), "hello");
    // The index is a tagged archive: container "abid" first.
    EXPECT_EQ(bytes.substr(29, 4), "abid");
}

TEST(AssetBundle, GroupsByTypeAndFindsEveryAsset) {
    TempFolder folder;
    const std::string path = folder / "b.bin";
    writeBundle(
        path, "",
        {{makeId(1), kTypeB, "first B"}, {makeId(2), kTypeA, "only A"}, {makeId(3), kTypeB, "second B"}});

    // The index as stored: two groups, A (one entry) before B (two entries), hashes of the identifiers.
    io::FileRWStream stream(std::fopen(path.c_str(), "rb"), true);
    std::uint8_t header[24];
    stream.read(header, sizeof header);
    std::uint64_t indexPosition;
    std::memcpy(&indexPosition, header + 16, 8);
    stream.seek(static_cast<std::int64_t>(indexPosition), io::kSeekSet);
    io::TaggedUnarchiver reader(&stream);
    ASSERT_TRUE(reader.beginSingleContainer(fourCC("abid")));
    utils::AssetBundle::TypeGroup groups[4] = {};
    std::uint32_t size = 0, count = 0;
    ASSERT_TRUE(reader.readDataWithExtra(fourCC("ityp"), groups, sizeof groups, &size, &count));
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(groups[0].assetType, kTypeA);
    EXPECT_EQ(groups[0].firstEntry, 0u);
    EXPECT_EQ(groups[0].entryCount, 1u);
    EXPECT_EQ(groups[1].assetType, kTypeB);
    EXPECT_EQ(groups[1].firstEntry, 1u);
    EXPECT_EQ(groups[1].entryCount, 2u);
    std::uint32_t hashes[3] = {};
    std::uint8_t type = 0;
    ASSERT_TRUE(reader.findRecord(fourCC("iidh"), &size, &type, &count));
    EXPECT_EQ(type, 0x87);
    ASSERT_EQ(reader.readPayload(hashes, size, 0), 12u);
    const sys::uuid_t onlyA = makeId(2);
    EXPECT_EQ(hashes[0], utils::spookyHash32(&onlyA, 16, 0));

    utils::AssetBundle* bundle = utils::openAssetBundle(nullptr, path.c_str(), 0);
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->entryCount(), 3u);
    utils::AssetBundleLibrary* library = utils::createAssetBundleLibrary(nullptr);
    library->addBundle(bundle);
    EXPECT_EQ(mapped(library, makeId(1), kTypeB), "first B");
    EXPECT_EQ(mapped(library, makeId(2), kTypeA), "only A");
    EXPECT_EQ(mapped(library, makeId(3), kTypeB), "second B");
    EXPECT_EQ(mapped(library, makeId(2), kTypeB), "<none>") << "right identifier, wrong type";
    EXPECT_EQ(mapped(library, makeId(4), kTypeA), "<none>");
    const utils::AssetLocation missing = library->findAsset(makeId(4), kTypeA);
    EXPECT_EQ(missing.dataPosition, 0u);
    EXPECT_EQ(missing.dataSize, 0u);
    utils::destroyAssetBundleLibrary(library);
    utils::closeAssetBundle(bundle);
}

TEST(AssetBundle, DuplicateIdentifierWritesNothing) {
    TempFolder folder;
    io::FileRWStream stream(std::fopen((folder / "b.bin").c_str(), "w+b"), true);
    utils::AssetBundleEncoder* encoder = utils::createAssetBundleEncoder(nullptr, &stream);
    EXPECT_TRUE(encoder->addData("abc", 3, makeId(1), kTypeA));
    const std::uint64_t before = stream.tell();
    EXPECT_FALSE(encoder->addData("xyz", 3, makeId(1), kTypeB));
    EXPECT_FALSE(encoder->addFile((folder / "b.bin").c_str(), makeId(1), kTypeB));
    EXPECT_EQ(stream.tell(), before);
    EXPECT_FALSE(encoder->addFile((folder / "missing.bin").c_str(), makeId(2), kTypeA));
    utils::destroyAssetBundleEncoder(encoder);
}

TEST(AssetBundle, FirstBundleWinsAndEmptyAssetsAreNeverFound) {
    TempFolder folder;
    writeBundle(folder / "one.bin", "", {{makeId(1), kTypeA, "from one"}, {makeId(9), kTypeA, ""}});
    writeTextFile(folder / "source.dat", std::string(70000, 'q') + "tail");
    {
        io::FileRWStream stream(std::fopen((folder / "two.bin").c_str(), "w+b"), true);
        utils::AssetBundleEncoder* encoder = utils::createAssetBundleEncoder(nullptr, &stream);
        EXPECT_TRUE(encoder->addData("from two", 8, makeId(1), kTypeA));
        EXPECT_TRUE(encoder->addFile((folder / "source.dat").c_str(), makeId(2), kTypeA));
        EXPECT_TRUE(encoder->finish());
        utils::destroyAssetBundleEncoder(encoder);
    }
    utils::AssetBundle* one = utils::openAssetBundle(nullptr, (folder / "one.bin").c_str(), 0);
    utils::AssetBundle* two = utils::openAssetBundle(nullptr, (folder / "two.bin").c_str(), 0);
    ASSERT_TRUE(one && two);
    utils::AssetBundleLibrary* library = utils::createAssetBundleLibrary(nullptr);
    library->addBundle(one);
    library->addBundle(two);
    EXPECT_EQ(mapped(library, makeId(1), kTypeA), "from one");
    EXPECT_EQ(mapped(library, makeId(9), kTypeA), "<none>");
    const std::string copied = mapped(library, makeId(2), kTypeA);
    EXPECT_EQ(copied.size(), 70004u);
    EXPECT_EQ(copied.substr(69998), "qqtail");
    library->removeBundle(one);
    EXPECT_EQ(mapped(library, makeId(1), kTypeA), "from two");
    utils::destroyAssetBundleLibrary(library);
    utils::closeAssetBundle(one);
    utils::closeAssetBundle(two);
}

// A scene file keeps its bundle inside a container of its own archive; the reader takes the container's
// content start as the bundle's position.
TEST(AssetBundle, EmbeddedInAnArchiveContainer) {
    TempFolder folder;
    const std::string path = folder / "scene.bin";
    {
        io::FileRWStream stream(std::fopen(path.c_str(), "w+b"), true);
        io::TaggedArchiver archiver(&stream);
        archiver.writeString(fourCC("name"), "scene");
        archiver.beginContainer(fourCC("bndl"), 1);
        utils::AssetBundleEncoder* encoder = utils::createAssetBundleEncoder(nullptr, &stream);
        encoder->addData("vertex data", 11, makeId(5), kTypeA);
        EXPECT_TRUE(encoder->finish());
        utils::destroyAssetBundleEncoder(encoder);
        EXPECT_TRUE(archiver.endContainer());
        archiver.writeString(fourCC("end."), "x");
    }
    io::FileRWStream stream(std::fopen(path.c_str(), "rb"), true);
    io::TaggedUnarchiver reader(&stream);
    ASSERT_TRUE(reader.beginSingleContainer(fourCC("bndl")));
    const std::uint64_t position = reader.currentFrame()->start;
    reader.endContainer();
    char end[4];
    EXPECT_TRUE(reader.readString(fourCC("end."), end, sizeof end))
        << "the container covers the whole bundle";

    utils::AssetBundle* bundle = utils::openAssetBundle(nullptr, path.c_str(), position);
    ASSERT_NE(bundle, nullptr);
    utils::AssetBundleLibrary* library = utils::createAssetBundleLibrary(nullptr);
    library->addBundle(bundle);
    EXPECT_EQ(mapped(library, makeId(5), kTypeA), "vertex data");
    utils::destroyAssetBundleLibrary(library);
    utils::closeAssetBundle(bundle);
}

TEST(AssetBundle, DamagedFilesDoNotOpen) {
    TempFolder folder;
    const std::string good =
        writeBundle(folder / "good.bin", "", {{makeId(1), kTypeA, "aaaa"}, {makeId(2), kTypeB, "bbbbbbbb"}});
    EXPECT_EQ(utils::openAssetBundle(nullptr, (folder / "missing.bin").c_str(), 0), nullptr);

    // Every truncation either fails to open or opens without reading outside the file.
    for (std::size_t length = 0; length < good.size(); ++length) {
        writeTextFile(folder / "cut.bin", good.substr(0, length));
        utils::AssetBundle* bundle = utils::openAssetBundle(nullptr, (folder / "cut.bin").c_str(), 0);
        EXPECT_EQ(bundle, nullptr) << length;
        utils::closeAssetBundle(bundle);
    }

    std::uint64_t indexPosition;
    std::memcpy(&indexPosition, good.data() + 16, 8);
    // Index offsets: "abid" header (9), "ityp" header (9) + count word, 2 groups of 12, then "iidh".
    const std::size_t itypCount = indexPosition + 18;
    const std::size_t firstGroupCount = itypCount + 4 + 8;
    const std::size_t iidhCount = itypCount + 4 + 24 + 9;
    struct Case {
        const char* what;
        std::size_t offset;
        std::uint32_t value;
    };
    const Case cases[] = {
        {"not abdl", 0, fourCC("abdx")},
        {"index position beyond the file", 16, 0x7FFFFFF0},
        {"type group count larger than its payload", itypCount, 3},
        {"hash count the payload cannot hold", iidhCount, 0x40000000},
        {"group reaching past the entries", firstGroupCount, 5},
    };
    for (const Case& c : cases) {
        std::string bytes = good;
        std::memcpy(bytes.data() + c.offset, &c.value, 4);
        writeTextFile(folder / "bad.bin", bytes);
        EXPECT_EQ(utils::openAssetBundle(nullptr, (folder / "bad.bin").c_str(), 0), nullptr) << c.what;
    }
}

TEST(AssetBundle, MappingOutsideTheFileFails) {
    TempFolder folder;
    writeBundle(folder / "b.bin", "", {{makeId(1), kTypeA, "data"}});
    utils::AssetBundle* bundle = utils::openAssetBundle(nullptr, (folder / "b.bin").c_str(), 0);
    ASSERT_NE(bundle, nullptr);
    const utils::MappedAsset asset = utils::mapAsset(bundle, {1u << 30, 16, bundle});
    EXPECT_EQ(asset.data, nullptr);
    EXPECT_EQ(asset.size, 0u);
    // A mapping still held is released with the bundle.
    EXPECT_NE(utils::mapAsset(bundle, {24, 4, bundle}).data, nullptr);
    utils::closeAssetBundle(bundle);
}

// --- Property lists ---------------------------------------------------------------------------------------

struct GeoContext {
    double latitude;
    double longitude;
};

std::uint32_t getLatitude(void* context, void* buffer, std::uint32_t size) {
    if (size < sizeof(double)) {
        return 0;
    }
    std::memcpy(buffer, &static_cast<GeoContext*>(context)->latitude, sizeof(double));
    return sizeof(double);
}

void setLatitude(void* context, const void* value) {
    std::memcpy(&static_cast<GeoContext*>(context)->latitude, value, sizeof(double));
}

TEST(PropertyList, CategoriesCountTheirPropertiesAndCopyTheirContext) {
    utils::PropertyList list;
    GeoContext geo{47.5, 8.5};
    const char flags[3] = {1, 2, 3};
    list.addCategory(fourCC("geo_"), "Geo location", &geo, sizeof geo)
        .addProperty(fourCC("lat_"), "Latitude", fourCC("f64_"), getLatitude, setLatitude)
        .addProperty(fourCC("lon_"), "Longitude", fourCC("f64_"), nullptr, nullptr)
        .addCategory(fourCC("flag"), "Flags", flags, sizeof flags)
        .addCategory(fourCC("misc"), "Misc", &geo, sizeof geo)
        .addProperty(fourCC("vis_"), "Visible", fourCC("bool"), nullptr, nullptr);
    ASSERT_EQ(list.categories.size(), 3u);
    ASSERT_EQ(list.properties.size(), 3u);
    EXPECT_EQ(list.categories[0].propertyCount, 2);
    EXPECT_EQ(list.categories[1].propertyCount, 0);
    EXPECT_EQ(list.categories[2].firstProperty, 2u);
    EXPECT_EQ(list.categories[2].propertyCount, 1);
    EXPECT_EQ(list.properties[2].categoryIndex, 2);
    EXPECT_STREQ(list.properties[0].name, "Latitude");

    // The list keeps its own copy of the context: the getter and setter work on it.
    geo.latitude = 0;
    const utils::PropertyList::Property& latitude = list.properties[0];
    double value = 0;
    EXPECT_EQ(latitude.getter(list.context(0), &value, sizeof value), sizeof(double));
    EXPECT_EQ(value, 47.5);
    const double moved = 48.0;
    latitude.setter(list.context(0), &moved);
    latitude.getter(list.context(0), &value, sizeof value);
    EXPECT_EQ(value, 48.0);
    EXPECT_EQ(std::memcmp(list.context(1), flags, sizeof flags), 0);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(list.context(2)) % alignof(GeoContext), 0u);
}

class PropertyListDeathTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("KV_ASSERT_DIALOG", "0", 1); }
};

TEST_F(PropertyListDeathTest, PropertyBeforeAnyCategoryIsFatal) {
    utils::PropertyList list;
    EXPECT_DEATH(list.addProperty(fourCC("x___"), "X", fourCC("bool"), nullptr, nullptr),
                 "!categories.empty\\(\\)");
}

} // namespace
