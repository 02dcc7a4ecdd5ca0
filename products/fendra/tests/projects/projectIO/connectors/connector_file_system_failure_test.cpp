#include "projects/projectIO/connectors/cloud_file_name.h"
#include "projects/projectIO/connectors/connector_file_system.h"
#include "projects/projectIO/project_file.h"
#include "projects/project_text.h"
#include "support/project_test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>

// Saves that are cut off: the process killed in the middle of a save, a full disk, a file-size limit.
// Each runs its saves in a child process; the parent checks what the folder holds afterwards.

namespace {

using namespace project;
namespace fs = std::filesystem;

constexpr int kDevices = 1;

enum class SaveMode { OneByOne, Batch };

// A project saved into a local store without a projects manager (the child processes use the same).
struct LocalProject {
    explicit LocalProject(testing_support::fendra::StorageEnvironment& env, int devices = kDevices,
                          SaveMode mode = SaveMode::OneByOne)
        : store(env.services(), PST_FileSystem, "projects/local/", nullptr), project(0), mode(mode) {
        project::copyText(project.password, "pw");
        project.keyFileOutdated = 1;
        for (int i = 0; i < devices; ++i) {
            project.devices.push_back(testing_support::fendra::makeDevice(project, i));
        }
    }
    // Version v: the label and every camera's firmware carry it.
    bool save(std::uint32_t version) {
        const std::u16string label = u"version " + std::u16string(1, static_cast<char16_t>(u'0' + version));
        project::copyText(project.info_.label, label.c_str());
        if (store.saveProject(project) != 0) {
            return false;
        }
        for (Device& device : project.devices) {
            device.firmwareVersion = version;
        }
        if (mode == SaveMode::Batch) {
            return project.saveAllDevices();
        }
        for (Device& device : project.devices) {
            if (store.saveDevice(device, project.info_, project.auxiliary.projectKey, 1) != 0) {
                return false;
            }
        }
        return true;
    }
    std::unique_ptr<Project> load() { return store.loadProject(project.info_, 0, "pw", nullptr); }

