// Saving and opening a project of 500 cameras (and saving one of 5,000) in the local project store (one
// encrypted item file per camera, replaced in one atomic batch), against keeping the same records in one
// SQLite database, written in one transaction and read back with one query. Every camera changes before each
// whole save, so both sides write every record; a whole save after one camera changed (the store writes that
// camera's file only) is compared with it as ours against ours. Both sides store the same bytes per camera
// (the device file's public archive and its encrypted private section), so the comparison is about the
// storage; both work in the same temporary folder. Both must read back the same cameras.

#include "io/io_manager_linux.h"
#include "projects/projectIO/connectors/connector_file_system.h"
#include "projects/projectIO/device_file.h"
#include "projects/project_text.h"
#include "support/peer_compare.h"
#include "support/project_test_support.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <string>

namespace {

KV_BENCH_PEERS("/Kelvara", "/Sqlite");
KV_BENCH_BASELINE("ProjectSaveOneChanged500/", "ProjectSave500/");

constexpr int kCameras = 500;
constexpr int kManyCameras = 5000;
constexpr char kPassword[] = "bench-password";

struct Fixture {
    explicit Fixture(int cameras)
        : store(env.services(), project::PST_FileSystem, "projects/local/", nullptr), project(0) {
        project::copyText(project.password, kPassword);
        project::copyText(project.info_.label, u"Bench site");
        project.keyFileOutdated = 1;
        for (int i = 0; i < cameras; ++i) {
            project.devices.push_back(testing_support::fendra::makeDevice(project, i));
        }
        databasePath = env.appData() + "projects.sqlite";
    }

    testing_support::fendra::StorageEnvironment env;
    ConnectorFileSystem store;
    project::Project project;
    std::string databasePath;
};

template<int Cameras = kCameras>
Fixture& fixture() {
    static Fixture instance(Cameras);
    return instance;
}

// What both sides must agree on after reading: the cameras and a sum over their fields.
std::string tally(const std::vector<project::Device>& devices) {
    std::uint64_t sum = 0;
    for (const project::Device& d : devices) {
        sum += d.firmwareVersion + d.ipAddress + static_cast<std::uint64_t>(d.servicePassword[7]) +
               project::textLength(d.name);
    }
    return std::to_string(devices.size()) + "/" + std::to_string(sum);
}

bool saveFiles(Fixture& f) {
    return f.store.saveProject(f.project) == 0 && f.project.saveAllDevices();
}

// Gives the first `count` cameras a name of this round, so that their records change.
void renameCameras(Fixture& f, int count, int round) {
    for (int i = 0; i < count; ++i) {
        const std::string name = "Camera " + std::to_string(i) + " round " + std::to_string(round);
        const std::u16string text(name.begin(), name.end());
        project::copyText(f.project.devices[static_cast<std::size_t>(i)].name, text.c_str());
    }
}

template<int Cameras = kCameras>
void saveChanged(benchmark::State& state, int changed) {
    Fixture& f = fixture<Cameras>();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        renameCameras(f, changed, ++round);
        state.ResumeTiming();
        f.project.keyFileOutdated = 1;
        if (!saveFiles(f)) {
            state.SkipWithError("save failed");
        }
    }
}

void BM_SaveFiles(benchmark::State& state) {
    saveChanged(state, kCameras);
}
BENCHMARK(BM_SaveFiles)->Name("ProjectSave500/Kelvara")->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_SaveManyFiles(benchmark::State& state) {
    saveChanged<kManyCameras>(state, kManyCameras);
}
BENCHMARK(BM_SaveManyFiles)->Name("ProjectSave5000/Kelvara")->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_SaveFilesOneChanged(benchmark::State& state) {
    saveChanged(state, 1);
}
BENCHMARK(BM_SaveFilesOneChanged)
    ->Name("ProjectSaveOneChanged500/Kelvara")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

void BM_OpenFiles(benchmark::State& state) {
    Fixture& f = fixture();
    f.project.keyFileOutdated = 1;
    if (!saveFiles(f)) {
        state.SkipWithError("save failed");
        return;
    }
    std::string result;
    for (auto _ : state) {
        std::unique_ptr<project::Project> loaded =
            f.store.loadProject(f.project.info_, 0, kPassword, nullptr);
        if (!loaded) {
            state.SkipWithError("open failed");
            break;
        }
        result = tally(loaded->devices);
    }
    bench_support::checkSameResult(state, "open 500", result);
}
BENCHMARK(BM_OpenFiles)->Name("ProjectOpen500/Kelvara")->Unit(benchmark::kMillisecond)->Iterations(20);

