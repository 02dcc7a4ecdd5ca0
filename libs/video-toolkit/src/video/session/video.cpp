#include "video/session/video.h"

#include "utils/assert.h"
#include "video/device.h"
#include "video/session/video_feed.h"
#include "video/session/video_manager_impl.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace video {

namespace {

constexpr uint32_t kVideoCapabilityTranscoding = 4;
constexpr uint32_t kVideoCapabilityTranscodingAlt = 8;
constexpr size_t kAddressChars = 128;

// Copies at most 128 characters and terminates.
void copyCut(char (&out)[kAddressChars + 1], const char* text) {
    const size_t length = std::min(std::strlen(text), kAddressChars);
    std::memcpy(out, text, length);
    out[length] = 0;
}

} // namespace

Video::Video(utils::IHeap* heap, VideoManager* manager, const StreamDescriptor& descriptor,
             const StreamSelection& selection)
    : utils::HeapObject(heap), manager_(manager), selection_(selection), descriptor_(descriptor),
      taskQueue_(sys::mainTaskQueue()) {
    descriptor_.options |= manager->desc.streamOptions;
}

Video::~Video() {
    if (session_ != nullptr) {
        session_->stop();
    }
    manager_->removeWaiting(this);
    auto& videos = manager_->videos;
    auto it = std::find(videos.begin(), videos.end(), this);
    KV_CHECK_MSG(it != videos.end(), "Instance not in manager!");
    videos.erase(it);
    if (talkback_ != nullptr) {
        utils::destroyHeapObject(talkback_);
        talkback_ = nullptr;
    }
    statusCallback_ = nullptr;
    statusUser_ = nullptr;
    setVcaSearchCallback(nullptr, nullptr);
    setPtzListener(nullptr, nullptr);
    if (session_ != nullptr) {
        session_->removeStatusListener(onSessionStatus, this);
        auto& sessions = manager_->sessions;
        auto sessionIter = std::find(sessions.begin(), sessions.end(), session_);
        KV_CHECK_MSG(sessionIter != sessions.end(), "Session not in manager");
        sessions.erase(sessionIter);
        utils::destroyHeapObject(session_);
        session_ = nullptr;
    }
    taskQueue_->invalidateContext(this, nullptr);
}

void Video::createSession(const IVideoConnectionState* savedState) {
    KV_ASSERT_OWNER_THREAD(thread_);
    Device* camera = descriptor_.device;
    Device* route = routeDeviceOf(camera);
    char buffer[512] = {};
    if (route != nullptr) {
        camera->buildUrlForMode(buffer, sizeof buffer, false, 0);
        copyCut(address_, buffer);
        route->buildUrl(buffer, sizeof buffer, false);
        copyCut(routeAddress_, buffer);
    } else {
        camera->buildUrl(buffer, sizeof buffer, false);
        copyCut(address_, buffer);
        routeAddress_[0] = 0;
    }
    selection_ = defaultStreamSelection(selection_, descriptor_, mode_);
    session_ = video::createSession(manager_->sessionContext, descriptor_, selection_);
    if (session_ == nullptr) {
        return;
    }
    manager_->sessions.push_back(session_);
    session_->addStatusListener(onSessionStatus, this);
    session_->attach(&descriptor_);
    session_->setFeedOption(feedOption_);
    session_->setSessionTag(sessionTag_);
    setVcaSearchCallback(searchCallback_, searchUser_);
    setPtzListener(ptzListener_, ptzListenerData_);
    if (mode_ != kSessionModeNone) {
        selectStream(mode_, selection_);
    }
    if (savedState != nullptr) {
        session_->restoreConnectionState(savedState, true);
    }
    applyTileCount(requestedTileCount_);
}

void Video::postStatus(uint32_t kind) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const VideoStatusEvent event = makeStatus(kind);
    taskQueue_->dispatch(statusTask, this, &event, sizeof event, "video::Video::notifyStatus");
}

void Video::statusTask(void* context, void* payload, uint64_t size) {
    KV_ASSERT_OWNER_THREAD(static_cast<const Video*>(context)->thread_);
    KV_CHECK_MSG(size == sizeof(VideoStatusEvent), "dataSize == sizeof(VideoStatusEvent)");
    VideoStatusEvent event;
    std::memcpy(&event, payload, sizeof event);
    static_cast<Video*>(context)->handleStatus(event);
}

void Video::onSessionStatus(void* user, IVideoSession*, const VideoStatusEvent& event, void*) {
    KV_ASSERT_OWNER_THREAD(static_cast<const Video*>(user)->thread_);
    static_cast<Video*>(user)->handleStatus(event);
}

