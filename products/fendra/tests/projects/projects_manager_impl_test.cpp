#include "projects/projectIO/connectors/cloud_file_name.h"
#include "projects/project_text.h"
#include "projects/projects_manager_impl.h"
#include "support/project_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

using namespace project;

struct Event {
    std::int32_t event;
    std::int32_t index;
    std::uint8_t flag;
    bool operator==(const Event&) const = default;
};

class Manager : public ::testing::Test {
protected:
    void SetUp() override { restart(); }
    void restart() {
        manager = std::make_unique<ProjectsManagerImpl>(env.services());
        ASSERT_TRUE(manager->addListener(&Manager::record, this));
        (void)manager->initialize();
    }
    static void record(void* self, std::int32_t event, std::int32_t index, std::uint8_t flag) {
        static_cast<Manager*>(self)->events.push_back({event, index, flag});
    }
    std::unique_ptr<Project> saved(const char16_t* label) {
        auto project = manager->createProject(0);
        project::copyText(project->info_.label, label);
        project->keyFileOutdated = 1;
        EXPECT_TRUE(manager->saveProject(*project, 0));
        return project;
    }
    std::vector<std::u16string> labels() const {
        std::vector<std::u16string> out;
        for (std::int32_t i = 0; i < manager->getProjectCount(); ++i) {
            out.emplace_back(manager->getProjectAt(i)->label);
        }
        return out;
    }

    testing_support::fendra::StorageEnvironment env;
    std::unique_ptr<ProjectsManagerImpl> manager;
    std::vector<Event> events;
};

// The list holds at most 40 projects: a 41st saved project is stored but neither listed nor announced, and
// after a restart 40 of the 45 in the folder are listed, sorted, with one event.
TEST_F(Manager, AtMostFortyOfFortyFiveProjectsAreListed) {
    for (int i = 0; i < 45; ++i) {
        (void)saved((u"P" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
                     std::u16string(1, u'0' + i / 26))
                        .c_str());
    }
    EXPECT_EQ(manager->getProjectCount(), 40);
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const Event& event) { return event.event == PME_ProjectAdded; }),
              40);
    events.clear();
    restart();
    EXPECT_EQ(manager->getProjectCount(), 40);
    EXPECT_EQ(std::count(events.begin(), events.end(), Event{PME_ProjectsAdded, -1, 0}), 1);
    const std::vector<std::u16string> list = labels();
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    EXPECT_EQ(manager->getProjectCountOfStorageType(PST_FileSystem), 40);
    std::size_t folders = 0;
    for (const auto& entry : std::filesystem::directory_iterator(env.appData() + "projects/local/")) {
        folders += entry.path().extension() == ".project" ? 1 : 0;
    }
    EXPECT_EQ(folders, 45u);
}

// Each added project is announced at the index the list holds it at, from the first one into an empty list
// through every growth of the list: the projects browser inserts its row there.
TEST_F(Manager, EachAddedProjectIsAnnouncedAtTheIndexItIsListedAt) {
    ASSERT_EQ(manager->getProjectCount(), 0);
    for (const char16_t* label : {u"M", u"C", u"X", u"A", u"P", u"B", u"Z", u"D", u"K"}) {
        SCOPED_TRACE(static_cast<char>(label[0]));
        events.clear();
        const auto project = saved(label);
        const auto added = std::find_if(events.begin(), events.end(),
                                        [](const Event& event) { return event.event == PME_ProjectAdded; });
        ASSERT_NE(added, events.end());
        ASSERT_GE(added->index, 0);
        ASSERT_LT(added->index, manager->getProjectCount());
        EXPECT_TRUE(manager->getProjectAt(added->index)->id == project->info_.id);
    }
}

TEST_F(Manager, InsertionSortsByCodeUnitsBeforeEqualLabels) {
    (void)saved(u"Alpha");
    (void)saved(u"Gamma");
    auto firstBeta = saved(u"Beta");
    events.clear();
    auto secondBeta = saved(u"Beta");
    EXPECT_EQ(events, (std::vector<Event>{{PME_ProjectAdded, 1, 0}}));
    EXPECT_TRUE(manager->getProjectAt(1)->id == secondBeta->info_.id);
    (void)saved(u"alpha");
    (void)saved(u"Zeta");
    EXPECT_EQ(labels(),
              (std::vector<std::u16string>{u"Alpha", u"Beta", u"Beta", u"Gamma", u"Zeta", u"alpha"}));
    manager->setSortOrder(PSO_Descending);
    EXPECT_EQ(labels().front(), u"alpha");
    EXPECT_EQ(events.back(), (Event{PME_ListSorted, -1, 0}));
}

TEST_F(Manager, ARenamedProjectKeepsItsPlaceUntilTheNextSort) {
    (void)saved(u"B");
    auto project = saved(u"C");
    project::copyText(project->info_.label, u"A");
    events.clear();
    ASSERT_TRUE(manager->saveProject(*project, 0));
    EXPECT_EQ(events, (std::vector<Event>{{PME_ProjectChanged, 1, 0}}));
    EXPECT_EQ(labels(), (std::vector<std::u16string>{u"B", u"A"}));
    manager->setSortOrder(PSO_Ascending);
    EXPECT_EQ(labels(), (std::vector<std::u16string>{u"A", u"B"}));
}

