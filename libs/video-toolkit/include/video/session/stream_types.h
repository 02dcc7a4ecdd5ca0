#pragma once
// What a screen asks a camera for and what it hears back: the stream descriptor (which camera, which
// stream), the stream selection (JPEG snapshots, RTP video or the transcoded stream, with its parameter),
// the capability word a selection is resolved against, the 24-byte status event, the record from which
// route and transcoding connects are built, and the listener interface through which a session's
// companions (feeds, controllers) follow it.
//
// Plain values and pure functions: any thread. The capability functions read the devices' published
// information, which the devices guard themselves.
#include "video/video_fwd.h"

#include <cstddef>
#include <cstdint>

namespace video {

// Bits of StreamDescriptor::options.
inline constexpr uint32_t kStreamOptionRtpLog = 0x1; // log RTP packets ("rtp-log")
inline constexpr uint32_t kStreamOptionUdp = 0x2;    // ask the camera for RTP over UDP instead of interleaved

// Every RTP packet of a session's stream as received (header included), on the packet thread.
using RawPacketCallback = void (*)(void* user, const uint8_t* packet, uint32_t length);

struct StreamDescriptor {
    uint32_t flags = 0;   // bit 0: live coding flags 0x01000102 and never the transcoding connects
    uint32_t options = 0; // kStreamOption bits
    Device* device = nullptr;
    uint32_t streamNumber = 0; // 16 bits used; 0 = automatic
    // Optional tap on the received packets (RTP streams only); the user outlives the video.
    RawPacketCallback rawPacket = nullptr;
    void* rawPacketUser = nullptr;
};

// Kinds of StreamSelection (one bit each).
inline constexpr uint16_t kSelectionAutomatic = 0x0000;
inline constexpr uint16_t kSelectionJpeg = 0x0001;
inline constexpr uint16_t kSelectionRtp = 0x0002;
inline constexpr uint16_t kSelectionTranscoder = 0x0004;
inline constexpr uint16_t kSelectionTranscoded = 0x8000;

// Bits of StreamSelection::flags.
inline constexpr uint32_t kSelectionValueForced = 0x1;     // the resolution forced the value to -1.0
inline constexpr uint32_t kSelectionTakenOver = 0x2;       // the feed has taken a 0x8000 selection over
inline constexpr uint32_t kSelectionReplayFallback = 0x4;  // a JPEG fallback made during replay
inline constexpr uint32_t kSelectionIgnoreBandwidth = 0x8; // do not use the device's known bandwidth

struct StreamSelection {
    uint16_t kind = kSelectionAutomatic;
    uint16_t reserved = 0;
    float value = 1.0f;
    uint32_t flags = 0;

