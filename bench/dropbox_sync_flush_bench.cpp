// The Dropbox sync manager's worker on large batches, each against doing the same work on the same records
// without batching:
//  - a flush of 10,000 local changes (uploads queued while the synchronisation is paused, so each only marks
//    its record; timed until the manager has carried them out and gone), against the same records as SQLite
//    rows marked in one transaction;
//  - the change processing of one listing of 10,000 changed files (goal: under 50 ms), against keeping the
//    same records as SQLite rows and comparing and updating them in one transaction.
// The Dropbox manager is a recording stand-in: it hands out the listing and counts the downloads asked for.

#include "cloud/dropbox_manager.h"
#include "projects/projectIO/connectors/dropbox_sync_file_store.h"
#include "projects/projectIO/connectors/project_sync_manager.h"
#include "support/peer_compare.h"
#include "support/project_test_support.h"
#include "sys/mutex.h"
#include "sys/task_queue.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

KV_BENCH_PEERS("/Kelvara", "/Peer");

constexpr int kFlushBenchJobs = 10000;
constexpr char kFlushBenchRemote[] = "/VarnethKelvara/ProjectData";

std::string flushBenchUuidText(const sys::uuid_t& id) {
    char text[sys::kUUIDTextSize];
    sys::formatUUID(text, id, 0);
    return text;
}

sys::uuid_t flushBenchCamera(int index) {
    sys::uuid_t id{};
    id.half[0] = 0x5000 + static_cast<std::uint64_t>(index);
    id.half[1] = 0x77AA0000u + static_cast<std::uint64_t>(index);
    return id;
}

