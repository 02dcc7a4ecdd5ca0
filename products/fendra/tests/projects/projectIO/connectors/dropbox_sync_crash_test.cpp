// Sync clients that end without warning: each client is a process of its own (kv_dropbox_sync_client)
// against the fake Dropbox service of this test, ended with SIGKILL while an upload or a download is on
// its way and started again. Nothing of a mirror is lost, and both mirrors end equal to Dropbox.

#include "projects/projectIO/connectors/dropbox_sync_file_store.h"
#include "projects/projectIO/connectors/project_sync_manager.h"
#include "support/dropbox_fixture.h"
#include "sys/uuid.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string crashUuidText(std::uint8_t seed) {
    sys::uuid_t id{};
    std::memset(&id, seed, sizeof id);
    char text[sys::kUUIDTextSize];
    sys::formatUUID(text, id, 0);
    return text;
}

std::string crashReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class DropboxSyncCrashTest : public testing_support::DropboxFixture {
protected:
    // The killed clients meet the service's own manners: kept-alive connections, lower-case header names,
    // chunked bodies and late longpolls.
    dropboxsim::SimOptions simOptions() override {
        dropboxsim::SimOptions options;
        options.keepAlive = true;
        options.lowerCaseHeaders = true;
        options.chunkedBodies = true;
        options.longpollJitterMs = 500;
        return options;
    }

    void SetUp() override {
        DropboxFixture::SetUp();
        authorityFile_ = folder_.path() + "/authority.der";
        const std::vector<std::uint8_t> der = authority_.der();
        std::ofstream(authorityFile_, std::ios::binary)
            .write(reinterpret_cast<const char*>(der.data()), static_cast<std::streamsize>(der.size()));
        tokenFile_ = folder_.path() + "/token";
        std::ofstream(tokenFile_, std::ios::binary) << sim_->issueAccessToken();
        ::chmod(tokenFile_.c_str(), 0600);
    }

    void TearDown() override {
        for (const pid_t pid : running_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        running_.clear();
        DropboxFixture::TearDown();
    }

    // Starts the client of a mirror root; `work` keeps its certificate store and settings.
    pid_t startClient(const std::string& root, const std::string& work) {
        fs::create_directories(root);
        fs::create_directories(work);
        const std::string urls = sim_->apiURL() + "|" + sim_->contentURL() + "|" + sim_->notifyURL();
        std::vector<std::string> args = {KV_DROPBOX_SYNC_CLIENT, root, urls, tokenFile_,
                                         authorityFile_,         work};
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        pid_t pid = -1;
        EXPECT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
        running_.push_back(pid);
        return pid;
    }

    // SIGKILL: the client gets no chance to finish anything.
    void killClient(pid_t pid) {
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        std::erase(running_, pid);
    }

    // SIGTERM: a clean end, which must succeed.
    void endClient(pid_t pid) {
        ASSERT_EQ(::kill(pid, SIGTERM), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        std::erase(running_, pid);
    }

    // Waits while the client runs; false when it ended or the deadline passed.
    template<class Condition>
    bool waitWhileRunning(pid_t pid, Condition condition) {
        return pumpUntil([&] { return condition() || ::waitpid(pid, nullptr, WNOHANG) != 0; },
                         std::chrono::seconds(180)) &&
               ::waitpid(pid, nullptr, WNOHANG) == 0 && condition();
    }

    static std::map<std::string, std::string> mirrorOf(const std::string& folder) {
        std::map<std::string, std::string> files;
        if (!fs::is_directory(folder)) {
            return files;
        }
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (entry.is_regular_file() && name.find("dropbox.sync") == std::string::npos) {
                files[name] = crashReadText(entry.path().string());
            }
        }
        return files;
    }

    bool remoteHolds(const std::string& folderName, const std::map<std::string, std::string>& files) {
        for (const auto& [name, content] : files) {
            const std::string path = "/VarnethKelvara/ProjectData/" + folderName + "/" + name;
            if (!sim_->hasFile(path) || sim_->fileContent(path) != content) {
                return false;
            }
        }
        return true;
    }

    std::string authorityFile_;
    std::string tokenFile_;
    std::vector<pid_t> running_;
};

// Killed while its first upload is held by the service, the client keeps every local file; after its
// restart the whole project goes up. A second client killed while its first download is held fetches the
// whole project after its restart. Both end cleanly with mirrors equal to Dropbox.
TEST_F(DropboxSyncCrashTest, ClientsKilledMidUploadAndMidDownloadLoseNothingAndCatchUpAfterARestart) {
    const std::string project = crashUuidText(0xD1);
    const std::string camera = crashUuidText(0xD2);
    const std::string folderName = project + ".project";
    const std::string rootA = folder_.path() + "/a/mirror/";
    const std::string rootB = folder_.path() + "/b/mirror/";
    const std::string folderA = rootA + folderName + "/";
    fs::create_directories(folderA);
    std::ofstream(folderA + project + ".caproj", std::ios::binary) << "project " << project;
    std::ofstream(folderA + camera + ".devdata", std::ios::binary) << "camera data";
    std::ofstream(folderA + camera + "_1.snap", std::ios::binary) << std::string(200000, 's');
    std::ofstream(folderA + camera + "_2.snap", std::ios::binary) << std::string(50000, 't');
    const auto written = mirrorOf(folderA);

    dropboxsim::SimFault slow;
    slow.delayMs = 6000;
    sim_->scriptFault("2/files/upload", slow);
    pid_t a = startClient(rootA, folder_.path() + "/a/work");
    ASSERT_TRUE(waitWhileRunning(a, [&] { return sim_->requestCount("2/files/upload") >= 1; }));
    killClient(a);
    EXPECT_EQ(mirrorOf(folderA), written);
    a = startClient(rootA, folder_.path() + "/a/work");
    ASSERT_TRUE(waitWhileRunning(a, [&] { return remoteHolds(folderName, written); }));

    const int downloads = sim_->requestCount("2/files/download");
    sim_->scriptFault("2/files/download", slow);
    pid_t b = startClient(rootB, folder_.path() + "/b/work");
    ASSERT_TRUE(waitWhileRunning(b, [&] { return sim_->requestCount("2/files/download") > downloads; }));
    killClient(b);
    b = startClient(rootB, folder_.path() + "/b/work");
    ASSERT_TRUE(waitWhileRunning(b, [&] { return mirrorOf(rootB + folderName + "/") == written; }));

    endClient(a);
    endClient(b);
    EXPECT_EQ(mirrorOf(folderA), written);
    EXPECT_EQ(mirrorOf(rootB + folderName + "/"), written);
    EXPECT_TRUE(remoteHolds(folderName, written));
}

// Killed between two passes of its worker, a client loses the jobs that wait in its queue: a snapshot and the
// database written just before the kill are unknown to its records, and the verification after the restart
// leaves these two kinds to the cloud store. The fixture leaves that state in order: the other files are in
// Dropbox, the client is killed, then the two files appear as their queued uploads saw them. After the
// restart both go up.
TEST_F(DropboxSyncCrashTest, ASnapshotAndADatabaseWhoseUploadsWereStillQueuedAtTheKillGoUpAfterTheRestart) {
    const std::string project = crashUuidText(0xD3);
    const std::string camera = crashUuidText(0xD4);
    const std::string folderName = project + ".project";
    const std::string root = folder_.path() + "/a/mirror/";
    const std::string folder = root + folderName + "/";
    fs::create_directories(folder);
    std::ofstream(folder + project + ".caproj", std::ios::binary) << "project " << project;
    std::ofstream(folder + camera + ".devdata", std::ios::binary) << "camera data";
    std::ofstream(folder + camera + "_1.snap", std::ios::binary) << std::string(4000, 's');
    const auto first = mirrorOf(folder);

    pid_t a = startClient(root, folder_.path() + "/a/work");
    ASSERT_TRUE(waitWhileRunning(a, [&] { return remoteHolds(folderName, first); }));
    killClient(a);
    ASSERT_TRUE(fs::exists(folder + kSyncFileName));
    std::ofstream(folder + camera + "_2.snap", std::ios::binary) << std::string(3000, 't');
    std::ofstream(folder + SyncConfiguration().databaseFileId + ".db", std::ios::binary) << "database";
    const auto written = mirrorOf(folder);
    ASSERT_EQ(written.size(), first.size() + 2);

    a = startClient(root, folder_.path() + "/a/work");
    ASSERT_TRUE(waitWhileRunning(a, [&] { return remoteHolds(folderName, written); }));
    endClient(a);
    EXPECT_EQ(mirrorOf(folder), written);
}

} // namespace