    ConnectorFileSystem store;
    Project project;
    SaveMode mode;
};

#if defined(__SANITIZE_ADDRESS__)
extern "C" void __sanitizer_purge_allocator();
#endif

// Forking copies the page tables of every page in use and the child's exit tears them down again: the
// sanitizer's quarantine of freed blocks, which grows with every round, would make both cost far more than
// the saves. Handing that memory back first keeps each fork as small as the live data.
pid_t forkLean() {
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_purge_allocator();
#endif
    return fork();
}

int waitForChild(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

struct KillCase {
    const char* name;
    int devices;
    SaveMode mode;
};

class KillDuringSave : public testing::TestWithParam<KillCase> {};

// Every reload after a kill finds the project whole: label and each camera of the old or the new version
// (in a batch, cameras may differ from each other), and no temporary is left once the folder is opened
// again.
TEST_P(KillDuringSave, LeavesTheOldOrTheNewVersionOfEveryFile) {
    const KillCase& param = GetParam();
    testing_support::fendra::StorageEnvironment env;
    LocalProject local(env, param.devices, param.mode);
    ASSERT_TRUE(local.save(1));
    std::mt19937 random(1234);
    for (int round = 0; round < 200; ++round) {
        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        const pid_t child = forkLean();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipeEnds[0]);
            for (std::uint32_t i = 0; i < 100000; ++i) {
                const char tick = 1;
                if (write(pipeEnds[1], &tick, 1) != 1 || !local.save(1 + i % 2)) {
                    _exit(2);
                }
            }
            _exit(0);
        }
        close(pipeEnds[1]);
        // Wait for a few save starts, then kill at once: the child is inside a save or just starting one.
        const int ticks = 1 + static_cast<int>(random() % 2);
        for (int seen = 0; seen < ticks;) {
            char tick = 0;
            const ssize_t n = read(pipeEnds[0], &tick, 1);
            if (n <= 0) {
                break;
            }
            ++seen;
        }
        kill(child, SIGKILL);
        (void)waitForChild(child);
        close(pipeEnds[0]);

        const std::unique_ptr<Project> loaded = local.load();
        ASSERT_NE(loaded, nullptr) << "round " << round;
        const std::u16string label = loaded->info_.label;
        ASSERT_TRUE(label == u"version 1" || label == u"version 2") << "round " << round;
        ASSERT_EQ(loaded->devices.size(), static_cast<std::size_t>(param.devices)) << "round " << round;
        for (const Device& device : loaded->devices) {
            ASSERT_TRUE(device.firmwareVersion == 1 || device.firmwareVersion == 2) << "round " << round;
            ASSERT_STREQ(device.userPassword, "user-pass");
        }
        ASSERT_TRUE(loaded->unreadableItems.empty());
    }
    // Opening the folder again clears what the killed saves left behind.
    ConnectorFileSystem reopened(env.services(), PST_FileSystem, "projects/local/", nullptr);
    ASSERT_NE(reopened.loadProject(local.project.info_, 0, "pw", nullptr), nullptr);
    std::size_t temporaries = 0;
    for (const auto& entry : fs::directory_iterator(local.project.info_.projectDirectoryPathAbs)) {
        temporaries += entry.path().filename().string().find(".~tmp") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(temporaries, 0u);
}

INSTANTIATE_TEST_SUITE_P(Saves, KillDuringSave,
                         testing::Values(KillCase{"OneFileAtATime", 1, SaveMode::OneByOne},
                                         KillCase{"Batch", 12, SaveMode::Batch}),
                         [](const testing::TestParamInfo<KillCase>& info) { return info.param.name; });

// A project's first save (an import) killed at any moment: a project that is listed at all opens with its
// password and holds all its cameras; one cut off before that is not listed.
TEST(SaveInterruption, AProjectKilledInItsFirstSaveIsListedOnlyWithItsCameras) {
    constexpr int kCameras = 6;
    testing_support::fendra::StorageEnvironment env;
    std::mt19937 random(4321);
    int listed = 0;
    for (int round = 0; round < 60; ++round) {
        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        const pid_t child = forkLean();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipeEnds[0]);
            ConnectorFileSystem store(env.services(), PST_FileSystem, "projects/local/", nullptr);
            for (;;) {
                Project fresh(0);
                project::copyText(fresh.password, "pw");
                fresh.keyFileOutdated = 1;
                for (int i = 0; i < kCameras; ++i) {
                    fresh.devices.push_back(testing_support::fendra::makeDevice(fresh, i));
                }
                // A tick before each step: the kill comes at the start of the project's save or of its
                // cameras' save.
                const char tick = 1;
                if (write(pipeEnds[1], &tick, 1) != 1 || store.saveProject(fresh) != 0 ||
                    write(pipeEnds[1], &tick, 1) != 1 || !fresh.saveAllDevices()) {
                    _exit(2);
                }
            }
        }
        close(pipeEnds[1]);
        const int ticks = 1 + static_cast<int>(random() % 4);
        for (int seen = 0; seen < ticks;) {
            char tick = 0;
            if (read(pipeEnds[0], &tick, 1) <= 0) {
                break;
            }
            ++seen;
        }
        kill(child, SIGKILL);
        (void)waitForChild(child);
        close(pipeEnds[0]);
    }
    ConnectorFileSystem lister(env.services(), PST_FileSystem, "projects/local/", nullptr);
    std::vector<ProjectInfo> found;
    lister.onProjectsFound = [&](const std::vector<ProjectInfo>& infos) { found = infos; };
    (void)lister.loadProjects();
    for (const ProjectInfo& info : found) {
        const std::unique_ptr<Project> loaded = lister.loadProject(info, 0, "pw", nullptr);
        ASSERT_NE(loaded, nullptr) << info.projectDirectoryPathAbs;
        EXPECT_EQ(loaded->devices.size(), static_cast<std::size_t>(kCameras)) << info.projectDirectoryPathAbs;
        ++listed;
    }
    EXPECT_GT(listed, 0) << "some saves finished before their kill";
}

SnapshotImage noiseImage(std::uint32_t size, std::uint32_t seed) {
    SnapshotImage image;
    image.width = size;
    image.height = size;
    image.rgba.resize(static_cast<std::size_t>(size) * size * 4);
    std::mt19937 random(seed);
    for (std::uint8_t& byte : image.rgba) {
        byte = static_cast<std::uint8_t>(random());
    }
    return image;
}

