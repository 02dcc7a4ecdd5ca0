// A live export from a simulated camera runs in a child process that is ended with SIGKILL at chosen points
// of its files. Whatever the point, the folder holds under an MP4 file's own name only files that play,
// each listed in the playlist; the file that was being written keeps its unfinished name.
#include "io/io_manager_linux.h"
#include "support/export_fixture.h"
#include "support/media_probe.h"
#include "support/temp_folder.h"
#include "video/export/local_export_manager.h"
#include "video/export/mp4_writer.h"

#include <camsim/camera.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace testing_support {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs a live export into `folder` until the process is killed; files split at every key frame once
// `splitSize` bytes are written.
[[noreturn]] void killRunExport(const std::string& folder, uint64_t splitSize) {
    const std::string home = folder + "/../home";
    io::IOManagerOverrides overrides{home.c_str(), home.c_str()};
    io::IOManagerLinux io(utils::defaultHeap(), "kv-export-kill-test", "Export Kill Test", &overrides);
    ManagerFixture devices;
    ExportCameras cameras(devices);
    video::Device* device = cameras.add(1, camsim::VideoCodec::H264);
    if (device == nullptr) {
        _exit(2);
    }
    video::ExportHandle nextHandle = 0x100;
    video::LocalExportManager* manager =
        video::createLocalExportManager(localExportTestConfig(devices, io, nextHandle, splitSize));
    video::LocalExportDescriptor descriptor;
    descriptor.device = device;
    descriptor.folder = folder.c_str();
    descriptor.startTime = video::kExportLiveTime;
    descriptor.endTime = video::kExportLiveTime;
    if (manager == nullptr || !manager->startExport(++nextHandle, descriptor)) {
        _exit(3);
    }
    for (;;) {
        (void)devices.queue.pumpUntil([] { return false; }, 1000ms);
    }
}

bool killEndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

struct KillFolder {
    std::vector<std::string> playlist;   // its lines after "#EXTM3U"
    std::vector<std::string> mp4;        // names of files under an MP4 name
    std::vector<std::string> unfinished; // names of files under an unfinished name
};

KillFolder killLook(const std::string& folder) {
    KillFolder seen;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (killEndsWith(name, ".m3u")) {
            const std::vector<std::string> lines = readLines(entry.path().string());
            seen.playlist.assign(lines.begin() + (lines.empty() ? 0 : 1), lines.end());
        } else if (killEndsWith(name, ".mp4")) {
            seen.mp4.push_back(name);
        } else if (killEndsWith(name, std::string(".mp4") + video::kMP4UnfinishedSuffix)) {
            seen.unfinished.push_back(name);
        }
    }
    return seen;
}

// The point at which the child is ended: once `listed` files are finished and the next one being written
// has at least `bytes` bytes (under either name, so that the old form of the folder is seen too).
struct KillPoint {
    const char* what;
    size_t listed;
    uintmax_t bytes;
};

bool killReached(const std::string& folder, const KillPoint& point) {
    const KillFolder seen = killLook(folder);
    if (seen.playlist.size() < point.listed) {
        return false;
    }
    std::error_code error;
    for (const std::string& name : seen.mp4) {
        if (std::find(seen.playlist.begin(), seen.playlist.end(), name) == seen.playlist.end() &&
            fs::file_size(folder + "/" + name, error) >= point.bytes && !error) {
            return true;
        }
    }
    for (const std::string& name : seen.unfinished) {
        if (fs::file_size(folder + "/" + name, error) >= point.bytes && !error) {
            return true;
        }
    }
    return false;
}

TEST(LocalExportKillTest, AKilledExportLeavesOnlyCompleteFilesUnderTheirNames) {
    const KillPoint points[] = {
        {"while the first file is written", 0, 3000},
        {"while the second file is written", 1, 3000},
    };
    for (const KillPoint& point : points) {
        SCOPED_TRACE(point.what);
        TempFolder temp;
        const std::string folder = temp / "exports";
        fs::create_directories(folder);
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // A new file at the first key frame after 20 kB: a few seconds of the camera's pictures.
            killRunExport(folder, 20000);
        }
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        bool reached = false;
        int status = 0;
        while (!(reached = killReached(folder, point)) && std::chrono::steady_clock::now() < deadline &&
               waitpid(child, &status, WNOHANG) == 0) {
            std::this_thread::sleep_for(5ms);
        }
        kill(child, SIGKILL);
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(reached) << "the export did not get there (child status " << status << ")";

        const KillFolder seen = killLook(folder);
        EXPECT_EQ(seen.playlist.size(), point.listed);
        EXPECT_EQ(seen.unfinished.size(), 1u) << "the file being written keeps its unfinished name";
        for (const std::string& name : seen.mp4) {
            EXPECT_NE(std::find(seen.playlist.begin(), seen.playlist.end(), name), seen.playlist.end())
                << name << " is under an MP4 name but not finished";
            const video::test::MediaProbe probe = video::test::probeMedia(folder + "/" + name);
            EXPECT_EQ(probe.errors, "") << name;
            EXPECT_GT(probe.frames, 0) << name;
        }
        for (const std::string& name : seen.playlist) {
            EXPECT_TRUE(fs::exists(folder + "/" + name)) << name << " is listed but missing";
        }
    }
}

} // namespace
} // namespace testing_support
