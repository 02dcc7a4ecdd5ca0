// The project model with 500 cameras. Load, merge and save: a project of 400 cameras opened from the local
// store into a model (every camera's record filled from its file), another project's 400 entries merged in
// (200 of ours with changes, reported as conflicts, and 200 new cameras of which 100 fit) and all 500
// cameras saved, against SQLite
// holding the same device-file bytes per camera, read into records with one query, merged row by row and
// saved in one transaction. Both must end with the same cameras and the same conflicts. The cameras are
// completed ones, which are never checked over the network.
//
// Status and sort per frame: deriving the status of 500 active cameras and sorting the list by name
// (alternating A-Z and Z-A, so that each frame really sorts), against copying the names into strings and
// sorting those with the standard library after the same status derivation. Goal: under 1 ms per frame.

#include "projects/projectIO/device_file.h"
#include "projects/project_text.h"
#include "support/peer_compare.h"
#include "support/project_model_fixture.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace testing_support::fendra;

KV_BENCH_PEERS("/Kelvara", "/Sqlite");
KV_BENCH_PEERS("/Kelvara", "/StdSort");

constexpr int kCameras = 500;
constexpr int kLoaded = 400;

std::u16string modelBenchName(int i) {
    char text[32];
    std::snprintf(text, sizeof text, "Camera %04d", (i * 7919) % 10007);
    return std::u16string(text, text + std::strlen(text));
}

project::Device modelBenchEntry(const project::Project& owner, int i, bool completed) {
    project::Device d = makeCameraEntry(owner, i, completed, 200);
    project::copyText(d.name, modelBenchName(i).c_str());
    return d;
}

struct LoadFixture {
    LoadFixture() {
        project::Project scratch(0);
        std::vector<project::Device> entries;
        for (int i = 0; i < kLoaded; ++i) {
            entries.push_back(modelBenchEntry(scratch, i, true));
        }
        saved = env.saveNewProject(entries);
        // The other project: 200 of ours with another name, 200 new cameras.
        for (int i = 0; i < kLoaded; ++i) {
            project::Device d = i % 2 == 0 ? saved->devices[static_cast<size_t>(i)]
                                           : modelBenchEntry(scratch, kCameras + i, true);
            if (i % 2 == 0) {
                project::copyText(d.name, u"Renamed elsewhere");
            }
            other.push_back(d);
        }
        databasePath = env.storage.appData() + "model.sqlite";
    }

    ModelServices env;
    std::unique_ptr<project::Project> saved;
    std::vector<project::Device> other;
    std::string databasePath;
};

LoadFixture& loadFixture() {
    static LoadFixture instance;
    return instance;
}

std::string modelBenchTally(const std::vector<project::Device>& devices, size_t conflicts) {
    uint64_t sum = 0;
    for (const project::Device& d : devices) {
        sum += d.firmwareVersion + d.ipAddress + static_cast<uint64_t>(d.servicePassword[7]) +
               project::textLength(d.name);
    }
    return std::to_string(devices.size()) + "/" + std::to_string(conflicts) + "/" + std::to_string(sum);
}

void BM_LoadMergeSaveModel(benchmark::State& state) {
    LoadFixture& f = loadFixture();
    if (!f.saved) {
        state.SkipWithError("no project");
        return;
    }
    std::string result;
    for (auto _ : state) {
        // The merge adds files: every round starts from the saved project's own cameras.
        state.PauseTiming();
        const bool reset = f.env.store->saveProject(*f.saved) == 0 && f.saved->saveAllDevices();
        std::unique_ptr<project::Project> record = f.env.reopen(*f.saved);
        state.ResumeTiming();
        if (!reset || !record) {
            state.SkipWithError("open failed");
            break;
        }
        auto model = std::make_unique<model::ProjectModel>(record, f.env.services, nullptr, nullptr);
        const model::MergeReport report = model->mergeProjectEntries(f.other);
        const bool saved = model->saveAllDevices();
        f.env.pump(); // the row updates and saves the model queued meanwhile
        if (!saved) {
            state.SkipWithError("save failed");
            break;
        }
        result = modelBenchTally(model->getProject().devices, report.conflicts.size());
        state.PauseTiming();
        model.reset();
        // The new cameras' files go, so that the next round merges them again.
        for (const project::Device& d : f.other) {
            if (f.saved->devices.end() ==
                std::find_if(f.saved->devices.begin(), f.saved->devices.end(),
                             [&](const project::Device& s) { return s.id == d.id; })) {
                (void)f.env.store->deleteDeviceFiles(d, f.saved->info_);
            }
        }
        state.ResumeTiming();
    }
    bench_support::checkSameResult(state, "load merge save 500", result);
}
BENCHMARK(BM_LoadMergeSaveModel)
    ->Name("ModelLoadMergeSave500/Kelvara")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

