// A project file imported by a program that is ended with SIGKILL at every step it takes on the disk: after
// each end and a fresh start on the same data folder, the projects list holds the imported project whole
// (every camera with its settings and passwords, its snapshot) or not at all, and every project that was
// there before is as it was. A replacement leaves the old project whole or the new one whole.

#include "io/io_manager_linux.h"
#include "projects/projectIO/project_export.h"
#include "projects/project_import.h"
#include "projects/project_text.h"
#include "projects/projects_manager_impl.h"
#include "support/project_test_support.h"
#include "support/wait.h"
#include "ui/run_loop.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using testing_support::fendra::TempFolder;

constexpr const char* kKillPassword = "Quay-pw77";
constexpr int kKillMostPoints = 400;

// Where the process ends with SIGKILL: at its n-th step that changes the disk or looks at it before doing
// so (0: never). The steps are the IO manager's operations and every rename and folder creation of the
// process, which is how each file of a project is put in place.
int gKillAt = 0;
int gKillSteps = 0;
bool gKillCounting = false;

void killStep() {
    if (gKillCounting && gKillAt > 0 && ++gKillSteps == gKillAt) {
        std::raise(SIGKILL);
    }
}

// The real file system, each operation a step.
class KillingIO final : public io::IOManager {
public:
    explicit KillingIO(io::IOManager& base) : base_(base) {}

    const char16_t* getLocationPathW(std::int32_t kind) const override {
        return base_.getLocationPathW(kind);
    }
    const char* getLocationPath(std::int32_t kind) const override { return base_.getLocationPath(kind); }
    bool pathInLocationW(std::int32_t kind, const char16_t* path, utils::WString& out) const override {
        return base_.pathInLocationW(kind, path, out);
    }
    bool pathInLocation(std::int32_t kind, const char* path, utils::String& out) const override {
        return base_.pathInLocation(kind, path, out);
    }
    io::IOPathEnumerator* createPathEnumerator(const char* folder) override {
        return base_.createPathEnumerator(folder);
    }
    void destroyPathEnumerator(io::IOPathEnumerator* e) override { base_.destroyPathEnumerator(e); }
    bool deleteFileAtPath(const char* path) override { return step(), base_.deleteFileAtPath(path); }
    bool copyFileAtPath(const char* from, const char* to) override {
        return step(), base_.copyFileAtPath(from, to);
    }
    bool moveFileAtPath(const char* from, const char* to) override {
        return step(), base_.moveFileAtPath(from, to);
    }
    std::int32_t createDirectory(const char* path) override { return step(), base_.createDirectory(path); }
    std::int32_t createPrivateDirectory(const char* path) override {
        return step(), base_.createPrivateDirectory(path);
    }
    bool isDirectory(const char* path) override { return step(), base_.isDirectory(path); }
    bool removeDirectory(const char* path) override { return step(), base_.removeDirectory(path); }
    bool deleteDirectory(const char* path) override { return step(), base_.deleteDirectory(path); }
    bool copyDirectory(const char* from, const char* to) override {
        return step(), base_.copyDirectory(from, to);
    }
    bool moveDirectory(const char* from, const char* to) override {
        return step(), base_.moveDirectory(from, to);
    }
    std::int64_t freeDiskSpace(const char* path) override { return base_.freeDiskSpace(path); }

private:
    static void step() { killStep(); }

    io::IOManager& base_;
};

// The program's data folder, read and written as the program does it.
struct KillProgram {
    KillProgram(const std::string& root, int killAt) {
        const std::string data = root + "/appdata";
        const std::string local = root + "/local";
        io::IOManagerOverrides overrides;
        overrides.applicationDataPath = data.c_str();
        overrides.localApplicationDataPath = local.c_str();
        base = std::make_unique<io::IOManagerLinux>(nullptr, "kelvara", "Kelvara", &overrides);
        gKillAt = killAt;
        gKillSteps = 0;
        io = std::make_unique<KillingIO>(*base);
        AppServices services;
        services.heap = utils::defaultHeap();
        services.io = io.get();
        manager = std::make_unique<ProjectsManagerImpl>(services);
        (void)manager->initialize();
    }

