#include "video/session/stream_types.h"

#include "video/device.h"
#include "video/device_info.h"

#include <cmath>

namespace video {

namespace {

// Device capability bits read here.
constexpr uint32_t kStreamCapabilityTranscoding = 4;

uint32_t connectionTypeOf(const Device* device) {
    return device != nullptr ? device->getAccessMode() : 0;
}

} // namespace

VideoStatusEvent makeStatus(uint32_t kind, uint32_t info0, uint32_t info1) {
    VideoStatusEvent event;
    event.kind = kind;
    event.info0 = info0;
    event.info1 = info1;
    return event;
}

const char* statusText(const VideoStatusEvent& event) {
    switch (event.kind) {
    case VS_Disconnected:
        return "Disconnected";
    case VS_WaitingForDevice:
        return "Waiting for camera to become available...";
    case VS_Connecting:
        return "Connecting";
    case VS_ConnectionLost:
        return "Connection lost";
    case VS_AccessDenied:
        return "Access denied";
    case VS_AuthenticationFailed:
        return "Authentication failed";
    case VS_Timeout:
        return "Timeout";
    case VS_RecordingAvailability:
        return (event.info0 & 0xFF) == 0 ? "No recording available" : nullptr;
    case VS_BandwidthCheck:
        return event.info0 == 0 && event.info1 == 0 ? "Checking available bandwidth..." : nullptr;
    case VS_OutOfTranscoderSessions:
        return "Out of transcoder sessions";
    case VS_ResolutionNotSupported:
        return "Video resolution not supported";
    case VS_CodecNotSupported:
        return "Video codec not supported";
    case VS_OutOfVideoMemory:
        return "Out of video memory\n(close some of the image panes)";
    case VS_OutOfDecoderSessions:
        return "Out of video decoder sessions.\nClose some of the other video streams.";
    case VS_Talkback:
        return (event.info0 & 0xFF) != 0 ? "Talk now" : nullptr;
    default:
        return nullptr;
    }
}

bool resolutionFits(uint32_t width, uint32_t height, uint32_t maxWidth, uint32_t maxHeight) {
    if (maxWidth != 0 || maxHeight != 0) {
        return uint64_t(width) * height <= uint64_t(maxWidth) * maxHeight;
    }
    return width <= 1920 && height <= 1088;
}

Device* routeDeviceOf(const Device* camera) {
    return camera != nullptr ? camera->getManagementInfo().managingDevice : nullptr;
}

int reachabilityOf(Device* camera, Device** route) {
    Device* via = nullptr;
    const int source = camera != nullptr ? camera->getVideoSource(&via) : kVideoSourceNone;
    if (route != nullptr) {
        *route = source == kVideoSourceManaging ? via : nullptr;
    }
    return source;
}

StreamCapabilities computeStreamCapabilities(const StreamDescriptor& descriptor, uint32_t mode,
                                             uint32_t flags) {
    Device* camera = descriptor.device;
    if (camera == nullptr) {
        return 0;
    }
    DeviceInfo info;
    const bool cameraKnown = camera->copyDeviceInfo(info);
    const uint32_t width = cameraKnown ? info.capabilities.encoderWidth : 0;
    const uint32_t height = cameraKnown ? info.capabilities.encoderHeight : 0;
    Device* route = routeDeviceOf(camera);
    const Device* source = route != nullptr ? route : camera;
    if (!source->copyDeviceInfo(info)) {
        return 0;
    }
    uint32_t pathFlags = flags;
    if (route == nullptr || camera->buildSnapshotUrl(nullptr, nullptr, 0, false)) {
        pathFlags |= 0x2;
    }
    uint32_t kinds = 0;
    uint32_t extra = 0;
    if (mode == 0 && (pathFlags & 0x2) != 0) {
        kinds = kSelectionJpeg;
        extra = kExtraSnapshots;
    }
    // The transcoding capability of the device that streams (the route device, else the camera itself)
    // stands for the transcoding flag of its information.
    const bool transcoding = source->hasCapabilities(kStreamCapabilityTranscoding);
    if (transcoding &&
        resolutionFits(width, height, info.capabilities.maxWidth, info.capabilities.maxHeight)) {
        kinds = 0x8005;
        extra = kExtraSnapshots | kExtraTranscoding;
    }
    if ((pathFlags & 0x1) != 0) {
        extra |= kExtraAdjustable;
    }
    // Every device of this family streams RTP video.
    kinds |= kSelectionRtp;
    return kinds | (extra << 16);
}

StreamSelection resolveStreamSelection(const StreamSelection& requested, StreamCapabilities capabilities,
                                       uint32_t connectionType) {
    const uint16_t kinds = supportedKinds(capabilities);
    const uint16_t extra = extraBits(capabilities);
    if (requested.kind != 0 && (kinds & requested.kind) == requested.kind) {
        StreamSelection result = requested;
        if (requested.kind == kSelectionRtp) {
            if ((extra & kExtraAdjustable) == 0) {
                result.value = -1.0f;
                result.flags |= kSelectionValueForced;
            } else if (result.value < 0.0f) {
                result.value = 1.0f;
            }
        }
        return result;
    }
    StreamSelection result;
    result.kind = 0;
    result.value = requested.kind != 0 ? requested.value : 1.0f;
    result.flags = 0;
    for (uint16_t bit = 0x4000; bit >= kSelectionRtp; bit = uint16_t(bit >> 1)) {
        if ((kinds & bit) != 0) {
            result.kind = bit;
            break;
        }
    }
    if (requested.kind == 0) {
        if ((kinds & kSelectionTranscoded) != 0 && connectionType == 1) {
            result.kind = kSelectionTranscoded;
            result.value = 0.0f;
        } else if ((kinds & kSelectionRtp) != 0 && connectionType == 0) {
            result.kind = kSelectionRtp;
            if ((extra & kExtraAdjustable) != 0) {
                result.value = 1.0f;
            }
        }
    }
    return result;
}

StreamSelection defaultStreamSelection(const StreamSelection& requested, const StreamDescriptor& descriptor,
                                       uint32_t mode) {
    const StreamCapabilities capabilities = computeStreamCapabilities(descriptor, mode, 2);
    Device* route = routeDeviceOf(descriptor.device);
    return resolveStreamSelection(requested, capabilities,
                                  connectionTypeOf(route != nullptr ? route : descriptor.device));
}

StreamSelection selectionFromStatus(const VideoStatusEvent& event) {
    StreamSelection selection;
    selection.kind = uint16_t(event.info0 & 0xFFFF);
    selection.flags = event.info1;
    selection.value = event.info1 == 1 ? -1.0f : float(event.info0 >> 16) / 65535.0f;
    return selection;
}

VideoStatusEvent statusFromSelection(const StreamSelection& selection) {
    VideoStatusEvent event;
    event.kind = VS_StreamSelectionChanged;
    const float clamped = std::fmin(std::fmax(selection.value, 0.0f), 1.0f);
    const uint32_t scaled = uint32_t(clamped * 65535.0f);
    event.info0 = uint32_t(selection.kind) | (scaled << 16);
    event.info1 = selection.flags | (selection.value < 0.0f ? 1u : 0u);
    return event;
}

} // namespace video