std::vector<uint8_t> modelBenchEncode(const project::Device& device, const char* key) {
    io::DynamicBufferRWStream stream(nullptr, 4096, 4096);
    (void)project::writeDeviceFile(device, stream, nullptr, key);
    return std::vector<uint8_t>(stream.data(), stream.data() + stream.tell());
}

bool modelBenchExec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool modelBenchPut(sqlite3_stmt* insert, const project::Device& d, const char* key) {
    const std::vector<uint8_t> bytes = modelBenchEncode(d, key);
    sqlite3_bind_blob(insert, 1, &d.id, 16, SQLITE_TRANSIENT);
    sqlite3_bind_blob(insert, 2, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    const bool ok = sqlite3_step(insert) == SQLITE_DONE;
    sqlite3_reset(insert);
    return ok;
}

// The peer's compare of two entries: the fields the model compares for a conflict.
bool modelBenchDiffers(const project::Device& a, const project::Device& b) {
    return std::u16string_view(a.name) != std::u16string_view(b.name) ||
           std::memcmp(a.macAddress, b.macAddress, 6) != 0 || a.ipAddress != b.ipAddress ||
           std::strcmp(a.servicePassword, b.servicePassword) != 0 || a.firmwareVersion != b.firmwareVersion;
}

void BM_LoadMergeSaveSqlite(benchmark::State& state) {
    LoadFixture& f = loadFixture();
    const char* key = f.saved->auxiliary.projectKey;
    std::string result;
    for (auto _ : state) {
        state.PauseTiming();
        std::remove(f.databasePath.c_str());
        sqlite3* db = nullptr;
        sqlite3_stmt* insert = nullptr;
        bool ok = sqlite3_open(f.databasePath.c_str(), &db) == SQLITE_OK &&
                  modelBenchExec(db, "CREATE TABLE devices(id BLOB PRIMARY KEY, data BLOB)") &&
                  modelBenchExec(db, "BEGIN") &&
                  sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO devices(id, data) VALUES(?, ?)", -1, &insert,
                                     nullptr) == SQLITE_OK;
        for (const project::Device& d : f.saved->devices) {
            ok = ok && modelBenchPut(insert, d, key);
        }
        ok = ok && modelBenchExec(db, "COMMIT");
        state.ResumeTiming();

        // Load.
        std::vector<project::Device> devices;
        sqlite3_stmt* select = nullptr;
        ok = ok && sqlite3_prepare_v2(db, "SELECT data FROM devices", -1, &select, nullptr) == SQLITE_OK;
        while (ok && sqlite3_step(select) == SQLITE_ROW) {
            io::BufferRWStream stream(const_cast<void*>(sqlite3_column_blob(select, 0)),
                                      static_cast<uint64_t>(sqlite3_column_bytes(select, 0)));
            devices.emplace_back();
            if (project::readDeviceFile(devices.back(), stream, nullptr, key) != 0) {
                devices.pop_back();
            }
        }
        sqlite3_finalize(select);
        // Merge: a row per entry looked up by id; new ones inserted, differing ones counted.
        size_t conflicts = 0;
        sqlite3_stmt* find = nullptr;
        ok = ok && modelBenchExec(db, "BEGIN") &&
             sqlite3_prepare_v2(db, "SELECT data FROM devices WHERE id = ?", -1, &find, nullptr) == SQLITE_OK;
        for (const project::Device& d : f.other) {
            if (!ok) {
                break;
            }
            sqlite3_bind_blob(find, 1, &d.id, 16, SQLITE_TRANSIENT);
            if (sqlite3_step(find) == SQLITE_ROW) {
                project::Device local;
                io::BufferRWStream stream(const_cast<void*>(sqlite3_column_blob(find, 0)),
                                          static_cast<uint64_t>(sqlite3_column_bytes(find, 0)));
                if (project::readDeviceFile(local, stream, nullptr, key) == 0 &&
                    modelBenchDiffers(local, d)) {
                    ++conflicts;
                }
            } else if (devices.size() < kCameras) {
                ok = modelBenchPut(insert, d, key);
                devices.push_back(d);
            }
            sqlite3_reset(find);
        }
        sqlite3_finalize(find);
        ok = ok && modelBenchExec(db, "COMMIT");
        // Save: every row written again in one transaction.
        ok = ok && modelBenchExec(db, "BEGIN");
        for (const project::Device& d : devices) {
            ok = ok && modelBenchPut(insert, d, key);
        }
        ok = ok && modelBenchExec(db, "COMMIT");
        sqlite3_finalize(insert);
        sqlite3_close(db);
        if (!ok) {
            state.SkipWithError("sqlite failed");
            break;
        }
        result = modelBenchTally(devices, conflicts);
    }
    bench_support::checkSameResult(state, "load merge save 500", result);
}
BENCHMARK(BM_LoadMergeSaveSqlite)
    ->Name("ModelLoadMergeSave500/Sqlite")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