// Child process checks report the first failed step through the exit code (0 = all passed).
int checkFailedSavesKeepTheOldFiles(testing_support::fendra::StorageEnvironment& env, LocalProject& local,
                                    bool diskFull) {
    const std::string folder = local.project.info_.projectDirectoryPathAbs;
    const std::string devicePath = folder + uuidText(local.project.devices[0].id) + ".devdata";
    const std::vector<std::uint8_t> deviceBefore = testing_support::fendra::readFile(devicePath);
    if (local.store.saveSnapshot(local.project.devices[0].id, local.project.info_,
                                 local.project.auxiliary.projectKey, 1, noiseImage(256, 7)) == 0) {
        return 10;
    }
    if (env.notices.empty()) {
        return 11;
    }
    if (diskFull) {
        // A new project whose files do not fit leaves no folder behind.
        Project fresh(0);
        fresh.keyFileOutdated = 1;
        if (local.store.saveProject(fresh) == 0) {
            return 12;
        }
        if (fs::exists(fresh.info_.projectDirectoryPathAbs)) {
            return 13;
        }
    }
    const std::unique_ptr<Project> loaded = local.load();
    if (!loaded || loaded->devices.size() != static_cast<std::size_t>(kDevices)) {
        return 14;
    }
    SnapshotList snapshots;
    if (loaded->info_.connector == nullptr ||
        local.store.loadSnapshots(local.project.devices[0].id, local.project.info_,
                                  local.project.auxiliary.projectKey, snapshots) != 0 ||
        snapshots.entries.size() != 1 || snapshots.entries[0].image.width != 8) {
        return 15;
    }
    return testing_support::fendra::readFile(devicePath) == deviceBefore ? 0 : 16;
}

void prepareWithSnapshot(LocalProject& local) {
    ASSERT_TRUE(local.save(1));
    SnapshotImage small;
    small.width = 8;
    small.height = 8;
    small.rgba.assign(8 * 8 * 4, 90);
    ASSERT_EQ(local.store.saveSnapshot(local.project.devices[0].id, local.project.info_,
                                       local.project.auxiliary.projectKey, 1, small),
              0);
}

