// The Dropbox sync's pending uploads: one upload per Dropbox path on its way, a change meanwhile sending it
// once more, snapshots held once until their camera's data has a revision, and a stopped project's share
// forgotten while the worker goes on with the others.

#include "projects/projectIO/connectors/pending_uploads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr char kPendingTestProjectA[] = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";
constexpr char kPendingTestProjectB[] = "21D10B32-AACA-9CE4-44EE-0B194DD55FBC";
constexpr char kPendingTestCamera[] = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";
constexpr char kPendingTestFolderA[] = "/Kelvara/3F2504E0-4F89-11D3-9A0C-0305E82C3301.project";
constexpr char kPendingTestFolderB[] = "/Kelvara/21D10B32-AACA-9CE4-44EE-0B194DD55FBC.project";

sys::uuid_t pendingTestUuid(const char* text) {
    sys::uuid_t uuid{};
    sys::parseUUID(&uuid, text);
    return uuid;
}

SyncFileName pendingTestSnapshot(const char* project, std::int32_t index) {
    SyncFileName name;
    name.item = pendingTestUuid(kPendingTestCamera);
    name.project = pendingTestUuid(project);
    name.fileType = SFT_Snapshot;
    name.index = index;
    return name;
}

std::string pendingTestPath(const char* folder, const char* file) {
    return std::string(folder) + "/" + file;
}

struct PendingUploadStep {
    enum Op { Claim, ChangeAgain, Release } op;
    const char* file;
    // What claim or release gave (a change gives nothing).
    bool result = false;
};

struct PendingUploadOrdering {
    const char* name;
    std::vector<PendingUploadStep> steps;
};

TEST(PendingUploads, UploadsOnTheirWayGoOncePerPathAndOnceMoreAfterAChange) {
    using Step = PendingUploadStep;
    const std::vector<PendingUploadOrdering> orderings = {
        {"a second claim while on its way sends nothing; the answer frees the path",
         {{Step::Claim, "a.db", true},
          {Step::Claim, "a.db", false},
          {Step::Release, "a.db", false},
          {Step::Claim, "a.db", true}}},
        {"a change while on its way sends it once more, once",
         {{Step::Claim, "a.db", true},
          {Step::ChangeAgain, "a.db"},
          {Step::ChangeAgain, "a.db"},
          {Step::Release, "a.db", true},
          {Step::Release, "a.db", false},
          {Step::Claim, "a.db", true},
          {Step::Release, "a.db", false}}},
        {"a change with nothing on its way is not kept for the next upload",
         {{Step::ChangeAgain, "a.db"}, {Step::Claim, "a.db", true}, {Step::Release, "a.db", false}}},
        {"each path goes on its own",
         {{Step::Claim, "a.db", true},
          {Step::ChangeAgain, "a.db"},
          {Step::Claim, "b.db", true},
          {Step::Release, "b.db", false},
          {Step::Claim, "a.db", false},
          {Step::Release, "a.db", true}}},
    };
    for (const PendingUploadOrdering& ordering : orderings) {
        SCOPED_TRACE(ordering.name);
        PendingUploads pending;
        for (const PendingUploadStep& step : ordering.steps) {
            const std::string path = pendingTestPath(kPendingTestFolderA, step.file);
            switch (step.op) {
            case Step::Claim:
                EXPECT_EQ(pending.claim(path) == PendingUploads::Claim::Claimed, step.result)
                    << "claim " << step.file;
                break;
            case Step::ChangeAgain:
                pending.noteChangedAgain(path);
                break;
            case Step::Release:
                EXPECT_EQ(pending.release(path), step.result) << "release " << step.file;
                break;
            }
        }
    }
}

