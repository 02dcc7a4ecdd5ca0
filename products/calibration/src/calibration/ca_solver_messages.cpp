#include "calibration/ca_solver_messages.h"

#include "sys/log.h"

#include <cstdio>
#include <cstring>

CaSolverMessages::CaSolverMessages()
    : previous_(MOSLV::setThreadMessageSink({&CaSolverMessages::receive, this})) {}

CaSolverMessages::~CaSolverMessages() {
    KV_ASSERT_OWNER_THREAD(thread_);
    MOSLV::setThreadMessageSink(previous_);
    if (count_ == 0) {
        return;
    }
    char text[kFirstCapacity + 80];
    const int length = std::snprintf(text, sizeof text, "Calibration solver: %u message%s, the first: %s",
                                     count_, count_ == 1 ? "" : "s", first_);
    if (length > 0) {
        const auto size =
            static_cast<uint64_t>(length < static_cast<int>(sizeof text) ? length : sizeof text - 1);
        sys::logger().log(sys::LogLevel::Warning, text, size);
    }
}

void CaSolverMessages::receive(void* context, int kind, const char* text) {
    auto* self = static_cast<CaSolverMessages*>(context);
    KV_ASSERT_OWNER_THREAD(self->thread_);
    if (self->count_++ == 0) {
        std::snprintf(self->first_, sizeof self->first_, "%s%s", kind == 1 ? "INFO: " : "WARN: ", text);
    }
}