    std::unique_ptr<project::Project> save(const std::u16string& label, int cameras,
                                           const sys::uuid_t* id = nullptr) {
        auto project = manager->createProject(project::Project::kOrdinary);
        if (id != nullptr) {
            project->info_.id = *id;
            project->auxiliary.id = *id;
        }
        project::copyText(project->info_.label, label.c_str());
        project::copyText(project->password, kKillPassword);
        project->keyFileOutdated = 1;
        EXPECT_TRUE(manager->saveProject(*project, 0));
        for (int i = 0; i < cameras; ++i) {
            project->devices.push_back(testing_support::fendra::makeDevice(*project, i));
        }
        EXPECT_TRUE(project->saveAllDevices());
        return project;
    }

    std::unique_ptr<io::IOManagerLinux> base;
    std::unique_ptr<KillingIO> io;
    std::unique_ptr<ProjectsManagerImpl> manager;
};

// The cameras of the listed project as the program opens it, compared field by field with `expected`;
// empty when they are the same. `snapshotOf` set: `expected` came through an export file (which leaves out
// the cloud-portal accounts) and the project has that camera's snapshot.
std::string killProjectDifference(ProjectsManagerImpl& manager, const sys::uuid_t& id,
                                  const std::vector<project::Device>& expected,
                                  const sys::uuid_t* snapshotOf) {
    const project::ProjectInfo* listed = manager.findProject(id);
    if (listed == nullptr) {
        return "not listed";
    }
    char16_t hint[512]{};
    auto opened = manager.openProject(*listed, kKillPassword, hint);
    if (opened == nullptr) {
        return "does not open";
    }
    if (opened->devices.size() != expected.size()) {
        return std::to_string(opened->devices.size()) + " cameras instead of " +
               std::to_string(expected.size());
    }
    for (const project::Device& want : expected) {
        project::Device copy = want;
        copy.projectId = id;
        if (snapshotOf != nullptr) {
            std::memset(copy.relvaneAccount, 0, sizeof copy.relvaneAccount);
        }
        const auto match = std::find_if(opened->devices.begin(), opened->devices.end(),
                                        [&](const project::Device& d) { return d.id == want.id; });
        if (match == opened->devices.end()) {
            return "a camera is missing";
        }
        const std::string difference = testing_support::fendra::deviceDifference(copy, *match);
        if (!difference.empty()) {
            return difference;
        }
    }
    if (snapshotOf != nullptr) {
        project::SnapshotList snapshots;
        if (opened->loadSnapshots(*snapshotOf, snapshots) != 0 || snapshots.entries.size() != 1) {
            return "the snapshot is missing";
        }
    }
    return {};
}

struct KillScenario {
    const char* what;
    ProjectImportMode mode;
    bool oldVersionListed; // a project with the file's id is listed before the import
};

class ProjectImportKill : public ::testing::TestWithParam<KillScenario> {};