TEST(PendingUploads, ASnapshotHeldTwiceGoesOnceAndOneHeldAfterATakeWaitsForTheNext) {
    PendingUploads pending;
    const sys::uuid_t projectA = pendingTestUuid(kPendingTestProjectA);
    const sys::uuid_t camera = pendingTestUuid(kPendingTestCamera);
    pending.holdSnapshot(pendingTestSnapshot(kPendingTestProjectA, 1));
    pending.holdSnapshot(pendingTestSnapshot(kPendingTestProjectA, 2));
    pending.holdSnapshot(pendingTestSnapshot(kPendingTestProjectA, 1));
    pending.holdSnapshot(pendingTestSnapshot(kPendingTestProjectB, 1));

    const std::vector<SyncFileName> first = pending.takeSnapshotsOf(projectA, camera);
    EXPECT_EQ(first, (std::vector<SyncFileName>{pendingTestSnapshot(kPendingTestProjectA, 1),
                                                pendingTestSnapshot(kPendingTestProjectA, 2)}))
        << "each once, in the order held, the other project's left";
    EXPECT_TRUE(pending.takeSnapshotsOf(projectA, camera).empty());

    // Held while the taken ones are being scheduled (the data file's revision not yet seen by it).
    pending.holdSnapshot(pendingTestSnapshot(kPendingTestProjectA, 1));
    EXPECT_EQ(pending.takeSnapshotsOf(projectA, camera),
              (std::vector<SyncFileName>{pendingTestSnapshot(kPendingTestProjectA, 1)}));

    pending.dropSnapshotsOf(pendingTestUuid(kPendingTestProjectB), camera);
    EXPECT_TRUE(pending.takeSnapshotsOf(pendingTestUuid(kPendingTestProjectB), camera).empty());
}

TEST(PendingUploads, AForgottenProjectLosesItsPendingUploadsAndNoOtherProjectDoes) {
    const sys::uuid_t projectA = pendingTestUuid(kPendingTestProjectA);
    const sys::uuid_t projectB = pendingTestUuid(kPendingTestProjectB);
    const sys::uuid_t camera = pendingTestUuid(kPendingTestCamera);
    // A folder whose name begins with project A's folder name is another folder.
    const std::string longerName = std::string(kPendingTestFolderA) + "2/a.db";
    const auto setUp = [&](PendingUploads& pending) {
        for (const std::string& path :
             {pendingTestPath(kPendingTestFolderA, "a.db"), pendingTestPath(kPendingTestFolderA, "b.devdata"),
              pendingTestPath(kPendingTestFolderB, "a.db"), longerName}) {
            ASSERT_EQ(pending.claim(path), PendingUploads::Claim::Claimed);
        }
        pending.noteChangedAgain(pendingTestPath(kPendingTestFolderA, "a.db"));
        pending.holdSnapshot(pendingTestSnapshot(kPendingTestProjectA, 1));
        pending.holdSnapshot(pendingTestSnapshot(kPendingTestProjectB, 1));
    };

    PendingUploads pending;
    setUp(pending);
    pending.forgetProject(projectA, kPendingTestFolderA);
    EXPECT_FALSE(pending.release(pendingTestPath(kPendingTestFolderA, "a.db")))
        << "its change no longer sends it again";
    EXPECT_EQ(pending.claim(pendingTestPath(kPendingTestFolderA, "b.devdata")),
              PendingUploads::Claim::Stopped)
        << "nothing goes up into its folder for the rest of the flush";
    EXPECT_TRUE(pending.isStopped(pendingTestPath(kPendingTestFolderA, "c.snap")));
    EXPECT_EQ(pending.claim(pendingTestPath(kPendingTestFolderB, "a.db")), PendingUploads::Claim::OnItsWay);
    EXPECT_EQ(pending.claim(longerName), PendingUploads::Claim::OnItsWay);
    EXPECT_FALSE(pending.isStopped(longerName));
    pending.holdSnapshot(pendingTestSnapshot(kPendingTestProjectA, 2));
    EXPECT_TRUE(pending.takeSnapshotsOf(projectA, camera).empty());
    EXPECT_EQ(pending.takeSnapshotsOf(projectB, camera).size(), 1u);
    // The next flush sends and holds for the project again (its sync may have resumed meanwhile).
    pending.beginFlush();
    EXPECT_EQ(pending.claim(pendingTestPath(kPendingTestFolderA, "b.devdata")),
              PendingUploads::Claim::Claimed);
    pending.holdSnapshot(pendingTestSnapshot(kPendingTestProjectA, 2));
    EXPECT_EQ(pending.takeSnapshotsOf(projectA, camera).size(), 1u);

    // A project without a Dropbox folder loses its snapshots, not every upload.
    PendingUploads noFolder;
    setUp(noFolder);
    noFolder.forgetProject(projectA, "");
    EXPECT_EQ(noFolder.claim(pendingTestPath(kPendingTestFolderB, "a.db")), PendingUploads::Claim::OnItsWay);
    EXPECT_TRUE(noFolder.release(pendingTestPath(kPendingTestFolderA, "a.db")));
    EXPECT_TRUE(noFolder.takeSnapshotsOf(projectA, camera).empty());

    // An error that stops every upload keeps the held snapshots; a stop keeps nothing.
    PendingUploads stopped;
    setUp(stopped);
    stopped.dropAllUploads();
    EXPECT_EQ(stopped.claim(pendingTestPath(kPendingTestFolderB, "a.db")), PendingUploads::Claim::Claimed);
    EXPECT_EQ(stopped.takeSnapshotsOf(projectB, camera).size(), 1u);
    stopped.holdSnapshot(pendingTestSnapshot(kPendingTestProjectB, 1));
    stopped.forgetProject(projectA, kPendingTestFolderA);
    stopped.clear();
    EXPECT_EQ(stopped.claim(pendingTestPath(kPendingTestFolderB, "a.db")), PendingUploads::Claim::Claimed);
    EXPECT_EQ(stopped.claim(pendingTestPath(kPendingTestFolderA, "a.db")), PendingUploads::Claim::Claimed);
    EXPECT_TRUE(stopped.takeSnapshotsOf(projectB, camera).empty());
}