    bool hasFlag(uint32_t mask) const { return (flags & mask) != 0; }
    bool isUsable() const { return kind != 0 && value <= 1.0f; }
    uint32_t setFlags(uint32_t mask, bool on) {
        flags = on ? (flags | mask) : (flags & ~mask);
        return flags;
    }
};
static_assert(sizeof(StreamSelection) == 12);

// Low 16 bits: supported kinds; high 16 bits: extra bits.
using StreamCapabilities = uint32_t;
inline constexpr uint32_t kExtraSnapshots = 0x1;
inline constexpr uint32_t kExtraAdjustable = 0x2;
inline constexpr uint32_t kExtraTranscoding = 0x4;

constexpr uint16_t supportedKinds(StreamCapabilities capabilities) {
    return uint16_t(capabilities & 0xFFFF);
}
constexpr uint16_t extraBits(StreamCapabilities capabilities) {
    return uint16_t(capabilities >> 16);
}

struct RouteConnectRecord {
    uint8_t input = 0;
    uint8_t reserved = 0;
    uint16_t stream = 0;
    uint16_t webPort = 0;
    uint16_t secureWebPort = 0;
    uint32_t number = 0;
    uint32_t replay = 1;
    char host[128] = {};
    char user[64] = {};
};
static_assert(sizeof(RouteConnectRecord) == 208);

enum VideoStatusKind : uint32_t {
    VS_Disconnected = 0,
    VS_WaitingForDevice = 1,
    VS_DeviceStateChanged = 2,
    VS_Connecting = 3,
    VS_ClientConnected = 4,
    VS_ConnectionLost = 5,
    VS_AccessDenied = 6,
    VS_AuthenticationFailed = 7,
    VS_Timeout = 8,
    VS_Connected = 9,
    VS_ReplaySpeed = 10,
    VS_RecordingAvailability = 11,
    VS_StreamSelectionChanged = 13,
    VS_ExportAccountsChanged = 14,
    VS_ExportAccountCheckStarted = 15,
    VS_ExportAccountChecked = 16,
    VS_ExportAccountCheckFinished = 17,
    VS_BandwidthCheck = 18,
    VS_OutOfTranscoderSessions = 19,
    VS_ResolutionNotSupported = 21,
    VS_CodecNotSupported = 22,
    VS_LargePictureUnsupported = 23,
    VS_OutOfVideoMemory = 24,
    VS_OutOfDecoderSessions = 25,
    VS_DecoderReady = 26,
    VS_Talkback = 27,
};

// Every status travels as a copy of this record. Byte 8 is info0, byte 12 info1; kinds 9 and 19 carry the
// capability word at byte 12, kind 13 the selection (u16 kind at 8, u16 value x 65535 at 10, flags at 12).
struct VideoStatusEvent {
    uint32_t kind = 0;
    uint32_t reserved = 0;
    uint32_t info0 = 0;
    uint32_t info1 = 0;
    uint32_t more[2] = {};
};
static_assert(sizeof(VideoStatusEvent) == 24);

VideoStatusEvent makeStatus(uint32_t kind, uint32_t info0 = 0, uint32_t info1 = 0);
// The status text the video view shows for a kind, or null when it shows none.
const char* statusText(const VideoStatusEvent& event);

// The mode of a session's connection: live pictures, a replay of recordings, or none.
inline constexpr uint32_t kSessionModeLive = 0;
inline constexpr uint32_t kSessionModeReplay = 1;
inline constexpr uint32_t kSessionModeNone = 2;

// Who is connected for a session: the device actually connected (the route device when there is one),
// the camera, and the mode of the connection.
struct ConnectionInfo {
    Device* connected = nullptr;
    Device* camera = nullptr;
    uint32_t mode = kSessionModeNone;
};

enum ConnectionState : uint32_t {
    CS_Connecting = 0,
    CS_Connected = 1,
    CS_NotConnected = 2,
};

// The companions of a session (feeds, controllers) follow it through this interface. onSessionAttached and
// onSessionDetached come on the main thread; onConnectionStateChanged also on protocol library threads,
// so listeners guard what it touches.
class IVideoSessionListener {
public:
    virtual void onSessionAttached(const StreamDescriptor& descriptor, IVideoSession* session) = 0;
    virtual void onSessionDetached() = 0;
    virtual void onConnectionStateChanged(const ConnectionInfo& info, uint32_t state) = 0;

protected:
    ~IVideoSessionListener() = default;
};

// The resolution fit of a camera picture on a route device: within the device's maximum when it states
// one, else within 1920 x 1088.
bool resolutionFits(uint32_t width, uint32_t height, uint32_t maxWidth, uint32_t maxHeight);

// The device through which the camera is reached (its managing device), or null.
Device* routeDeviceOf(const Device* camera);
// 0 not reachable, 2 only through `route` (written), 3 directly.
int reachabilityOf(Device* camera, Device** route);

StreamCapabilities computeStreamCapabilities(const StreamDescriptor& descriptor, uint32_t mode,
                                             uint32_t flags);
StreamSelection resolveStreamSelection(const StreamSelection& requested, StreamCapabilities capabilities,
                                       uint32_t connectionType);
StreamSelection defaultStreamSelection(const StreamSelection& requested, const StreamDescriptor& descriptor,
                                       uint32_t mode);
StreamSelection selectionFromStatus(const VideoStatusEvent& event);
VideoStatusEvent statusFromSelection(const StreamSelection& selection);

} // namespace video
