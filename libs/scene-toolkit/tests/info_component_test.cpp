#include "scn/info_component.h"
#include "support/scene_test_support.h"
#include "utils/four_cc.h"
#include "utils/property_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string fieldText(const scn::InfoComponent& info, scn::ComponentInstanceId id, std::uint32_t tag) {
    std::uint32_t size = 0;
    const void* bytes = info.getField(id, tag, &size);
    return bytes == nullptr ? "<none>" : std::string(static_cast<const char*>(bytes), size);
}

TEST(InfoComponentTest, FieldsArePackedReplacedAndLimited) {
    scn::InfoComponent info(1024);
    std::vector<scn::InfoEvent> events;
    info.addListener(
        [](void* user, scn::InfoComponent*, const scn::InfoEvent* event) {
            static_cast<std::vector<scn::InfoEvent>*>(user)->push_back(*event);
        },
        &events);
    const scn::ComponentInstanceId id = info.create(42);
    EXPECT_EQ(id, scn::makeId(0, 2));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, scn::InfoEvent::Added);

    const std::uint32_t a = utils::fourCC("aaaa");
    const std::uint32_t b = utils::fourCC("bbbb");
    info.setField(id, a, "abc", 3);
    info.setField(id, b, "12345", 5);
    info.removeField(id, a);
    EXPECT_EQ(fieldText(info, id, b), "12345");
    std::uint32_t size = 0;
    const auto* first = static_cast<const std::uint8_t*>(info.getField(id, b, &size));
    info.setField(id, scn::kInfoNameField, "name", 4);
    info.setField(id, scn::kInfoNameField, "n", 1);
    EXPECT_EQ(fieldText(info, id, scn::kInfoNameField), "n");
    EXPECT_EQ(first, static_cast<const std::uint8_t*>(info.getField(id, b, &size))); // b stays at offset 0

    // Four fields: a fifth tag is not stored (the event still comes); an existing tag is replaced.
    info.setField(id, utils::fourCC("cccc"), "c", 1);
    info.setField(id, utils::fourCC("dddd"), "d", 1);
    const std::size_t before = events.size();
    EXPECT_FALSE(info.setField(id, utils::fourCC("eeee"), "e", 1));
    EXPECT_EQ(events.size(), before + 1);
    EXPECT_EQ(fieldText(info, id, utils::fourCC("eeee")), "<none>");
    EXPECT_TRUE(info.setField(id, utils::fourCC("dddd"), "DD", 2));
    EXPECT_EQ(fieldText(info, id, utils::fourCC("dddd")), "DD");
    // More than the 512 shared bytes is refused.
    const std::string big(600, 'x');
    EXPECT_FALSE(info.setField(id, utils::fourCC("dddd"), big.data(), 600));
    EXPECT_EQ(fieldText(info, id, utils::fourCC("dddd")), "<none>");

    info.destroy(id);
    EXPECT_EQ(info.getField(id, b, nullptr), nullptr);
    EXPECT_EQ(scn::idOffset(info.create(43)), 0u);
}

// Records are handed out lowest first, a released one before any never used; a full table refuses; ids of
// released records and of records before a clear are no longer accepted, and a clear starts again at 0.
TEST(InfoComponentTest, RecordsAreReusedReleasedFirstAndAClearStartsAgain) {
    scn::InfoComponent info(3);
    const scn::ComponentInstanceId a = info.create(1);
    const scn::ComponentInstanceId b = info.create(2);
    EXPECT_EQ(scn::idOffset(a), 0u);
    EXPECT_EQ(scn::idOffset(b), 1u);
    EXPECT_EQ(info.destroy(scn::makeId(2, 2)), 0u) << "a record never handed out";
    EXPECT_NE(info.destroy(b), 0u);
    EXPECT_EQ(info.lookup(2), 0u);
    const scn::ComponentInstanceId c = info.create(3);
    EXPECT_EQ(scn::idOffset(c), 1u);
    EXPECT_NE(c, b);
    EXPECT_FALSE(info.setField(b, utils::fourCC("aaaa"), "x", 1)) << "a released record's id";
    EXPECT_EQ(scn::idOffset(info.create(4)), 2u);
    EXPECT_EQ(info.create(5), 0u) << "a full table";

    info.clear();
    EXPECT_EQ(info.lookup(1), 0u);
    EXPECT_FALSE(info.setField(a, utils::fourCC("aaaa"), "x", 1));
    const scn::ComponentInstanceId d = info.create(6);
    EXPECT_EQ(scn::idOffset(d), 0u);
    EXPECT_NE(d, a);
    EXPECT_TRUE(info.setField(d, utils::fourCC("aaaa"), "x", 1));
    EXPECT_EQ(fieldText(info, d, utils::fourCC("aaaa")), "x");
}

TEST(InfoComponentTest, TheNamePropertyNeedsRoomForMoreThanTheName) {
    scn::InfoComponent info(1024);
    const scn::ComponentInstanceId id = info.create(7);
    info.setField(id, scn::kInfoNameField, "door", 4);
    utils::PropertyList sheet;
    info.addEntityProperties(7, sheet);
    ASSERT_EQ(sheet.properties.size(), 1u);
    const utils::PropertyList::Property& name = sheet.properties[0];
    char buffer[8] = {};
    EXPECT_EQ(name.getter(sheet.context(0), buffer, 4), 0u);
    EXPECT_EQ(name.getter(sheet.context(0), buffer, 5), 4u);
    EXPECT_EQ(std::string(buffer, 4), "door");
    name.setter(sheet.context(0), "window");
    EXPECT_EQ(fieldText(info, id, scn::kInfoNameField), "window");
}

TEST(InfoComponentTest, RecordsRoundTripAndFieldsOutsideTheirDataAreRefused) {
    scn::InfoComponent source(1024);
    const scn::ComponentInstanceId id = source.create(5);
    source.setField(id, scn::kInfoNameField, "hello", 5);
    source.create(6);
    const scn::EntityId ids[] = {5, 6};
    io::DynamicBufferRWStream stream(nullptr, 1024, 4096);
    io::TaggedArchiver archiver(&stream);
    ASSERT_TRUE(source.save(ids, 2, archiver));
    std::vector<std::uint8_t> bytes = scene_test::streamBytes(stream);

    scn::InfoComponent target(1024);
    {
        io::BufferRWStream in(bytes.data(), bytes.size());
        io::TaggedUnarchiver unarchiver(&in);
        ASSERT_TRUE(target.load(
            unarchiver, 1, [](void*, scn::EntityId*, std::uint32_t) {}, nullptr));
    }
    EXPECT_EQ(fieldText(target, target.lookup(5), scn::kInfoNameField), "hello");
    EXPECT_NE(target.lookup(6), 0u);

    // A field size that reaches past the stored data bytes.
    const std::uint8_t sizeTag[4] = {'f', 's', 'i', 'z'};
    auto at = std::search(bytes.begin(), bytes.end(), sizeTag, sizeTag + 4);
    ASSERT_NE(at, bytes.end());
    const std::size_t payload = static_cast<std::size_t>(at - bytes.begin()) + 9;
    const std::uint16_t tooBig = 200;
    std::memcpy(bytes.data() + payload, &tooBig, 2);
    scn::InfoComponent damaged(1024);
    io::BufferRWStream in(bytes.data(), bytes.size());
    io::TaggedUnarchiver unarchiver(&in);
    EXPECT_FALSE(damaged.load(
        unarchiver, 1, [](void*, scn::EntityId*, std::uint32_t) {}, nullptr));
    EXPECT_EQ(damaged.lookup(5), 0u);
}

} // namespace
