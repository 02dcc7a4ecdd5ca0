// Device-manager throughput against 16 simulated cameras: 16 Ibrel queries per camera as one batch against
// the same queries sent one by one (each waiting for its answer), both through our device manager. Prints the
// ratio, after checking that both read the same values.
#include <benchmark/benchmark.h>

#include "support/peer_compare.h"

#include "camsim/camera.h"
#include "sys/task_queue.h"
#include "sys/thread.h"
#include "video/device_manager.h"
#include "video/ibrel.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

KV_BENCH_BASELINE("Batched", "OneByOne");

constexpr int kCameras = 16;
constexpr uint32_t kQueries = 16;
const uint16_t kObjects[kQueries] = {0x0126, 0x0114, 0x0130, 0x0131, 0x0140, 0x0141, 0x0142, 0x0143,
                                     0x0144, 0x0145, 0x0146, 0x0147, 0x0148, 0x0149, 0x014A, 0x014B};

std::string address(int host) {
    const int pid = static_cast<int>(getpid());
    return "127." + std::to_string(100 + pid % 150) + "." + std::to_string((pid / 150) % 250 + 1) + "." +
           std::to_string(200 + host);
}

struct Rig {
    std::vector<std::unique_ptr<camsim::Camera>> cameras;
    std::vector<std::unique_ptr<video::NetworkAccess>> access;
    sys::TaskQueueManaged* queue = nullptr;
    video::DeviceManager* manager = nullptr;
    std::vector<video::Device*> devices;

    Rig() {
        queue = sys::createTaskQueueManaged(nullptr, 1 << 20, 128, nullptr);
        manager = video::createDeviceManager(nullptr, queue, nullptr, nullptr);
        for (int i = 0; i < kCameras; ++i) {
            camsim::CameraOptions o;
            o.address = address(i);
            o.voqPort = 1756;
            o.servicePassword = "bench";
            o.mac = {0x00, 0x07, 0x5F, 0x01, 0x00, static_cast<uint8_t>(i)};
            o.scanPort = static_cast<uint16_t>(20000 + getpid() % 20000);
            cameras.push_back(std::make_unique<camsim::Camera>(o));
            if (!cameras.back()->start()) {
                std::abort();
            }
            auto a = std::make_unique<video::NetworkAccess>();
            a->init();
            net::parseIPv4Address(o.address.c_str(), a->ipv4, net::kIPv4HostAddress);
            a->httpPort = cameras.back()->httpPort();
            std::strcpy(a->user, "service");
            std::strcpy(a->password, "bench");
            video::DeviceDesc desc;
            sys::generateUUID(&desc.deviceId);
            desc.networkAccess = a.get();
            desc.line = 1;
            desc.flags = video::kDeviceAutoAcceptCertificate;
            video::Device* device = manager->createDevice(desc, -1);
            manager->addDevice(device);
            devices.push_back(device);
            access.push_back(std::move(a));
        }
        for (video::Device* d : devices) {
            while (d->getState() != video::DS_Ready) {
                queue->execute(-1);
                sys::sleep(1);
            }
        }
    }
    ~Rig() {
        manager->removeAllDevices(true);
        video::destroyDeviceManager(manager);
        sys::destroyTaskQueueManaged(queue);
    }
};

Rig& rig() {
    static Rig r;
    return r;
}

// Completions of queries sent without a task queue run on the cameras' client threads, several at once.
struct Completion {
    std::atomic<int> done{0};
    std::atomic<uint32_t> sum{0};
    static void callback(void* user, const video::IbrelBatchEntry* entries, uint64_t size) {
        auto* self = static_cast<Completion*>(user);
        uint32_t share = 0;
        for (uint64_t i = 0; i < size / sizeof(video::IbrelBatchEntry); ++i) {
            share += entries[i].value16() + entries[i].valueLength;
        }
        self->sum.fetch_add(share);
        self->done.fetch_add(1);
    }
};

std::vector<video::IbrelBatchEntry> entries() {
    std::vector<video::IbrelBatchEntry> list(kQueries);
    for (uint32_t i = 0; i < kQueries; ++i) {
        list[i].object = kObjects[i];
        list[i].member = 1;
    }
    return list;
}

// One batch of 16 per camera, all cameras at once; completions through the manager's task queue.
uint32_t runBatched() {
    Rig& r = rig();
    const auto list = entries();
    Completion completion;
    std::vector<std::unique_ptr<video::IbrelBatchedQuery>> queries;
    for (video::Device* d : r.devices) {
        queries.push_back(
            std::make_unique<video::IbrelBatchedQuery>(r.queue, Completion::callback, &completion));
        queries.back()->send(&d->getClient(), list.data(), kQueries);
    }
    while (completion.done.load() < kCameras) {
        r.queue->execute(-1);
    }
    return completion.sum.load();
}

// The same queries, one request in flight per camera at a time.
uint32_t runOneByOne() {
    Rig& r = rig();
    const auto list = entries();
    Completion completion;
    std::vector<std::unique_ptr<video::IbrelBatchedQuery>> queries;
    for (size_t c = 0; c < r.devices.size(); ++c) {
        queries.push_back(
            std::make_unique<video::IbrelBatchedQuery>(nullptr, Completion::callback, &completion));
    }
    for (uint32_t q = 0; q < kQueries; ++q) {
        const int target = completion.done.load() + kCameras;
        for (size_t c = 0; c < r.devices.size(); ++c) {
            queries[c]->send(&r.devices[c]->getClient(), &list[q], 1);
        }
        while (completion.done.load() < target) {
            sys::sleep(0);
        }
    }
    return completion.sum.load();
}

template<uint32_t (*run)()>
void runQueries(benchmark::State& state) {
    // The cameras start, and the devices log in, before the timing.
    uint32_t sum = run();
    for (auto _ : state) {
        sum = run();
        benchmark::DoNotOptimize(sum);
    }
    bench_support::checkSameResult(state, "ibrel 16x16", sum);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kCameras * kQueries);
}

void BM_Queries_Batched(benchmark::State& state) {
    runQueries<runBatched>(state);
}
BENCHMARK(BM_Queries_Batched)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Queries_OneByOne(benchmark::State& state) {
    runQueries<runOneByOne>(state);
}
BENCHMARK(BM_Queries_OneByOne)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
