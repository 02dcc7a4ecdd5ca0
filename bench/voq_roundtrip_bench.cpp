// Request round trips per second against a simulated camera on loopback, from 1 and 16 clients at once, each
// client on a connection of its own, against 16 clients sharing one connection. Every request must succeed.
#include <benchmark/benchmark.h>

#include "support/peer_compare.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "camsim/camera.h"
#include "voqplus/voqplus.h"

namespace {

KV_BENCH_BASELINE("OwnConnections", "SharedConnection");

constexpr uint32_t kReadSoftwareVersion = 0x002F1030;

camsim::Camera& camera() {
    static std::unique_ptr<camsim::Camera> cam = [] {
        camsim::CameraOptions options;
        options.address = "127.0.0.77";
        options.voqPort = 0;
        options.servicePassword = "bench";
        auto c = std::make_unique<camsim::Camera>(options);
        if (!c->start()) {
            std::abort();
        }
        return c;
    }();
    return *cam;
}

struct Batch {
    std::mutex mutex;
    std::condition_variable done;
    int outstanding = 0;
    int failures = 0;

    static void answer(void* user, const voqplus::VoqHeader& header, voqplus::VoqInputStream&) {
        auto* self = static_cast<Batch*>(user);
        std::lock_guard lock(self->mutex);
        self->failures += header.result != 0;
        if (--self->outstanding == 0) {
            self->done.notify_all();
        }
    }
};

// `clients` clients, each with one request in flight; `separate`: each client has a connection of its own
// (streamer clients never share theirs), else they share one connection as clients of one account do.
void runRoundTrips(benchmark::State& state, int clients, bool separate) {
    const std::string url = "voqp://127.0.0.77:" + std::to_string(camera().voqPort());
    std::vector<std::unique_ptr<voqplus::VoqClient>> list;
    for (int i = 0; i < clients; ++i) {
        const voqplus::Credentials account("service", "bench");
        if (separate) {
            // The third argument is a port (0: the URL's own); the client's line is set apart.
            auto streamer = std::make_unique<voqplus::RtpStreamer>(url.c_str(), account, 0);
            streamer->setLine(static_cast<uint16_t>(i));
            list.push_back(std::move(streamer));
        } else {
            list.push_back(
                std::make_unique<voqplus::VoqClient>(url.c_str(), account, 0, static_cast<uint16_t>(i)));
        }
    }
    Batch batch;
    auto runBatch = [&] {
        {
            std::lock_guard lock(batch.mutex);
            batch.outstanding = clients;
        }
        for (auto& c : list) {
            c->sendRequest(5000, kReadSoftwareVersion, voqplus::noPayload(), Batch::answer, &batch);
        }
        std::unique_lock lock(batch.mutex);
        batch.done.wait(lock, [&] { return batch.outstanding == 0; });
    };
    runBatch(); // logs in
    for (auto _ : state) {
        runBatch();
    }
    state.SetItemsProcessed(state.iterations() * clients);
    if (batch.failures != 0) {
        state.SkipWithError((std::to_string(batch.failures) + " requests failed").c_str());
    }
}

void BM_RoundTrips_OwnConnections(benchmark::State& state) {
    runRoundTrips(state, static_cast<int>(state.range(0)), true);
}
BENCHMARK(BM_RoundTrips_OwnConnections)->Arg(1)->Arg(16)->UseRealTime();

void BM_RoundTrips_SharedConnection(benchmark::State& state) {
    runRoundTrips(state, static_cast<int>(state.range(0)), false);
}
BENCHMARK(BM_RoundTrips_SharedConnection)->Arg(16)->UseRealTime();

} // namespace
