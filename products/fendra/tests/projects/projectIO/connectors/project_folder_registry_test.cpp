// The project folders the Dropbox sync knows: the first registration of a name keeps its project, the
// user's own folders and those shared with the user are separate sets, and readers on other threads get
// whole entries while the owner registers and unregisters.

#include "projects/projectIO/connectors/project_folder_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr char kRegistryTestProjectA[] = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";
constexpr char kRegistryTestProjectB[] = "21D10B32-AACA-9CE4-44EE-0B194DD55FBC";
constexpr char kRegistryTestFolderA[] = "3F2504E0-4F89-11D3-9A0C-0305E82C3301.project";
constexpr char kRegistryTestFolderB[] = "21D10B32-AACA-9CE4-44EE-0B194DD55FBC.project";

sys::uuid_t registryTestUuid(const char* text) {
    sys::uuid_t uuid{};
    sys::parseUUID(&uuid, text);
    return uuid;
}

std::vector<std::string> registryTestNames(const std::vector<ProjectFolderRegistry::Entry>& entries) {
    std::vector<std::string> names;
    for (const ProjectFolderRegistry::Entry& entry : entries) {
        names.push_back(entry.name);
    }
    return names;
}

TEST(ProjectFolderRegistry, TheFirstRegistrationKeepsItsProjectUntilTheNameIsUnregistered) {
    const sys::uuid_t projectA = registryTestUuid(kRegistryTestProjectA);
    const sys::uuid_t projectB = registryTestUuid(kRegistryTestProjectB);
    ProjectFolderRegistry registry;
    registry.add(false, kRegistryTestFolderA, projectA);
    registry.add(false, kRegistryTestFolderA, projectB);
    ProjectFolderRegistry::Entry found;
    ASSERT_TRUE(registry.find(false, kRegistryTestFolderA, found));
    EXPECT_TRUE(found.project == projectA);
    EXPECT_EQ(registryTestNames(registry.entriesOf(false)), std::vector<std::string>{kRegistryTestFolderA});

    registry.remove(false, kRegistryTestFolderA);
    EXPECT_FALSE(registry.find(false, kRegistryTestFolderA, found));
    registry.add(false, kRegistryTestFolderA, projectB);
    ASSERT_TRUE(registry.find(false, kRegistryTestFolderA, found));
    EXPECT_TRUE(found.project == projectB);
}

TEST(ProjectFolderRegistry, OwnAndSharedFoldersOfOneNameAreKeptApartAndClearedTogether) {
    const sys::uuid_t projectA = registryTestUuid(kRegistryTestProjectA);
    const sys::uuid_t projectB = registryTestUuid(kRegistryTestProjectB);
    ProjectFolderRegistry registry;
    registry.add(false, kRegistryTestFolderA, projectA);
    registry.add(true, kRegistryTestFolderA, projectB);
    registry.add(true, kRegistryTestFolderB, projectB);

    ProjectFolderRegistry::Entry found;
    ASSERT_TRUE(registry.find(true, kRegistryTestFolderA, found));
    EXPECT_TRUE(found.project == projectB);
    EXPECT_FALSE(registry.find(false, kRegistryTestFolderB, found));
    // Unregistering the shared folder leaves the own one of the same name.
    registry.remove(true, kRegistryTestFolderA);
    EXPECT_TRUE(registry.find(false, kRegistryTestFolderA, found));
    EXPECT_EQ(registryTestNames(registry.entriesOf(true)), std::vector<std::string>{kRegistryTestFolderB});

    registry.clear();
    EXPECT_TRUE(registry.entriesOf(false).empty());
    EXPECT_TRUE(registry.entriesOf(true).empty());
}

TEST(ProjectFolderRegistry, AReaderOnAnotherThreadSeesWholeEntriesWhileTheOwnerChangesThem) {
    constexpr int kRounds = 20000;
    const sys::uuid_t projectA = registryTestUuid(kRegistryTestProjectA);
    const sys::uuid_t projectB = registryTestUuid(kRegistryTestProjectB);
    ProjectFolderRegistry registry;
    registry.add(true, kRegistryTestFolderB, projectB);
    std::atomic<bool> ownerDone{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!ownerDone.load()) {
            for (const ProjectFolderRegistry::Entry& entry : registry.entriesOf(true)) {
                const bool whole = (entry.name == kRegistryTestFolderA && entry.project == projectA) ||
                                   (entry.name == kRegistryTestFolderB && entry.project == projectB);
                torn += whole ? 0 : 1;
            }
        }
    });
    for (int round = 0; round < kRounds; ++round) {
        registry.add(true, kRegistryTestFolderA, projectA);
        registry.remove(true, kRegistryTestFolderA);
    }
    ownerDone.store(true);
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(registryTestNames(registry.entriesOf(true)), std::vector<std::string>{kRegistryTestFolderB});
}

} // namespace