struct FrameFixture {
    FrameFixture() {
        auto record = std::make_unique<project::Project>(0);
        model = std::make_unique<model::ProjectModel>(record, env.services, nullptr, nullptr);
        project::Project& owner = model->getProject();
        model->beginAddingCameras();
        for (int i = 0; i < kCameras; ++i) {
            model::DeviceData* d = model->createDevice(model::ProjectModel::DK_Active, false);
            // Checks stay deferred: the frames measure the model alone, without camera traffic.
            d->setStateFlags(model::SF_ChecksDeferred, true);
            model->applyProjectEntry(d, modelBenchEntry(owner, i, false));
            d->setConnectionStateQuietly(model->evaluator().evaluateConnectionState(*d));
        }
        model->endAddingCameras();
        env.pump();
    }

    ModelServices env;
    std::unique_ptr<model::ProjectModel> model;
};

FrameFixture& frameFixture() {
    static FrameFixture instance;
    return instance;
}

std::string modelBenchOrder(const std::vector<const model::DeviceData*>& devices) {
    std::string out;
    for (const model::DeviceData* d : devices) {
        out.append(reinterpret_cast<const char*>(&d->id()), sizeof(sys::uuid_t));
    }
    return out;
}

void BM_StatusAndSortModel(benchmark::State& state) {
    FrameFixture& f = frameFixture();
    uint32_t frame = 0;
    for (auto _ : state) {
        f.model->refreshStatusesAndSort(frame++ % 2);
    }
    f.model->refreshStatusesAndSort(0);
    std::vector<const model::DeviceData*> order;
    for (const auto& d : f.model->activeDevices()) {
        order.push_back(d.get());
    }
    bench_support::checkSameResult(state, "status and sort 500", modelBenchOrder(order));
}
BENCHMARK(BM_StatusAndSortModel)->Name("StatusAndSort500/Kelvara")->Unit(benchmark::kMicrosecond);

struct ModelBenchRow {
    std::u16string name;
    const model::DeviceData* device;
};

void peerFrame(FrameFixture& f, std::vector<ModelBenchRow>& rows, uint32_t order) {
    rows.clear();
    for (const auto& d : f.model->activeDevices()) {
        uint32_t code = 0;
        uint32_t action = 0;
        f.model->evaluator().deriveStatus(*d, code, action);
        d->setStatus(code, action, false);
        rows.push_back({d->getCameraName(model::DCV_StoredValue), d.get()});
    }
    std::sort(rows.begin(), rows.end(), [order](const ModelBenchRow& a, const ModelBenchRow& b) {
        return order == 0 ? a.name < b.name : b.name < a.name;
    });
}

void BM_StatusAndSortStdSort(benchmark::State& state) {
    FrameFixture& f = frameFixture();
    std::vector<ModelBenchRow> rows;
    uint32_t frame = 0;
    for (auto _ : state) {
        peerFrame(f, rows, frame++ % 2);
        benchmark::DoNotOptimize(rows.data());
    }
    peerFrame(f, rows, 0);
    std::vector<const model::DeviceData*> order;
    for (const ModelBenchRow& row : rows) {
        order.push_back(row.device);
    }
    bench_support::checkSameResult(state, "status and sort 500", modelBenchOrder(order));
}
BENCHMARK(BM_StatusAndSortStdSort)->Name("StatusAndSort500/StdSort")->Unit(benchmark::kMicrosecond);

} // namespace
