#include "utils/profiler.h"

#include "utils/memory.h"
#include "utils/profiler_client.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// A profiler library stand-in that records the calls it receives.
struct ProfilerRecorder {
    std::vector<std::string> calls;
    std::int32_t openResult = 0;
    std::string target;
    std::uint32_t kind = 99;
    std::uint32_t timeout = 0;
    std::string applicationName;
};
ProfilerRecorder g_recorder;

std::string vformat(const char* format, va_list args) {
    char buffer[256];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    return buffer;
}

void fakeEnterZoneFormatted(std::uint32_t, std::uint32_t, const char*, utils::ProfilerSite*, std::int32_t,
                            const char* format, ...) {
    va_list args;
    va_start(args, format);
    g_recorder.calls.push_back("enter " + vformat(format, args));
    va_end(args);
}

const char* fakeDynamicString(const char* format, ...) {
    static std::string last;
    va_list args;
    va_start(args, format);
    last = vformat(format, args);
    va_end(args);
    return last.c_str();
}

const utils::ProfilerApi kFakeApi = {
    .startup =
        [](std::uint64_t size, void* buffer) {
            g_recorder.calls.push_back("startup " + std::to_string(size) +
                                       (buffer != nullptr ? " buffer" : " null"));
        },
    .openConnection = [](std::uint32_t* context, const char* name, const char*, const char* target,
                         std::uint32_t kind, std::uint32_t port, std::uint32_t flags,
                         std::uint32_t timeout) -> std::int32_t {
        g_recorder.calls.push_back("open port " + std::to_string(port) + " flags " + std::to_string(flags));
        g_recorder.applicationName = name;
        g_recorder.target = target;
        g_recorder.kind = kind;
        g_recorder.timeout = timeout;
        *context = 77;
        return g_recorder.openResult;
    },
    .closeConnection =
        [](std::uint32_t context) { g_recorder.calls.push_back("close " + std::to_string(context)); },
    .shutdown = [] { g_recorder.calls.push_back("shutdown"); },
    .nameThread =
        [](std::uint32_t context, std::uint64_t, const char* name) {
            g_recorder.calls.push_back("name " + std::to_string(context) + " " + name);
        },
    .configureCapture =
        [](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
            g_recorder.calls.push_back("configure " + std::to_string(a + b + c));
        },
    .setCaptureInterval =
        [](std::uint32_t value) { g_recorder.calls.push_back("interval " + std::to_string(value)); },
    .enterZone =
        [](std::uint32_t, std::uint32_t flags, const char*, utils::ProfilerSite* site, std::int32_t,
           const char* name, std::uint64_t) {
            g_recorder.calls.push_back(std::string("enter ") + name + " flags " + std::to_string(flags) +
                                       (site != nullptr ? "" : " nosite"));
        },
    .enterZoneFormatted = fakeEnterZoneFormatted,
    .leaveZone = [](std::uint32_t) { g_recorder.calls.push_back("leave"); },
    .dynamicString = fakeDynamicString,
    .plot =
        [](std::uint32_t, std::uint32_t, std::uint32_t, double value, const char*, const char* name) {
            g_recorder.calls.push_back(std::string("plot ") + name + " " +
                                       std::to_string(static_cast<int>(value)));
        },
    .lockWaitBegin = [](std::uint32_t, std::uint32_t, const void*, const char*, utils::ProfilerSite*,
                        std::int32_t, const char* name,
                        std::uint64_t) { g_recorder.calls.push_back(std::string("wait ") + name); },
    .lockWaitEnd = [](std::uint32_t) { g_recorder.calls.push_back("waited"); },
    .lockAcquired = [](std::uint32_t, std::uint32_t, const void*, const char* name, utils::ProfilerSite*,
                       const char*, std::uint64_t,
                       std::int32_t) { g_recorder.calls.push_back(std::string("acquired ") + name); },
    .lockReleased = [](std::uint32_t, const void*, const char*, utils::ProfilerSite*,
                       std::int32_t) { g_recorder.calls.push_back("released"); },
    .allocation =
        [](std::uint32_t, std::uint32_t, const char*, utils::ProfilerSite*, std::int32_t, const void* pointer,
           std::uint64_t size, std::uint32_t, const char* name, std::uint64_t) {
            g_recorder.calls.push_back(std::string("alloc ") + name + " " + std::to_string(size) +
                                       (pointer != nullptr ? "" : " null"));
        },
    .release = [](std::uint32_t, std::uint32_t, const char*, utils::ProfilerSite*, std::int32_t,
                  const void*) { g_recorder.calls.push_back("free"); },
    .openResult = -1,
    .connected = 9,
};

class Profiler : public ::testing::Test {
protected:
    void SetUp() override {
        g_recorder = ProfilerRecorder{};
        api_ = kFakeApi;
    }
    void TearDown() override { utils::detail::connectProfiler(nullptr, 0, nullptr, nullptr); }

    std::uint32_t connect(std::vector<const char*> args, const char* name = "Fendra") {
        args.insert(args.begin(), "kelvara");
        return utils::detail::connectProfiler(&api_, static_cast<int>(args.size()), args.data(), name);
    }

    utils::ProfilerApi api_{};
};

