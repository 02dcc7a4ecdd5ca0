#include "app/platform/single_instance.h"

#include "sys/application_data_folder.h"
#include "sys/log.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace app {

namespace {

// A sender that connects and then says nothing is dropped after this long.
constexpr std::uint64_t kSingleInstanceReadTimeoutMs = 2000;
constexpr std::size_t kSingleInstanceMaxConnections = 8;

void singleInstanceLogRefused(const std::string& folder) {
    char text[600];
    const int length =
        std::snprintf(text, sizeof text,
                      "Single instance: the folder %s cannot be used (a link, not the user's own, "
                      "or its lock or socket unusable)",
                      folder.c_str());
    if (length > 0) {
        sys::logger().log(sys::LogLevel::Warning, text,
                          static_cast<std::uint64_t>(std::min<int>(length, sizeof text - 1)));
    }
}

std::uint64_t singleInstanceNowMs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

bool singleInstanceAddress(const std::string& path, sockaddr_un* address) {
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    if (path.size() >= sizeof address->sun_path) {
        return false;
    }
    std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool singleInstanceEndsWith(const char* text, const char* suffix) {
    const char* dot = std::strrchr(text, '.');
    return dot != nullptr && std::strcmp(dot, suffix) == 0;
}

} // namespace

std::size_t findHandOverArgument(int argc, const char* const* argv, char* buffer, std::size_t capacity) {
    if (capacity == 0) {
        return 0;
    }
    std::memset(buffer, 0, capacity);
    const std::size_t schemeLength = sizeof kUrlScheme - 1;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (argument == nullptr) {
            continue;
        }
        const std::size_t length = std::strlen(argument);
        const bool url = length >= schemeLength && std::memcmp(argument, kUrlScheme, schemeLength) == 0;
        if (url && length >= capacity) {
            return 0;
        }
        if (url || singleInstanceEndsWith(argument, kProjectFileExtension)) {
            const std::size_t copied = std::min(length, capacity - 1);
            std::memcpy(buffer, argument, copied);
            buffer[copied] = 0;
            return copied;
        }
    }
    return 0;
}

bool isWellFormedUtf8(const char* text, std::size_t size) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        int extra = 0;
        std::uint32_t cp = 0;
        std::uint32_t minimum = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
            cp = lead & 0x1F;
            minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            cp = lead & 0x0F;
            minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            cp = lead & 0x07;
            minimum = 0x10000;
        } else {
            return false;
        }
        if (size - i <= static_cast<std::size_t>(extra)) {
            return false;
        }
        for (int k = 1; k <= extra; ++k) {
            const unsigned char next = bytes[i + k];
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (next & 0x3F);
        }
        if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

SingleInstance::SingleInstance(std::string folder, uid_t acceptedUid, std::string fallbackFolder)
    : acceptedUid_(acceptedUid) {
    if (folder.empty()) {
        folder = defaultFolder();
        fallbackFolder = defaultFallbackFolder();
    }
    useFolder(folder);
    primaryFolder_ = std::move(folder);
    fallbackFolder_ = std::move(fallbackFolder);
}

void SingleInstance::useFolder(const std::string& folder) {
    folder_ = folder;
    lockPath_ = folder.empty() ? std::string() : folder + "/instance.lock";
    socketPath_ = folder.empty() ? std::string() : folder + "/handover.sock";
}

SingleInstance::~SingleInstance() {
    stopListening();
    if (lockFd_ >= 0) {
        ::close(lockFd_); // drops the lock
    }
}

void SingleInstance::stopListening() {
    KV_ASSERT_OWNER_THREAD(thread_);
    // Senders not answered yet see their connection close and try again, until the lock is free.
    for (Connection& connection : connections_) {
        if (connection.fd >= 0) {
            ::close(connection.fd);
        }
    }
    connections_.clear();
    if (listenFd_ >= 0) {
        // Only the lock holder removes the socket, and it still holds the lock here. The path goes first,
        // so that no new sender joins the queue that closing the socket lets go.
        ::unlink(socketPath_.c_str());
        ::close(listenFd_);
        listenFd_ = -1;
    }
}

