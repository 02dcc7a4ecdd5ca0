#include "projects/project.h"
#include "support/project_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace project;

TEST(Project, NewRecordsHaveTheirOwnIdsAndSixteenCharacterKeys) {
    Project a(0);
    Project b(0);
    EXPECT_FALSE(a.info_.id == b.info_.id);
    EXPECT_TRUE(a.auxiliary.id == a.info_.id);
    for (const Project* p : {&a, &b}) {
        EXPECT_EQ(std::strlen(p->auxiliary.projectKey), 16u);
        EXPECT_EQ(std::string(p->auxiliary.projectKey).substr(14), "==");
        EXPECT_EQ(p->defaults.timeServerMode, 2);
        EXPECT_EQ(p->info_.storageType, PST_None);
    }
    EXPECT_STRNE(a.auxiliary.projectKey, b.auxiliary.projectKey);
}

class RemoteActions : public ::testing::Test {
protected:
    void SetUp() override {
        listener = std::make_shared<Project::RemoteFileActionListener>(
            [this](const RemoteFileActionDesc& action) { seen.push_back(action.action); });
        project.remoteFileActionListener = listener;
        device = testing_support::fendra::makeDevice(project, 0);
    }
    void report(const Device& d, std::uint8_t action) {
        (*project.deviceRemoteActionDelegate)(d, static_cast<EFileRemoteAction>(action), nullptr);
    }
    std::size_t pendingFor(const sys::uuid_t& id) const {
        std::size_t n = 0;
        for (const RemoteFileActionDesc& entry : project.remoteFileActions) {
            n += entry.device.id == id ? 1 : 0;
        }
        return n;
    }

    Project project{0};
    Device device;
    std::shared_ptr<Project::RemoteFileActionListener> listener;
    std::vector<int> seen;
};

TEST_F(RemoteActions, DeletionReplacesEverythingPendingForTheCamera) {
    report(device, 1);
    report(device, FRA_FileReplaced);
    EXPECT_EQ(pendingFor(device.id), 2u);
    report(device, FRA_FileWasDeleted);
    ASSERT_EQ(pendingFor(device.id), 1u);
    EXPECT_EQ(project.remoteFileActions[0].action, FRA_FileWasDeleted);
    seen.clear();
    report(device, FRA_FileWasDeleted);
    EXPECT_EQ(pendingFor(device.id), 1u);
    EXPECT_EQ(seen, std::vector<int>{FRA_FileWasDeleted});
}

TEST_F(RemoteActions, ASecondReplacementKeepsTheLaterCopy) {
    report(device, FRA_FileReplaced);
    Device later = device;
    later.firmwareVersion = 99;
    report(later, FRA_FileReplaced);
    ASSERT_EQ(project.remoteFileActions.size(), 1u);
    EXPECT_EQ(project.remoteFileActions[0].device.firmwareVersion, 99u);
}

// The store's report is outside input: a change of a file that was deleted remotely is ignored.
TEST_F(RemoteActions, AReplacementAfterTheDeletionIsIgnored) {
    report(device, FRA_FileWasDeleted);
    seen.clear();
    report(device, FRA_FileReplaced);
    ASSERT_EQ(project.remoteFileActions.size(), 1u);
    EXPECT_EQ(project.remoteFileActions[0].action, FRA_FileWasDeleted);
    EXPECT_TRUE(seen.empty());
}

TEST_F(RemoteActions, AnotherProjectsDeviceChangesNothing) {
    Device foreign = device;
    (void)sys::generateUUID(&foreign.projectId);
    report(foreign, FRA_FileWasDeleted);
    EXPECT_TRUE(project.remoteFileActions.empty());
    EXPECT_TRUE(seen.empty());
    // A listener whose owner is gone is skipped.
    listener.reset();
    report(device, 1);
    EXPECT_EQ(project.remoteFileActions.size(), 1u);
    EXPECT_TRUE(seen.empty());
}

TEST(Project, StoreOperationsWithoutAStoreReportFailure) {
    Project project(0);
    Device device = testing_support::fendra::makeDevice(project, 0);
    Device* out = nullptr;
    EXPECT_FALSE(project.loadDevice(device.id, &out));
    EXPECT_FALSE(project.saveDevice(device, 1));
    EXPECT_FALSE(project.saveAllDevices());
    EXPECT_FALSE(project.removeDevice(device));
    SnapshotList list;
    EXPECT_EQ(project.loadSnapshots(device.id, list), 1);
    std::string path;
    EXPECT_FALSE(project.getItemPath(2, device.id, 0, path));
}

} // namespace

namespace {

// Reusing an entry leaves nothing of the previous camera but what the caller sets itself.
TEST(DeviceEntry, InitialisedEntriesForgetTheCameraAndCopiesOwnTheirSnapshotTimes) {
    project::Project owner(0);
    project::Device entry = testing_support::fendra::makeDevice(owner, 3);
    entry.snapshotTimes.push_back({1, 0, 900});
    const sys::uuid_t id = entry.id;

    project::Device copy = entry;
    ASSERT_EQ(copy.snapshotTimes.size(), entry.snapshotTimes.size());
    EXPECT_NE(copy.snapshotTimes.data(), entry.snapshotTimes.data());

    project::initDeviceEntry(entry);
    EXPECT_TRUE(entry.id == id) << "the id is the caller's";
    EXPECT_EQ(entry.name[0], 0);
    EXPECT_EQ(entry.servicePassword[0], 0);
    EXPECT_EQ(entry.wlanPassphrase[0], 0);
    EXPECT_EQ(entry.relvaneAccount[0], 0);
    EXPECT_EQ(entry.ipAddress, 0u);
    EXPECT_EQ(entry.servicePasswordSet, 0);
    EXPECT_EQ(entry.finishTime, 0u);
    EXPECT_EQ(entry.relvaneConnectivity, 255);
    EXPECT_EQ(entry.relvaneRegistrationState, 255);
    EXPECT_TRUE(entry.snapshotTimes.empty());
    EXPECT_EQ(copy.snapshotTimes.size(), 2u) << "the copy keeps its own list";
}

} // namespace
