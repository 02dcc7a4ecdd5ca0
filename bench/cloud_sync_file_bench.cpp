// Saving and loading the sync records of a Dropbox project with 500 cameras (each with its data file, two
// snapshots and a calibration project: 2,002 file entries) as "dropbox.sync", against keeping the same
// entries as rows of one SQLite table, written in one transaction and read back with one query. Both work
// in the same temporary folder and must read back the same entries.

#include "projects/projectIO/connectors/dropbox_sync_file.h"
#include "support/peer_compare.h"
#include "support/project_test_support.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstring>
#include <string>

namespace {

KV_BENCH_PEERS("/Kelvara", "/Sqlite");

constexpr int kSyncBenchDevices = 500;

struct SyncBenchFixture {
    SyncBenchFixture() : file(&env.io(), env.appData() + "dropbox.sync") {
        for (int d = 0; d < kSyncBenchDevices; ++d) {
            sys::uuid_t id{};
            id.half[0] = 0x1000 + d;
            id.half[1] = 0xABCDEF00u + d;
            fill(file.getOrCreateFileSyncInfo(id, SFT_DeviceData, 0), d, 0);
            fill(file.getOrCreateFileSyncInfo(id, SFT_Snapshot, 0), d, 1);
            fill(file.getOrCreateFileSyncInfo(id, SFT_Snapshot, 1), d, 2);
            fill(file.getOrCreateFileSyncInfo(id, SFT_CalibrationProject, 0), d, 3);
        }
        fill(file.getOrCreateFileSyncInfo({}, SFT_Project, 0), 0, 4);
        fill(file.getOrCreateFileSyncInfo({}, SFT_Database, 0), 0, 5);
        file.setCursor(std::string(400, 'c').c_str());
        databasePath = env.appData() + "sync.sqlite";
    }

    static void fill(FileSyncInfo* info, int device, int kind) {
        const std::string rev = "5f" + std::to_string(device * 8 + kind) + "a01c0d2e3";
        setSyncText(info->revision, rev.c_str());
        setSyncText(info->contentHash, std::string(64, static_cast<char>('a' + kind)).c_str());
        info->state = (device + kind) % 4 == 0 ? FSS_UploadPending : FSS_Synced;
    }

