#pragma once
#include "sys/thread_checker.h"

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One running instance per user: the first start takes an exclusive `flock` on "instance.lock" and listens on
// the AF_UNIX socket "handover.sock", both in the user's runtime folder ($XDG_RUNTIME_DIR/kelvara, mode
// 0700). A runtime folder that is a link, belongs to somebody else or cannot be used (nor its lock) is
// refused, and a private folder in the application-data folder serves instead; every start makes the same
// choice, so the instances still find each other. A later start finds the lock taken, connects, sends its
// file or URL argument (the text and a terminating NUL, at most 512 bytes) and ends. The kernel drops the
// lock with the process that held it, so a crashed first instance leaves at most a socket file behind, which
// the next first instance replaces.
//
// The running instance accepts a text only from a process of its own user (the peer's uid from
// SO_PEERCRED), only when it fits in 511 bytes, only when it is well-formed UTF-8 and only when it is empty,
// a URL of the scheme or an absolute path (a relative one would name a file of the running instance's
// folder, not the sender's); each connection is answered with one byte (1 taken, 0 refused) so that the
// sender knows the text arrived, and a text whose answer can no longer reach its sender is not acted on.
// A later start that finds the lock free again while it hands over (the running instance ended) is told
// so and starts as the first itself.
//
// Thread: the main thread polls the socket once per main-loop pass; nothing here blocks the first instance.

namespace app {

// The hand-over text, with its terminating NUL.
inline constexpr std::size_t kHandOverCapacity = 512;
inline constexpr char kUrlScheme[] = "varnethcommissioning";
inline constexpr char kProjectFileExtension[] = ".kelvx";

// The first argument from index 1 on that starts with the URL scheme or ends in the project-file extension
// (both byte-wise, case-sensitive), copied into buffer (at most capacity - 1 bytes, always terminated);
// returns the bytes copied, 0 when none qualifies. A URL of capacity bytes or more ends the scan with 0.
std::size_t findHandOverArgument(int argc, const char* const* argv, char* buffer, std::size_t capacity);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no cut characters.
bool isWellFormedUtf8(const char* text, std::size_t size);

class SingleInstance {
public:
    enum class Role {
        First,       // holds the lock and listens
        Second,      // another instance holds the lock
        Unavailable, // no usable folder or socket: runs alone, as a first instance that hears nothing
    };
    // Why a hand-over was refused, counted per kind.
    enum class Refusal { ForeignUser, TooLong, NotUtf8, RelativePath };
    // What came of a hand-over.
    enum class Delivery {
        Taken,         // the running instance took the text
        Refused,       // it refused the text
        NoAnswer,      // it holds the lock but did not answer in time
        NobodyRunning, // the lock is free: no instance runs any more, this one may be the first
    };

    // folder: where the lock and socket live; empty: defaultFolder(), with defaultFallbackFolder() as the
    // fallback. fallbackFolder: where they live when `folder` cannot be used (empty: nowhere else).
    // acceptedUid: whose processes may hand over (this process's user by default).
    explicit SingleInstance(std::string folder = {}, uid_t acceptedUid = ::getuid(),
                            std::string fallbackFolder = {});
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // $XDG_RUNTIME_DIR/kelvara; empty when the variable is unset or not absolute.
    static std::string defaultFolder();
    // "run" in the application-data folder; empty when there is none.
    static std::string defaultFallbackFolder();

    Role acquire();
    Role role() const { return role_; }
    // The folder in use after acquire(): the first one, the fallback, or empty when neither could be used.
    const std::string& folder() const { return folder_; }

    // Second instance: sends text (size bytes, may be 0) and waits up to timeoutMs for the answer. The first
    // instance may still be starting or already ending: connecting is retried until the time is up or the
    // lock is found free (NobodyRunning; acquire() again).
    Delivery handOver(const char* text, std::size_t size, int timeoutMs) const;

    // First instance at its end: stops taking hand-overs (the socket goes, waiting senders are let go
    // unanswered) while the lock is still held, so that a later start waits for the lock to be free and
    // starts as the first instead of handing over to an instance that no longer reads.
    void stopListening();

    // First instance: accepts waiting connections and reads what they sent, without blocking; calls handler
    // with each accepted text (terminated, size without the NUL). An empty text is a start without argument:
    // it asks the running instance to come to the front. Returns the texts handed on.
    using Handler = std::function<void(const char* text, std::size_t size)>;
    int poll(const Handler& handler);

    int refusals(Refusal kind) const { return refusals_[static_cast<int>(kind)]; }
    const std::string& socketPath() const { return socketPath_; }
    // The listening socket, for callers that wait on it; -1 when not listening.
    int listeningSocket() const { return listenFd_; }

private:
    struct Connection {
        int fd;
        std::uint64_t startedMs;
        std::vector<char> received;
    };

    // True when `folder` is a real folder of this user that only the user may enter (made so when needed).
    static bool prepareFolder(const std::string& folder);
    static void createMissingParents(const std::string& folder);
    // Takes the lock in `folder`; false when the folder's lock or socket cannot be used.
    bool acquireIn(const std::string& folder);
    void useFolder(const std::string& folder);
    bool listenOnSocket();
    // True when the connection is finished (answered or dropped).
    bool readConnection(Connection& connection, const Handler& handler, int* handed);
    // True when the answer reached the sender.
    bool finish(Connection& connection, bool taken);
    // True when nobody holds the lock (probed without keeping it).
    bool lockIsFree() const;
    // One connection to the running instance: Taken, Refused, NoAnswer, or NobodyRunning when it went away
    // before answering (the caller then tries again).
    Delivery sendOnce(int fd, const std::string& message, std::uint64_t deadline) const;
    void refuse(Connection& connection, Refusal kind);

    std::string folder_;
    std::string primaryFolder_;
    std::string fallbackFolder_;
    std::string lockPath_;
    std::string socketPath_;
    uid_t acceptedUid_;
    Role role_ = Role::Unavailable;
    int lockFd_ = -1;
    int listenFd_ = -1;
    std::vector<Connection> connections_;
    int refusals_[4] = {0, 0, 0, 0};
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

} // namespace app
