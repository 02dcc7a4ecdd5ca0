// The project model over a real local store and simulated cameras: a project of 500 cameras loaded,
// merged with another project, saved and read back; cameras removed while their workflows run; remote
// changes of device files while a camera is being edited; the workspace's answers in every order.

#include "model/device_status.h"
#include "support/model_fixture.h"
#include "support/project_model_fixture.h"

#include "notificationsmanager/notifications_manager.h"
#include "projects/project_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>

namespace model {
namespace {

using namespace testing_support::fendra;

struct Reply {
    sys::uuid_t device;
    int answer;
};

class ProjectModelTest : public ::testing::Test {
protected:
    std::unique_ptr<ProjectModel> open(std::unique_ptr<project::Project> record) {
        ProjectModelEnvironment environment;
        environment.cloudErrors = &errors;
        environment.notifications = &notifications;
        environment.settings = &settings;
        environment.answerProjectRemoteAction = [this](int32_t answer) { projectAnswers.push_back(answer); };
        return std::make_unique<ProjectModel>(record, env.services, &host, nullptr, environment);
    }
    // Accepts the certificates the cameras show, as the installer does, until every device answers. A
    // check that ended without an answer (its requests timed out while the machine was busy or while the
    // certificate waited) runs again, as the application's periodic check would run it.
    bool waitUntilReached(ProjectModel& model, const std::vector<sys::uuid_t>& ids) {
        return env.pumpUntil([&] {
            bool all = true;
            for (const sys::uuid_t& id : ids) {
                DeviceData* d = model.findDeviceById(id);
                if (d != nullptr && d->hasStateFlags(SF_CertificatePending)) {
                    model.handleAction(d, kStatusAcceptCertificate);
                }
                const bool reached = d != nullptr && (d->getReachability() & RB_Voq) != 0;
                if (d != nullptr && !reached && (d->getRunningWorkflows() & RW_CheckReachability) == 0 &&
                    !d->hasStateFlags(SF_CertificatePending)) {
                    model.connectionManager().checkReachability(d, DeviceConnectionManager::ChannelVoq, 0);
                }
                all = all && reached;
            }
            return all;
        });
    }
    project::Device entryOf(ProjectModel& model, DeviceData* device) {
        project::Device out;
        out.projectId = model.getProject().info_.id;
        model.storeProjectEntry(out, device);
        return out;
    }
    project::RemoteActionResolver recorder() {
        return [this](const sys::uuid_t&, const project::Device& device, project::EFileRemoteAction answer) {
            replies.push_back({device.id, static_cast<int>(answer)});
        };
    }
    // The store's report of a remote change, through the project record as the store delivers it.
    void remote(ProjectModel& model, const project::Device& entry, uint8_t action) {
        project::Device copy = entry;
        copy.projectId = model.getProject().info_.id;
        (*model.getProject().deviceRemoteActionDelegate)(
            copy, static_cast<project::EFileRemoteAction>(action), recorder());
    }
    size_t pendingFor(ProjectModel& model, const sys::uuid_t& id) {
        const auto& list = model.getProject().remoteFileActions;
        return static_cast<size_t>(
            std::count_if(list.begin(), list.end(), [&](const auto& d) { return d.device.id == id; }));
    }
    std::vector<project::Device> deadCameras(int count, int firstHost) {
        std::vector<project::Device> out;
        for (int i = 0; i < count; ++i) {
            out.push_back(makeCameraEntry(scratch, i, false, firstHost + i));
        }
        return out;
    }