void Video::handleStatus(const VideoStatusEvent& event) {
    if (session_ != nullptr) {
        if (event.kind == VS_StreamSelectionChanged) {
            selection_ = selectionFromStatus(event);
        } else if (event.kind == VS_BandwidthCheck && event.info0 != 0 && selection_.kind != kSelectionJpeg) {
            const StreamSelection jpeg{kSelectionJpeg, 0, float(event.info1) / float(event.info0), 0};
            selectStream(session_->getMode(nullptr), jpeg);
        } else if (event.kind == VS_OutOfTranscoderSessions && selection_.kind == kSelectionTranscoded) {
            Device* camera = descriptor_.device;
            Device* source = routeDeviceOf(camera) != nullptr ? routeDeviceOf(camera) : camera;
            const bool fallback = source->hasCapabilities(kVideoCapabilityTranscoding) ||
                                  source->hasCapabilities(kVideoCapabilityTranscodingAlt);
            if (mode_ == kSessionModeLive || fallback) {
                StreamSelection jpeg{kSelectionJpeg, 0, 1.0f, 0};
                if (mode_ == kSessionModeReplay) {
                    jpeg.flags |= kSelectionReplayFallback;
                }
                selectStream(session_->getMode(nullptr), jpeg);
            }
        }
    }
    if (statusCallback_ != nullptr) {
        statusCallback_(statusUser_, this, event);
    }
}

bool Video::streaming() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return session_ != nullptr && session_->getMode(nullptr) != kSessionModeNone;
}

bool Video::setTileCount(uint32_t count) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (count > 4) {
        return false;
    }
    requestedTileCount_ = count;
    return session_ != nullptr ? applyTileCount(count) : true;
}

bool Video::applyTileCount(uint32_t count) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (session_ == nullptr || !session_->supportsTileLayout(count) || count > 4) {
        return false;
    }
    const uint32_t columns = uint32_t(std::sqrt(double(count)) + 0.5);
    uint8_t tiles[4][4] = {};
    uint32_t x = 0;
    uint32_t y = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t width = i == 0 ? (count % columns) + 1 : 1;
        tiles[i][0] = uint8_t(x);
        tiles[i][1] = uint8_t(y);
        tiles[i][2] = uint8_t(width);
        tiles[i][3] = 1;
        if (x + width < columns) {
            x += width;
        } else {
            x = 0;
            ++y;
        }
    }
    session_->setTileLayout(tiles, count);
    activeTileCount_ = count;
    return true;
}

void Video::selectStream(uint32_t mode, const StreamSelection& selection) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (session_ == nullptr) {
        selection_ = selection;
        mode_ = mode;
        return;
    }
    // A video that starts streaming needs a decoder session of its own; past the limit it stays stopped.
    if (mode != 2 && !streaming() && manager_->streamingCount(this) >= kMaxStreamingSessions) {
        postStatus(VS_OutOfDecoderSessions);
        mode_ = kSessionModeNone;
        return;
    }
    const StreamSelection resolved = defaultStreamSelection(selection, session_->getStreamDescriptor(), mode);
    session_->setMode(mode, resolved);
    selection_ = resolved;
    mode_ = mode;
}

uint32_t Video::getMode(StreamSelection* selection) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (session_ == nullptr) {
        return 2;
    }
    return session_->getMode(selection);
}

void Video::setStatusCallback(VideoStatusCallback callback, void* user) {
    KV_ASSERT_OWNER_THREAD(thread_);
    statusCallback_ = callback;
    statusUser_ = user;
}

bool Video::copyCurrentFrame(VideoFrame& out) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return session_ != nullptr && session_->copyCurrentFrame(out);
}

bool Video::copyCurrentAnalytics(VcaFrame& out) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return session_ != nullptr && session_->copyCurrentAnalytics(out);
}

void Video::setSessionTag(uint32_t value) {
    KV_ASSERT_OWNER_THREAD(thread_);
    sessionTag_ = value;
    if (session_ != nullptr) {
        session_->setSessionTag(value);
    }
}

const FrameTiming& Video::getFrameTiming() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (session_ != nullptr) {
        session_->getFrameTiming(frameTiming_);
    }
    return frameTiming_;
}

void Video::sendFeedRequest() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (session_ != nullptr) {
        session_->sendFeedRequest();
    }
}