TEST_F(Manager, RemovalEventsAndBulkRemoval) {
    std::vector<std::unique_ptr<Project>> projects;
    for (const char16_t* label : {u"A", u"B", u"C", u"D", u"E"}) {
        projects.push_back(saved(label));
    }
    events.clear();
    EXPECT_TRUE(manager->deleteProject(projects[1]->info_));
    EXPECT_EQ(events, (std::vector<Event>{{PME_ProjectWillBeRemoved, 1, 0}, {PME_ProjectRemoved, 1, 0}}));
    EXPECT_FALSE(std::filesystem::exists(projects[1]->info_.projectDirectoryPathAbs));

    const ProjectInfo* first = manager->getProjectAt(0);
    projects[0]->info_.connector->deleteProjects({first});
    EXPECT_EQ(labels().front(), u"E");
    EXPECT_EQ(events.back(), (Event{PME_ProjectsRemoved, -1, 0}));
    manager->setSortOrder(PSO_Ascending);
    EXPECT_EQ(labels(), (std::vector<std::u16string>{u"C", u"D", u"E"}));
}

void removeSelf(void* self, std::int32_t, std::int32_t, std::uint8_t);
struct SelfRemover {
    ProjectsManager* manager;
    int calls = 0;
};
void removeSelf(void* self, std::int32_t, std::int32_t, std::uint8_t) {
    auto* remover = static_cast<SelfRemover*>(self);
    ++remover->calls;
    remover->manager->removeListener(nullptr, remover);
}
void ignore(void*, std::int32_t, std::int32_t, std::uint8_t) {}

TEST_F(Manager, ListenersAreLimitedToFourAndMayLeaveDuringADispatch) {
    SelfRemover remover{manager.get()};
    int a = 0, b = 0;
    EXPECT_TRUE(manager->addListener(removeSelf, &remover));
    EXPECT_TRUE(manager->addListener(ignore, &a));
    EXPECT_TRUE(manager->addListener(ignore, &b));
    EXPECT_FALSE(manager->addListener(ignore, &remover + 1));
    events.clear();
    manager->setSortOrder(PSO_Ascending);
    manager->setSortOrder(PSO_Ascending);
    EXPECT_EQ(remover.calls, 1);
    EXPECT_EQ(events.size(), 2u);
    EXPECT_TRUE(manager->addListener(ignore, &remover));
}

TEST_F(Manager, OpenWithWrongPasswordKeepsTheCurrentProject) {
    auto current = saved(u"Current");
    auto other = manager->createProject(0);
    project::copyText(other->password, "right");
    project::copyText(other->passwordHint, u"it is right");
    other->keyFileOutdated = 1;
    ASSERT_TRUE(manager->saveProject(*other, 0));
    const sys::uuid_t otherId = other->info_.id;
    ProjectInfo info = *manager->findProject(otherId);
    const sys::uuid_t savedId = current->info_.id;
    current.reset();
    auto reopened = manager->openProject(*manager->findProject(savedId), "", nullptr);
    ASSERT_NE(reopened, nullptr);
    const sys::uuid_t currentId = reopened->info_.id;
    char16_t hint[512]{};
    EXPECT_EQ(manager->openProject(info, "wrong", hint), nullptr);
    EXPECT_EQ(std::u16string(hint), u"it is right");
    EXPECT_TRUE(manager->isCurrentProject(currentId));
    reopened.reset();
    EXPECT_FALSE(manager->isCurrentProject(currentId));
}

TEST_F(Manager, NotifyCurrentProjectPassesTheDeviceIdToTheCurrentRecordOnly) {
    auto project = saved(u"Cams");
    sys::uuid_t seen{};
    auto listener =
        std::make_shared<Project::CalibrationProjectListener>([&](const sys::uuid_t& id) { seen = id; });
    project->calibrationProjectListener = listener;
    sys::uuid_t device{};
    (void)sys::generateUUID(&device);
    // The store knows no calibration file of that camera: no entry and no call.
    manager->notifyCurrentProject(project->info_.id, device);
    EXPECT_FALSE(sys::isValidUUID(seen));
    EXPECT_TRUE(project->calibrationProjects.empty());
    const std::string path = project->info_.projectDirectoryPathAbs + uuidText(device) + "_1.calproj";
    testing_support::fendra::writeFile(path, {1});
    // A listed project that is not current: nothing is called.
    auto other = saved(u"Other");
    ASSERT_TRUE(manager->isCurrentProject(other->info_.id));
    manager->notifyCurrentProject(project->info_.id, device);
    EXPECT_FALSE(sys::isValidUUID(seen));
    other->calibrationProjectListener = listener;
    const std::string otherPath = other->info_.projectDirectoryPathAbs + uuidText(device) + "_1.calproj";
    testing_support::fendra::writeFile(otherPath, {1});
    manager->notifyCurrentProject(other->info_.id, device);
    EXPECT_TRUE(seen == device);
    ASSERT_EQ(other->calibrationProjects.size(), 1u);
    EXPECT_EQ(other->calibrationProjects[0].filePath, otherPath);
}

TEST_F(Manager, AuxiliaryProjectIsCreatedOnceAndLoadedLater) {
    auto first = manager->getAuxiliaryProject();
    EXPECT_EQ(std::u16string(first->info_.label), u"auxiliary");
    EXPECT_EQ(uuidText(first->info_.id), ProjectsManagerImpl::kAuxiliaryProjectId);
    EXPECT_TRUE(first->info_.projectDirectoryPathAbs.empty());
    first->keyFileOutdated = 1;
    EXPECT_TRUE(manager->saveProject(*first, 0));
    EXPECT_EQ(manager->getProjectCount(), 0);
    first.reset();
    restart();
    auto again = manager->getAuxiliaryProject();
    EXPECT_NE(again->info_.projectDirectoryPathAbs.find("projects/caches/"), std::string::npos);
}

} // namespace