    ModelServices env;
    RecordingHost host;
    RecordingDevicesDelegate list;
    MemorySettings settings;
    CloudErrorList errors;
    NotificationsManager notifications;
    project::Project scratch{0};
    std::vector<Reply> replies;
    std::vector<int32_t> projectAnswers;
};

TEST_F(ProjectModelTest, FiveHundredCamerasLoadMergeSaveAndReadBackEqual) {
    std::vector<std::unique_ptr<camsim::Camera>> cameras;
    std::vector<project::Device> entries;
    for (int i = 0; i < 490; ++i) {
        const bool real = i < 3;
        project::Device e = makeCameraEntry(scratch, i, i >= 100, real ? 31 + i : 100 + i % 150);
        if (real) {
            camsim::CameraOptions options = testing_support::cameraOptions(31 + i);
            cameras.push_back(testing_support::voq::startCamera(options));
            ASSERT_TRUE(cameras.back());
            std::memcpy(e.macAddress, cameras.back()->mac().data(), 6);
            project::copyText(e.servicePassword, options.servicePassword.c_str());
            project::copyText(e.loginPassword, options.servicePassword.c_str());
            e.takeSettingsFromCamera = 0;
        }
        entries.push_back(e);
    }
    std::unique_ptr<project::Project> saved = env.saveNewProject(entries);
    ASSERT_TRUE(saved);
    std::unique_ptr<ProjectModel> model = open(env.reopen(*saved));
    ASSERT_EQ(model->activeDevices().size(), 100u);
    ASSERT_EQ(model->completedDevices().size(), 390u);
    for (const project::Device& e : entries) {
        DeviceData* d = model->findDeviceById(e.id);
        ASSERT_NE(d, nullptr);
        project::Device back = entryOf(*model, d);
        back.projectId = saved->info_.id;
        project::Device expected = e;
        expected.projectId = saved->info_.id;
        EXPECT_EQ(deviceDifference(expected, back), "") << "camera " << &e - entries.data();
    }
    EXPECT_TRUE(errors.getErrors().empty());
    std::vector<sys::uuid_t> real = {entries[0].id, entries[1].id, entries[2].id};
    ASSERT_TRUE(waitUntilReached(*model, real));

    // The second project: nine new cameras, one with the MAC of one of ours, one more than there is room
    // for, a camera of ours with another name and one exactly as ours.
    std::vector<project::Device> other;
    for (int i = 0; i < 11; ++i) {
        other.push_back(makeCameraEntry(scratch, 1000 + i, i % 2 == 1, 200 + i));
    }
    std::memcpy(other[4].macAddress, entries[7].macAddress, 6);
    project::Device renamed = entries[5];
    project::copyText(renamed.name, u"Renamed elsewhere");
    project::copyText(renamed.servicePassword, "");
    other.push_back(renamed);
    other.push_back(entries[8]);
    const MergeReport report = model->mergeProjectEntries(other);
    EXPECT_EQ(report.added.size(), 10u);
    EXPECT_EQ(report.notAdded, std::vector<sys::uuid_t>{other[10].id});
    EXPECT_EQ(report.conflicts, std::vector<sys::uuid_t>{entries[5].id});
    EXPECT_EQ(report.duplicateMacs, std::vector<sys::uuid_t>{other[4].id});
    EXPECT_EQ(errors.getErrors().size(), 2u) << "both cameras of the shared MAC are reported";
    EXPECT_STREQ(model->findProjectEntry(entries[5].id)->servicePassword, entries[5].servicePassword)
        << "a conflicting entry leaves ours, password included";
    EXPECT_EQ(model->remainingCapacity(), 0u);

    // Every camera saved, then the project read back from its files.
    std::vector<project::Device> expected;
    for (auto* devices : {&model->activeDevices(), &model->completedDevices()}) {
        for (const auto& device : *devices) {
            ASSERT_TRUE(model->saveDevice(device.get(), true));
            expected.push_back(entryOf(*model, device.get()));
        }
    }
    std::unique_ptr<project::Project> record = env.reopen(model->getProject());
    model.reset();
    ASSERT_TRUE(record);
    ASSERT_EQ(record->devices.size(), 500u);
    std::unique_ptr<ProjectModel> again = open(std::move(record));
    ASSERT_EQ(again->activeDevices().size() + again->completedDevices().size(), 500u);
    for (const project::Device& e : expected) {
        const project::Device* file = again->findProjectEntry(e.id);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(deviceDifference(e, *file), "");
        DeviceData* d = again->findDeviceById(e.id);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(deviceDifference(e, entryOf(*again, d)), "");
    }
    EXPECT_EQ(errors.getErrors().size(), 2u) << "loading again reports the shared MAC once per camera";
}

void recordRemoval(void* context, int32_t event, DeviceData* device) {
    auto* seen = static_cast<std::vector<std::pair<int32_t, sys::uuid_t>>*>(context);
    seen->emplace_back(event, device->id());
}

TEST_F(ProjectModelTest, CamerasRemovedWhileTheirWorkflowsRun) {
    std::vector<std::unique_ptr<camsim::Camera>> cameras;
    std::vector<project::Device> entries;
    for (int i = 0; i < 3; ++i) {
        camsim::CameraOptions options = testing_support::cameraOptions(41 + i);
        cameras.push_back(testing_support::voq::startCamera(options));
        ASSERT_TRUE(cameras.back());
        project::Device e = makeCameraEntry(scratch, i, false, 41 + i);
        std::memcpy(e.macAddress, cameras.back()->mac().data(), 6);
        project::copyText(e.servicePassword, options.servicePassword.c_str());
        project::copyText(e.loginPassword, options.servicePassword.c_str());
        e.takeSettingsFromCamera = 0;
        entries.push_back(e);
    }
    std::unique_ptr<project::Project> saved = env.saveNewProject(entries);
    ASSERT_TRUE(saved);
    std::unique_ptr<ProjectModel> model = open(env.reopen(*saved));
    model->setDevicesDelegate(&list);
    std::vector<std::pair<int32_t, sys::uuid_t>> seen;
    ASSERT_TRUE(model->addListener(&recordRemoval, &seen));
    ASSERT_TRUE(waitUntilReached(*model, {entries[0].id, entries[1].id, entries[2].id}));
    env.pump();

    DeviceData* reading = model->findDeviceById(entries[0].id);
    DeviceData* writing = model->findDeviceById(entries[1].id);
    DeviceData* keeper = model->findDeviceById(entries[2].id);
    model->selectDevice(reading);
    model->readConfiguration(reading);
    reading->setCameraName(u"Being edited",
                           DCV_StoredValue | DCV_WorkingValue); // queues a row update and a save
    writing->setConfigurationPending(true);
    model->handleAction(writing, kStatusWriteConfiguration); // the configuration write
    ASSERT_NE(reading->getWorkflow(WF_GetConfiguration), nullptr);
    const int readsBefore = cameras[0]->requestCount() + cameras[1]->requestCount();
    model->removeDevice(reading);
    model->removeDevice(writing);
    EXPECT_EQ(model->getSelectedDevice(), nullptr);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(int32_t{2}, entries[0].id));
    EXPECT_EQ(seen[1], std::make_pair(int32_t{2}, entries[1].id));
    EXPECT_EQ(list.count("remove 1."), 2u);
    EXPECT_EQ(model->findProjectEntry(entries[0].id), nullptr);