TEST_P(ProjectImportKill, EveryStepEndedLeavesTheListWholeAndTheOtherProjectsUntouched) {
    const KillScenario scenario = GetParam();
    TempFolder exportHome;
    TempFolder home;
    const std::string file = exportHome.path() + "/Quay.kelvx";
    std::vector<project::Device> exported;
    sys::uuid_t id{};
    {
        KillProgram exporter(exportHome.path(), 0);
        auto project = exporter.save(u"Quay", 4);
        project::SnapshotImage image;
        image.width = 8;
        image.height = 8;
        image.rgba.assign(256, 91);
        ASSERT_TRUE(project->saveSnapshot(project->devices[0].id, 1, image));
        io::DynamicBufferRWStream stream(nullptr, 64 * 1024, 64 * 1024);
        ASSERT_EQ(project->writeExportFile(stream, nullptr, 1700000000u), project::kExportOk);
        testing_support::fendra::writeFile(file, {stream.data(), stream.data() + stream.tell()});
        exported = project->devices;
        id = project->info_.id;
    }
    std::vector<project::Device> before;
    std::vector<project::Device> oldVersion;
    sys::uuid_t beforeId{};
    {
        KillProgram program(home.path(), 0);
        auto other = program.save(u"Before", 3);
        before = other->devices;
        beforeId = other->info_.id;
        if (scenario.oldVersionListed) {
            oldVersion = program.save(u"Quay old", 2, &id)->devices;
        }
    }
    const int listedBefore = scenario.oldVersionListed ? 2 : 1;
    // Every run starts from the data folder as it was before the import.
    TempFolder pristine;
    std::filesystem::copy(home.path(), pristine.path(), std::filesystem::copy_options::recursive);

    bool finished = false;
    int point = 1;
    for (; point <= kKillMostPoints && !finished; ++point) {
        std::filesystem::remove_all(home.path());
        std::filesystem::copy(pristine.path(), home.path(), std::filesystem::copy_options::recursive);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            KillProgram program(home.path(), point);
            ui::UIRunLoop loop;
            ProjectImporter importer(program.manager.get(), nullptr, &loop);
            std::int32_t code = -1;
            importer.listener = [&](std::int32_t event, std::int32_t result) {
                if (event == kImportFinished) {
                    code = result;
                }
            };
            auto record = program.manager->createProject(project::Project::kOrdinary);
            project::copyText(record->password, kKillPassword);
            ProjectImportRequest request;
            request.projectId = id;
            request.mode = scenario.mode;
            request.path = file;
            // Counting starts once the program has started and the import begins.
            gKillCounting = true;
            if (importer.importProject(std::move(record), request) == kImportDone) {
                (void)testing_support::waitUntil(
                    [&] {
                        loop.update(16, 0);
                        return code != -1;
                    },
                    std::chrono::seconds(60));
            }
            _exit(code == kImportDone ? 0 : 100 + code);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        ASSERT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
            << scenario.what << ", step " << point << ": the import failed with "
            << WEXITSTATUS(status) - 100;
        finished = !killed;

        // The program started again on the same data folder.
        KillProgram restarted(home.path(), 0);
        EXPECT_EQ(killProjectDifference(*restarted.manager, beforeId, before, nullptr), "")
            << scenario.what << ", step " << point << ": the project that was there before";
        const std::string asImported =
            killProjectDifference(*restarted.manager, id, exported, &exported[0].id);
        if (finished) {
            EXPECT_EQ(asImported, "") << scenario.what << ": the finished import";
            EXPECT_EQ(restarted.manager->getProjectCount(), scenario.oldVersionListed ? 2 : listedBefore + 1);
            break;
        }
        if (asImported.empty()) {
            continue;
        }
        if (scenario.oldVersionListed) {
            EXPECT_EQ(killProjectDifference(*restarted.manager, id, oldVersion, nullptr), "")
                << scenario.what << ", step " << point << ": neither the new project whole (" << asImported
                << ") nor the old one";
        } else {
            EXPECT_EQ(restarted.manager->findProject(id), nullptr)
                << scenario.what << ", step " << point << ": listed half imported: " << asImported;
        }
        EXPECT_EQ(restarted.manager->getProjectCount(), listedBefore) << scenario.what << ", step " << point;
    }
    EXPECT_TRUE(finished) << scenario.what << ": the import never came to its end";
    RecordProperty("killPoints", point);
}

INSTANTIATE_TEST_SUITE_P(Modes, ProjectImportKill,
                         ::testing::Values(KillScenario{"new project", ProjectImportMode::NewProject, false},
                                           KillScenario{"replacement", ProjectImportMode::Replace, true}),
                         [](const ::testing::TestParamInfo<KillScenario>& info) {
                             return info.param.oldVersionListed ? "Replace" : "NewProject";
                         });

} // namespace

// Every rename and folder creation of this process is a step of the kill switch (none is counted unless a
// forked program arms it).
extern "C" int rename(const char* from, const char* to) {
    killStep();
    static const auto next = reinterpret_cast<int (*)(const char*, const char*)>(dlsym(RTLD_NEXT, "rename"));
    return next(from, to);
}

extern "C" int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
    killStep();
    static const auto next =
        reinterpret_cast<int (*)(int, const char*, int, const char*)>(dlsym(RTLD_NEXT, "renameat"));
    return next(fromFolder, from, toFolder, to);
}

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags) {
    killStep();
    static const auto next = reinterpret_cast<int (*)(int, const char*, int, const char*, unsigned int)>(
        dlsym(RTLD_NEXT, "renameat2"));
    return next(fromFolder, from, toFolder, to, flags);
}

extern "C" int mkdir(const char* path, mode_t mode) {
    killStep();
    static const auto next = reinterpret_cast<int (*)(const char*, mode_t)>(dlsym(RTLD_NEXT, "mkdir"));
    return next(path, mode);
}
