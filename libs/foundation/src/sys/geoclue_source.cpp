#include "sys/geolocation_source.h"

#include "sys/clock.h"
#include "sys/thread.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

namespace sys {
namespace {

constexpr const char* kService = "org.freedesktop.GeoClue2";
constexpr const char* kManagerPath = "/org/freedesktop/GeoClue2/Manager";
constexpr const char* kManagerInterface = "org.freedesktop.GeoClue2.Manager";
constexpr const char* kClientInterface = "org.freedesktop.GeoClue2.Client";
constexpr const char* kLocationInterface = "org.freedesktop.GeoClue2.Location";
constexpr const char* kDesktopId = "kelvara";
// Seconds between reports when the position does not move, as the report interval of a minute.
constexpr std::uint32_t kTimeThresholdSeconds = 60;
constexpr std::uint32_t kAccuracyExact = 8;
constexpr std::uint64_t kCallTimeoutUs = 5000000;

// Owns an sd_bus_error for one call.
struct BusError {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    ~BusError() { sd_bus_error_free(&error); }
    bool is(const char* name) const { return sd_bus_error_has_name(&error, name) != 0; }
};

// Asks GeoClue on its own thread "GeoClue: location": gets a client, starts it, and turns its
// LocationUpdated signals into position reports. Refusal by GeoClue's agent or configuration is reported as
// "disabled"; a missing bus or service leaves the availability unknown.
class GeoClueSource final : public GeolocationSource {
public:
    GeoClueSource(utils::IHeap* heap, MotionManager* manager) : GeolocationSource(heap), manager_(manager) {}

    ~GeoClueSource() override {
        if (thread_ != nullptr) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
            destroyThread(thread_);
        }
        if (wakeFd_ >= 0) {
            ::close(wakeFd_);
        }
    }

    bool start() {
        wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wakeFd_ < 0) {
            return false;
        }
        thread_ = createThread("GeoClue: location", run, this);
        return thread_ != nullptr;
    }

private:
    static void run(void* self) { static_cast<GeoClueSource*>(self)->session(); }

    void session() {
        sd_bus* bus = nullptr;
        if (sd_bus_open_system(&bus) < 0) {
            return;
        }
        // Calls are made on this thread and block it; a bounded wait keeps shut-down bounded too.
        sd_bus_set_method_call_timeout(bus, kCallTimeoutUs);
        if (connectClient(bus)) {
            serve(bus);
        }
        if (clientPath_[0] != '\0') {
            BusError error;
            sd_bus_call_method(bus, kService, clientPath_, kClientInterface, "Stop", &error.error, nullptr,
                               "");
        }
        sd_bus_slot_unref(signalSlot_);
        sd_bus_flush_close_unref(bus);
    }

    bool connectClient(sd_bus* bus) {
        BusError error;
        sd_bus_message* reply = nullptr;
        if (sd_bus_call_method(bus, kService, kManagerPath, kManagerInterface, "GetClient", &error.error,
                               &reply, "") < 0) {
            reportFailure(error);
            return false;
        }
        const char* path = nullptr;
        const bool read = sd_bus_message_read(reply, "o", &path) >= 0 && path != nullptr &&
                          std::strlen(path) < sizeof clientPath_;
        if (read) {
            std::strcpy(clientPath_, path);
        }
        sd_bus_message_unref(reply);
        if (!read) {
            return false;
        }

        BusError setError;
        if (sd_bus_set_property(bus, kService, clientPath_, kClientInterface, "DesktopId", &setError.error,
                                "s", kDesktopId) < 0 ||
            sd_bus_set_property(bus, kService, clientPath_, kClientInterface, "TimeThreshold",
                                &setError.error, "u", kTimeThresholdSeconds) < 0 ||
            sd_bus_set_property(bus, kService, clientPath_, kClientInterface, "RequestedAccuracyLevel",
                                &setError.error, "u", kAccuracyExact) < 0) {
            reportFailure(setError);
            return false;
        }
        if (sd_bus_match_signal(bus, &signalSlot_, kService, clientPath_, kClientInterface, "LocationUpdated",
                                onLocationUpdated, this) < 0) {
            return false;
        }

        BusError startError;
        if (sd_bus_call_method(bus, kService, clientPath_, kClientInterface, "Start", &startError.error,
                               nullptr, "") < 0) {
            reportFailure(startError);
            return false;
        }
        manager_->postAvailability(kLocationAvailable);
        // The position GeoClue already has, as a one-off request would give it.
        char* location = nullptr;
        BusError locationError;
        if (sd_bus_get_property_string(bus, kService, clientPath_, kClientInterface, "Location",
                                       &locationError.error, &location) >= 0) {
            reportLocation(bus, location);
            std::free(location);
        }
        return true;
    }