    // The late answers of the removed cameras arrive and find nothing; the third camera is read meanwhile.
    model->readConfiguration(keeper);
    ASSERT_TRUE(env.pumpUntil([&] { return keeper->getWorkflow(WF_GetConfiguration) == nullptr; }));
    EXPECT_GE(cameras[0]->requestCount() + cameras[1]->requestCount(), readsBefore);
    env.pump();
    EXPECT_EQ(model->activeDevices().size(), 1u);
    std::unique_ptr<project::Project> reread = env.reopen(model->getProject());
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->devices.size(), 1u) << "the removed cameras' files are gone";
}

TEST_F(ProjectModelTest, RemoteChangesArriveWhileACameraIsEdited) {
    std::vector<project::Device> entries = deadCameras(4, 120);
    std::unique_ptr<project::Project> saved = env.saveNewProject(entries);
    ASSERT_TRUE(saved);
    std::unique_ptr<ProjectModel> model = open(env.reopen(*saved));
    model->setDevicesDelegate(&list);
    DeviceData* edited = model->findDeviceById(entries[0].id);
    model->selectDeviceAt(model->indexPathOfDevice(edited));
    edited->setCameraName(u"Typed", DCV_WorkingValue);

    project::Device changed = entries[0];
    project::copyText(changed.name, u"Changed in the cloud");
    remote(*model, changed, 1);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].answer, 5) << "deferred while the camera is open";
    EXPECT_TRUE(edited->hasStateFlags(SF_SyncAttention));
    EXPECT_EQ(pendingFor(*model, entries[0].id), 1u);
    EXPECT_EQ(std::u16string(edited->getCameraName(DCV_WorkingValue)), u"Typed") << "the edit is kept";

    project::Device otherChanged = entries[1];
    project::copyText(otherChanged.name, u"Also changed");
    remote(*model, otherChanged, 1);
    EXPECT_EQ(replies.back().answer, 7) << "a camera that is not open takes the remote version";
    EXPECT_EQ(pendingFor(*model, entries[1].id), 0u);

    remote(*model, changed, project::FRA_FileReplaced);
    EXPECT_EQ(replies.back().answer, 6);
    model->onCloudIndicator(model->indexPathOfDevice(edited));
    ASSERT_EQ(host.count(RecordingHost::messageCall(model::HostMessageMode::Dialog,
                                                    model::HostMessageKind::CloudSync)),
              1u);
    host.messageCompletion(0);
    ASSERT_EQ(host.count("conflict"), 1u);
    host.conflictCompletion(0);
    EXPECT_EQ(replies.back().answer, 9);
    EXPECT_EQ(pendingFor(*model, entries[0].id), 0u);
    host.conflictCompletion(1);
    EXPECT_EQ(replies.back().answer, 9) << "a dialog answers once";

    // Deleted in the cloud while open: kept until the user leaves it; a change reported after the deletion
    // is ignored.
    remote(*model, entries[0], project::FRA_FileWasDeleted);
    EXPECT_TRUE(edited->hasStateFlags(SF_RemotelyDeleted));
    EXPECT_NE(model->findDeviceById(entries[0].id), nullptr);
    const size_t answered = replies.size();
    remote(*model, changed, project::FRA_FileReplaced);
    EXPECT_EQ(replies.size(), answered);
    model->closeDevice(edited);
    EXPECT_EQ(model->findDeviceById(entries[0].id), nullptr);
    ASSERT_EQ(host.count(RecordingHost::messageCall(model::HostMessageMode::Notification,
                                                    model::HostMessageKind::CameraDeleted)),
              1u);
    EXPECT_EQ(host.calls.back().text, u"Typed");

    // Deleted while not open: removed at once.
    remote(*model, entries[2], project::FRA_FileWasDeleted);
    EXPECT_EQ(model->findDeviceById(entries[2].id), nullptr);
    EXPECT_EQ(replies.back().answer, 2);
    EXPECT_EQ(host.count(RecordingHost::messageCall(model::HostMessageMode::Notification,
                                                    model::HostMessageKind::CameraDeleted)),
              2u);

    // Requests that name no local camera or file change nothing.
    project::Device stranger = makeCameraEntry(scratch, 77, false, 150);
    remote(*model, stranger, 3);
    remote(*model, stranger, 1);
    remote(*model, stranger, project::FRA_FileWasDeleted);
    EXPECT_EQ(model->activeDevices().size(), 2u);

    // A new remote file whose camera has the MAC of one of ours: added, both reported.
    project::Device arrived = makeCameraEntry(scratch, 78, false, 151);
    arrived.projectId = model->getProject().info_.id;
    std::memcpy(arrived.macAddress, entries[3].macAddress, 6);
    ASSERT_EQ(env.store->saveDevice(arrived, model->getProject().info_,
                                    model->getProject().auxiliary.projectKey, 1),
              0);
    remote(*model, arrived, 8);
    ASSERT_NE(model->findDeviceById(arrived.id), nullptr);
    EXPECT_EQ(errors.getErrors().size(), 2u);
    EXPECT_TRUE(model->findDeviceById(entries[3].id)->hasStateFlags(SF_SyncAttention));
    EXPECT_EQ(pendingFor(*model, arrived.id), 0u);

    // The store's sync state of a file.
    DeviceData* synced = model->findDeviceById(entries[1].id);
    (*model->getProject().itemSyncStateDelegate)(model->getProject().info_.id, entries[1].id, 4);
    EXPECT_TRUE(synced->hasStateFlags(SF_SyncAttention));
    (*model->getProject().itemSyncStateDelegate)(model->getProject().info_.id, entries[1].id, 2);
    EXPECT_FALSE(synced->hasStateFlags(SF_SyncAttention));
}

