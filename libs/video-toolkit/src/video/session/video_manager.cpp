#include "sys/clock.h"
#include "utils/assert.h"
#include "video/device.h"
#include "video/device_manager.h"
#include "video/session/tarsel_video_session.h"
#include "video/session/video_manager_impl.h"

#include <algorithm>

namespace video {

namespace {

constexpr int kReachableDirectly = 3;
constexpr int kReachableThroughRoute = 2;

bool readyToConnect(Device* camera, Device* route) {
    const int reachability = reachabilityOf(camera, nullptr);
    if (route != nullptr) {
        return reachabilityOf(route, nullptr) == kReachableDirectly && reachability == kReachableThroughRoute;
    }
    return reachability == kReachableDirectly;
}

bool entryReady(const PendingVideoConnect& entry) {
    if (entry.route == nullptr) {
        return reachabilityOf(entry.camera, nullptr) == kReachableDirectly;
    }
    const int reachability = reachabilityOf(entry.camera, nullptr);
    return entry.route->getState() == DS_Ready &&
           (reachability == kReachableThroughRoute || reachability == kReachableDirectly);
}

Device* routeOrCamera(Device* camera) {
    Device* route = routeDeviceOf(camera);
    return route != nullptr ? route : camera;
}

void onDeviceChanged(VideoManager* manager, Device* device) {
    for (Video* video : manager->videos) {
        if (routeOrCamera(video->getStreamDescriptor().device) != device) {
            continue;
        }
        const bool waitsOnIt =
            std::any_of(manager->waiting.begin(), manager->waiting.end(), [&](const PendingVideoConnect& e) {
                return e.video == video && (e.camera == device || e.route == device);
            });
        if (!waitsOnIt) {
            video->postStatus(VS_DeviceStateChanged);
        }
    }
    for (size_t i = 0; i < manager->waiting.size();) {
        const PendingVideoConnect entry = manager->waiting[i];
        if ((entry.camera != device && entry.route != device) || !entryReady(entry)) {
            ++i;
            continue;
        }
        manager->waiting[i] = manager->waiting.back();
        manager->waiting.pop_back();
        entry.video->createSession(entry.savedState);
        destroyVideoConnectionState(entry.savedState);
        entry.video->postStatus(VS_DeviceStateChanged);
    }
}

void onDeviceEvents(void* user, const DeviceEvent* events, int32_t count) {
    auto* manager = static_cast<VideoManager*>(user);
    for (int32_t i = 0; i < count; ++i) {
        const DeviceEvent& event = events[i];
        if (event.type != DE_StateChanged || event.device == nullptr) {
            continue;
        }
        if (event.state == DS_Ready) {
            onDeviceChanged(manager, event.device);
        } else if ((event.state == DS_Lost || event.state == DS_Unauthorized) &&
                   reachabilityOf(event.device, nullptr) == kReachableThroughRoute) {
            onDeviceChanged(manager, event.device);
        }
    }
}

} // namespace

uint32_t VideoManager::streamingCount(const Video* except) const {
    uint32_t count = 0;
    for (const Video* video : videos) {
        count += video != except && video->streaming() ? 1u : 0u;
    }
    return count;
}

void VideoManager::removeWaiting(const Video* video) {
    std::erase_if(waiting, [&](const PendingVideoConnect& e) {
        if (e.video != video) {
            return false;
        }
        destroyVideoConnectionState(e.savedState);
        return true;
    });
}

PendingVideoConnect* VideoManager::findWaiting(const Video* video) {
    auto it = std::find_if(waiting.begin(), waiting.end(),
                           [&](const PendingVideoConnect& e) { return e.video == video; });
    return it != waiting.end() ? &*it : nullptr;
}

IVideoSession* createSession(const VideoSessionContext& context, const StreamDescriptor& descriptor,
                             const StreamSelection& selection) {
    if (descriptor.device == nullptr) {
        return nullptr;
    }
    return utils::createHeapObject<TarselVideoSession>(context.heap, context, descriptor, selection);
}

VideoManager* createVideoManager(const VideoManagerDesc& desc) {
    DecoderManagerDesc decoderDesc;
    decoderDesc.heap = desc.heap;
    decoderDesc.flags = (desc.decoderOptions & kVideoDecoderForceSoftware) != 0
                            ? uint8_t(DecoderManagerDesc::FlagSoftwareDecoding)
                            : uint8_t(0);
    DecoderManager* decoderManager = createDecoderManager(decoderDesc);
    if (decoderManager == nullptr) {
        return nullptr;
    }
    auto* manager = utils::createHeapObject<VideoManager>(desc.heap);
    if (manager == nullptr) {
        destroyDecoderManager(decoderManager);
        return nullptr;
    }
    manager->desc = desc;
    manager->decoderManager = decoderManager;
    manager->sessionContext = {manager->heap(), desc.ioManager, decoderManager, desc.sessionTimings};
    manager->videos.reserve(64);
    manager->sessions.reserve(64);
    manager->waiting.reserve(64);
    if (desc.deviceManager != nullptr) {
        desc.deviceManager->addEventListener(onDeviceEvents, manager);
    }
    return manager;
}

void destroyVideoManager(VideoManager* manager) {
    if (manager == nullptr) {
        return;
    }
    if (manager->desc.deviceManager != nullptr) {
        manager->desc.deviceManager->removeEventListener(onDeviceEvents, manager);
    }
    destroyDecoderManager(manager->decoderManager);
    utils::destroyHeapObject(manager);
}

IVideo* connectVideo(VideoManager* manager, const StreamDescriptor& descriptor,
                     const StreamSelection& selection) {
    KV_CHECK(descriptor.device != nullptr);
    auto* video = utils::createHeapObject<Video>(manager->heap(), manager, descriptor, selection);
    if (video == nullptr) {
        return nullptr;
    }
    manager->videos.push_back(video);
    Device* camera = descriptor.device;
    Device* route = nullptr;
    if (reachabilityOf(camera, &route) != kReachableDirectly && route == nullptr) {
        route = routeDeviceOf(camera);
    }
    if (readyToConnect(camera, route)) {
        video->createSession(nullptr);
        return video;
    }
    manager->waiting.push_back({video, camera, route, nullptr});
    video->postStatus(VS_WaitingForDevice);
    if ((route == nullptr || route->getState() == DS_Unauthorized) && camera->getState() == DS_Unauthorized) {
        video->postStatus(VS_AuthenticationFailed);
    }
    return video;
}

void disconnectVideo(IVideo* video) {
    if (video != nullptr) {
        utils::destroyHeapObject(static_cast<Video*>(video));
    }
}

void updateVideoManager(VideoManager* manager) {
    manager->decoderManager->update();
    const uint64_t time = sys::ticksNow();
    for (IVideoSession* session : manager->sessions) {
        session->update(manager->heap(), time);
    }
}

DecoderManager* getDecoderManager(VideoManager* manager) {
    return manager->decoderManager;
}

IVideoSession* getVideoSession(IVideo* video) {
    return video != nullptr ? static_cast<Video*>(video)->session() : nullptr;
}

uint32_t getVideoCount(VideoManager* manager) {
    return uint32_t(manager->videos.size());
}

} // namespace video
