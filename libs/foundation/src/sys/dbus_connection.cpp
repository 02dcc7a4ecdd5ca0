#include "sys/dbus_connection.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace connectivity {

namespace {

uint64_t monotonicMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

sd_bus* connectTo(const char* address) {
    sd_bus* bus = nullptr;
    if (address == nullptr) {
        return sd_bus_open_system(&bus) >= 0 ? bus : nullptr;
    }
    if (sd_bus_new(&bus) < 0) {
        return nullptr;
    }
    if (sd_bus_set_address(bus, address) < 0 || sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
        sd_bus_unref(bus);
        return nullptr;
    }
    return bus;
}

} // namespace

sd_bus* openBus(const char* address) {
    sd_bus* bus = connectTo(address);
    if (bus != nullptr) {
        sd_bus_set_method_call_timeout(bus, kBusCallTimeoutUs);
    }
    return bus;
}

void closeBus(sd_bus* bus) {
    if (bus != nullptr) {
        sd_bus_flush_close_unref(bus);
    }
}

bool getBasicProperty(sd_bus* bus, const char* path, const char* interface, const char* name, char type,
                      void* value) {
    BusError error;
    return sd_bus_get_property_trivial(bus, kNmService, path, interface, name, error.get(), type, value) >= 0;
}

bool getTextProperty(sd_bus* bus, const char* path, const char* interface, const char* name, char type,
                     char* text, size_t size) {
    const char signature[2] = {type, '\0'};
    BusError error;
    BusMessage reply;
    if (sd_bus_get_property(bus, kNmService, path, interface, name, error.get(), reply.out(), signature) <
        0) {
        return false;
    }
    const char* value = nullptr;
    if (sd_bus_message_read_basic(reply.get(), type, &value) <= 0 || value == nullptr) {
        return false;
    }
    const size_t length = std::strlen(value);
    if (length >= size) {
        return false;
    }
    std::memcpy(text, value, length + 1);
    return true;
}

bool readVariantBasic(sd_bus_message* message, char type, void* value) {
    const char signature[2] = {type, '\0'};
    char kind = 0;
    const char* contents = nullptr;
    if (sd_bus_message_peek_type(message, &kind, &contents) <= 0 || kind != SD_BUS_TYPE_VARIANT ||
        contents == nullptr || std::strcmp(contents, signature) != 0) {
        sd_bus_message_skip(message, "v");
        return false;
    }
    if (sd_bus_message_enter_container(message, SD_BUS_TYPE_VARIANT, signature) <= 0) {
        return false;
    }
    const bool read = sd_bus_message_read_basic(message, type, value) > 0;
    return sd_bus_message_exit_container(message) >= 0 && read;
}

bool propertiesChangedNames(sd_bus_message* message, const char* interface,
                            std::initializer_list<const char*> names) {
    const char* changed = nullptr;
    if (sd_bus_message_read_basic(message, 's', &changed) <= 0 || changed == nullptr ||
        std::strcmp(changed, interface) != 0) {
        return false;
    }
    if (sd_bus_message_enter_container(message, SD_BUS_TYPE_ARRAY, "{sv}") <= 0) {
        return false;
    }
    bool found = false;
    while (sd_bus_message_enter_container(message, SD_BUS_TYPE_DICT_ENTRY, "sv") > 0) {
        const char* name = nullptr;
        if (sd_bus_message_read_basic(message, 's', &name) <= 0 || sd_bus_message_skip(message, "v") < 0) {
            return found;
        }
        if (name != nullptr) {
            for (const char* wanted : names) {
                found = found || std::strcmp(name, wanted) == 0;
            }
        }
        if (sd_bus_message_exit_container(message) < 0) {
            return found;
        }
    }
    return found;
}

DBusSignalLoop::~DBusSignalLoop() {
    stop();
    closeBus(bus_);
    if (wakeFd_ >= 0) {
        close(wakeFd_);
    }
}

