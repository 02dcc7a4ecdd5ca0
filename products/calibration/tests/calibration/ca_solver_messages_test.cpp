#include "calibration/ca_solver_messages.h"

#include "Solver/MessageText.h"
#include "sys/log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace {

std::mutex g_caSolverLogMutex;
std::string g_caSolverLogText;

void caSolverCaptureLog(void*, uint32_t, const char* text, uint64_t length) {
    std::lock_guard<std::mutex> lock(g_caSolverLogMutex);
    g_caSolverLogText.append(text, strnlen(text, length));
    g_caSolverLogText.push_back('\n');
}

std::string caSolverLogged() {
    std::lock_guard<std::mutex> lock(g_caSolverLogMutex);
    return g_caSolverLogText;
}

// Messages of the solver on this thread are counted while an instance lives, none reaches standard output,
// and the logger gets one line with the first of them; afterwards the thread prints again.
TEST(CaSolverMessages, CollectsTheThreadsMessagesAndLogsThemOnce) {
    // The logger's own thread would print the line to standard output whenever it gets to it, in the middle
    // of the capture below: only the test's sink takes it.
    sys::logger().setDefaultSink(nullptr, nullptr);
    sys::logger().addSink(caSolverCaptureLog, nullptr);
    sys::startLoggerThread();
    testing::internal::CaptureStdout();
    {
        const CaSolverMessages messages;
        for (int i = 0; i < 9828; ++i) {
            MOSLV::reportMessage(2, 5, "CMapper::areParamsWithinRange(): ", "int ori out of range");
        }
        EXPECT_EQ(messages.count(), 9828u);
        EXPECT_STREQ(messages.first(), "WARN: CMapper::areParamsWithinRange(): int ori out of range");
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    const std::string expected = "Calibration solver: 9828 messages, the first: WARN: "
                                 "CMapper::areParamsWithinRange(): int ori out of range";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (caSolverLogged().find(expected) == std::string::npos && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::string logged = caSolverLogged();
    ASSERT_NE(logged.find(expected), std::string::npos) << logged;
    EXPECT_EQ(logged.find("Calibration solver:"), logged.rfind("Calibration solver:")) << logged;

    testing::internal::CaptureStdout();
    MOSLV::reportMessage(2, 5, "after: ", "printed");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "WARN: after: printed\n");
}

} // namespace