std::string SingleInstance::defaultFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] != '/') {
        return {};
    }
    return std::string(runtime) + "/kelvara";
}

std::string SingleInstance::defaultFallbackFolder() {
    const std::string data = sys::applicationDataFolder();
    return data.empty() ? std::string() : data + "/run";
}

// Folders above `folder` that do not exist yet are made with mode 0700, as the desktop's base folders are;
// existing ones are left as they are.
void SingleInstance::createMissingParents(const std::string& folder) {
    for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1)) {
        const std::string parent = folder.substr(0, slash);
        if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) {
            return;
        }
    }
}

// The folder is ours alone: created with mode 0700, and an existing one must be a real folder of this user
// that nobody else can enter.
bool SingleInstance::prepareFolder(const std::string& folder) {
    if (folder.empty() || (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)) {
        return false;
    }
    // Opened without following a link, so that what is checked and narrowed is this very folder.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    const bool ours =
        fd >= 0 && ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid();
    const bool closed = ours && ((info.st_mode & 0077) == 0 || ::fchmod(fd, 0700) == 0);
    if (fd >= 0) {
        ::close(fd);
    }
    return closed;
}

SingleInstance::Role SingleInstance::acquire() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (role_ == Role::First) {
        return role_;
    }
    const std::string candidates[] = {primaryFolder_, fallbackFolder_};
    for (const std::string& candidate : candidates) {
        if (candidate.empty()) {
            continue;
        }
        // At a first start the application's data folder (and the configuration folder above it) may not
        // be there yet; the runtime folder is the system's to make.
        if (&candidate == &candidates[1]) {
            createMissingParents(candidate);
        }
        if (acquireIn(candidate)) {
            return role_;
        }
        singleInstanceLogRefused(candidate);
    }
    useFolder({});
    return role_ = Role::Unavailable;
}

bool SingleInstance::acquireIn(const std::string& folder) {
    sockaddr_un address{};
    if (!prepareFolder(folder) || !singleInstanceAddress(folder + "/handover.sock", &address)) {
        return false;
    }
    useFolder(folder);
    const int fd = ::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid()) {
        if (fd >= 0) {
            ::close(fd);
        }
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool taken = errno == EWOULDBLOCK;
        ::close(fd);
        if (taken) {
            role_ = Role::Second;
        }
        return taken;
    }
    if (!listenOnSocket()) {
        ::close(fd);
        return false;
    }
    lockFd_ = fd;
    role_ = Role::First;
    return true;
}

bool SingleInstance::listenOnSocket() {
    sockaddr_un address{};
    singleInstanceAddress(socketPath_, &address);
    // Whatever is left at the path belongs to an instance that ended without cleaning up: we hold the lock.
    ::unlink(socketPath_.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(socketPath_.c_str(), 0600) != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        return false;
    }
    listenFd_ = fd;
    return true;
}

