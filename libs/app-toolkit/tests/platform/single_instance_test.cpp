// One instance per user: the argument scan, the strict UTF-8 check, and the lock and hand-over socket
// between real processes and connections in a folder of the test's own.

#include "app/platform/single_instance.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using app::SingleInstance;
using Delivery = app::SingleInstance::Delivery;

struct ArgumentCase {
    const char* name;
    std::vector<std::string> arguments; // after the program name
    std::string expected;
};

TEST(FindHandOverArgumentTest, TakesTheFirstProjectFileOrUrl) {
    const std::string longUrl = std::string(app::kUrlScheme) + "://" + std::string(600, 'a');
    const std::string longPath = "/" + std::string(600, 'p') + ".kelvx";
    const ArgumentCase cases[] = {
        {"no arguments", {}, ""},
        {"project file", {"/home/u/site.kelvx"}, "/home/u/site.kelvx"},
        {"extension in capitals", {"/home/u/site.KELVX"}, ""},
        {"no dot", {"kelvx"}, ""},
        {"extension inside the name", {"a.kelvx.txt"}, ""},
        {"url", {"varnethcommissioning://auth?code=1"}, "varnethcommissioning://auth?code=1"},
        {"shorter than the scheme", {"varneth"}, ""},
        {"first qualifying wins", {"-language", "de-DE", "b.kelvx", "c.kelvx"}, "b.kelvx"},
        {"url of 512 bytes or more ends the scan", {longUrl, "b.kelvx"}, ""},
        {"long path is cut to 511 bytes", {longPath}, longPath.substr(0, 511)},
    };
    for (const ArgumentCase& c : cases) {
        std::vector<const char*> argv{"kelvara"};
        for (const std::string& argument : c.arguments) {
            argv.push_back(argument.c_str());
        }
        char buffer[app::kHandOverCapacity];
        std::memset(buffer, 'x', sizeof buffer);
        const std::size_t size =
            app::findHandOverArgument(static_cast<int>(argv.size()), argv.data(), buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer, size), c.expected) << c.name;
        EXPECT_EQ(buffer[size], '\0') << c.name;
    }
}

TEST(WellFormedUtf8Test, RefusesEveryIllFormedSequence) {
    const struct {
        const char* name;
        std::string bytes;
        bool wellFormed;
    } cases[] = {
        {"ascii", "/home/u/a.kelvx", true},
        {"two, three and four bytes", "\xC3\xA4 \xE2\x82\xAC \xF0\x9F\x93\xB7", true},
        {"empty", "", true},
        {"overlong slash", "\xC0\xAF", false},
        {"overlong three bytes", "\xE0\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"cut at the end", "ab\xE2\x82", false},
        {"stray continuation", "a\x80z", false},
        {"lead followed by ascii", "\xC3z", false},
        {"invalid byte", "\xFF", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(app::isWellFormedUtf8(c.bytes.data(), c.bytes.size()), c.wellFormed) << c.name;
    }
}

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kv-instance-XXXXXX";
        base_ = mkdtemp(pattern);
        folder_ = base_ + "/kelvara";
    }
    void TearDown() override { std::filesystem::remove_all(base_); }

    // Polls the first instance until the sender has its answer.
    Delivery handOverWhilePolling(SingleInstance& first, const std::string& text,
                                  std::vector<std::string>* got) {
        // The sender stands for the second process: it is made and used on a thread of its own.
        auto sent = std::async(std::launch::async, [&] {
            SingleInstance second(folder_);
            return second.handOver(text.data(), text.size(), 10000);
        });
        while (sent.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
            first.poll([got](const char* t, std::size_t n) { got->emplace_back(t, n); });
        }
        return sent.get();
    }

    // Sends raw bytes as a foreign sender would and answers the instance's reply byte (-1: none).
    int sendRaw(SingleInstance& first, const std::string& bytes) {
        auto answer = std::async(std::launch::async, [&] {
            const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strcpy(address.sun_path, first.socketPath().c_str());
            if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                close(fd);
                return -1;
            }
            (void)send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            shutdown(fd, SHUT_WR);
            char reply = 0;
            const ssize_t got = recv(fd, &reply, 1, 0);
            close(fd);
            return got == 1 ? int(reply) : -1;
        });
        while (answer.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
            first.poll([this](const char* t, std::size_t n) { handed_.emplace_back(t, n); });
        }
        return answer.get();
    }

    std::string base_;
    std::string folder_;
    std::vector<std::string> handed_;
};