uint32_t Video::getProtocolSessionId() {
    KV_ASSERT_OWNER_THREAD(thread_);
    return session_ != nullptr ? session_->getProtocolSessionId() : 0;
}

bool Video::setStreamSelection(const StreamSelection& selection, uint32_t) {
    KV_ASSERT_OWNER_THREAD(thread_);
    bool result = false;
    if (session_ != nullptr) {
        if (selection.kind != selection_.kind ||
            (selection.kind == kSelectionTranscoded && !selection.hasFlag(kSelectionTakenOver))) {
            selectStream(session_->getMode(nullptr), selection);
            result = true;
        } else {
            result = session_->setStreamSelection(selection);
        }
    }
    selection_ = selection;
    return result;
}

StreamSelection Video::getStreamSelection() {
    KV_ASSERT_OWNER_THREAD(thread_);
    return session_ != nullptr ? session_->getStreamSelection() : selection_;
}

bool Video::getFeedStreamInfo(FeedStreamInfo& out) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return session_ != nullptr && session_->getFeedStreamInfo(out);
}

void Video::setFeedOption(uint32_t value) {
    KV_ASSERT_OWNER_THREAD(thread_);
    feedOption_ = value;
    if (session_ != nullptr) {
        session_->setFeedOption(value);
    }
}

IPlaybackController* Video::playback() const {
    return session_ != nullptr ? session_->getPlaybackController() : nullptr;
}

void Video::seekReplay(uint64_t time, const SeekOptions* options) {
    KV_ASSERT_OWNER_THREAD(thread_);
    IPlaybackController* controller = playback();
    if (controller == nullptr) {
        return;
    }
    if (requestedTileCount_ > 1 && options != nullptr) {
        // A tiled view seeks every tile alike: no region.
        SeekOptions shared = *options;
        shared.region = nullptr;
        controller->seek(time, &shared);
        return;
    }
    controller->seek(time, options);
}

void Video::setReplayEventMask(uint32_t mask) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (IPlaybackController* controller = playback()) {
        controller->setEventMask(mask & 0xFFFF);
    }
}

void Video::setReplaySpeed(int32_t speed) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (IPlaybackController* controller = playback()) {
        controller->setSpeed(speed);
    }
}

void Video::stepReplay(int32_t direction) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (IPlaybackController* controller = playback()) {
        controller->step(direction);
    }
}

int32_t Video::getReplaySpeed() {
    KV_ASSERT_OWNER_THREAD(thread_);
    IPlaybackController* controller = playback();
    return controller != nullptr ? controller->getSpeed() : 0;
}

bool Video::isAdvancing() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (session_ == nullptr || !session_->isConnected()) {
        return false;
    }
    // A paused replay holds its picture.
    return session_->getMode(nullptr) != kSessionModeReplay || getReplaySpeed() != 0;
}

} // namespace video

namespace video {

bool Video::saveConnectionState(IVideoConnectionState* state) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return session_ != nullptr && session_->saveConnectionState(state);
}

bool Video::restoreConnectionState(const IVideoConnectionState* state) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (session_ != nullptr) {
        return session_->restoreConnectionState(state, true);
    }
    // Waiting: the state is kept and restored once the camera connects.
    if (PendingVideoConnect* entry = manager_->findWaiting(this); entry != nullptr && state != nullptr) {
        destroyVideoConnectionState(entry->savedState);
        entry->savedState = copyVideoConnectionState(state);
    }
    return false;
}

IPtzController* Video::ptz() const {
    return session_ != nullptr ? session_->getPtzController() : nullptr;
}

IRegionOfInterestController* Video::regions() const {
    return session_ != nullptr ? session_->getRegionOfInterestController() : nullptr;
}

RegionOfInterest Video::getRegionOfInterest(uint32_t index) {
    KV_ASSERT_OWNER_THREAD(thread_);
    IRegionOfInterestController* controller = regions();
    return controller != nullptr ? controller->getRegion(index < activeTileCount_ ? index : 0)
                                 : RegionOfInterest{};
}

bool Video::setRegionOfInterest(const RegionOfInterest& region, bool clearFailure, uint32_t index) {
    KV_ASSERT_OWNER_THREAD(thread_);
    IRegionOfInterestController* controller = regions();
    return controller != nullptr &&
           controller->setRegion(index < activeTileCount_ ? index : 0, region, clearFailure);
}

void Video::setPtzListener(PtzPresetListener listener, void* user) {
    KV_ASSERT_OWNER_THREAD(thread_);
    ptzListener_ = listener;
    ptzListenerData_ = user;
    if (IPtzController* controller = ptz()) {
        controller->setListener(listener, user);
    }
}

