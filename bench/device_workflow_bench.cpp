// Configuring 64 simulated cameras through the workflow engine: every camera's write workflow dispatched at
// once, against the same workflows run one camera after another. Reports wall time and the process's CPU
// time per configuration round.
#include "support/peer_compare.h"

#include "camsim/camera.h"
#include "cfg/voq_workflow.h"
#include "cfg/workflow_events.h"
#include "cfg/workflow_steps.h"
#include "sys/task_queue.h"
#include "sys/thread.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kCameras = 64;

KV_BENCH_BASELINE("/AllAtOnce", "/OneAfterAnother");

// The workflow engine reaches a camera by its web address, whose control protocol is always on the default
// VOQ+ port, so the cameras cannot take ports the OS picks: each takes the first loopback address of its own
// whose port is free (another program, a test run beside this one, may hold some). Empty when no address was.
struct WorkflowBenchCamera {
    std::unique_ptr<camsim::Camera> camera;
    std::string host;
};

constexpr int kWorkflowBenchAddressBlocks = 200;

std::vector<WorkflowBenchCamera>& cameras() {
    static std::vector<WorkflowBenchCamera> list = [] {
        std::vector<WorkflowBenchCamera> out;
        for (int i = 1; i <= kCameras; ++i) {
            for (int block = 2; block < 2 + kWorkflowBenchAddressBlocks; ++block) {
                camsim::CameraOptions options;
                options.address = "127.0." + std::to_string(block) + "." + std::to_string(i);
                options.voqPort = 1756;
                options.servicePassword = "bench";
                options.mac = {0x00, 0x07, 0x5F, 0x02, 0x00, static_cast<uint8_t>(i)};
                auto camera = std::make_unique<camsim::Camera>(options);
                if (camera->start()) {
                    out.push_back({std::move(camera), options.address});
                    break;
                }
            }
            if (out.size() != static_cast<size_t>(i)) {
                std::fprintf(stderr, "device_workflow_bench: no free loopback address for camera %d\n", i);
                out.clear();
                break;
            }
        }
        return out;
    }();
    return list;
}

struct Round {
    int finished = 0;
    int written = 0;
    static void callback(void* user, cfg::VoqWorkflow*, const cfg::VoqWorkflowEvent& event) {
        auto* self = static_cast<Round*>(user);
        self->finished += event.type == cfg::WorkflowFinished ? 1 : 0;
        self->written += event.type == cfg::WEC_CameraNameWritten ? 1 : 0;
    }
};

cfg::VoqWorkflow* makeWrite(sys::TaskQueueManaged* queue, Round& round, int index, uint64_t iteration) {
    cfg::VoqWorkflow* workflow = cfg::createVoqWorkflow(nullptr, queue, &Round::callback, &round, "Write");
    cfg::VoqWorkflowItem* item = cfg::getVoqWorkflowGroupFirstItem(cfg::addVoqWorkflowGroup(workflow));
    cfg::initWorkflowStepItem(item, cfg::WorkflowStepKind::WriteConfigurationPart1);
    cfg::VoqWorkflowTargetDesc desc;
    std::snprintf(desc.host, sizeof desc.host, "%s", cameras()[static_cast<size_t>(index)].host.c_str());
    std::snprintf(desc.password, sizeof desc.password, "bench");
    cfg::initVoqWorkflow(workflow, &desc, 1, 16384);
    char16_t name[32];
    char text[32];
    std::snprintf(text, sizeof text, "Camera %d-%llu", index,
                  static_cast<unsigned long long>(iteration % 100));
    size_t n = 0;
    for (; text[n] != 0; ++n) {
        name[n] = static_cast<char16_t>(text[n]);
    }
    name[n] = 0;
    cfg::VoqWorkflowTarget* target = cfg::getVoqWorkflowTarget(workflow, 0);
    target->putStringUTF16(model::WDS_CameraName, name);
    target->putUInt32(model::WDS_NtpMode, 1);
    target->putStringUTF8(model::WDS_NtpServer, "10.0.0.1");
    return workflow;
}

void waitFor(sys::TaskQueueManaged* queue, Round& round, int finished) {
    while (round.finished < finished) {
        queue->execute(-1);
        if (round.finished < finished) {
            sys::sleep(0);
        }
    }
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void runRounds(benchmark::State& state, bool atOnce) {
    if (cameras().empty()) {
        state.SkipWithError("the simulated cameras could not start (see the message above)");
        return;
    }
    sys::TaskQueueManaged* queue = sys::createTaskQueueManaged(nullptr, 1 << 22, 128, nullptr);
    uint64_t iteration = 0;
    int written = 0;
    const double cpuStart = cpuSeconds();
    for (auto _ : state) {
        Round round;
        std::vector<cfg::VoqWorkflow*> workflows;
        for (int i = 0; i < kCameras; ++i) {
            workflows.push_back(makeWrite(queue, round, i, iteration));
            cfg::dispatchVoqWorkflow(workflows.back());
            if (!atOnce) {
                waitFor(queue, round, i + 1);
            }
        }
        waitFor(queue, round, kCameras);
        for (cfg::VoqWorkflow* workflow : workflows) {
            cfg::destroyVoqWorkflow(workflow);
        }
        written = round.written;
        ++iteration;
    }
    state.counters["cpu_s_per_round"] =
        benchmark::Counter((cpuSeconds() - cpuStart) / static_cast<double>(state.iterations()));
    state.counters["cameras"] = kCameras;
    bench_support::checkSameResult(state, "configure/64", static_cast<uint64_t>(written));
    sys::destroyTaskQueueManaged(queue);
}

void BM_ConfigureCamerasAtOnce(benchmark::State& state) {
    runRounds(state, true);
}

void BM_ConfigureCamerasInTurn(benchmark::State& state) {
    runRounds(state, false);
}

BENCHMARK(BM_ConfigureCamerasAtOnce)
    ->Name("ConfigureCameras/AllAtOnce")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);
BENCHMARK(BM_ConfigureCamerasInTurn)
    ->Name("ConfigureCameras/OneAfterAnother")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

} // namespace