// Four open questions, answered in each of the 24 orders: every answer acts once, on the camera it was
// asked about, whatever was answered before.
// The record (and so the reports) says a password is set where the camera has one of its own: a password
// the project knows, or one the camera reported that the program did not write; never the random password
// an open user or live account is locked with on older firmware.
TEST_F(ProjectModelTest, PasswordFlagsNameOnlyPasswordsOfTheCamerasOwn) {
    struct Case {
        const char* what;
        std::uint32_t firmware;
        const char* storedUser;    // null: the project leaves the account open
        const char* retrievedUser; // what the camera said of the account
        std::uint8_t flag;
    };
    const Case cases[] = {
        {"older firmware, open account locked by the program", 0x060A0000, nullptr, kUnknownPasswordText, 0},
        {"older firmware, password the project set", 0x060A0000, "User1234!", "User1234!", 1},
        {"recent firmware, password the camera reported", 0x06280000, nullptr, kUnknownPasswordText, 1},
        {"recent firmware, no password on the camera", 0x06280000, nullptr, "", 0},
        {"not checked yet", 0x06280000, nullptr, kNotCheckedPasswordText, 0},
    };
    std::vector<project::Device> entries = deadCameras(1, 140);
    std::unique_ptr<project::Project> saved = env.saveNewProject(entries);
    ASSERT_TRUE(saved);
    std::unique_ptr<ProjectModel> model = open(env.reopen(*saved));
    DeviceData* d = model->findDeviceById(entries[0].id);
    ASSERT_NE(d, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        d->setFirmwareVersion(c.firmware);
        d->clearParametersSet(PWD_User, DCV_StoredValue);
        if (c.storedUser != nullptr) {
            d->setPassword(1, c.storedUser, DCV_StoredValue, 1, false);
        }
        d->setPassword(1, c.retrievedUser, DCV_RetrievedValue, 1, false);
        d->setPassword(0, "Service1!", DCV_StoredValue, 1, false);
        d->setPassword(0, "Service1!", DCV_RetrievedValue, 1, false);
        const project::Device entry = entryOf(*model, d);
        EXPECT_EQ(entry.servicePasswordSet, 1);
        EXPECT_EQ(entry.userPasswordSet, c.flag);
    }
}

