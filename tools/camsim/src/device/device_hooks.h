// What the camera's servers need of the camera that owns them.
#pragma once

#include <cstdint>

namespace camsim {

class CameraState;
class TalkbackLog;
class TlsIdentity;
class VideoHub;
struct DeviceMessage;

class DeviceHooks {
public:
    virtual ~DeviceHooks() = default;
    virtual CameraState& state() = 0;
    virtual TlsIdentity& tls() = 0;
    virtual VideoHub& video() = 0;
    virtual TalkbackLog& talkback() = 0;
    // Both return at once; the camera restarts on its own thread, which stops the caller's server.
    virtual void requestReboot() = 0;
    virtual void requestMove() = 0; // restart on the pending network settings
    // Sends the message to every logged-in client.
    virtual void broadcast(const DeviceMessage& message) = 0;
    virtual uint16_t voqPort() const = 0;
    virtual uint16_t httpPort() const = 0;
    virtual uint16_t httpsPort() const = 0;
};

} // namespace camsim