// The device file's bytes of every camera, made once per save as the file store makes them.
std::vector<std::vector<std::uint8_t>> encodeDevices(Fixture& f) {
    std::vector<std::vector<std::uint8_t>> records;
    records.reserve(f.project.devices.size());
    for (const project::Device& device : f.project.devices) {
        io::DynamicBufferRWStream stream(nullptr, 4096, 4096);
        (void)project::writeDeviceFile(device, stream, nullptr, f.project.auxiliary.projectKey);
        records.emplace_back(stream.data(), stream.data() + stream.tell());
    }
    return records;
}

bool saveDatabase(Fixture& f, sqlite3* db) {
    const std::vector<std::vector<std::uint8_t>> records = encodeDevices(f);
    sqlite3_stmt* insert = nullptr;
    if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO devices(id, data) VALUES(?, ?)", -1, &insert,
                           nullptr) != SQLITE_OK) {
        return false;
    }
    bool ok = true;
    for (std::size_t i = 0; ok && i < records.size(); ++i) {
        sqlite3_bind_blob(insert, 1, &f.project.devices[i].id, 16, SQLITE_STATIC);
        sqlite3_bind_blob(insert, 2, records[i].data(), static_cast<int>(records[i].size()), SQLITE_STATIC);
        ok = sqlite3_step(insert) == SQLITE_DONE;
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    return sqlite3_exec(db, ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
}

sqlite3* openDatabase(Fixture& f) {
    sqlite3* db = nullptr;
    if (sqlite3_open(f.databasePath.c_str(), &db) != SQLITE_OK ||
        sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS devices(id BLOB PRIMARY KEY, data BLOB)", nullptr,
                     nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

template<int Cameras = kCameras>
void saveSqlite(benchmark::State& state) {
    Fixture& f = fixture<Cameras>();
    sqlite3* db = openDatabase(f);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        renameCameras(f, Cameras, ++round);
        state.ResumeTiming();
        if (db == nullptr || !saveDatabase(f, db)) {
            state.SkipWithError("save failed");
        }
    }
    sqlite3_close(db);
}

void BM_SaveSqlite(benchmark::State& state) {
    saveSqlite(state);
}
BENCHMARK(BM_SaveSqlite)->Name("ProjectSave500/Sqlite")->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_SaveManySqlite(benchmark::State& state) {
    saveSqlite<kManyCameras>(state);
}
BENCHMARK(BM_SaveManySqlite)->Name("ProjectSave5000/Sqlite")->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_OpenSqlite(benchmark::State& state) {
    Fixture& f = fixture();
    // Filled here as the file side saves before opening, so that either runs alone or in any order.
    sqlite3* filled = openDatabase(f);
    const bool saved = filled != nullptr && saveDatabase(f, filled);
    sqlite3_close(filled);
    if (!saved) {
        state.SkipWithError("save failed");
        return;
    }
    std::string result;
    for (auto _ : state) {
        sqlite3* db = openDatabase(f);
        sqlite3_stmt* select = nullptr;
        if (db == nullptr ||
            sqlite3_prepare_v2(db, "SELECT data FROM devices", -1, &select, nullptr) != SQLITE_OK) {
            state.SkipWithError("open failed");
            sqlite3_close(db);
            break;
        }
        std::vector<project::Device> devices;
        while (sqlite3_step(select) == SQLITE_ROW) {
            const void* blob = sqlite3_column_blob(select, 0);
            const int size = sqlite3_column_bytes(select, 0);
            io::BufferRWStream stream(const_cast<void*>(blob), static_cast<std::uint64_t>(size));
            devices.emplace_back();
            if (project::readDeviceFile(devices.back(), stream, nullptr, f.project.auxiliary.projectKey) !=
                0) {
                devices.pop_back();
            }
        }
        sqlite3_finalize(select);
        sqlite3_close(db);
        result = tally(devices);
    }
    bench_support::checkSameResult(state, "open 500", result);
}
BENCHMARK(BM_OpenSqlite)->Name("ProjectOpen500/Sqlite")->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
