#pragma once

// Where the motion manager's reports come from. A source runs on its own thread, calls the manager's post
// operations, and is stopped (its thread joined) by its destructor.

#include "sys/motion_manager.h"

namespace sys {

class GeolocationSource {
public:
    virtual ~GeolocationSource() = default;
    utils::IHeap* heap() const { return heap_; }

protected:
    explicit GeolocationSource(utils::IHeap* heap) : heap_(heap) {}

private:
    utils::IHeap* heap_;
};

// GeoClue on the system bus (DBUS_SYSTEM_BUS_ADDRESS when set). Null when the program was built without
// D-Bus support or the source cannot be started.
GeolocationSource* createGeoClueSource(utils::IHeap* heap, MotionManager* manager);

} // namespace sys