// The main thread stops project A's sync over and over while the worker claims and holds for both projects:
// project B's share is whole at the end.
TEST(PendingUploads, AProjectForgottenOnTheMainThreadLeavesTheWorkersOtherUploadsAlone) {
    constexpr int kRounds = 200;
    const sys::uuid_t projectA = pendingTestUuid(kPendingTestProjectA);
    const sys::uuid_t projectB = pendingTestUuid(kPendingTestProjectB);
    const sys::uuid_t camera = pendingTestUuid(kPendingTestCamera);
    PendingUploads pending;
    std::atomic<bool> workerDone{false};
    std::thread worker([&] {
        pending.takeOwnership();
        for (int round = 0; round < kRounds; ++round) {
            const std::string file = std::to_string(round) + ".snap";
            pending.claim(pendingTestPath(kPendingTestFolderA, file.c_str()));
            pending.claim(pendingTestPath(kPendingTestFolderB, file.c_str()));
            pending.holdSnapshot(pendingTestSnapshot(kPendingTestProjectA, round % 100));
            pending.holdSnapshot(pendingTestSnapshot(kPendingTestProjectB, round % 100));
        }
        workerDone.store(true);
    });
    while (!workerDone.load()) {
        pending.forgetProject(projectA, kPendingTestFolderA);
    }
    worker.join();
    pending.forgetProject(projectA, kPendingTestFolderA);

    pending.takeOwnership();
    pending.beginFlush();
    for (int round = 0; round < kRounds; ++round) {
        const std::string file = std::to_string(round) + ".snap";
        EXPECT_EQ(pending.claim(pendingTestPath(kPendingTestFolderA, file.c_str())),
                  PendingUploads::Claim::Claimed);
        EXPECT_EQ(pending.claim(pendingTestPath(kPendingTestFolderB, file.c_str())),
                  PendingUploads::Claim::OnItsWay);
    }
    EXPECT_TRUE(pending.takeSnapshotsOf(projectA, camera).empty());
    EXPECT_EQ(pending.takeSnapshotsOf(projectB, camera).size(), 100u);
}

} // namespace
