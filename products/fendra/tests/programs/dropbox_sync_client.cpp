// One Dropbox sync client in a process of its own, for the tests that end it with SIGKILL in the middle of a
// transfer and start it again (a client inside the test process cannot be forked: the HTTP layer's worker
// threads do not survive a fork). It keeps the projects of its mirror folder in step with the service as the
// cloud store does: a project without records is handed over whole, a project with records is verified as
// after an unclean end (its snapshots and database unknown to the records handed over again), and
// downloaded files are taken into the project.
//
//   kv_dropbox_sync_client <mirror root> <api>|<content>|<notify> <token file> <authority DER> <work folder>
//
// The three service addresses end in "/"; the token is read from a file so that it never shows in the
// process list; the client trusts the authority that issued the service's certificate. SIGTERM ends the
// client cleanly.

#include "cloud/dropbox_manager.h"
#include "io/io_manager_linux.h"
#include "net/http.h"
#include "projects/projectIO/connectors/dropbox_sync_file_store.h"
#include "projects/projectIO/connectors/project_sync_manager.h"
#include "sys/cert_store.h"
#include "sys/task_queue.h"
#include "sys/timed_task_queue.h"
#include "utils/memory.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// SIGTERM stays pending (blocked in every thread) until the main loop sees it.
bool syncClientTermPending() {
    sigset_t pending;
    sigemptyset(&pending);
    return sigpending(&pending) == 0 && sigismember(&pending, SIGTERM) == 1;
}

std::string syncClientReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> syncClientSplit(const std::string& text, char separator) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, start)) {
        fields.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    fields.push_back(text.substr(start));
    return fields;
}

std::string syncClientName(const SyncNotification& notice) {
    char text[sys::kUUIDTextSize];
    sys::formatUUID(text, notice.item, 0);
    std::string name = text;
    if (notice.fileType == SFT_Snapshot || notice.fileType == SFT_CalibrationProject) {
        name += "_" + std::to_string(notice.index);
    }
    static const char* const kExtensions[] = {"", "caproj", "devdata", "calproj", "db", "snap"};
    if (notice.fileType < 1 || notice.fileType > 5) {
        return {};
    }
    return name + "." + kExtensions[notice.fileType];
}

// The project data first, so that a camera's snapshots find its revision once its upload is confirmed.
int syncClientUploadOrder(const std::string& name) {
    static const char* const kOrder[] = {".caproj", ".db", ".devdata", ".calproj", ".snap"};
    for (int i = 0; i < 5; ++i) {
        const std::string extension = kOrder[i];
        if (name.size() > extension.size() &&
            name.compare(name.size() - extension.size(), extension.size(), extension) == 0) {
            return i;
        }
    }
    return -1;
}

// After an unclean end: a snapshot or the database that the records do not know had its upload queued when
// the program ended, before the worker took it. The verification leaves these two kinds to the cloud store.
bool syncClientLostUpload(ProjectSyncManager& sync, const std::string& folder, const std::string& name,
                          int order) {
    constexpr int kDatabaseOrder = 1;
    constexpr int kSnapshotOrder = 4;
    SyncFileStateRecord record;
    return (order == kDatabaseOrder || order == kSnapshotOrder) &&
           !sync.getFileSyncInfoByPath(folder, folder + name, record);
}