TEST_F(ProjectModelTest, AnswersToOpenQuestionsInEveryOrder) {
    std::vector<project::Device> entries = deadCameras(2, 130);
    entries[1].wifiPresent = 0;
    std::array<int, 4> order = {0, 1, 2, 3};
    do {
        std::unique_ptr<project::Project> saved = env.saveNewProject(entries);
        ASSERT_TRUE(saved);
        std::unique_ptr<ProjectModel> model = open(env.reopen(*saved));
        DeviceData* a = model->findDeviceById(entries[0].id);
        DeviceData* b = model->findDeviceById(entries[1].id);
        host = RecordingHost{};
        replies.clear();
        projectAnswers.clear();

        model->handleAction(a, kStatusAuthenticate); // login password of a
        model->handleAction(b, kStatusTurnOffWlan);  // WLAN question for b
        model->onProjectRemoteAction(1);
        model->selectDevice(a);
        project::Device changed = entries[0];
        project::copyText(changed.name, u"Remote");
        remote(*model, changed, project::FRA_FileReplaced);
        remote(*model, changed, 3); // the conflict dialog
        ASSERT_TRUE(host.loginCompletion && host.wlanCompletion && host.messageCompletion &&
                    host.conflictCompletion);

        for (int step : order) {
            switch (step) {
            case 0:
                host.loginCompletion("typed-pw");
                break;
            case 1:
                host.wlanCompletion(0);
                break;
            case 2:
                host.messageCompletion(2);
                break;
            default:
                host.conflictCompletion(1);
                break;
            }
        }
        EXPECT_STREQ(a->getLoginPassword(), "typed-pw");
        EXPECT_EQ(b->getListKind(), 1u) << "b is finished after the WLAN answer";
        EXPECT_EQ(model->projectRemoteState(), 5);
        EXPECT_EQ(projectAnswers, std::vector<int32_t>{2});
        ASSERT_EQ(replies.size(), 2u);
        EXPECT_EQ(replies[1].answer, 10);
        EXPECT_EQ(pendingFor(*model, entries[0].id), 0u);

        // Answered again, nothing more happens.
        host.loginCompletion("other");
        host.wlanCompletion(1);
        host.messageCompletion(2);
        host.conflictCompletion(0);
        EXPECT_STREQ(a->getLoginPassword(), "typed-pw");
        EXPECT_EQ(projectAnswers.size(), 1u);
        EXPECT_EQ(replies.size(), 2u);
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(ProjectModelTest, StaleAnswersChangeNothing) {
    std::vector<project::Device> entries = deadCameras(2, 140);
    std::unique_ptr<project::Project> saved = env.saveNewProject(entries);
    ASSERT_TRUE(saved);
    std::unique_ptr<ProjectModel> model = open(env.reopen(*saved));
    DeviceData* a = model->findDeviceById(entries[0].id);
    DeviceData* b = model->findDeviceById(entries[1].id);

    // A newer question replaces the older one.
    model->handleAction(a, kStatusTurnOffWlan);
    AnswerCompletion first = host.wlanCompletion;
    model->handleAction(b, kStatusTurnOffWlan);
    first(0);
    EXPECT_EQ(a->getListKind(), 0u);
    host.wlanCompletion(0);
    EXPECT_EQ(b->getListKind(), 1u);

    // The camera asked about left the project before the answer.
    model->handleAction(a, kStatusAuthenticate);
    model->removeDevice(a);
    host.loginCompletion("late");
    EXPECT_EQ(model->findDeviceById(entries[0].id), nullptr);

    // The model is gone before the answer.
    model->handleAction(b, kStatusTurnOffWlan);
    model->handleAction(b, kStatusReopen); // the re-open hint alert
    ASSERT_TRUE(host.hintConfirm);
    model.reset();
    host.wlanCompletion(1);
    host.hintConfirm();
    host.hintDoNotShowAgain();
    EXPECT_EQ(settings.keys.size(), 1u);
}

// Only a stored picture is announced: a snapshot that could not be saved leaves the camera's snapshot record
// as it was, so the image settings card claims no picture it does not have; a stored one gives its time.
TEST_F(ProjectModelTest, ASnapshotThatWasNotStoredIsNotRecorded) {
    std::unique_ptr<project::Project> saved = env.saveNewProject(deadCameras(1, 160));
    ASSERT_TRUE(saved);
    std::unique_ptr<ProjectModel> model = open(env.reopen(*saved));
    ASSERT_EQ(model->activeDevices().size(), 1u);
    DeviceData* device = model->activeDevices().front().get();
    const uint64_t before = model->getLatestSnapshotTime(device, 1);
    const uint64_t later = before + 1000;
    EXPECT_FALSE(model->saveSnapshot(device, 1, later, project::SnapshotImage{})) << "an empty picture";
    EXPECT_EQ(model->getLatestSnapshotTime(device, 1), before);

    project::SnapshotImage picture;
    picture.width = 8;
    picture.height = 8;
    picture.rgba.assign(8 * 8 * 4, 0x40);
    EXPECT_TRUE(model->saveSnapshot(device, 1, later, picture));
    EXPECT_EQ(model->getLatestSnapshotTime(device, 1), later);
    EXPECT_TRUE(device->hasSnapshot());
}

TEST_F(ProjectModelTest, SortingCapacityCoalescingAndFailedSaves) {
    std::vector<project::Device> entries = deadCameras(3, 150);
    const char16_t* names[3] = {u"beta", u"Alpha", u"alpha"};
    const uint8_t lastMac[3] = {9, 3, 5};
    for (int i = 0; i < 3; ++i) {
        project::copyText(entries[i].name, names[i]);
        const uint8_t mac[6] = {2, 0, 0, 0, 0, lastMac[i]};
        std::memcpy(entries[i].macAddress, mac, 6);
        entries[i].commissioningState = 0;
    }
    entries[1].ipAddress = 0; // no address: sorts last by address
    std::unique_ptr<project::Project> saved = env.saveNewProject(entries);
    ASSERT_TRUE(saved);
    std::unique_ptr<ProjectModel> model = open(env.reopen(*saved));
    model->setDevicesDelegate(&list);
    const auto orderOfNames = [&] {
        std::u16string out;
        for (const auto& d : model->activeDevices()) {
            out += d->getCameraName(DCV_StoredValue);
            out += u",";
        }
        return out;
    };
    EXPECT_EQ(orderOfNames(), u"Alpha,alpha,beta,");
    ASSERT_TRUE(model->setSortOrder(1));
    EXPECT_EQ(orderOfNames(), u"beta,alpha,Alpha,");
    ASSERT_TRUE(model->setSortOrder(3));
    EXPECT_EQ(orderOfNames(), u"Alpha,alpha,beta,");
    ASSERT_TRUE(model->setSortOrder(2));
    EXPECT_EQ(std::u16string(model->activeDevices().back()->getCameraName(DCV_StoredValue)), u"Alpha");
    EXPECT_FALSE(model->setSortOrder(4));
    EXPECT_EQ(model->sortOrder(), 2u);
    EXPECT_EQ(ProjectModel::sortOrderName(9, false), nullptr);

    // Many changes in one pass: one row update for them and one for the save that follows.
    env.pump();
    list.events.clear();
    DeviceData* beta = model->findDeviceById(entries[0].id);
    for (uint32_t i = 0; i < 20; ++i) {
        beta->setDnsServer(0x04040400 + i, DCV_StoredValue | DCV_WorkingValue);
        beta->setNtpMode(static_cast<uint8_t>(i % 2), DCV_StoredValue | DCV_WorkingValue);
    }
    beta->setCameraName(u"beta 2", DCV_StoredValue | DCV_WorkingValue);
    env.pump();
    EXPECT_LE(list.count("update"), 2u);
    EXPECT_FALSE(beta->isDirty()) << "saved";
    EXPECT_EQ(std::u16string(model->findProjectEntry(beta->id())->name), u"beta 2");

    // A save that fails keeps the previous file, leaves the camera unsaved and is reported.
    model->getProject().markDeviceKeyLocked(beta->id());
    beta->setCameraName(u"beta 3", DCV_StoredValue | DCV_WorkingValue);
    env.pump();
    EXPECT_TRUE(beta->isDirty());
    ASSERT_EQ(host.failedSaves.size(), 1u);
    EXPECT_TRUE(host.failedSaves[0] == beta->id());
    std::unique_ptr<project::Project> onDisk = env.reopen(model->getProject());
    ASSERT_TRUE(onDisk);
    const auto file = std::find_if(onDisk->devices.begin(), onDisk->devices.end(),
                                   [&](const project::Device& d) { return d.id == beta->id(); });
    ASSERT_NE(file, onDisk->devices.end());
    EXPECT_EQ(std::u16string(file->name), u"beta 2");

    // Capacity: 500 in both lists; additions in a batch send one reload and no inserted rows.
    list.events.clear();
    model->beginAddingCameras();
    EXPECT_TRUE(model->mergeProjectEntries({}).clean()) << "a merge inside the adding screens' batch";
    size_t created = 0;
    while (model->createDevice(ProjectModel::DK_Completed, false) != nullptr) {
        ++created;
    }
    model->endAddingCameras();
    EXPECT_EQ(created, 497u);
    EXPECT_EQ(model->remainingCapacity(), 0u);
    EXPECT_EQ(list.count("insert"), 0u);
    EXPECT_EQ(list.count("reload"), 1u);
}

TEST_F(ProjectModelTest, FinishReopenAndTheirHints) {
    std::vector<project::Device> entries = deadCameras(2, 160);
    entries[0].wifiPresent = 0;
    std::unique_ptr<project::Project> saved = env.saveNewProject(entries);
    ASSERT_TRUE(saved);
    std::unique_ptr<ProjectModel> model = open(env.reopen(*saved));
    model->setDevicesDelegate(&list);
    DeviceData* a = model->findDeviceById(entries[0].id);
    model->selectDevice(a);
    list.events.clear();
    model->handleAction(a, kStatusFinalReview);
    EXPECT_EQ(a->getListKind(), 1u);
    EXPECT_EQ(a->getConnectionState(), model::EDeviceConnectionState::Completed);
    EXPECT_NE(a->getConclusionTime().seconds, 0u);
    EXPECT_EQ(list.events, (std::vector<std::string>{"remove 1.0", "insert 2.0", "select 2.0"}));
    env.pump();
    EXPECT_EQ(model->findProjectEntry(a->id())->commissioningState, 1);

    model->handleAction(a, kStatusReopen);
    ASSERT_EQ(host.count("hint"), 1u);
    EXPECT_EQ(a->getListKind(), 1u) << "not before the alert is confirmed";
    host.hintDoNotShowAgain();
    host.hintConfirm();
    EXPECT_EQ(a->getListKind(), 0u);
    model->handleAction(a, kStatusFinalReview);
    model->handleAction(a, kStatusReopen);
    EXPECT_EQ(host.count("hint"), 1u) << "switched off";
    EXPECT_EQ(a->getListKind(), 0u);

    model->handleAction(a, kStatusConnectWlan);
    ASSERT_EQ(host.count("join"), 1u);
    char expected[32];
    std::snprintf(expected, sizeof expected, "Varneth %02X-%02X-%02X", entries[0].macAddress[3],
                  entries[0].macAddress[4], entries[0].macAddress[5]);
    EXPECT_EQ(host.calls.back().text, std::u16string(expected, expected + std::strlen(expected)));
    // The connection manager's notices reach the application's notifications.
    std::vector<void*> posted;
    notifications.addObserver(&posted, NID_DeviceAuthenticationFailed, [](void* observer, void* data) {
        static_cast<std::vector<void*>*>(observer)->push_back(data);
    });
    model->postDeviceNotification(NID_DeviceAuthenticationFailed, a);
    EXPECT_EQ(posted, std::vector<void*>{a});
    for (uint32_t unknown : {11u, 14u, 16u, 22u, 26u, 29u}) {
        model->handleAction(a, unknown);
    }
    EXPECT_EQ(host.calls.size(), 2u);
}

TEST_F(ProjectModelTest, SingleCameraProjectKeepsOneCameraAndNeverSaves) {
    std::unique_ptr<ProjectModel> model =
        open(std::make_unique<project::Project>(project::Project::kAuxiliary));
    EXPECT_TRUE(model->isSingleCameraProject());
    EXPECT_EQ(model->remainingCapacity(), 1u);
    DeviceData* single = model->createDevice(ProjectModel::DK_Active, false);
    ASSERT_NE(single, nullptr);
    char id[sys::kUUIDTextSize];
    sys::formatUUID(id, single->id(), 0);
    EXPECT_STREQ(id, "F3EE980D-DE1D-9C4F-A049-C392EF6F8F94");
    EXPECT_EQ(model->createDevice(ProjectModel::DK_Completed, false), single);
    EXPECT_EQ(model->getSingleCameraDevice(), single);
    EXPECT_EQ(model->activeDevices().size(), 1u);
    EXPECT_NE(model->findProjectEntry(single->id()), nullptr);

    DeviceData* standalone = model->createDevice(ProjectModel::DK_Standalone, false);
    ASSERT_NE(standalone, nullptr);
    EXPECT_NE(standalone, single);
    EXPECT_EQ(model->indexPathOfDevice(standalone), IndexPath{});
    standalone->setCameraName(u"Found", DCV_StoredValue | DCV_WorkingValue);
    EXPECT_EQ(model->moveDevice(standalone, 1, true, true), single);
    EXPECT_EQ(std::u16string(single->getCameraName(DCV_StoredValue)), u"Found");

    // A new standalone camera replaces the open one, which is closed first.
    model->selectDevice(standalone);
    DeviceData* replacement = model->createDevice(ProjectModel::DK_Standalone, false);
    EXPECT_EQ(model->getSelectedDevice(), nullptr);
    EXPECT_EQ(model->standaloneDevice(), replacement);

    single->setConnectionState(model::EDeviceConnectionState::Attached);
    single->setCameraName(u"Edited", DCV_StoredValue | DCV_WorkingValue);
    env.pump();
    EXPECT_FALSE(single->isDirty()) << "marked clean, not saved";
    EXPECT_FALSE(single->hasStateFlags(SF_SaveScheduled));
    EXPECT_FALSE(model->saveSnapshot(single, 1, 5, project::SnapshotImage{}));
    EXPECT_FALSE(single->hasSnapshot());
}

} // namespace
} // namespace model