    testing_support::fendra::StorageEnvironment env;
    DropboxSyncFile file;
    std::string databasePath;
};

SyncBenchFixture& syncBenchFixture() {
    static SyncBenchFixture instance;
    return instance;
}

// What both sides must agree on: entries, states and text lengths.
std::uint64_t syncBenchTally(std::uint64_t tally, const FileSyncInfo& info) {
    return tally * 31 + static_cast<std::uint64_t>(info.state) * 7 + info.revision.size() +
           std::strlen(info.contentHash);
}

std::uint64_t syncBenchTally(const ProjectSyncInfo& info) {
    std::uint64_t tally = info.deviceKeys.size();
    for (const DeviceSyncInfo& device : info.deviceInfos) {
        tally = syncBenchTally(tally, device.deviceDataInfo);
        for (const FileSyncInfo& entry : device.snapshotInfos) {
            tally = syncBenchTally(tally, entry);
        }
        for (const FileSyncInfo& entry : device.calibrationInfos) {
            tally = syncBenchTally(tally, entry);
        }
    }
    return tally;
}

void BM_SyncSaveFile(benchmark::State& state) {
    SyncBenchFixture& f = syncBenchFixture();
    for (auto _ : state) {
        if (!f.file.saveToFile()) {
            state.SkipWithError("save failed");
        }
    }
}
BENCHMARK(BM_SyncSaveFile)->Name("SyncRecordsSave500/Kelvara")->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_SyncLoadFile(benchmark::State& state) {
    SyncBenchFixture& f = syncBenchFixture();
    if (!f.file.saveToFile()) {
        state.SkipWithError("save failed");
        return;
    }
    std::uint64_t tally = 0;
    for (auto _ : state) {
        DropboxSyncFile read(&f.env.io(), f.file.path());
        if (read.loadFromFile() != SFS_Ok) {
            state.SkipWithError("load failed");
            break;
        }
        tally = syncBenchTally(read.syncInfo());
    }
    bench_support::checkSameResult(state, "load 500", tally);
}
BENCHMARK(BM_SyncLoadFile)->Name("SyncRecordsLoad500/Kelvara")->Unit(benchmark::kMillisecond)->Iterations(50);

// One row per entry: device, kind (0 data, 1 snapshot, 2 calibration), index and the entry's fields.
bool syncBenchSaveSqlite(sqlite3* db, const ProjectSyncInfo& info) {
    sqlite3_stmt* insert = nullptr;
    if (sqlite3_exec(db, "BEGIN; DELETE FROM entries", nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, "INSERT INTO entries VALUES(?, ?, ?, ?, ?, ?, ?, ?)", -1, &insert, nullptr) !=
            SQLITE_OK) {
        return false;
    }
    bool ok = true;
    const auto row = [&](std::size_t device, int kind, int index, const FileSyncInfo& entry) {
        sqlite3_bind_blob(insert, 1, &info.deviceKeys[device], 16, SQLITE_STATIC);
        sqlite3_bind_int(insert, 2, kind);
        sqlite3_bind_int(insert, 3, index);
        sqlite3_bind_text(insert, 4, entry.revision.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 5, entry.pendingRevision.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 6, entry.contentHash, -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 7, entry.pendingContentHash, -1, SQLITE_STATIC);
        sqlite3_bind_int(insert, 8, entry.state);
        ok = sqlite3_step(insert) == SQLITE_DONE && ok;
        sqlite3_reset(insert);
    };
    for (std::size_t d = 0; d < info.deviceInfos.size(); ++d) {
        const DeviceSyncInfo& device = info.deviceInfos[d];
        row(d, 0, 0, device.deviceDataInfo);
        for (std::size_t i = 0; i < device.snapshotInfos.size(); ++i) {
            row(d, 1, device.snapshotKeys[i], device.snapshotInfos[i]);
        }
        for (std::size_t i = 0; i < device.calibrationInfos.size(); ++i) {
            row(d, 2, device.calibrationKeys[i], device.calibrationInfos[i]);
        }
    }
    sqlite3_finalize(insert);
    return sqlite3_exec(db, ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
}

sqlite3* syncBenchOpenSqlite(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK ||
        sqlite3_exec(db,
                     "CREATE TABLE IF NOT EXISTS entries(device BLOB, kind INTEGER, idx INTEGER, rev TEXT, "
                     "prev TEXT, hash TEXT, phash TEXT, state INTEGER)",
                     nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

void BM_SyncSaveSqlite(benchmark::State& state) {
    SyncBenchFixture& f = syncBenchFixture();
    for (auto _ : state) {
        sqlite3* db = syncBenchOpenSqlite(f.databasePath);
        if (db == nullptr || !syncBenchSaveSqlite(db, f.file.syncInfo())) {
            state.SkipWithError("save failed");
        }
        sqlite3_close(db);
    }
}
BENCHMARK(BM_SyncSaveSqlite)
    ->Name("SyncRecordsSave500/Sqlite")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50);

void BM_SyncLoadSqlite(benchmark::State& state) {
    SyncBenchFixture& f = syncBenchFixture();
    {
        sqlite3* db = syncBenchOpenSqlite(f.databasePath);
        const bool saved = db != nullptr && syncBenchSaveSqlite(db, f.file.syncInfo());
        sqlite3_close(db);
        if (!saved) {
            state.SkipWithError("save failed");
            return;
        }
    }
    std::uint64_t tally = 0;
    for (auto _ : state) {
        sqlite3* db = syncBenchOpenSqlite(f.databasePath);
        sqlite3_stmt* select = nullptr;
        if (db == nullptr ||
            sqlite3_prepare_v2(
                db, "SELECT device, kind, idx, rev, prev, hash, phash, state FROM entries ORDER BY rowid", -1,
                &select, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            state.SkipWithError("open failed");
            break;
        }
        ProjectSyncInfo info;
        while (sqlite3_step(select) == SQLITE_ROW) {
            sys::uuid_t id{};
            std::memcpy(&id, sqlite3_column_blob(select, 0), sizeof id);
            const int kind = sqlite3_column_int(select, 1);
            if (kind == 0) {
                info.deviceKeys.push_back(id);
                info.deviceInfos.emplace_back();
            }
            DeviceSyncInfo& device = info.deviceInfos.back();
            FileSyncInfo* entry = &device.deviceDataInfo;
            if (kind == 1) {
                device.snapshotKeys.push_back(sqlite3_column_int(select, 2));
                entry = &device.snapshotInfos.emplace_back();
            } else if (kind == 2) {
                device.calibrationKeys.push_back(sqlite3_column_int(select, 2));
                entry = &device.calibrationInfos.emplace_back();
            }
            setSyncText(entry->revision, reinterpret_cast<const char*>(sqlite3_column_text(select, 3)));
            setSyncText(entry->pendingRevision,
                        reinterpret_cast<const char*>(sqlite3_column_text(select, 4)));
            setSyncText(entry->contentHash, reinterpret_cast<const char*>(sqlite3_column_text(select, 5)));
            setSyncText(entry->pendingContentHash,
                        reinterpret_cast<const char*>(sqlite3_column_text(select, 6)));
            entry->state = sqlite3_column_int(select, 7);
        }
        sqlite3_finalize(select);
        sqlite3_close(db);
        tally = syncBenchTally(info);
    }
    bench_support::checkSameResult(state, "load 500", tally);
}
BENCHMARK(BM_SyncLoadSqlite)
    ->Name("SyncRecordsLoad500/Sqlite")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50);

} // namespace
