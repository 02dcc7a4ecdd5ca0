#pragma once

// The D-Bus plumbing of the network services: connections with a bounded call time, owning wrappers for
// sd-bus messages and errors, typed property reads, and a thread that dispatches a connection's signals.

#include "sys/thread.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <systemd/sd-bus.h>

namespace connectivity {

inline constexpr char kNmService[] = "org.freedesktop.NetworkManager";
inline constexpr char kNmPath[] = "/org/freedesktop/NetworkManager";
inline constexpr char kNmInterface[] = "org.freedesktop.NetworkManager";
inline constexpr char kNmDeviceInterface[] = "org.freedesktop.NetworkManager.Device";
inline constexpr char kNmWirelessInterface[] = "org.freedesktop.NetworkManager.Device.Wireless";
inline constexpr char kNmAccessPointInterface[] = "org.freedesktop.NetworkManager.AccessPoint";
inline constexpr char kNmActiveConnectionInterface[] = "org.freedesktop.NetworkManager.Connection.Active";
inline constexpr char kPropertiesInterface[] = "org.freedesktop.DBus.Properties";

// A method call that gets no answer within this time fails, so that a hung service cannot hold a caller.
inline constexpr uint64_t kBusCallTimeoutUs = 5'000'000;

// Longest object path kept.
inline constexpr size_t kMaxObjectPath = 160;

class BusMessage {
public:
    BusMessage() = default;
    ~BusMessage() { sd_bus_message_unref(message_); }
    BusMessage(const BusMessage&) = delete;
    BusMessage& operator=(const BusMessage&) = delete;

    sd_bus_message* get() const { return message_; }
    sd_bus_message** out() { return &message_; }

private:
    sd_bus_message* message_ = nullptr;
};

class BusError {
public:
    BusError() = default;
    ~BusError() { sd_bus_error_free(&error_); }
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;

    sd_bus_error* get() { return &error_; }

private:
    sd_bus_error error_ = SD_BUS_ERROR_NULL;
};

// A connection to the bus at address ("unix:path=..."), or to the system bus when address is null. Null
// when the bus cannot be reached.
sd_bus* openBus(const char* address);
// Flushes and closes; null does nothing.
void closeBus(sd_bus* bus);

// Reads a property of NetworkManager of a basic type ('u', 'i', 'b', 'y', 'x', 't'; 'b' into an int).
// False when the call fails or the value has another type.
bool getBasicProperty(sd_bus* bus, const char* path, const char* interface, const char* name, char type,
                      void* value);
// Reads an object path ('o') or string ('s') property into text; false as above or when it does not fit.
bool getTextProperty(sd_bus* bus, const char* path, const char* interface, const char* name, char type,
                     char* text, size_t size);

// Reads the value of a dictionary entry's variant when it holds `type` (a single complete type of basic
// kind); otherwise skips it. The message stands before the variant.
bool readVariantBasic(sd_bus_message* message, char type, void* value);

// Reads the body of a PropertiesChanged signal (interface name, then the changed properties): true when
// it concerns `interface` and one of the changed properties is among `names`.
bool propertiesChangedNames(sd_bus_message* message, const char* interface,
                            std::initializer_list<const char*> names);

// Dispatches the signals of its connection on a thread of its own. Matches are added on bus() before
// start(); their handlers then run on that thread. After each burst of messages the idle hook runs, and
// an extra descriptor (a netlink socket) can be watched beside the bus.
class DBusSignalLoop {
public:
    // Returns milliseconds until the hook wants to run again without a message, or < 0 for "not before the
    // next message".
    using IdleHook = int64_t (*)(void* owner);
    using ReadableHook = void (*)(void* owner);

    DBusSignalLoop() = default;
    ~DBusSignalLoop();
    DBusSignalLoop(const DBusSignalLoop&) = delete;
    DBusSignalLoop& operator=(const DBusSignalLoop&) = delete;

    [[nodiscard]] bool open(const char* address);
    sd_bus* bus() const { return bus_; }

    void setIdleHook(IdleHook hook, void* owner);
    void watch(int fd, ReadableHook hook, void* owner);

    [[nodiscard]] bool start(const char* threadName);
    // Makes the thread ask the idle hook again.
    void wake();
    // Ends and joins the thread; no handler or hook runs afterwards.
    void stop();

private:
    static void threadMain(void* self);
    void run();
    // Dispatches what is queued; true when anything was.
    bool drain();
    int pollTimeoutMs(int64_t idleMs) const;

    sd_bus* bus_ = nullptr;
    bool busBroken_ = false;
    int wakeFd_ = -1;
    int watchedFd_ = -1;
    ReadableHook readableHook_ = nullptr;
    void* readableOwner_ = nullptr;
    IdleHook idleHook_ = nullptr;
    void* idleOwner_ = nullptr;
    sys::Thread* thread_ = nullptr;
    std::atomic<bool> stopping_{false};
};

} // namespace connectivity
