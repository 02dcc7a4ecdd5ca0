#include "sys/asymmetric_fence.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace sys {

namespace {

long membarrier(int command) {
    return syscall(__NR_membarrier, command, 0u, 0);
}

// Registration is per process and cannot be undone, so asking once is enough.
bool registerExpedited() {
    static const bool registered = [] {
        const long supported = membarrier(MEMBARRIER_CMD_QUERY);
        return supported > 0 && (supported & MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0 &&
               membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
    }();
    return registered;
}

} // namespace

AsymmetricFence::AsymmetricFence() : expedited_(registerExpedited()) {}

void AsymmetricFence::heavy() const {
    if (expedited_) {
        // Fails only for a process that is not registered, which the constructor ruled out.
        membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED);
    } else {
        std::atomic_thread_fence(std::memory_order_seq_cst);
    }
}

} // namespace sys