SingleInstance::Delivery SingleInstance::handOver(const char* text, std::size_t size, int timeoutMs) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    sockaddr_un address{};
    if (folder_.empty() || !singleInstanceAddress(socketPath_, &address) || size >= kHandOverCapacity) {
        return Delivery::Refused;
    }
    const std::uint64_t deadline = singleInstanceNowMs() + static_cast<std::uint64_t>(std::max(timeoutMs, 0));
    std::string message(text, size);
    message.push_back('\0');
    for (;;) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return Delivery::NoAnswer;
        }
        Delivery result = Delivery::NobodyRunning;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            result = sendOnce(fd, message, deadline);
        }
        ::close(fd);
        if (result != Delivery::NobodyRunning) {
            return result;
        }
        // Nobody listens (the running instance is not that far yet, or is ending) or it went away before
        // it answered: once the lock is free there is nobody to hand over to.
        if (lockIsFree()) {
            return Delivery::NobodyRunning;
        }
        if (singleInstanceNowMs() >= deadline) {
            return Delivery::NoAnswer;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

SingleInstance::Delivery SingleInstance::sendOnce(int fd, const std::string& message,
                                                  std::uint64_t deadline) const {
    if (::send(fd, message.data(), message.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(message.size())) {
        return Delivery::NobodyRunning;
    }
    ::shutdown(fd, SHUT_WR);
    pollfd waiting{fd, POLLIN, 0};
    const std::uint64_t now = singleInstanceNowMs();
    const int wait = now >= deadline ? 0 : static_cast<int>(deadline - now);
    if (::poll(&waiting, 1, wait) != 1) {
        return Delivery::NoAnswer;
    }
    char answer = 0;
    if (::recv(fd, &answer, 1, 0) != 1) {
        return Delivery::NobodyRunning; // closed unanswered: it ended, or had no room for us
    }
    return answer == 1 ? Delivery::Taken : Delivery::Refused;
}

bool SingleInstance::lockIsFree() const {
    const int fd = ::open(lockPath_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return false;
    }
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd); // lets go of the probe
    return free;
}

int SingleInstance::poll(const Handler& handler) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (listenFd_ < 0) {
        return 0;
    }
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            break;
        }
        if (connections_.size() >= kSingleInstanceMaxConnections) {
            ::close(fd);
            continue;
        }
        connections_.push_back(Connection{fd, singleInstanceNowMs(), {}});
        ucred peer{};
        socklen_t length = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != acceptedUid_) {
            refuse(connections_.back(), Refusal::ForeignUser);
        }
    }
    int handed = 0;
    for (std::size_t i = 0; i < connections_.size();) {
        if (connections_[i].fd < 0 || readConnection(connections_[i], handler, &handed)) {
            connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    return handed;
}

bool SingleInstance::readConnection(Connection& connection, const Handler& handler, int* handed) {
    char chunk[kHandOverCapacity];
    for (;;) {
        const ssize_t got = ::recv(connection.fd, chunk, sizeof chunk, 0);
        if (got > 0) {
            connection.received.insert(connection.received.end(), chunk, chunk + got);
            if (connection.received.size() > kHandOverCapacity) {
                refuse(connection, Refusal::TooLong);
                return true;
            }
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (singleInstanceNowMs() - connection.startedMs > kSingleInstanceReadTimeoutMs) {
                finish(connection, false);
                return true;
            }
            return false;
        }
        break; // the sender finished (or the connection broke)
    }
    std::vector<char>& text = connection.received;
    const auto nul = std::find(text.begin(), text.end(), '\0');
    const std::size_t size = static_cast<std::size_t>(nul - text.begin());
    if (size >= kHandOverCapacity) {
        refuse(connection, Refusal::TooLong);
        return true;
    }
    if (!isWellFormedUtf8(text.data(), size)) {
        refuse(connection, Refusal::NotUtf8);
        return true;
    }
    const std::size_t schemeLength = sizeof kUrlScheme - 1;
    const bool url = size >= schemeLength && std::memcmp(text.data(), kUrlScheme, schemeLength) == 0;
    if (size > 0 && text[0] != '/' && !url) {
        refuse(connection, Refusal::RelativePath);
        return true;
    }
    text.resize(size);
    text.push_back('\0');
    // A sender that gave up waiting has told its user that nothing was handed over.
    if (finish(connection, true) && handler) {
        ++*handed;
        handler(text.data(), size);
    }
    return true;
}

bool SingleInstance::finish(Connection& connection, bool taken) {
    const char answer = taken ? 1 : 0;
    const bool delivered = ::send(connection.fd, &answer, 1, MSG_NOSIGNAL) == 1;
    ::close(connection.fd);
    connection.fd = -1;
    return delivered;
}

void SingleInstance::refuse(Connection& connection, Refusal kind) {
    ++refusals_[static_cast<int>(kind)];
    finish(connection, false);
}

} // namespace app
