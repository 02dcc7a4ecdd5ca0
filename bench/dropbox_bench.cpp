// The Dropbox content hash against sha256sum over the same 64 MiB file, and the job manager's dispatcher
// processor time while every upload slot waits on a slow server, against a dispatcher that polls its slots.

#include "cloud/dropbox_manager.h"
#include "net/http.h"
#include "support/peer_compare.h"
#include "sys/cert_store.h"
#include "sys/crypt.h"
#include "sys/task_queue.h"
#include "sys/timed_task_queue.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

KV_BENCH_PEERS("ContentHash/Ours", "ContentHash/Peer");
// The waiting dispatcher against a polling one written here: both are our own code.
KV_BENCH_BASELINE("DispatcherWaiting/Ours", "DispatcherWaiting/Polling");

const std::string& dropboxBenchFile() {
    static const std::string path = [] {
        const char* folder = std::getenv("TMPDIR");
        std::string name = std::string(folder != nullptr ? folder : "/tmp") + "/kv_dropbox_bench_" +
                           std::to_string(::getpid());
        std::string data(64u << 20, '\0');
        for (std::size_t i = 0; i < data.size(); ++i) {
            data[i] = static_cast<char>((i * 2654435761u) >> 13);
        }
        std::ofstream(name, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
        return name;
    }();
    return path;
}

std::string dropboxBenchPlainSha256(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::uint8_t digest[sys::kSha256DigestSize];
    sys::sha256(data.data(), data.size(), digest);
    char text[65];
    for (int i = 0; i < 32; ++i) {
        std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
    }
    return text;
}

void ContentHash_Ours(benchmark::State& state) {
    const std::string& path = dropboxBenchFile();
    char hash[DROPBOX_MAX_CONTENT_HASH_LEN];
    for (auto _ : state) {
        if (!computeDropboxFileContentHash(path.c_str(), hash, sizeof(hash))) {
            state.SkipWithError("content hash failed");
            return;
        }
        benchmark::DoNotOptimize(hash);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (64 << 20));
    // Both read the same bytes: checked through the file's plain digest.
    bench_support::checkSameResult(state, "hash/64MiB", dropboxBenchPlainSha256(path));
}
BENCHMARK(ContentHash_Ours)->Name("ContentHash/Ours")->Unit(benchmark::kMillisecond);

void ContentHash_Peer(benchmark::State& state) {
    const std::string& path = dropboxBenchFile();
    const std::string command = "sha256sum " + path;
    std::string digest;
    for (auto _ : state) {
        std::FILE* pipe = popen(command.c_str(), "r");
        char line[256] = {};
        if (pipe == nullptr || std::fgets(line, sizeof(line), pipe) == nullptr) {
            state.SkipWithError("sha256sum failed");
            if (pipe != nullptr) {
                pclose(pipe);
            }
            return;
        }
        pclose(pipe);
        digest.assign(line, 64);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (64 << 20));
    bench_support::checkSameResult(state, "hash/64MiB", digest);
}
BENCHMARK(ContentHash_Peer)->Name("ContentHash/Peer")->Unit(benchmark::kMillisecond);

double dropboxBenchTickMs() {
    return 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Processor time of one thread of this process, in milliseconds.
double dropboxBenchThreadCpuMs(const std::string& name) {
    DIR* tasks = opendir("/proc/self/task");
    double total = -1;
    while (dirent* entry = tasks != nullptr ? readdir(tasks) : nullptr) {
        const std::string base = std::string("/proc/self/task/") + entry->d_name;
        std::string comm;
        std::getline(std::ifstream(base + "/comm"), comm);
        if (comm != name) {
            continue;
        }
        std::string stat;
        std::getline(std::ifstream(base + "/stat"), stat);
        const std::size_t close = stat.rfind(')');
        unsigned long user = 0;
        unsigned long system = 0;
        std::sscanf(stat.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user,
                    &system);
        total = static_cast<double>(user + system) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    if (tasks != nullptr) {
        closedir(tasks);
    }
    return total;
}

// Four uploads held by a server that answers only when released: every slot waits, four more jobs queue.
void DispatcherWaiting_Ours(benchmark::State& state) {
    sys::CertStoreSettings settings;
    const std::string folder = "/tmp/kv_dropbox_bench_store_" + std::to_string(::getpid());
    std::system(("mkdir -p " + folder).c_str());
    settings.folder = folder.c_str();
    sys::CertStore* store = sys::createCertStore(utils::defaultHeap(), u"bench", &settings);
    net::initHTTP(utils::defaultHeap(), store);
    sys::TaskQueueManaged* queue = sys::createTaskQueueManaged(nullptr, 1 << 20, 128, nullptr);
    sys::TaskQueueTimed* timed = sys::createTaskQueueTimed(nullptr);

    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    std::atomic<int> waiting{0};
    httplib::Server server;
    server.Post(".*", [&](const httplib::Request&, httplib::Response& response) {
        ++waiting;
        std::unique_lock<std::mutex> lock(mutex);
        released.wait(lock, [&] { return release; });
        response.status = 500;
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serverThread([&] { server.listen_after_bind(); });
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";

    DropboxManagerSettings managerSettings;
    managerSettings.apiBaseURL = url;
    managerSettings.contentBaseURL = url;
    managerSettings.notifyBaseURL = url;
    managerSettings.mainQueue = queue;
    managerSettings.uploadTimeoutMs = 600000;
    DropboxManager* manager = createDropboxManager(nullptr, timed, managerSettings);
    manager->setAccessToken("bench-token");
    const std::string& path = dropboxBenchFile();
    int marker = 0;
    for (int i = 0; i < 8; ++i) {
        DropboxUploadJob job;
        job.localPath = path + ".small";
        job.dropboxPath = "/bench/" + std::to_string(i);
        job.userPtr = &marker;
        std::ofstream(job.localPath) << "x";
        manager->addUploadJob(job);
    }
    while (waiting < 4) {
        queue->execute(-1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    double cpu = 0;
    for (auto _ : state) {
        const double before = dropboxBenchThreadCpuMs("db: dispatcher");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        cpu = dropboxBenchThreadCpuMs("db: dispatcher") - before;
        // The reported time is the thread's processor time, at least one clock tick (its resolution).
        state.SetIterationTime(std::max(cpu, dropboxBenchTickMs()) / 1000.0);
    }
    state.counters["dispatcher_cpu_ms_per_500ms"] = cpu;
    bench_support::checkSameResult(state, "dispatcher/busy-slots",
                                   static_cast<std::uint64_t>(waiting.load()));
    {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
    }
    released.notify_all();
    destroyDropboxManager(manager);
    server.stop();
    serverThread.join();
    sys::destroyTaskQueueTimed(timed);
    sys::destroyTaskQueueManaged(queue);
    net::shutdownHTTP();
    sys::destroyCertStore(store);
    std::remove((path + ".small").c_str());
}
BENCHMARK(DispatcherWaiting_Ours)
    ->Name("DispatcherWaiting/Ours")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The baseline: a dispatcher that begins its next pass at once while its four slots are busy.
void DispatcherWaiting_Polling(benchmark::State& state) {
    std::mutex slots;
    std::int64_t slotIds[4] = {1, 2, 3, 4};
    std::atomic<bool> running{true};
    std::thread poller([&] {
        pthread_setname_np(pthread_self(), "poll dispatcher");
        while (running) {
            std::lock_guard<std::mutex> lock(slots);
            for (std::int64_t id : slotIds) {
                benchmark::DoNotOptimize(id);
            }
        }
    });
    double cpu = 0;
    for (auto _ : state) {
        const double before = dropboxBenchThreadCpuMs("poll dispatcher");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        cpu = dropboxBenchThreadCpuMs("poll dispatcher") - before;
        // The reported time is the thread's processor time, at least one clock tick (its resolution).
        state.SetIterationTime(std::max(cpu, dropboxBenchTickMs()) / 1000.0);
    }
    running = false;
    poller.join();
    state.counters["dispatcher_cpu_ms_per_500ms"] = cpu;
    bench_support::checkSameResult(state, "dispatcher/busy-slots", static_cast<std::uint64_t>(4));
}
BENCHMARK(DispatcherWaiting_Polling)
    ->Name("DispatcherWaiting/Polling")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
