#pragma once

// The computer's current geographic position, as far as the system can tell it, and whether the location
// service can be used. The system reports on its own thread; the manager passes every report to its task
// queue, and all its state changes and listener calls happen on that queue's thread (the main thread).
// On this platform the position comes from GeoClue over the system D-Bus; without it the manager exists
// and reports nothing.

#include "sys/task_queue.h"
#include "sys/thread_checker.h"
#include "utils/callback_list.h"
#include "utils/memory.h"

#include <cstdint>

struct MotionPositionData {
    double longitude;       // degrees
    double latitude;        // degrees
    std::int64_t timestamp; // sys::ticksNow() when the system's report was taken
};
static_assert(sizeof(MotionPositionData) == 24);

namespace sys {

enum : std::uint32_t {
    kLocationAvailable = 0,
    kLocationDisabled = 1, // the user or the system refuses the location to this program
    kLocationUnknown = 2,  // any other state, including no location service
};

using MotionPositionListener = void (*)(void* context, const MotionPositionData* data);
using MotionAvailabilityListener = void (*)(void* context, std::uint32_t availability);

class GeolocationSource;

class MotionManager {
public:
    static constexpr std::uint32_t kFlagHasPosition = 1u << 3;

    // Starts no system source: createMotionManager does that.
    MotionManager(utils::IHeap* heap, TaskQueueManaged* queue);
    ~MotionManager();
    MotionManager(const MotionManager&) = delete;
    MotionManager& operator=(const MotionManager&) = delete;

    utils::IHeap* heap() const { return heap_; }

    // Registered and removed with the lists' own operations, on the queue's thread. A listener may remove
    // itself while it is called.
    utils::CallbackList<MotionPositionListener, 32> positionListeners;
    utils::CallbackList<MotionAvailabilityListener, 32> availabilityListeners;

    std::uint32_t availability() const { return availability_; }
    std::uint32_t flags() const { return flags_; }
    bool hasPosition() const { return (flags_ & kFlagHasPosition) != 0; }
    // The latest position; zero until one was received.
    const MotionPositionData& latestPosition() const { return latest_; }

    // The system's reports, from any thread: each is posted to the queue. Every position report reaches
    // the position listeners; an availability report reaches the availability listeners only when it
    // changes the availability.
    void postPosition(double longitude, double latitude, std::int64_t timestamp);
    void postAvailability(std::uint32_t availability);

    // Connects to the system's location service; failures leave the manager reporting nothing.
    void startSystemSource();

private:
    static void positionTask(void* context, void* payload, std::uint64_t size);
    static void availabilityTask(void* context, void* payload, std::uint64_t size);
    void stopSystemSource();

    utils::IHeap* heap_;
    TaskQueueManaged* queue_;
    GeolocationSource* source_ = nullptr;
    MotionPositionData latest_{0.0, 0.0, 0};
    std::uint32_t flags_ = 0;
    std::uint32_t availability_ = kLocationUnknown;
    ThreadChecker thread_; // the queue's thread (the main thread), where the posted reports arrive
};

// Allocated from `heap` (defaultHeap() when null); reports go to `queue`. Never fails for want of a
// location service.
MotionManager* createMotionManager(utils::IHeap* heap, TaskQueueManaged* queue);
// Stops the system source, cancels the manager's queued tasks and frees it.
void destroyMotionManager(MotionManager* manager);

} // namespace sys