TEST_F(Profiler, ConnectionTargetFollowsTheOptions) {
    struct Case {
        std::vector<const char*> args;
        const char* target;
        std::uint32_t kind;
        std::uint32_t timeout;
    };
    const Case cases[] = {
        {{}, "127.0.0.1", utils::kProfilerConnectTcp, 500},
        {{"-tm-host", "10.1.2.3"}, "10.1.2.3", utils::kProfilerConnectTcp, 500},
        {{"-tm-capture-file", "run.cap"}, "run.cap", utils::kProfilerConnectFile, 0xFFFFFFFFu},
        {{"-tm-capture-file", "run.cap", "-tm-host", "box"}, "box", utils::kProfilerConnectTcp, 500},
        {{"-other", "x", "plain"}, "127.0.0.1", utils::kProfilerConnectTcp, 500},
    };
    for (const Case& c : cases) {
        g_recorder = ProfilerRecorder{};
        EXPECT_EQ(connect(c.args), 77u);
        EXPECT_EQ(g_recorder.target, c.target);
        EXPECT_EQ(g_recorder.kind, c.kind);
        EXPECT_EQ(g_recorder.timeout, c.timeout);
    }
}

TEST_F(Profiler, SuccessfulOpenNamesTheMainThreadAndStoresTheStatus) {
    EXPECT_EQ(connect({}, nullptr), 77u);
    EXPECT_EQ(g_recorder.applicationName, "Vistrel");
    const std::vector<std::string> expected = {
        "startup 4194304 buffer", "open port 4719 flags 1", "name 77 Main Thread", "configure 0",
        "interval 500",
    };
    EXPECT_EQ(g_recorder.calls, expected);
    EXPECT_EQ(api_.openResult, 0);
    EXPECT_EQ(api_.connected, 1u);
    EXPECT_EQ(utils::detail::profilerContext(), 77u);

    g_recorder.calls.clear();
    utils::stopProfiler();
    EXPECT_EQ(g_recorder.calls, (std::vector<std::string>{"close 77", "shutdown"}));
    EXPECT_EQ(utils::profilerApi(), nullptr);
}

TEST_F(Profiler, FailedOpenLeavesNoContextButKeepsTheHooks) {
    g_recorder.openResult = 5;
    EXPECT_EQ(connect({}), 0u);
    EXPECT_EQ(api_.openResult, 5);
    EXPECT_EQ(api_.connected, 0u);
    EXPECT_EQ(g_recorder.calls.size(), 2u) << "no thread name and no follow-up calls";

    g_recorder.calls.clear();
    utils::stopProfiler();
    EXPECT_EQ(g_recorder.calls, (std::vector<std::string>{"shutdown"}));
}

TEST_F(Profiler, WithoutTheLibraryEverythingIsInert) {
    char arg0[] = "kelvara";
    char* argv[] = {arg0, nullptr};
    utils::startProfiler(1, argv, nullptr);
    ASSERT_EQ(utils::profilerApi(), nullptr);
    {
        KV_PROFILE_ZONE("inert");
        KV_PROFILE_LOCK_WAIT_BEGIN(this, "lock");
        EXPECT_EQ(utils::profilerDynamicString("x%d", 1), nullptr);
    }
    utils::stopProfiler();
    EXPECT_TRUE(g_recorder.calls.empty());
}

TEST_F(Profiler, ZoneOpenedBeforeTheProfilerStaysInert) {
    {
        KV_PROFILE_ZONE("early");
        connect({});
        g_recorder.calls.clear();
    }
    EXPECT_TRUE(g_recorder.calls.empty()) << "no leave for a zone that never entered";
}

TEST_F(Profiler, HooksPassTheirValues) {
    connect({});
    g_recorder.calls.clear();
    {
        KV_PROFILE_ZONE("sys::TaskQueueManaged::execute");
        KV_PROFILE_ZONE_WAIT("wait for task finish");
        KV_PROFILE_ZONE_FMT("Task(%u)[%s] callback", 3u, "cfg::scheduleWorkflowEvent");
    }
    KV_PROFILE_LOCK_WAIT_BEGIN(this, "DeviceManager: devices");
    KV_PROFILE_LOCK_WAIT_END();
    KV_PROFILE_LOCK_ACQUIRED(this, "DeviceManager: devices");
    KV_PROFILE_LOCK_RELEASED(this);
    utils::profilerPlot(96, utils::profilerDynamicString("sys/task/Queue[%u]/Remaining Capacity", 2u));
    utils::profilerNameThread(1, "Logger");

    const std::vector<std::string> expected = {
        "enter sys::TaskQueueManaged::execute flags 0",
        "enter wait for task finish flags 4",
        "enter Task(3)[cfg::scheduleWorkflowEvent] callback",
        "leave",
        "leave",
        "leave",
        "wait DeviceManager: devices",
        "waited",
        "acquired DeviceManager: devices",
        "released",
        "plot sys/task/Queue[2]/Remaining Capacity 96",
        "name 77 Logger",
    };
    EXPECT_EQ(g_recorder.calls, expected);
}

TEST_F(Profiler, GeneralHeapsReportZonesAndMemoryEvents) {
    connect({});
    struct Case {
        utils::IHeap* heap;
        std::uint64_t size;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {utils::defaultHeap(),
         40,
         {"enter DefaultHeap allocate(40,16)", "alloc DefaultHeap::allocate 40", "leave",
          "enter DefaultHeap dealloc flags 0", "free", "leave"}},
        {utils::pageHeap(),
         100,
         {"enter PageHeap allocate(100,16)", "alloc PageHeap::allocate 100", "leave",
          "enter PageHeap dealloc flags 0", "free", "leave"}},
    };
    for (const Case& c : cases) {
        g_recorder.calls.clear();
        void* block = c.heap->allocate(c.size, 16);
        c.heap->dealloc(block);
        EXPECT_EQ(g_recorder.calls, c.expected);
    }

    g_recorder.calls.clear();
    std::byte buffer[64];
    utils::LinearHeap linear(buffer, sizeof buffer, 0, nullptr);
    linear.allocate(8, 8);
    utils::ScopedTemporaryHeap<64> scoped;
    scoped.allocate(8, 8);
    EXPECT_TRUE(g_recorder.calls.empty()) << "scratch heaps never call the profiler";
}

} // namespace
