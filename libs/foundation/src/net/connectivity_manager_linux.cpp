#include "net/connectivity_manager_linux.h"

#include "sys/task_queue.h"

#include <cstring>

namespace net {

namespace {

constexpr char kNotifyTask[] = "net::ConnectivityManagerLinux::notifyConnectivityStatus";

// NetworkManager's Connectivity values.
constexpr uint32_t kNmConnectivityNone = 1;
constexpr uint32_t kNmConnectivityPortal = 2;
constexpr uint32_t kNmConnectivityLimited = 3;
constexpr uint32_t kNmConnectivityFull = 4;

// NetworkManager's global State values.
constexpr uint32_t kNmStateAsleep = 10;
constexpr uint32_t kNmStateConnecting = 40;
constexpr uint32_t kNmStateConnectedLocal = 50;
constexpr uint32_t kNmStateConnectedSite = 60;
constexpr uint32_t kNmStateConnectedGlobal = 70;

ConnectivityStatus statusFromState(uint32_t state) {
    if (state == kNmStateConnectedGlobal) {
        return kConnectivityInternet;
    }
    if (state == kNmStateConnectedLocal || state == kNmStateConnectedSite) {
        return kConnectivityLocalNetwork;
    }
    if (state >= kNmStateAsleep && state <= kNmStateConnecting) {
        return kConnectivityDisconnected;
    }
    return kConnectivityUnknown;
}

// True when the PropertiesChanged signal of NetworkManager's own interface names Connectivity or State.
bool namesConnectivity(sd_bus_message* message) {
    return connectivity::propertiesChangedNames(message, connectivity::kNmInterface,
                                                {"Connectivity", "State"});
}

} // namespace

uint32_t rawConnectivity(uint32_t connectivity, uint32_t state) {
    return connectivity != 0 ? connectivity : state << 8;
}

ConnectivityStatus connectivityStatusFromRaw(uint32_t raw) {
    if (raw == kNmConnectivityFull) {
        return kConnectivityInternet;
    }
    if (raw == kNmConnectivityPortal || raw == kNmConnectivityLimited) {
        return kConnectivityLocalNetwork;
    }
    if (raw == kNmConnectivityNone) {
        return kConnectivityDisconnected;
    }
    if (raw >= 0x100 && (raw & 0xFF) == 0) {
        return statusFromState(raw >> 8);
    }
    return kConnectivityUnknown;
}

ConnectivityManagerLinux::ConnectivityManagerLinux(utils::IHeap* heap, sys::TaskQueueManaged* queue,
                                                   const Options& options)
    : heap_(heap), queue_(queue) {
    if (!signals_.open(options.busAddress)) {
        return;
    }
    // A failed subscription only means that no change is reported.
    const bool subscribed =
        sd_bus_match_signal(signals_.bus(), nullptr, connectivity::kNmService, connectivity::kNmPath,
                            connectivity::kPropertiesInterface, "PropertiesChanged",
                            &ConnectivityManagerLinux::handleProperties, this) >= 0;
    uint32_t raw = 0;
    if (readRaw(raw)) {
        lastRaw_ = raw;
        status_.store(connectivityStatusFromRaw(raw));
    }
    if (subscribed) {
        signals_.setIdleHook(&ConnectivityManagerLinux::idleHook, this);
        [[maybe_unused]] const bool started = signals_.start("connectivity: notifications");
    }
}

ConnectivityManagerLinux::~ConnectivityManagerLinux() {
    signals_.stop();
    if (queue_ != nullptr) {
        queue_->invalidateContext(this, nullptr);
    }
}

ConnectivityStatus ConnectivityManagerLinux::status() {
    return static_cast<ConnectivityStatus>(status_.load());
}

bool ConnectivityManagerLinux::subscribe(ConnectivitySubscriber callback, void* context) {
    return subscribers_.add(callback, context);
}

void ConnectivityManagerLinux::unsubscribe(ConnectivitySubscriber callback, void* context) {
    subscribers_.remove(callback, context);
}

bool ConnectivityManagerLinux::readRaw(uint32_t& raw) {
    uint32_t connectivity = 0;
    uint32_t state = 0;
    sd_bus* bus = signals_.bus();
    if (!connectivity::getBasicProperty(bus, connectivity::kNmPath, connectivity::kNmInterface,
                                        "Connectivity", 'u', &connectivity)) {
        return false;
    }
    if (connectivity == 0 &&
        !connectivity::getBasicProperty(bus, connectivity::kNmPath, connectivity::kNmInterface, "State", 'u',
                                        &state)) {
        return false;
    }
    raw = rawConnectivity(connectivity, state);
    return true;
}

void ConnectivityManagerLinux::notifyConnectivityStatus() {
    uint32_t raw = 0;
    if (!readRaw(raw) || raw == lastRaw_) {
        return;
    }
    lastRaw_ = raw;
    const ConnectivityEvent event{kConnectivityEventStatusChanged, connectivityStatusFromRaw(raw)};
    if (queue_ == nullptr) {
        deliver(event);
    } else {
        queue_->dispatch(&ConnectivityManagerLinux::notificationTask, this, &event, sizeof(event),
                         kNotifyTask);
    }
}

void ConnectivityManagerLinux::deliver(const ConnectivityEvent& event) {
    status_.store(event.status);
    subscribers_.dispatch(&event);
}

int ConnectivityManagerLinux::handleProperties(sd_bus_message* message, void* self, sd_bus_error*) {
    // The property values in the signal are not used: the idle hook reads them again once the burst is over.
    if (namesConnectivity(message)) {
        static_cast<ConnectivityManagerLinux*>(self)->changePending_ = true;
    }
    return 0;
}

int64_t ConnectivityManagerLinux::idleHook(void* self) {
    auto* manager = static_cast<ConnectivityManagerLinux*>(self);
    if (manager->changePending_) {
        manager->changePending_ = false;
        manager->notifyConnectivityStatus();
    }
    return -1;
}

void ConnectivityManagerLinux::notificationTask(void* context, void* payload, uint64_t size) {
    KV_ASSERT_OWNER_THREAD(static_cast<const ConnectivityManagerLinux*>(context)->thread_);
    ConnectivityEvent event{};
    if (payload == nullptr || size != sizeof(event)) {
        return;
    }
    std::memcpy(&event, payload, sizeof(event));
    static_cast<ConnectivityManagerLinux*>(context)->deliver(event);
}

ConnectivityManager* createConnectivityManager(utils::IHeap* heap, sys::TaskQueueManaged* queue) {
    return utils::createHeapObject<ConnectivityManagerLinux>(heap, queue,
                                                             ConnectivityManagerLinux::Options{});
}

void destroyConnectivityManager(ConnectivityManager* manager) {
    utils::destroyHeapObject(static_cast<ConnectivityManagerLinux*>(manager));
}

} // namespace net
