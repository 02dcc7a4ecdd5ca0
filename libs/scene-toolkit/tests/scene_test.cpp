#include "math/mat4.h"
#include "scn/hierarchy_component.h"
#include "scn/info_component.h"
#include "scn/scene.h"
#include "scn/transform_component.h"
#include "support/isolated_io_manager.h"
#include "utils/property_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct SceneEvents {
    std::vector<scn::SceneEvent> events;
    static void record(void* user, scn::Scene*, const scn::SceneEvent* events, std::uint32_t count) {
        auto* self = static_cast<SceneEvents*>(user);
        self->events.insert(self->events.end(), events, events + count);
    }
};

struct SceneDeleter {
    void operator()(scn::Scene* scene) const { utils::destroyHeapObject(scene); }
};
using ScenePtr = std::unique_ptr<scn::Scene, SceneDeleter>;

class SceneTest : public testing::Test {
protected:
    ScenePtr makeScene() {
        return ScenePtr(scn::createScene(nullptr, scn::SceneDesc{nullptr, nullptr, &io.manager()}));
    }
    std::string path(const char* name) const { return io.work() / name; }

    // A parent with a named child; both have transforms and the child a unit box.
    static void populate(scn::Scene& scene) {
        const scn::EntityId parent = scene.createEntity();
        const scn::EntityId child = scene.createEntity();
        scn::TransformComponent& transforms = *scene.transforms();
        const std::uint32_t p = scn::idOffset(transforms.create(parent));
        const std::uint32_t c = scn::idOffset(transforms.create(child));
        transforms.setParent(p, 0);
        transforms.setParent(c, p);
        math::mat4 moved;
        math::mat4Translation(moved, {10, 0, 0});
        transforms.setLocal(p, moved);
        const scn::ComponentInstanceId node = scene.hierarchy()->create(parent, 0, 0);
        scene.hierarchy()->create(child, node, 0);
        const scn::ComponentInstanceId info = scene.info()->create(child);
        scene.info()->setField(info, scn::kInfoNameField, "box", 3);
        const scn::SpatialBox box{{0, 0, 0}, {1, 1, 1}};
        scn::SpatialShapeDesc desc;
        desc.boxes = &box;
        desc.boxCount = 1;
        desc.world = math::mat4IdentityRef();
        scene.spatial()->create(child, desc);
        scene.update(); // the box follows its transform
    }

    testing_support::IsolatedIOManager io;
};

TEST_F(SceneTest, ANewSceneIsEmptyWithAnIdentity) {
    ScenePtr scene = makeScene();
    EXPECT_EQ(scene->getName()[0], u'\0');
    EXPECT_EQ(scene->getThumbnailData(), nullptr);
    EXPECT_EQ(scene->getGeoLocation().latitude, 0);
    EXPECT_EQ(scene->layerMask(), 0u);
    EXPECT_NE(scene->getUuid(), sys::uuid_t{});
    EXPECT_FALSE(scene->isMapShown());
    EXPECT_EQ(scene->getMeshManager(), nullptr);
}

TEST_F(SceneTest, DescriptionChangesAreAnnouncedOnceAtTheNextUpdate) {
    ScenePtr scene = makeScene();
    SceneEvents events;
    scene->addListener(&SceneEvents::record, &events);
    const std::u16string longName(600, u'x');
    scene->setName(longName.c_str());
    EXPECT_EQ(std::u16string(scene->getName()).size(), 512u);
    scene->setThumbnail("abc", 3);
    scene->setGeoLocation({1, 2, 3});
    scene->update();
    scene->update();
    ASSERT_EQ(events.events.size(), 1u);
    EXPECT_EQ(events.events[0].kind, scn::SceneEvent::DescriptionChanged);
    EXPECT_EQ(events.events[0].changes, 7u);
}

TEST_F(SceneTest, SavedScenesLoadBackWithTheirDescriptionAndEntities) {
    ScenePtr scene = makeScene();
    scene->setName(u"Hall");
    const std::uint8_t thumbnail[] = {1, 2, 3, 4, 5};
    scene->setThumbnail(thumbnail, sizeof thumbnail);
    scene->setGeoLocation({47.5, 8.25, 410});
    scene->setMapShown(true);
    populate(*scene);
    const std::string file = path("hall.scene");
    ASSERT_TRUE(scene->save(file.c_str(), 1));

    ScenePtr loaded = makeScene();
    SceneEvents events;
    loaded->addListener(&SceneEvents::record, &events);
    ASSERT_TRUE(loaded->load(file.c_str()));
    EXPECT_EQ(loaded->getUuid(), scene->getUuid());
    EXPECT_EQ(std::u16string(loaded->getName()), u"Hall");
    ASSERT_EQ(loaded->getThumbnailSize(), sizeof thumbnail);
    EXPECT_EQ(std::memcmp(loaded->getThumbnailData(), thumbnail, sizeof thumbnail), 0);
    EXPECT_EQ(loaded->getGeoLocation().elevation, 410);
    EXPECT_TRUE(loaded->isMapShown());
    ASSERT_EQ(events.events.size(), 2u);
    EXPECT_EQ(events.events[0].kind, scn::SceneEvent::LoadBegins);
    EXPECT_EQ(events.events[1].kind, scn::SceneEvent::LoadEnded);

    // The entities came back with their components: the moved box is hit where it was.
    float distance = 0;
    math::vec3 normal{};
    ASSERT_NE(loaded->raycast({{10.5f, 0.5f, 5}, {0, 0, -1}}, 100, &distance, &normal), 0u);
    EXPECT_FLOAT_EQ(distance, 4);
    EXPECT_EQ(normal.z, 1);
    const std::vector<scn::EntityId> live = loaded->getEntityDB()->liveEntities();
    ASSERT_EQ(live.size(), 2u);
    std::uint32_t size = 0;
    const void* name = loaded->info()->getField(loaded->info()->lookup(live[1]), scn::kInfoNameField, &size);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(name), size), "box");
    EXPECT_EQ(loaded->hierarchy()->collectDescendants(scn::idOffset(loaded->hierarchy()->lookup(live[0])),
                                                      nullptr, 0),
              1u);

    // A second load adds to the scene.
    ASSERT_TRUE(loaded->load(file.c_str()));
    EXPECT_EQ(loaded->getEntityDB()->liveEntities().size(), 4u);
}