// Registers each project folder of the mirror and queues what the cloud store would at its start.
void syncClientQueueProjects(ProjectSyncManager& sync, const std::string& root) {
    for (const auto& entry : fs::directory_iterator(root)) {
        const std::string folderName = entry.path().filename().string();
        const std::size_t dot = folderName.rfind(".project");
        if (!entry.is_directory() || dot == std::string::npos) {
            continue;
        }
        sys::uuid_t project{};
        sys::parseUUID(&project, folderName.substr(0, dot).c_str());
        if (!sys::isValidUUID(project)) {
            continue;
        }
        const std::string folder = root + folderName + "/";
        sync.registerProjectFolder(folder, project);
        const bool recorded = fs::exists(folder + kSyncFileName);
        if (recorded) {
            sync.queueSyncJob({folder, SJK_VerifyProjectSyncInfo});
        }
        std::vector<std::pair<int, std::string>> files;
        for (const auto& file : fs::directory_iterator(folder)) {
            const std::string name = file.path().filename().string();
            const int order = syncClientUploadOrder(name);
            if (file.is_regular_file() && order >= 0 &&
                (!recorded || syncClientLostUpload(sync, folder, name, order))) {
                files.emplace_back(order, folder + name);
            }
        }
        std::sort(files.begin(), files.end());
        for (const auto& [order, path] : files) {
            sync.queueSyncJob({path, SJK_UploadFile});
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr,
                     "usage: %s <mirror root> <api|content|notify> <token file> <authority DER> <folder>\n",
                     argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    const std::vector<std::string> urls = syncClientSplit(argv[2], '|');
    const std::string token = syncClientReadText(argv[3]);
    if (urls.size() != 3 || token.empty()) {
        std::fprintf(stderr, "bad service addresses or token\n");
        return 2;
    }
    // Blocked before any thread starts, so that every thread inherits the mask.
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term, nullptr);

    const std::string authority = syncClientReadText(argv[4]);
    const std::string roots = std::string(argv[5]) + "/no-roots.pem";
    std::ofstream(roots, std::ios::binary).flush();
    sys::CertStoreSettings trust;
    trust.folder = argv[5];
    trust.systemRootsFile = roots.c_str();
    sys::CertStore* store = sys::createCertStore(utils::defaultHeap(), u"sync-client", &trust);
    // A restarted client finds the authority in its store already.
    const std::uint32_t added =
        store == nullptr || authority.empty()
            ? sys::kCertAddFailed
            : store->addCertificate(reinterpret_cast<const std::uint8_t*>(authority.data()),
                                    static_cast<std::uint32_t>(authority.size()), sys::kCertEncodingDer, 0,
                                    sys::kCertAddBuiltIn);
    if (added != sys::kCertAdded && added != sys::kCertAlreadyPresent) {
        std::fprintf(stderr, "the service's authority cannot be trusted\n");
        return 2;
    }
    net::initHTTP(utils::defaultHeap(), store);
    sys::TaskQueueManaged* mainQueue = sys::createTaskQueueManaged(nullptr, 1 << 22, 128, nullptr);
    sys::setMainTaskQueue(mainQueue);
    sys::TaskQueueTimed* timedQueue = sys::createTaskQueueTimed(nullptr);
    const std::string data = std::string(argv[5]) + "/appdata";
    io::IOManagerOverrides overrides;
    overrides.applicationDataPath = data.c_str();
    overrides.localApplicationDataPath = data.c_str();
    io::IOManagerLinux io(nullptr, "kelvara", "Kelvara", &overrides);

    DropboxManagerSettings settings;
    settings.apiBaseURL = urls[0];
    settings.contentBaseURL = urls[1];
    settings.notifyBaseURL = urls[2];
    settings.mainQueue = mainQueue;
    DropboxManager* dropbox = createDropboxManager(nullptr, timedQueue, settings);
    SyncConfiguration configuration;
    configuration.localRoot = root;
    ProjectSyncManager* sync = createDropboxSyncManager(nullptr, dropbox, mainQueue, &io, configuration);
    sync->setAccessToken(token.c_str());
    sync->notificationListener = [&root](ProjectSyncManager* manager, const SyncNotification& notice) {
        if (notice.kind != SNK_FileDownloaded) {
            return;
        }
        char project[sys::kUUIDTextSize];
        sys::formatUUID(project, notice.project, 0);
        const std::string folder = root + project + ".project/";
        const std::string name = syncClientName(notice);
        std::error_code failed;
        fs::rename(folder + ".tmp/Downloads/" + name, folder + name, failed);
        if (!name.empty() && !failed) {
            manager->queueSyncJob({folder + name, SJK_FileImported});
        }
    };
    sync->errorListener = [](ProjectSyncManager*, const SyncErrorNotification& error) {
        std::fprintf(stderr, "sync error %d: %s\n", static_cast<int>(error.code), error.description);
    };
    syncClientQueueProjects(*sync, root);
    sync->startSync();
    while (!syncClientTermPending()) {
        mainQueue->execute(-1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    sync->stopSync();
    destroyDropboxSyncManager(sync);
    destroyDropboxManager(dropbox);
    sys::destroyTaskQueueTimed(timedQueue);
    sys::setMainTaskQueue(nullptr);
    sys::destroyTaskQueueManaged(mainQueue);
    net::shutdownHTTP();
    sys::destroyCertStore(store);
    return 0;
}
