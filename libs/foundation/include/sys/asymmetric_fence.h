#pragma once

// A fence split between a fast side and a slow side, for protocols where one thread stores and then loads
// on every step and another thread does the mirror-image store and load only rarely. The fast side pays a
// compiler barrier; the slow side makes every running thread of the process execute a full memory barrier
// (Linux membarrier). Where the kernel offers no such call, both sides fall back to a full fence.
//
// Either call may be made from any thread; the choice between the two modes is made once per process.

#include <atomic>

namespace sys {

class AsymmetricFence {
public:
    // Settles the mode (registering with the kernel once per process).
    AsymmetricFence();

    // The frequent side: orders the caller's earlier stores before its later loads, given that the rare
    // side calls heavy() between its own store and load.
    void light() const {
        if (expedited_) [[likely]] {
            std::atomic_signal_fence(std::memory_order_seq_cst);
        } else {
            std::atomic_thread_fence(std::memory_order_seq_cst);
        }
    }
    // The rare side: costs a system call that interrupts every CPU running a thread of this process.
    void heavy() const;

    bool expedited() const { return expedited_; }

private:
    bool expedited_;
};

} // namespace sys