    void reportFailure(const BusError& error) {
        if (error.is(SD_BUS_ERROR_ACCESS_DENIED)) {
            manager_->postAvailability(kLocationDisabled);
        }
    }

    void reportLocation(sd_bus* bus, const char* path) {
        if (path == nullptr || std::strcmp(path, "/") == 0) {
            return;
        }
        double latitude = 0.0;
        double longitude = 0.0;
        BusError error;
        if (sd_bus_get_property_trivial(bus, kService, path, kLocationInterface, "Latitude", &error.error,
                                        'd', &latitude) < 0 ||
            sd_bus_get_property_trivial(bus, kService, path, kLocationInterface, "Longitude", &error.error,
                                        'd', &longitude) < 0) {
            return;
        }
        manager_->postPosition(longitude, latitude, static_cast<std::int64_t>(ticksNow()));
    }

    static int onLocationUpdated(sd_bus_message* message, void* self, sd_bus_error*) {
        const char* previous = nullptr;
        const char* current = nullptr;
        if (sd_bus_message_read(message, "oo", &previous, &current) < 0) {
            return 0;
        }
        auto* source = static_cast<GeoClueSource*>(self);
        source->reportLocation(sd_bus_message_get_bus(message), current);
        return 0;
    }

    // Dispatches the bus until the wake-up descriptor is signalled or the connection ends.
    void serve(sd_bus* bus) {
        for (;;) {
            int processed;
            while ((processed = sd_bus_process(bus, nullptr)) > 0) {
            }
            if (processed < 0) {
                return;
            }
            pollfd fds[2] = {{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0},
                             {wakeFd_, POLLIN, 0}};
            std::uint64_t timeoutUs = 0;
            int timeoutMs = -1;
            if (sd_bus_get_timeout(bus, &timeoutUs) > 0 && timeoutUs != UINT64_MAX) {
                // sd-bus deadlines are absolute on the monotonic clock.
                timespec now;
                clock_gettime(CLOCK_MONOTONIC, &now);
                const std::uint64_t nowUs = static_cast<std::uint64_t>(now.tv_sec) * 1000000 +
                                            static_cast<std::uint64_t>(now.tv_nsec) / 1000;
                timeoutMs =
                    timeoutUs > nowUs
                        ? static_cast<int>(std::min<std::uint64_t>((timeoutUs - nowUs) / 1000 + 1, 60000))
                        : 0;
            }
            if (::poll(fds, 2, timeoutMs) < 0 && errno != EINTR) {
                return;
            }
            if ((fds[1].revents & POLLIN) != 0) {
                return;
            }
        }
    }

    MotionManager* manager_;
    Thread* thread_ = nullptr;
    int wakeFd_ = -1;
    sd_bus_slot* signalSlot_ = nullptr;
    char clientPath_[256] = {};
};

} // namespace

GeolocationSource* createGeoClueSource(utils::IHeap* heap, MotionManager* manager) {
    GeoClueSource* source = utils::createHeapObject<GeoClueSource>(heap, manager);
    if (source != nullptr && !source->start()) {
        utils::destroyHeapObject(source);
        return nullptr;
    }
    return source;
}

} // namespace sys
