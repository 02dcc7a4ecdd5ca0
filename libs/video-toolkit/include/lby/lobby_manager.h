#pragma once

#include "io/io_fwd.h"
#include "sys/sys_fwd.h"
#include "utils/memory.h"
#include "video/video_fwd.h"

// The site lobby: the sites an installer works on and the backends that know them (local site files, the
// management system, the cloud portal, a remote transcoder, zone detection). This is the manager's least
// form: it keeps the services it was created with and has no backend and no site yet, so that the
// application can create and destroy it in its place among the services.
//
// Thread: main thread only.

namespace lby {

struct LobbyServices {
    utils::IHeap* heap = nullptr;
    sys::TaskQueueManaged* mainQueue = nullptr;
    io::IOManager* io = nullptr;
    cfg::DeviceDiscoveryManager* discovery = nullptr; // may be null
    sys::Keychain* keychain = nullptr;                // null when the keychain could not be placed
    sys::CertStore* certStore = nullptr;
};

class LobbyManager : public utils::HeapObject {
public:
    virtual const LobbyServices& services() const = 0;
    // The sites known to the lobby; none until a backend is attached.
    virtual int siteCount() const = 0;

protected:
    explicit LobbyManager(utils::IHeap* heap) : utils::HeapObject(heap) {}
};

// Created on services.heap (the default heap when null); null without memory.
LobbyManager* createLobbyManager(const LobbyServices& services);
// Null does nothing.
void destroyLobbyManager(LobbyManager* manager);

} // namespace lby
