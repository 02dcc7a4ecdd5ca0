#pragma once
// Collects the solver library's messages of one kernel job on the job's thread: a scene whose every grid
// point fails makes the library warn once per evaluation (tens of thousands of lines). While an instance
// lives its thread's messages are counted instead of printed; on destruction the first of them and their
// count go to the logger as one warning. Construct and destroy on the same thread, nested instances restore
// the outer one; the thread is asserted on destruction and where messages arrive.

#include "Solver/MessageText.h"
#include "sys/thread_checker.h"

#include <cstdint>

class CaSolverMessages {
public:
    CaSolverMessages();
    ~CaSolverMessages();
    CaSolverMessages(const CaSolverMessages&) = delete;
    CaSolverMessages& operator=(const CaSolverMessages&) = delete;

    uint32_t count() const { return count_; }
    const char* first() const { return first_; }

    static constexpr uint32_t kFirstCapacity = 200;

private:
    static void receive(void* context, int kind, const char* text);

    MOSLV::SMessageSink previous_;
    uint32_t count_ = 0;
    char first_[kFirstCapacity] = {};
    sys::ThreadChecker thread_; // the job's thread, taken at construction
};