void Video::ptzMoveToPosition(float pan, float tilt, float zoom, uint32_t flags, bool keepZoom, bool flag2) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (IPtzController* controller = ptz()) {
        controller->moveToPosition(pan, tilt, zoom, flags, keepZoom, flag2);
    }
}

void Video::ptzSetFloatParameter(float value) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (IPtzController* controller = ptz()) {
        controller->setFloatParameter(value);
    }
}

void Video::ptzSetIntParameter(uint32_t value) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (IPtzController* controller = ptz()) {
        controller->setIntParameter(value & 0xFF);
    }
}

void Video::ptzMoveAbsolute(float pan, float tilt, float zoom, bool skipRepeat) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (IPtzController* controller = ptz()) {
        controller->moveAbsolute(pan, tilt, zoom, skipRepeat);
    }
}

void Video::ptzMoveContinuous(float pan, float tilt, float zoom, bool skipRepeat) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (IPtzController* controller = ptz()) {
        controller->moveContinuous(pan, tilt, zoom, skipRepeat);
    }
}

void Video::ptzStep(float pan, float tilt, float zoom) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (IPtzController* controller = ptz()) {
        controller->step(pan, tilt, zoom);
    }
}

void Video::ptzTrackObject(uint32_t objectId) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (IPtzController* controller = ptz()) {
        controller->trackObject(objectId);
    }
}

void Video::ptzStorePreset(uint32_t index) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (IPtzController* controller = ptz()) {
        controller->storePreset(index);
    }
}

void Video::ptzSetPresetName(uint32_t index, const char16_t* name) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (IPtzController* controller = ptz()) {
        controller->setPresetName(index, name);
    }
}

void Video::ptzClearPreset(uint32_t index) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (IPtzController* controller = ptz()) {
        controller->clearPreset(index);
    }
}

void Video::ptzGotoPreset(uint32_t index) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (IPtzController* controller = ptz()) {
        controller->gotoPreset(index);
    }
}

bool Video::ptzIsPresetStored(uint32_t index) {
    KV_ASSERT_OWNER_THREAD(thread_);
    IPtzController* controller = ptz();
    return controller != nullptr && controller->isPresetStored(index);
}

bool Video::ptzGetPreset(uint32_t index, PtzPreset& out) {
    KV_ASSERT_OWNER_THREAD(thread_);
    IPtzController* controller = ptz();
    return controller != nullptr && controller->getPreset(index, out);
}

uint32_t Video::ptzGetPresetCount() {
    KV_ASSERT_OWNER_THREAD(thread_);
    IPtzController* controller = ptz();
    return controller != nullptr ? controller->getPresetCount() : 0;
}

bool Video::ptzRefreshPresets() {
    KV_ASSERT_OWNER_THREAD(thread_);
    IPtzController* controller = ptz();
    return controller != nullptr && controller->refreshPresets();
}

IVcaSearchController* Video::search() const {
    IPlaybackController* controller = playback();
    return controller != nullptr ? controller->getSearchController() : nullptr;
}

void Video::startVcaSearch(uint32_t timeA, uint32_t timeB, const char* text, uint32_t kind) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (IVcaSearchController* controller = search()) {
        controller->addSearch(timeA, timeB, text, kind);
    }
}

uint32_t Video::getVcaSearchCount() {
    KV_ASSERT_OWNER_THREAD(thread_);
    IVcaSearchController* controller = search();
    return controller != nullptr ? controller->getSearchCount() : 0;
}

void Video::cancelVcaSearch() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (IVcaSearchController* controller = search()) {
        controller->cancelSearches();
    }
}

void Video::setVcaSearchCallback(ForensicSearchCallback callback, void* user) {
    KV_ASSERT_OWNER_THREAD(thread_);
    searchCallback_ = callback;
    searchUser_ = user;
    if (IVcaSearchController* controller = search()) {
        controller->setCallback(callback, user);
    }
}

void Video::setTalkbackEnabled(bool on, uint32_t) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if ((talkback_ != nullptr) == on) {
        return;
    }
    if (on) {
        talkback_ = createTalkbackChannel(heap(), manager_->desc.audioManager, descriptor_.device);
    } else {
        utils::destroyHeapObject(talkback_);
        talkback_ = nullptr;
    }
    if (session_ != nullptr) {
        session_->notifyStatus(makeStatus(VS_Talkback, on ? 1u : 0u));
    }
}

} // namespace video