TEST(SaveInterruption, FileSizeLimitFailsTheSaveAndKeepsTheOldFiles) {
    testing_support::fendra::StorageEnvironment env;
    LocalProject local(env);
    prepareWithSnapshot(local);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        // Room for the item files and the key file, not for a noise picture at full quality.
        const rlimit limit{4096, 4096};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            _exit(3);
        }
        env.notices.clear();
        // Free space is plenty here, so no notice appears: only the results are checked.
        env.notices.push_back(u"not checked");
        _exit(checkFailedSavesKeepTheOldFiles(env, local, false));
    }
    const int status = waitForChild(child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A small tmpfs mounted in a private mount namespace of the child; skipped where mounting is not allowed.
TEST(SaveInterruption, FullDiskFailsTheSaveShowsTheNoticeAndKeepsTheOldFiles) {
    testing_support::fendra::TempFolder mountPoint;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", mountPoint.path().c_str(), "tmpfs", 0, "size=256k") != 0) {
            _exit(77);
        }
        setenv("TMPDIR", mountPoint.path().c_str(), 1);
        testing_support::fendra::StorageEnvironment env;
        LocalProject local(env);
        prepareWithSnapshot(local);
        // Fill the volume.
        const std::string filler = mountPoint.path() + "/filler";
        const int fd = open(filler.c_str(), O_WRONLY | O_CREAT, 0600);
        std::vector<char> block(4096, 'x');
        while (write(fd, block.data(), block.size()) > 0) {
        }
        close(fd);
        env.notices.clear();
        const int result = checkFailedSavesKeepTheOldFiles(env, local, true);
        if (result == 0 && env.notices.front() != u"Insufficient local disk space") {
            _exit(20);
        }
        _exit(result);
    }
    const int status = waitForChild(child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) {
        GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Saves a new password and label; the project file and the key file of a save only work together.
bool saveGeneration(ConnectorFileSystem& store, Project& project, std::uint32_t generation) {
    project::copyText(project.password, generation % 2 == 0 ? "pw-even" : "pw-odd");
    const std::u16string label =
        u"generation " + std::u16string(1, static_cast<char16_t>(u'0' + generation % 2));
    project::copyText(project.info_.label, label.c_str());
    project.keyFileOutdated = 1;
    return store.saveProject(project) == 0;
}

// Opens the folder as a restarted application would; the generation that opens, or -1 when neither
// password opens a project whose label belongs to it.
int openedGeneration(testing_support::fendra::StorageEnvironment& env, const ProjectInfo& info) {
    ConnectorFileSystem store(env.services(), PST_FileSystem, "projects/local/", nullptr);
    ProjectInfo reopened = info;
    reopened.connector = &store;
    int opened = -1;
    for (int generation = 0; generation < 2; ++generation) {
        if (store.loadProject(reopened, 0, generation == 0 ? "pw-even" : "pw-odd", nullptr) == nullptr) {
            continue;
        }
        if (opened != -1) {
            return -1;
        }
        opened = generation;
    }
    // The label as the project file holds it.
    const std::vector<std::uint8_t> bytes =
        testing_support::fendra::readFile(info.projectDirectoryPathAbs + uuidText(info.id) + ".caproj");
    io::BufferRWStream stream(const_cast<std::uint8_t*>(bytes.data()), bytes.size());
    ProjectInfo stored;
    if (opened == -1 || project::readProjectFileInfo(stored, stream) != 0) {
        return -1;
    }
    const std::u16string expected = u"generation " + std::u16string(1, static_cast<char16_t>(u'0' + opened));
    return stored.label == expected ? opened : -1;
}

// Killed at any moment of a save that changes the password, the project opens with one of the two
// passwords and shows that save's label: its project file and key file were replaced together.
TEST(SaveInterruption, KillDuringAPasswordChangeKeepsProjectAndKeyFileTogether) {
    testing_support::fendra::StorageEnvironment env;
    ConnectorFileSystem store(env.services(), PST_FileSystem, "projects/local/", nullptr);
    Project project(0);
    ASSERT_TRUE(saveGeneration(store, project, 0));
    std::mt19937 random(99);
    for (int round = 0; round < 150; ++round) {
        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        const pid_t child = forkLean();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipeEnds[0]);
            for (std::uint32_t i = 1; i < 100000; ++i) {
                const char tick = 1;
                if (write(pipeEnds[1], &tick, 1) != 1 || !saveGeneration(store, project, i)) {
                    _exit(2);
                }
            }
            _exit(0);
        }
        close(pipeEnds[1]);
        const int ticks = 1 + static_cast<int>(random() % 3);
        for (int seen = 0; seen < ticks;) {
            char tick = 0;
            if (read(pipeEnds[0], &tick, 1) <= 0) {
                break;
            }
            ++seen;
        }
        kill(child, SIGKILL);
        (void)waitForChild(child);
        close(pipeEnds[0]);
        ASSERT_NE(openedGeneration(env, project.info_), -1) << "round " << round;
    }
}

// A disk that has room for the new project file but not for the new key file: the save fails and the
// project still opens with the old password and shows the old label.
TEST(SaveInterruption, NoRoomForTheKeyFileReplacesNeitherFile) {
    testing_support::fendra::TempFolder mountPoint;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", mountPoint.path().c_str(), "tmpfs", 0, "size=256k") != 0) {
            _exit(77);
        }
        setenv("TMPDIR", mountPoint.path().c_str(), 1);
        testing_support::fendra::StorageEnvironment env;
        ConnectorFileSystem store(env.services(), PST_FileSystem, "projects/local/", nullptr);
        Project project(0);
        if (!saveGeneration(store, project, 0)) {
            _exit(3);
        }
        // One page stays free: the project file's temporary takes it, the key file's finds none.
        std::vector<char> block(4096, 'x');
        const std::string slack = mountPoint.path() + "/slack";
        const int slackFd = open(slack.c_str(), O_WRONLY | O_CREAT, 0600);
        if (write(slackFd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) {
            _exit(4);
        }
        close(slackFd);
        const std::string filler = mountPoint.path() + "/filler";
        const int fd = open(filler.c_str(), O_WRONLY | O_CREAT, 0600);
        while (write(fd, block.data(), block.size()) > 0) {
        }
        close(fd);
        unlink(slack.c_str());
        if (saveGeneration(store, project, 1)) {
            _exit(5);
        }
        unlink(filler.c_str());
        _exit(openedGeneration(env, project.info_) == 0 ? 0 : 6);
    }
    const int status = waitForChild(child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) {
        GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