bool DBusSignalLoop::open(const char* address) {
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        return false;
    }
    bus_ = openBus(address);
    return bus_ != nullptr;
}

void DBusSignalLoop::setIdleHook(IdleHook hook, void* owner) {
    idleHook_ = hook;
    idleOwner_ = owner;
}

void DBusSignalLoop::watch(int fd, ReadableHook hook, void* owner) {
    watchedFd_ = fd;
    readableHook_ = hook;
    readableOwner_ = owner;
}

bool DBusSignalLoop::start(const char* threadName) {
    if (bus_ == nullptr || thread_ != nullptr) {
        return false;
    }
    stopping_.store(false);
    thread_ = sys::createThread(threadName, &DBusSignalLoop::threadMain, this);
    return thread_ != nullptr;
}

void DBusSignalLoop::wake() {
    if (wakeFd_ < 0) {
        return;
    }
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wakeFd_, &one, sizeof(one));
}

void DBusSignalLoop::stop() {
    if (thread_ == nullptr) {
        return;
    }
    stopping_.store(true);
    wake();
    sys::destroyThread(thread_);
    thread_ = nullptr;
}

void DBusSignalLoop::threadMain(void* self) {
    static_cast<DBusSignalLoop*>(self)->run();
}

bool DBusSignalLoop::drain() {
    if (busBroken_) {
        return false;
    }
    bool dispatched = false;
    for (;;) {
        const int result = sd_bus_process(bus_, nullptr);
        if (result < 0) {
            // The connection is gone (the bus or the service went away): only the watched descriptor and
            // the idle hook remain.
            busBroken_ = true;
            return dispatched;
        }
        if (result == 0) {
            return dispatched;
        }
        dispatched = true;
    }
}

int DBusSignalLoop::pollTimeoutMs(int64_t idleMs) const {
    int64_t timeout = idleMs;
    uint64_t busDeadline = UINT64_MAX;
    if (!busBroken_ && sd_bus_get_timeout(bus_, &busDeadline) >= 0 && busDeadline != UINT64_MAX) {
        const uint64_t now = monotonicMicroseconds();
        const int64_t busMs = busDeadline <= now ? 0 : static_cast<int64_t>((busDeadline - now + 999) / 1000);
        if (timeout < 0 || busMs < timeout) {
            timeout = busMs;
        }
    }
    if (timeout > INT32_MAX) {
        timeout = INT32_MAX;
    }
    return static_cast<int>(timeout);
}

void DBusSignalLoop::run() {
    while (!stopping_.load()) {
        drain();
        const int64_t idleMs = idleHook_ != nullptr ? idleHook_(idleOwner_) : -1;
        // The idle hook may have called out on this connection, which queues the signals that came meanwhile.
        if (drain()) {
            continue;
        }

        pollfd fds[3] = {};
        nfds_t count = 0;
        fds[count++] = {wakeFd_, POLLIN, 0};
        const nfds_t busSlot = count;
        if (!busBroken_) {
            const int events = sd_bus_get_events(bus_);
            fds[count++] = {sd_bus_get_fd(bus_), static_cast<short>(events > 0 ? events : POLLIN), 0};
        }
        const nfds_t watchedSlot = count;
        if (watchedFd_ >= 0) {
            fds[count++] = {watchedFd_, POLLIN, 0};
        }

        const int ready = poll(fds, count, pollTimeoutMs(idleMs));
        if (ready < 0 && errno != EINTR) {
            sys::sleep(10);
        }
        if (ready <= 0) {
            continue;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            uint64_t value = 0;
            [[maybe_unused]] const ssize_t got = read(wakeFd_, &value, sizeof(value));
        }
        if (!busBroken_ && (fds[busSlot].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 &&
            (fds[busSlot].revents & POLLIN) == 0) {
            busBroken_ = true;
        }
        if (watchedFd_ >= 0 && (fds[watchedSlot].revents & POLLIN) != 0) {
            readableHook_(readableOwner_);
        }
    }
}

} // namespace connectivity