TEST_F(SingleInstanceTest, SecondInstanceHandsItsTextToTheFirst) {
    SingleInstance first(folder_);
    ASSERT_EQ(first.acquire(), SingleInstance::Role::First);
    struct stat info {};
    ASSERT_EQ(stat(folder_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    SingleInstance other(folder_);
    EXPECT_EQ(other.acquire(), SingleInstance::Role::Second);

    std::vector<std::string> got;
    EXPECT_EQ(handOverWhilePolling(first, "/home/u/caf\xC3\xA9.kelvx", &got), Delivery::Taken);
    // No argument: a lone NUL arrives as an empty text, which brings the running instance to the front.
    EXPECT_EQ(handOverWhilePolling(first, "", &got), Delivery::Taken);
    EXPECT_EQ(got, (std::vector<std::string>{"/home/u/caf\xC3\xA9.kelvx", ""}));
}

TEST_F(SingleInstanceTest, RefusesOverLongAndIllFormedTexts) {
    SingleInstance first(folder_);
    ASSERT_EQ(first.acquire(), SingleInstance::Role::First);
    EXPECT_EQ(sendRaw(first, "/" + std::string(510, 'a') + '\0'), 1);
    EXPECT_EQ(sendRaw(first, "/" + std::string(511, 'a') + '\0'), 0);
    EXPECT_EQ(sendRaw(first, std::string(4000, 'a')), 0);
    EXPECT_EQ(sendRaw(first, std::string("/tmp/\xC0\xAF.kelvx") + '\0'), 0);
    // A relative path would name a file of the running instance's folder, not of the sender's.
    EXPECT_EQ(sendRaw(first, std::string("site.kelvx") + '\0'), 0);
    EXPECT_EQ(sendRaw(first, std::string("../site.kelvx") + '\0'), 0);
    EXPECT_EQ(sendRaw(first, std::string("varnethcommissioning://oauth?state=1") + '\0'), 1);
    EXPECT_EQ(first.refusals(SingleInstance::Refusal::TooLong), 2);
    EXPECT_EQ(first.refusals(SingleInstance::Refusal::NotUtf8), 1);
    EXPECT_EQ(first.refusals(SingleInstance::Refusal::RelativePath), 2);
    EXPECT_EQ(handed_, (std::vector<std::string>{"/" + std::string(510, 'a'),
                                                 "varnethcommissioning://oauth?state=1"}));
}

// A sender that gave up before its answer came (it has told its user that nothing was handed over) is not
// acted on: the text is not handed on behind its back.
TEST_F(SingleInstanceTest, ATextWhoseSenderGaveUpIsNotActedOn) {
    SingleInstance first(folder_);
    ASSERT_EQ(first.acquire(), SingleInstance::Role::First);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, first.socketPath().c_str());
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string text = std::string("/tmp/late.kelvx") + '\0';
    ASSERT_EQ(send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
    close(fd);
    // Everything the sender did is queued already: one pass reads it all.
    EXPECT_EQ(first.poll([this](const char* t, std::size_t n) { handed_.emplace_back(t, n); }), 0);
    EXPECT_TRUE(handed_.empty());
}

// The running instance ends while a later start hands over: it stops listening first and keeps the lock
// while it tears down. The later start neither hands over to nobody nor gives up: once the lock is free it
// is told so, and takes the lock as the first.
TEST_F(SingleInstanceTest, AStartWhileTheFirstEndsBecomesTheFirstOnceTheLockIsFree) {
    auto first = std::make_unique<SingleInstance>(folder_);
    ASSERT_EQ(first->acquire(), SingleInstance::Role::First);
    first->stopListening();
    EXPECT_FALSE(std::filesystem::exists(first->socketPath()));
    std::promise<SingleInstance::Role> asked;
    std::future<SingleInstance::Role> role = asked.get_future();
    auto later = std::async(std::launch::async, [&] {
        SingleInstance second(folder_);
        asked.set_value(second.acquire());
        const Delivery delivery = second.handOver("/tmp/d.kelvx", 12, 60000);
        return std::make_pair(delivery, second.acquire());
    });
    ASSERT_EQ(role.get(), SingleInstance::Role::Second) << "the ending instance still holds the lock";
    first.reset();
    const auto [delivery, then] = later.get();
    EXPECT_EQ(delivery, Delivery::NobodyRunning);
    EXPECT_EQ(then, SingleInstance::Role::First);
}

// A process of another user cannot be made here, so the instance is told to accept only another uid: the
// test's own connection then arrives as a foreign user's would, with its real SO_PEERCRED credentials.
TEST_F(SingleInstanceTest, RefusesAPeerOfAnotherUser) {
    SingleInstance first(folder_, getuid() + 1);
    ASSERT_EQ(first.acquire(), SingleInstance::Role::First);
    EXPECT_EQ(sendRaw(first, std::string("/tmp/a.kelvx") + '\0'), 0);
    EXPECT_EQ(first.refusals(SingleInstance::Refusal::ForeignUser), 1);
    EXPECT_TRUE(handed_.empty());
}

// A real process of another account (possible where the tests run as root): it cannot even reach the
// socket, and the running instance hands nothing on.
TEST_F(SingleInstanceTest, AProcessOfAnotherAccountCannotReachTheSocket) {
    if (getuid() != 0) {
        GTEST_SKIP() << "another account's process needs root to be made";
    }
    SingleInstance first(folder_);
    ASSERT_EQ(first.acquire(), SingleInstance::Role::First);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        constexpr uid_t kNobody = 65534;
        if (setresgid(kNobody, kNobody, kNobody) != 0 || setresuid(kNobody, kNobody, kNobody) != 0) {
            _exit(2);
        }
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, first.socketPath().c_str());
        const bool reached = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (reached) {
            (void)send(fd, "/tmp/x.kelvx", 13, MSG_NOSIGNAL);
        }
        _exit(reached ? 1 : (errno == EACCES ? 0 : 3));
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: reached the socket, 2: no other account, 3: another error";
    EXPECT_EQ(first.poll([this](const char* t, std::size_t n) { handed_.emplace_back(t, n); }), 0);
    EXPECT_TRUE(handed_.empty());
}

TEST_F(SingleInstanceTest, ACrashedFirstInstanceLeavesNothingThatStopsTheNextStart) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SingleInstance crashed(folder_);
        const char role = crashed.acquire() == SingleInstance::Role::First ? 'F' : 'S';
        (void)write(ready[1], &role, 1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char role = 0;
    ASSERT_EQ(read(ready[0], &role, 1), 1);
    close(ready[0]);
    ASSERT_EQ(role, 'F');
    {
        SingleInstance meanwhile(folder_);
        EXPECT_EQ(meanwhile.acquire(), SingleInstance::Role::Second);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    const std::string socket = folder_ + "/handover.sock";
    ASSERT_TRUE(std::filesystem::exists(socket)) << "the killed instance leaves its socket behind";

    SingleInstance next(folder_);
    ASSERT_EQ(next.acquire(), SingleInstance::Role::First);
    std::vector<std::string> got;
    EXPECT_EQ(handOverWhilePolling(next, "/tmp/b.kelvx", &got), Delivery::Taken);
    EXPECT_EQ(got, std::vector<std::string>{"/tmp/b.kelvx"});
}

TEST_F(SingleInstanceTest, AnOpenFolderIsClosedToOthersAndALinkIsRefused) {
    ASSERT_EQ(mkdir(folder_.c_str(), 0755), 0);
    {
        SingleInstance first(folder_);
        ASSERT_EQ(first.acquire(), SingleInstance::Role::First);
        struct stat info {};
        ASSERT_EQ(stat(folder_.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
    const std::string link = base_ + "/link";
    ASSERT_EQ(symlink(folder_.c_str(), link.c_str()), 0);
    SingleInstance linked(link);
    EXPECT_EQ(linked.acquire(), SingleInstance::Role::Unavailable);
}

// A first start without a usable runtime folder (here a file takes its place): the application's data
// folder and the configuration folder above it do not exist yet; the fallback is made with them, each closed
// to others.
TEST_F(SingleInstanceTest, AFirstStartMakesTheFallbackFolderAndTheFoldersAboveIt) {
    std::ofstream(folder_) << "x";
    const std::string config = base_ + "/home/.config";
    const std::string fallback = config + "/kelvara/run";
    SingleInstance first(folder_, ::getuid(), fallback);
    ASSERT_EQ(first.acquire(), SingleInstance::Role::First);
    EXPECT_EQ(first.folder(), fallback);
    for (const std::string& made : {base_ + "/home", config, config + "/kelvara", fallback}) {
        struct stat info {};
        ASSERT_EQ(stat(made.c_str(), &info), 0) << made;
        EXPECT_EQ(info.st_mode & 0777, 0700u) << made;
    }
    SingleInstance second(folder_, ::getuid(), fallback);
    EXPECT_EQ(second.acquire(), SingleInstance::Role::Second);
}

// A runtime folder planted as a link (to a folder somebody else can enter) or taken by a file: every start
// refuses it and meets the others in the private fallback folder; the link's target is left as it was.
TEST_F(SingleInstanceTest, AnUnusableRuntimeFolderFallsBackToAPrivateOne) {
    const std::string fallback = base_ + "/data/run";
    ASSERT_EQ(mkdir((base_ + "/data").c_str(), 0755), 0);
    const std::string open = base_ + "/open";
    ASSERT_EQ(mkdir(open.c_str(), 0755), 0);
    struct Case {
        const char* name;
        bool link;
    };
    for (const Case& c : {Case{"planted link", true}, Case{"a file in its place", false}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder_);
        if (c.link) {
            ASSERT_EQ(symlink(open.c_str(), folder_.c_str()), 0);
        } else {
            std::ofstream(folder_) << "x";
        }
        SingleInstance first(folder_, ::getuid(), fallback);
        ASSERT_EQ(first.acquire(), SingleInstance::Role::First);
        EXPECT_EQ(first.folder(), fallback);
        struct stat info {};
        ASSERT_EQ(stat(fallback.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        ASSERT_EQ(stat(open.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0755u) << "nothing is changed through the link";

        std::vector<std::string> got;
        auto sent = std::async(std::launch::async, [&] {
            SingleInstance second(folder_, ::getuid(), fallback);
            const SingleInstance::Role role = second.acquire();
            return std::make_pair(role, second.handOver("/tmp/c.kelvx", 12, 10000));
        });
        while (sent.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
            first.poll([&got](const char* t, std::size_t n) { got.emplace_back(t, n); });
        }
        const auto [role, handed] = sent.get();
        EXPECT_EQ(role, SingleInstance::Role::Second);
        EXPECT_EQ(handed, Delivery::Taken);
        EXPECT_EQ(got, std::vector<std::string>{"/tmp/c.kelvx"});
    }
    // Nothing usable at all: the instance runs alone and says so.
    SingleInstance alone(folder_, ::getuid(), folder_);
    EXPECT_EQ(alone.acquire(), SingleInstance::Role::Unavailable);
    EXPECT_TRUE(alone.folder().empty());
}

} // namespace