TEST_F(SceneTest, DestroyingAnEntityTakesItsDescendantsAtTheNextUpdate) {
    ScenePtr scene = makeScene();
    populate(*scene);
    const std::vector<scn::EntityId> live = scene->getEntityDB()->liveEntities();
    scene->destroyEntities(&live[0], 1);
    EXPECT_FALSE(scene->getEntityDB()->isValid(live[1]));
    scene->update();
    EXPECT_EQ(scene->hierarchy()->lookup(live[1]), 0u);
    EXPECT_EQ(scene->info()->lookup(live[1]), 0u);
    EXPECT_EQ(scene->raycast({{10.5f, 0.5f, 5}, {0, 0, -1}}, 100, nullptr, nullptr), 0u);
}

TEST_F(SceneTest, DamagedOrForeignFilesFailWithBothLoadEvents) {
    ScenePtr scene = makeScene();
    populate(*scene);
    const std::string file = path("good.scene");
    ASSERT_TRUE(scene->save(file.c_str(), 0));
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 100u);

    const std::string foreign = path("foreign.scene");
    std::ofstream(foreign, std::ios::binary) << "not a scene file at all";
    const std::string cut = path("cut.scene");
    std::ofstream(cut, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 2));
    for (const std::string& damaged : {foreign, cut}) {
        ScenePtr target = makeScene();
        SceneEvents events;
        target->addListener(&SceneEvents::record, &events);
        EXPECT_FALSE(target->load(damaged.c_str())) << damaged;
        ASSERT_EQ(events.events.size(), 2u) << damaged;
        EXPECT_EQ(events.events[1].kind, scn::SceneEvent::LoadEnded);
    }
    ScenePtr target = makeScene();
    EXPECT_FALSE(target->load(path("missing.scene").c_str()));
}

// A component that cannot write its records, so that a save fails half-way through the file.
class SceneTestFailingComponent final : public scn::EntityComponent {
public:
    void clear() override {}
    void onEntitiesDestroyed(const scn::EntityId*, std::uint32_t) override {}
    scn::ComponentTypeInfo getTypeInfo() const override { return {0x6661696C, 1}; }
    bool save(const scn::EntityId*, std::uint32_t, io::Archiver&) override { return false; }
    bool load(io::Unarchiver&, std::uint32_t, scn::EntityRemapFn, void*) override { return true; }
};

TEST_F(SceneTest, ASaveThatFailsHalfWayLeavesThePreviousFile) {
    ScenePtr scene = makeScene();
    scene->setName(u"First");
    populate(*scene);
    const std::string file = path("kept.scene");
    ASSERT_TRUE(scene->save(file.c_str(), 0));
    std::ifstream before(file, std::ios::binary);
    const std::string original((std::istreambuf_iterator<char>(before)), std::istreambuf_iterator<char>());

    SceneTestFailingComponent failing;
    ASSERT_TRUE(scene->getEntityDB()->registerComponent(&failing, 0x6661696C));
    scene->setName(u"Second");
    EXPECT_FALSE(scene->save(file.c_str(), 0));
    scene->getEntityDB()->unregisterComponent(&failing);
    std::ifstream after(file, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>()),
              original);
    EXPECT_FALSE(scene->save(path("missing/kept.scene").c_str(), 0));
}

TEST_F(SceneTest, GeoPropertiesAndMapCoordinates) {
    ScenePtr scene = makeScene();
    scene->setGeoLocation({10, 20, 30});
    utils::PropertyList sheet;
    scene->addProperties(sheet);
    ASSERT_EQ(sheet.properties.size(), 4u);
    const double elevation = 12.5;
    sheet.properties[3].setter(sheet.context(0), &elevation);
    EXPECT_EQ(scene->getGeoLocation().elevation, 12.5);
    EXPECT_EQ(scene->getGeoLocation().latitude, 10);
    EXPECT_EQ(scene->getGeoLocation().longitude, 20);

    const double point[2] = {0, 0};
    double geo[2] = {-1, -1};
    EXPECT_FALSE(scene->localToGeo(point, geo));
    EXPECT_EQ(geo[0], -1);
    const std::uint8_t on = 1;
    sheet.properties[0].setter(sheet.context(0), &on);
    ASSERT_TRUE(scene->isMapShown());
    ASSERT_TRUE(scene->localToGeo(point, geo));
    EXPECT_NEAR(geo[0], 10, 1e-9);
    EXPECT_NEAR(geo[1], 20, 1e-9);
    const double back[2] = {10, 20};
    math::vec3 local{};
    ASSERT_TRUE(scene->geoToLocal(back, &local));
    EXPECT_NEAR(local.x, 0, 1e-3);
    EXPECT_NEAR(local.y, 0, 1e-3);
}

} // namespace
