#pragma once
// Saves killed half done: a forked child saves over and over, the parent kills it with SIGKILL after a delay
// that grows from one round to the next, so that the kills land in every step of a save (writing, flushing,
// the move into place) and between saves. After each kill the parent checks what is on the disk.

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

// The child's side: it prepares what it saves (a forked child has none of the parent's threads), calls
// `ready()`, then saves until it is killed, or ends with `_exit(0)` when it has saved enough and `_exit(1)`
// when a save failed.
using KillSweepChild = std::function<void(const std::function<void()>& ready)>;

// A step that lands kills inside the steps of a small file's save on this kind of machine.
inline constexpr useconds_t kKillSweepStepMicroseconds = 149;

// Kills the child of round r r × `stepMicroseconds` after it is ready, then runs `check(r)` in the parent.
inline void killDuringSaves(int rounds, useconds_t stepMicroseconds, const KillSweepChild& child,
                            const std::function<void(int)>& check) {
    for (int round = 0; round < rounds; ++round) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(ready[0]);
            child([&] {
                const char byte = 1;
                (void)!::write(ready[1], &byte, 1);
            });
            ::_exit(0);
        }
        ::close(ready[1]);
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        // The delay is what is swept, not a wait for something to happen.
        ::usleep(static_cast<useconds_t>(round) * stepMicroseconds);
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << "a save failed in round " << round;
        SCOPED_TRACE(testing::Message() << "killed after " << round * stepMicroseconds << " us");
        check(round);
        if (testing::Test::HasFatalFailure()) {
            return;
        }
    }
}

} // namespace testing_support
