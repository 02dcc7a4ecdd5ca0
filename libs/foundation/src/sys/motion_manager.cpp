#include "sys/motion_manager.h"

#include "sys/geolocation_source.h"
#include "utils/assert.h"

#include <cstring>

namespace sys {

MotionManager::MotionManager(utils::IHeap* heap, TaskQueueManaged* queue) : heap_(heap), queue_(queue) {}

MotionManager::~MotionManager() {
    // The source goes first, so that nothing is posted after the queue has been cleared of our tasks.
    stopSystemSource();
    queue_->invalidateContext(this, nullptr);
}

void MotionManager::startSystemSource() {
    if (source_ == nullptr) {
        source_ = createGeoClueSource(heap_, this);
    }
}

void MotionManager::stopSystemSource() {
    utils::destroyHeapObject(source_);
    source_ = nullptr;
}

void MotionManager::postPosition(double longitude, double latitude, std::int64_t timestamp) {
    const MotionPositionData data{longitude, latitude, timestamp};
    queue_->dispatch(positionTask, this, &data, sizeof data, "sys::MotionManager::postPosition");
}

void MotionManager::postAvailability(std::uint32_t availability) {
    queue_->dispatch(availabilityTask, this, &availability, sizeof availability,
                     "sys::MotionManager::postAvailability");
}

void MotionManager::positionTask(void* context, void* payload, std::uint64_t size) {
    const std::uint64_t userDataSizeInBytes = size;
    KV_CHECK_MSG(userDataSizeInBytes == sizeof(MotionPositionData),
                 "userDataSizeInBytes == sizeof(MotionPositionData)");
    auto* self = static_cast<MotionManager*>(context);
    KV_ASSERT_OWNER_THREAD(self->thread_);
    self->latest_ = *static_cast<const MotionPositionData*>(payload);
    self->flags_ |= kFlagHasPosition;
    // Every report is passed on, even an unchanged position.
    self->positionListeners.dispatch(&self->latest_);
}

void MotionManager::availabilityTask(void* context, void* payload, std::uint64_t size) {
    const std::uint64_t userDataSizeInBytes = size;
    KV_CHECK_MSG(userDataSizeInBytes == sizeof(float), "userDataSizeInBytes == sizeof(float)");
    auto* self = static_cast<MotionManager*>(context);
    KV_ASSERT_OWNER_THREAD(self->thread_);
    std::uint32_t availability;
    std::memcpy(&availability, payload, sizeof availability);
    if (availability == self->availability_) {
        return;
    }
    self->availability_ = availability;
    self->availabilityListeners.dispatch(availability);
}

MotionManager* createMotionManager(utils::IHeap* heap, TaskQueueManaged* queue) {
    KV_CHECK(queue != nullptr);
    MotionManager* manager = utils::createHeapObject<MotionManager>(heap, queue);
    KV_CHECK_MSG(manager != nullptr, "the motion manager could not be allocated");
    manager->startSystemSource();
    return manager;
}

void destroyMotionManager(MotionManager* manager) {
    utils::destroyHeapObject(manager);
}

} // namespace sys
