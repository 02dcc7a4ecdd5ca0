// The record of the projects deleted on this computer: it outlives the program for a bounded time, and the
// probe of a folder that comes back tells the remains of a deletion from a project someone still works on.

#include "projects/projectIO/connectors/projects_deleted_here.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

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
        ASSERT_TRUE(record.add(project_, start_));
        ASSERT_TRUE(record.add(deletedTestUuid(0x10), start_));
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
        ASSERT_TRUE(restarted.add(project_, start_));
    }
}

TEST_F(ProjectsDeletedHereTest, AProbeWithoutAProjectFileFindsRemainsAndOneWithItEndsTheRecord) {
    ProjectsDeletedHere record(root_);
    ASSERT_TRUE(record.add(project_, start_));

    record.beginProbe(kDeletedTestRemote, project_);
    EXPECT_TRUE(record.isProbing(kDeletedTestRemote));
    EXPECT_EQ(record.takeProbePage(kDeletedTestRemote, false, false, start_),
              ProjectsDeletedHere::Probe::Listing);
    EXPECT_EQ(record.takeProbePage(kDeletedTestRemote, false, true, start_),
              ProjectsDeletedHere::Probe::Remains);
    EXPECT_FALSE(record.isProbing(kDeletedTestRemote));
    EXPECT_TRUE(record.contains(project_, start_)) << "remains may come back once more";

    // The project file on an early page, the last page without it: someone works on the project.
    record.beginProbe(kDeletedTestRemote, project_);
    EXPECT_EQ(record.takeProbePage(kDeletedTestRemote, true, false, start_),
              ProjectsDeletedHere::Probe::Listing);
    EXPECT_EQ(record.takeProbePage(kDeletedTestRemote, false, true, start_),
              ProjectsDeletedHere::Probe::Claimed);
    EXPECT_FALSE(record.contains(project_, start_));
    EXPECT_FALSE(ProjectsDeletedHere(root_).contains(project_, start_)) << "the next program forgot it too";

    // A probe whose listing failed ends without an outcome.
    record.beginProbe(kDeletedTestRemote, project_);
    EXPECT_TRUE(record.endProbe(kDeletedTestRemote));
    EXPECT_FALSE(record.endProbe(kDeletedTestRemote));
}

TEST_F(ProjectsDeletedHereTest, ALineThatDoesNotReadIsDroppedAndTheRestKept) {
    {
        ProjectsDeletedHere record(root_);
        ASSERT_TRUE(record.add(project_, start_));
    }
    std::ofstream(root_ + ProjectsDeletedHere::kFileName, std::ios::app) << "not a project\n\n"
                                                                         << "71717171 12\n";
    ProjectsDeletedHere restarted(root_);
    EXPECT_TRUE(restarted.contains(project_, start_));
}

} // namespace
