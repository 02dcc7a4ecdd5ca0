// The record of the projects deleted on this computer: it outlives the program for a bounded time, and the
// probe of a folder that comes back tells the remains of a deletion from a project someone still works on.

#include "projects/projectIO/connectors/projects_deleted_here.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using DeletedClock = ProjectsDeletedHere::Clock;

constexpr char kDeletedTestRemote[] =
    "/VarnethKelvara/ProjectData/71717171-7171-7171-7171-717171717171.project";

sys::uuid_t deletedTestUuid(std::uint8_t seed) {
    sys::uuid_t id{};
    std::memset(&id, seed, sizeof id);
    return id;
}

class ProjectsDeletedHereTest : public testing::Test {
protected:
    void SetUp() override {
        root_ =
            (fs::temp_directory_path() /
             ("deleted_here_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name())))
                .string() +
            "/";
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    std::string root_;
    const sys::uuid_t project_ = deletedTestUuid(0x71);
    const DeletedClock::time_point start_ = DeletedClock::time_point(std::chrono::hours(500000));
};

// Each row: how long after the deletion a restarted program asks, and whether the project is still known.
TEST_F(ProjectsDeletedHereTest, ADeletionIsKnownToTheNextProgramForItsStayOnly) {
    {
        ProjectsDeletedHere record(root_);
        ASSERT_TRUE(record.add(project_, {}, start_));
        ASSERT_TRUE(record.add(deletedTestUuid(0x10), {}, start_));
    }
    const struct {
        std::chrono::seconds after;
        bool known;
    } rows[] = {
        {std::chrono::seconds(0), true},
        {ProjectsDeletedHere::kKeptFor, true},
        {ProjectsDeletedHere::kKeptFor + std::chrono::seconds(1), false},
        // A clock set back far keeps no entry dated ahead of it.
        {-ProjectsDeletedHere::kKeptFor - std::chrono::seconds(1), false},
    };
    for (const auto& row : rows) {
        ProjectsDeletedHere restarted(root_);
        EXPECT_EQ(restarted.contains(project_, start_ + row.after), row.known) << row.after.count();
        EXPECT_FALSE(restarted.contains(deletedTestUuid(0x20), start_ + row.after));
        if (!row.known) {
            // The stay is over for every entry: the file went.
            EXPECT_FALSE(fs::exists(restarted.path()));
        }
        // Put back for the next row.
        ASSERT_TRUE(restarted.add(project_, {}, start_));
    }
}

// Each row: the content hashes listed on the probe's two pages. Only a folder holding nothing but the
// uploads that were unanswered at the deletion is its remains; anything else, whichever file landed first,
// is someone working on the project, and an empty folder is not taken for remains either.
TEST_F(ProjectsDeletedHereTest, AProbeFindsRemainsOnlyWhenEveryFileListedWasAnUnansweredUpload) {
    const std::string sent = std::string(64, 'a');
    const std::string other = std::string(64, 'b');
    const struct {
        std::vector<std::string> first;
        std::vector<std::string> last;
        ProjectsDeletedHere::Probe outcome;
    } rows[] = {
        {{sent}, {}, ProjectsDeletedHere::Probe::Remains},
        {{}, {sent}, ProjectsDeletedHere::Probe::Remains},
        {{sent}, {other}, ProjectsDeletedHere::Probe::Claimed},
        {{other}, {sent}, ProjectsDeletedHere::Probe::Claimed},
        {{}, {}, ProjectsDeletedHere::Probe::Claimed},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.first.size() * 10 + row.last.size());
        {
            ProjectsDeletedHere record(root_);
            ASSERT_TRUE(record.add(project_, {sent}, start_));
        }
        // The hashes outlive the program, and a later removal request keeps them.
        ProjectsDeletedHere restarted(root_);
        ASSERT_TRUE(restarted.add(project_, {}, start_));
        restarted.beginProbe(kDeletedTestRemote, project_);
        EXPECT_TRUE(restarted.isProbing(kDeletedTestRemote));
        EXPECT_EQ(restarted.takeProbePage(kDeletedTestRemote, row.first, false, start_),
                  ProjectsDeletedHere::Probe::Listing);
        EXPECT_EQ(restarted.takeProbePage(kDeletedTestRemote, row.last, true, start_), row.outcome);
        EXPECT_FALSE(restarted.isProbing(kDeletedTestRemote));
        const bool remains = row.outcome == ProjectsDeletedHere::Probe::Remains;
        EXPECT_EQ(restarted.contains(project_, start_), remains) << "remains may come back once more";
        EXPECT_EQ(ProjectsDeletedHere(root_).contains(project_, start_), remains);
    }

    // A probe whose listing failed ends without an outcome.
    ProjectsDeletedHere record(root_);
    record.beginProbe(kDeletedTestRemote, project_);
    EXPECT_TRUE(record.endProbe(kDeletedTestRemote));
    EXPECT_FALSE(record.endProbe(kDeletedTestRemote));
}

TEST_F(ProjectsDeletedHereTest, ALineThatDoesNotReadIsDroppedAndTheRestKept) {
    {
        ProjectsDeletedHere record(root_);
        ASSERT_TRUE(record.add(project_, {}, start_));
    }
    std::ofstream(root_ + ProjectsDeletedHere::kFileName, std::ios::app) << "not a project\n\n"
                                                                         << "71717171 12\n";
    ProjectsDeletedHere restarted(root_);
    EXPECT_TRUE(restarted.contains(project_, start_));
}

} // namespace