// Fills the peer's table with one pending row per camera, in one transaction (untimed set-up).
void flushBenchSeedRows(sqlite3* db, sqlite3_stmt* insert) {
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 0; i < kFlushBenchJobs; ++i) {
        const sys::uuid_t id = flushBenchCamera(i);
        sqlite3_bind_blob(insert, 1, &id, 16, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

// Hands out one listing and counts the downloads it leads to; everything else is accepted and dropped.
class FlushBenchDropbox final : public DropboxManager {
public:
    DropboxChangedData batch;
    DropboxSyncJob job;
    bool batchReady = false;
    std::atomic<int> downloads{0};
    sys::Event released;

    void setBatch(const std::vector<DropboxMetadata>& entries) {
        sys::ScopedLock lock(mutex_);
        batch.entries = entries;
        batch.jobId = job.jobId;
        batchReady = true;
    }

    DropboxChangedData* acquireChangedData(void*) override {
        mutex_.lock();
        return batchReady ? &batch : nullptr;
    }
    void releaseChangedData(void*, DropboxChangedData*) override {
        batchReady = false;
        mutex_.unlock();
        released.signal();
    }
    void acquireSharedFolders(void*, std::int32_t, std::vector<DropboxMetadata>&) override {}
    void releaseSharedFolders(void*, std::int32_t) override {}
    void acquireMountableFolders(void*, std::int32_t, std::vector<DropboxMetadata>&) override {}
    void releaseMountableFolders(void*, std::int32_t) override {}
    DropboxSearchResult* acquireSearchResult(void*) override { return nullptr; }
    void releaseSearchResult(void*) override {}
    DropboxSyncJob* acquireSyncJob(std::int64_t jobId, void*) override {
        jobMutex_.lock();
        if (jobId == job.jobId) {
            return &job;
        }
        jobMutex_.unlock();
        return nullptr;
    }
    void releaseSyncJob() override { jobMutex_.unlock(); }
    bool findMountableFolder(const char*, void*, DropboxMetadata&) override { return false; }
    void addUploadJob(const DropboxUploadJob&) override {}
    void cancelUploads(void*, const char*) override {}
    void addDownloadJob(const DropboxDownloadJob&) override { ++downloads; }
    void cancelDownloads(void*, const char*) override {}
    void addDeleteJob(const DropboxPathJob&) override {}
    void cancelDeletes(void*, const char*) override {}
    bool startSearch(const DropboxSearchJob&) override { return false; }
    void cancelSearch(void*) override {}
    void setAccessToken(const char*) override {}
    void addSyncJob(const DropboxSyncJob&) override {}
    void removeSyncJob(const char*, void*) override {}
    void cancelAllJobs(void*) override {}
    bool hasSyncJob(const char*, void*) override { return true; }
    void pollMountableFolders(void*) override {}
    bool startFolderMonitor(std::int32_t, void*) override { return true; }
    bool stopFolderMonitor(void*) override { return true; }
    void addMountJob(const DropboxMountJob&) override {}
    void addCreateFolderJob(const DropboxPathJob&) override {}
    std::int32_t addUnshareJob(const DropboxUnshareJob&) override { return 0; }
    bool computeContentHash(const char* localPath, char* output, std::int32_t outputSize) override {
        return computeDropboxFileContentHash(localPath, output, outputSize);
    }
    bool addListener(DropboxListener, void*) override { return true; }
    void removeListener(DropboxListener, void*) override {}
    bool setSyncCursor(const char*, const char*) override { return true; }
    std::int32_t addShareJob(const DropboxShareJob&) override { return 0; }
    void enableTrace() override {}

private:
    sys::Mutex mutex_{"flush bench changed data"};
    sys::Mutex jobMutex_{"flush bench sync job"};
};

struct FlushBenchFixture {
    FlushBenchFixture() {
        mainQueue = sys::createTaskQueueManaged(nullptr, 1 << 22, 128, nullptr);
        root = env.appData() + "projects/dropbox/";
        project.half[0] = 0x1234;
        project.half[1] = 0x5678;
        folder = root + flushBenchUuidText(project) + ".project/";
        ::mkdir(env.appData().c_str(), 0700);
        ::mkdir((env.appData() + "projects").c_str(), 0700);
        ::mkdir(root.c_str(), 0700);
        ::mkdir(folder.c_str(), 0700);
        createSync();
        for (int i = 0; i < kFlushBenchJobs; ++i) {
            const std::string name = flushBenchUuidText(flushBenchCamera(i)) + ".devdata";
            uploads.push_back(folder + name);
            DropboxMetadata entry;
            entry.displayName = name;
            entry.path =
                std::string(kFlushBenchRemote) + "/" + flushBenchUuidText(project) + ".project/" + name;
            entry.tag = DET_File;
            const std::string rev = "0150" + std::to_string(i);
            entry.rev = rev;
            std::memset(entry.contentHash, 'a' + i % 16, 64);
            listing.push_back(entry);
        }
        dropbox.job.jobId = 7;
        dropbox.job.folder.path =
            std::string(kFlushBenchRemote) + "/" + flushBenchUuidText(project) + ".project";
        dropbox.job.folder.displayName = flushBenchUuidText(project) + ".project";
        dropbox.job.cursor = "cursor-after";
    }
    ~FlushBenchFixture() {
        destroyDropboxSyncManager(sync);
        sys::destroyTaskQueueManaged(mainQueue);
    }

    void createSync() {
        SyncConfiguration configuration;
        configuration.localRoot = root;
        sync = createDropboxSyncManager(nullptr, &dropbox, mainQueue, &env.io(), configuration);
    }

    // Records of the project with every camera's data file synchronised at revision "0".
    void resetRecords() {
        DropboxSyncFile records(&env.io(), folder + kSyncFileName);
        records.setProjectUuid(project);
        for (int i = 0; i < kFlushBenchJobs; ++i) {
            FileSyncInfo* info = records.getOrCreateFileSyncInfo(flushBenchCamera(i), SFT_DeviceData, 0);
            setSyncText(info->revision, "0");
            info->state = FSS_Synced;
        }
        records.saveToFile();
        ::unlink((folder + kSyncFileBackupName).c_str());
    }

    std::uint64_t tallyRecords() {
        DropboxSyncFile records(&env.io(), folder + kSyncFileName);
        if (records.loadFromFile() != SFS_Ok) {
            return 0;
        }
        std::uint64_t tally = 0;
        for (const DeviceSyncInfo& device : records.syncInfo().deviceInfos) {
            tally = tally * 31 + static_cast<std::uint64_t>(device.deviceDataInfo.state);
        }
        return tally;
    }

    bool flushEnded() {
        struct stat info {};
        return ::stat((folder + kSyncFileBackupName).c_str(), &info) != 0;
    }

    testing_support::fendra::StorageEnvironment env;
    sys::TaskQueueManaged* mainQueue = nullptr;
    FlushBenchDropbox dropbox;
    ProjectSyncManager* sync = nullptr;
    std::string root;
    std::string folder;
    sys::uuid_t project{};
    std::vector<std::string> uploads;
    std::vector<DropboxMetadata> listing;
};

FlushBenchFixture& flushBenchFixture() {
    static FlushBenchFixture instance;
    return instance;
}

// Waits for the worker to have written the records back (the flush's end removes the backup).
void flushBenchWait(FlushBenchFixture& f) {
    while (!f.flushEnded()) {
        sys::sleep(0);
    }
}

void BM_FlushUploads(benchmark::State& state) {
    FlushBenchFixture& f = flushBenchFixture();
    for (auto _ : state) {
        state.PauseTiming();
        f.resetRecords();
        state.ResumeTiming();
        for (const std::string& path : f.uploads) {
            f.sync->queueSyncJob({path, SJK_UploadFile});
        }
        // The manager goes only once every queued job has been carried out.
        destroyDropboxSyncManager(f.sync);
        state.PauseTiming();
        f.createSync();
        state.ResumeTiming();
    }
    bench_support::checkSameResult(state, "flush 10000", f.tallyRecords());
}
BENCHMARK(BM_FlushUploads)->Name("Flush10000Uploads/Kelvara")->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FlushUploadsSqlite(benchmark::State& state) {
    FlushBenchFixture& f = flushBenchFixture();
    const std::string path = f.env.appData() + "flush.sqlite";
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db,
                 "DROP TABLE IF EXISTS entries; CREATE TABLE entries(item BLOB PRIMARY KEY, state INTEGER)",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO entries VALUES(?, 1)", -1, &insert, nullptr);
    sqlite3_stmt* update = nullptr;
    sqlite3_prepare_v2(db, "UPDATE entries SET state = ? WHERE item = ? AND state IN (0, 1, 4)", -1, &update,
                       nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        flushBenchSeedRows(db, insert);
        state.ResumeTiming();
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (const std::string& upload : f.uploads) {
            sys::uuid_t id{};
            sys::parseUUID(&id, upload.substr(f.folder.size(), 36).c_str());
            sqlite3_bind_int(update, 1, FSS_UploadPending);
            sqlite3_bind_blob(update, 2, &id, 16, SQLITE_TRANSIENT);
            sqlite3_step(update);
            sqlite3_reset(update);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    std::uint64_t tally = 0;
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT state FROM entries ORDER BY rowid", -1, &select, nullptr);
    while (sqlite3_step(select) == SQLITE_ROW) {
        tally = tally * 31 + static_cast<std::uint64_t>(sqlite3_column_int(select, 0));
    }
    sqlite3_finalize(select);
    sqlite3_finalize(insert);
    sqlite3_finalize(update);
    sqlite3_close(db);
    bench_support::checkSameResult(state, "flush 10000", tally);
}
BENCHMARK(BM_FlushUploadsSqlite)
    ->Name("Flush10000Uploads/Peer")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_ChangeProcessing(benchmark::State& state) {
    FlushBenchFixture& f = flushBenchFixture();
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh worker waits without time limit, so the job wakes it at once.
        destroyDropboxSyncManager(f.sync);
        f.createSync();
        f.resetRecords();
        f.dropbox.downloads = 0;
        f.dropbox.setBatch(f.listing);
        state.ResumeTiming();
        f.sync->queueSyncJob({std::string(), SJK_SyncRemoteChanges});
        f.dropbox.released.wait();
        flushBenchWait(f);
    }
    bench_support::checkSameResult(state, "changes 10000",
                                   static_cast<std::uint64_t>(f.dropbox.downloads.load()));
}
BENCHMARK(BM_ChangeProcessing)
    ->Name("ChangeProcessing10000/Kelvara")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The same records as SQLite rows: each listed file is looked up, compared and marked in one transaction.
void BM_ChangeProcessingSqlite(benchmark::State& state) {
    FlushBenchFixture& f = flushBenchFixture();
    const std::string path = f.env.appData() + "changes.sqlite";
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(
        db,
        "DROP TABLE IF EXISTS entries; CREATE TABLE entries(item BLOB PRIMARY KEY, rev TEXT, hash TEXT, "
        "state INTEGER)",
        nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO entries VALUES(?, '0', '', 1)", -1, &insert, nullptr);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT rev, hash, state FROM entries WHERE item = ?", -1, &select, nullptr);
    sqlite3_stmt* update = nullptr;
    sqlite3_prepare_v2(db, "UPDATE entries SET state = ? WHERE item = ?", -1, &update, nullptr);
    std::uint64_t downloads = 0;
    for (auto _ : state) {
        state.PauseTiming();
        flushBenchSeedRows(db, insert);
        state.ResumeTiming();
        downloads = 0;
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (const DropboxMetadata& entry : f.listing) {
            sys::uuid_t id{};
            sys::parseUUID(&id, entry.displayName.c_str());
            sqlite3_bind_blob(select, 1, &id, 16, SQLITE_TRANSIENT);
            if (sqlite3_step(select) == SQLITE_ROW) {
                const char* rev = reinterpret_cast<const char*>(sqlite3_column_text(select, 0));
                const char* hash = reinterpret_cast<const char*>(sqlite3_column_text(select, 1));
                const int current = sqlite3_column_int(select, 2);
                if (entry.rev != rev && std::strcmp(hash, entry.contentHash) != 0) {
                    sqlite3_bind_int(update, 1,
                                     current == FSS_Conflict || current == FSS_UploadPending
                                         ? current
                                         : FSS_DownloadPending);
                    sqlite3_bind_blob(update, 2, &id, 16, SQLITE_TRANSIENT);
                    sqlite3_step(update);
                    sqlite3_reset(update);
                    ++downloads;
                }
            }
            sqlite3_reset(select);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_finalize(insert);
    sqlite3_finalize(select);
    sqlite3_finalize(update);
    sqlite3_close(db);
    bench_support::checkSameResult(state, "changes 10000", downloads);
}
BENCHMARK(BM_ChangeProcessingSqlite)
    ->Name("ChangeProcessing10000/Peer")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace
