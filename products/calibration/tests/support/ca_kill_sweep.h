#pragma once
// Saves killed half done: a forked child saves over and over, the parent kills it with SIGKILL after a delay
// that grows from one round to the next, so that the kills land in every step of a save (writing, flushing,
// the move into place) and between saves. After each kill the parent checks what is on the disk.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

// `save(n)` runs in the child for n = 0, 1, 2, ...; `check(round)` in the parent after each kill.
inline void caKillDuringSaves(int rounds, const std::function<void(uint64_t)>& save,
                              const std::function<void(int)>& check) {
    constexpr useconds_t kCaKillStepMicroseconds = 149;
    for (int round = 0; round < rounds; ++round) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            const char byte = 1;
            (void)!::write(ready[1], &byte, 1);
            for (uint64_t n = 0;; ++n) {
                save(n);
            }
        }
        ::close(ready[1]);
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        // The delay is what is swept, not a wait for something to happen.
        ::usleep(static_cast<useconds_t>(round) * kCaKillStepMicroseconds);
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended on its own in round " << round;
        SCOPED_TRACE(testing::Message() << "killed after " << round * kCaKillStepMicroseconds << " us");
        check(round);
        if (testing::Test::HasFatalFailure()) {
            return;
        }
    }
}

} // namespace testing_support
