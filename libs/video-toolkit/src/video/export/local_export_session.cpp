#include "video/export/local_export_session.h"

#include "utils/assert.h"
#include "utils/byte_order.h"
#include "video/deencap/rtp_deencapsulator.h"
#include "video/device.h"
#include "video/session/rtp_video_client.h"
#include "video/session/stream_types.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace video {

namespace exportsession {

constexpr uint32_t kLiveCodingFlags = 0x01000402;
constexpr uint32_t kReplayCodingFlags = 0x03000402;
constexpr uint32_t kReplayStopMessage = 0x09030030;
constexpr uint32_t kReplaySeekTimeMessage = 0x09050C30;
constexpr uint32_t kReplayCustomSettings = 0x0B560C31;
constexpr uint32_t kPartitionFileInfo = 0x09010C30;
constexpr uint32_t kKeyFrameRequest = 0x06050831;
constexpr int32_t kReplaySpeed = 10000;
// Frames without a key frame before the first key-frame request, and between repeated requests.
constexpr uint32_t kNonKeyRunLimit = 60;
constexpr uint32_t kNonKeyRunRepeat = 10;
// Pauses in the source longer than this (90 kHz ticks) shrink to it in the file.
constexpr uint64_t kLongestGap = 360000;
constexpr uint64_t kTicksPerSecond = 90000;
constexpr uint32_t kKeyFrameWindow = 0x8000000;
constexpr int64_t kTimestampStep = int64_t{1} << 30;

bool answerFailed(const voqplus::VoqHeader& header) {
    return header.result != 0 || (header.flags & voqplus::kHeaderAccepted) == 0;
}

} // namespace exportsession

LocalExportSession::LocalExportSession(const LocalExportSessionSetup& setup)
    : heap_(setup.heap), handler_(setup.handler), handle_(setup.handle), device_(setup.device),
      mode_(setup.mode), startTime_(setup.startTime), currentTime_(setup.currentTime),
      endTime_(setup.endTime), requestTimeout_(setup.requestTimeout) {}

LocalExportSession::~LocalExportSession() = default;

LocalExportSession* LocalExportSession::start(const LocalExportSessionSetup& setup) {
    void* memory = setup.heap->allocate(sizeof(LocalExportSession), alignof(LocalExportSession));
    if (memory == nullptr) {
        return nullptr;
    }
    auto* session = new (memory) LocalExportSession(setup);
    if (!session->createComponents(setup)) {
        (void)destroy(session);
        return nullptr;
    }
    session->connect();
    return session;
}

// The stream is carried by the route device's connection when the camera is served through one: the
// camera's input there is the line and its stream number the stream.
bool LocalExportSession::createComponents(const LocalExportSessionSetup& setup) {
    char address[512] = {};
    Device* route = routeDeviceOf(device_);
    if (route != nullptr) {
        const uint32_t word = device_->getManagementInfo().cameraNumber;
        line_ = uint16_t(word & 0xFF);
        stream_ = (word >> 8) & 0xFF;
        if (!route->buildUrl(address, sizeof address, true)) {
            return false;
        }
    } else {
        line_ = uint16_t(device_->getLine());
        if (!device_->buildUrl(address, sizeof address, true)) {
            return false;
        }
    }
    client_ = new (std::nothrow) voqplus::RtpVideoClient(address, line_);
    deencapsulator_ = createRTPDeencapsultor(heap_, EncodedFrameDescriptor::kFormatLengthPrefixed, nullptr);
    writer_ = createMP4Writer(heap_, setup.ioManager);
    if (client_ == nullptr || deencapsulator_ == nullptr || writer_ == nullptr) {
        return false;
    }
    client_->setClientStateCallback(&LocalExportSession::onClientState, this);
    client_->registerReceiverCallback(true, &LocalExportSession::onPacket, this);
    client_->setVideoTimeout(setup.videoTimeout);
    MP4WriterParameters parameters;
    parameters.releaseCallback = &LocalExportSession::onFrameReleased;
    parameters.releaseContext = this;
    parameters.firstFileNumber = setup.firstFileNumber;
    parameters.splitSize = setup.splitSize;
    parameters.reserve = setup.reserve;
    parameters.writePlaylist = 1;
    parameters.flush = setup.flush;
    // A base name that is no plain file name leaves the writer unable to create files: the first frame
    // then fails the export.
    (void)writer_->configure(setup.folder, setup.baseName, parameters);
    return true;
}

void LocalExportSession::connect() {
    client_->setLine(line_);
    if (mode_ == 0) {
        client_->connect(requestTimeout_, exportsession::kLiveCodingFlags, false, stream_,
                         &LocalExportSession::onConnected, this);
    } else {
        client_->connectRecording(requestTimeout_, exportsession::kReplayCodingFlags, 1,
                                  &LocalExportSession::onConnected, this);
    }
}

void LocalExportSession::disconnect() {
    if (client_ != nullptr) {
        client_->disconnect();
        client_->registerReceiverCallback(false, nullptr, nullptr);
        client_->unsubscribeMessageCallback(this);
        client_->unregisterCallback(nullptr, this);
        client_->setClientStateCallback(nullptr, nullptr);
    }
    // The client goes first: its own callbacks may still hand our connect answer on until it is gone.
    delete client_;
    client_ = nullptr;
}

void LocalExportSession::close(LocalExportSession* session) {
    KV_ASSERT_OWNER_THREAD(session->owner_);
    KV_CHECK_MSG(!session->closer_.joinable(), "closed once");
    session->disconnect();
    // No packet can arrive any more: the writer and the de-encapsulator belong to the closing thread.
    session->closer_ = std::thread([session] {
        if (session->writer_ != nullptr) {
            session->closeResult_ = session->writer_->finishFile();
        }
        LocalExportSessionEvent event;
        event.kind = LocalExportSessionEvent::Closed;
        event.handle = session->handle_;
        event.value = reinterpret_cast<uintptr_t>(session);
        session->handler_->notifySessionExportEvent(event);
    });
}

MP4WriteResult LocalExportSession::destroy(LocalExportSession* session, uint32_t* nextFileNumber,
                                           LocalExportCoverage* coverage, uint32_t* resumeTime) {
    if (session == nullptr) {
        return MP4WriteResult::Ok;
    }
    KV_ASSERT_OWNER_THREAD(session->owner_);
    MP4WriteResult result = MP4WriteResult::Ok;
    if (session->closer_.joinable()) {
        session->closer_.join();
        result = session->closeResult_;
    } else {
        session->disconnect();
        if (session->writer_ != nullptr) {
            result = session->writer_->finishFile();
        }
    }
    if (session->writer_ != nullptr) {
        // A file closed at a split that the writer learnt only now to be lost is written again too.
        if (result != MP4WriteResult::Ok && !session->rewrite_.load()) {
            (void)session->noteLostFile();
        }
        if (nextFileNumber != nullptr) {
            *nextFileNumber = session->rewrite_.load() ? session->rewriteFileNumber_.load()
                                                       : session->writer_->getFileNumber();
        }
        utils::destroyHeapObject(session->writer_);
    } else if (nextFileNumber != nullptr) {
        *nextFileNumber = 0;
    }
    if (resumeTime != nullptr) {
        *resumeTime = session->resumeTime();
    }
    if (coverage != nullptr) {
        coverage->expectedTicks = session->expectedTicks_.load();
        session->closeStretch();
        coverage->covered = session->covered_;
    }
    utils::destroyHeapObject(session->deencapsulator_);
    utils::IHeap* heap = session->heap_;
    session->~LocalExportSession();
    heap->dealloc(session);
    return result;
}

void LocalExportSession::post(uint32_t kind, uint64_t value) {
    LocalExportSessionEvent event;
    event.kind = kind;
    event.handle = handle_;
    event.value = value;
    handler_->notifySessionExportEvent(event);
}

void LocalExportSession::onConnected(void* user, const voqplus::VoqHeader& header, voqplus::VoqInputStream&) {
    auto* self = static_cast<LocalExportSession*>(user);
    if (exportsession::answerFailed(header)) {
        self->post(LocalExportSessionEvent::Failed, EF_Connection);
        return;
    }
    if (self->mode_ == 0) {
        self->post(LocalExportSessionEvent::Connected);
        return;
    }
    const uint32_t messages[] = {exportsession::kReplayStopMessage, exportsession::kReplaySeekTimeMessage};
    self->client_->subscribeMessageCallback(&LocalExportSession::onMessage, self, messages, 2);
    voqplus::VoqOutputStream settings;
    for (uint32_t word : {0x1002u, 0x1003u, 0u, 0u}) {
        settings.writeULong(word);
    }
    self->client_->sendRequest(0, exportsession::kReplayCustomSettings, settings, voqplus::noResponse());
    self->sendRangeQuery(self->startTime_, 0xFFFFFFFF, &LocalExportSession::onStartRange);
}

void LocalExportSession::sendRangeQuery(uint32_t time, uint32_t direction, voqplus::VoqCallback answer) {
    voqplus::VoqOutputStream query;
    for (uint32_t word : {time, direction, 1u, 0u}) {
        query.writeULong(word);
    }
    client_->sendRequest(requestTimeout_, exportsession::kPartitionFileInfo, query, answer, this);
}

bool LocalExportSession::readRange(const voqplus::VoqHeader& header, voqplus::VoqInputStream& payload,
                                   uint32_t out[4]) {
    if (exportsession::answerFailed(header) || payload.remaining() < 16) {
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        (void)payload.readULong(out[i]);
    }
    return true;
}

void LocalExportSession::onStartRange(void* user, const voqplus::VoqHeader& header,
                                      voqplus::VoqInputStream& payload) {
    auto* self = static_cast<LocalExportSession*>(user);
    if (!readRange(header, payload, self->startRange_)) {
        self->post(LocalExportSessionEvent::Failed, EF_RangeQuery);
        return;
    }
    self->sendRangeQuery(self->endTime_, 0, &LocalExportSession::onEndRange);
}

void LocalExportSession::onEndRange(void* user, const voqplus::VoqHeader& header,
                                    voqplus::VoqInputStream& payload) {
    auto* self = static_cast<LocalExportSession*>(user);
    if (!readRange(header, payload, self->endRange_)) {
        self->post(LocalExportSessionEvent::Failed, EF_RangeQuery);
        return;
    }
    self->beginReplay();
}

// The replay starts where the recording starts when the range begins before it, and ends 2 s before the
// recording's end when the range reaches beyond it.
void LocalExportSession::beginReplay() {
    lastTime_ = 0;
    removedGap_ = 0;
    effectiveStart_ = startTime_ > startRange_[0] ? startTime_ : startRange_[0];
    const uint32_t recordingEnd = endRange_[1] - 2;
    effectiveEnd_ = endTime_ < recordingEnd ? endTime_ : recordingEnd;
    if (effectiveEnd_ > effectiveStart_) {
        expectedTicks_ = uint64_t(effectiveEnd_ - effectiveStart_) * exportsession::kTicksPerSecond;
    }
    const uint32_t resume = currentTime_.load();
    currentTime_ = resume > startRange_[0] ? resume : startRange_[0];
    client_->seek(currentTime_.load(), 0, nullptr);
    client_->setSpeed(exportsession::kReplaySpeed);
    post(LocalExportSessionEvent::Connected);
}

// The seek's answer divides the stream: the pictures and positions after it are of the sought place.
// A refused seek (or one the camera never answered) leaves the replay elsewhere: the export fails.
void LocalExportSession::onClientState(void* user, uint32_t code, const void*) {
    auto* self = static_cast<LocalExportSession*>(user);
    if (self->mode_ == 0) {
        return;
    }
    if (code == voqplus::kClientStateSeekAnswered) {
        self->replaying_.store(true);
    } else if (code == voqplus::kClientStateSeekRefused && !self->replaying_.load()) {
        self->post(LocalExportSessionEvent::Failed, EF_Connection);
    }
}

void LocalExportSession::onMessage(void* user, const voqplus::VoqHeader& header,
                                   voqplus::VoqInputStream& payload) {
    auto* self = static_cast<LocalExportSession*>(user);
    if (header.sessionId != 0 && header.sessionId != self->client_->getSessionId()) {
        return;
    }
    if (header.code == exportsession::kReplayStopMessage) {
        if (!self->ended_.exchange(true)) {
            self->post(LocalExportSessionEvent::Finished);
        }
        return;
    }
    if (!self->streamsTheRange()) {
        return;
    }
    uint32_t seconds = 0;
    uint32_t ignored = 0;
    if (header.code == exportsession::kReplaySeekTimeMessage && payload.remaining() >= 8 &&
        payload.readULong(seconds) && payload.readULong(ignored)) {
        self->onReplayPosition(seconds);
    }
}

void LocalExportSession::onReplayPosition(uint32_t seconds) {
    currentTime_ = seconds;
    if (seconds >= effectiveEnd_) {
        if (!ended_.exchange(true)) {
            post(LocalExportSessionEvent::Finished);
        }
        return;
    }
    const uint32_t from = seconds > effectiveStart_ ? seconds : effectiveStart_;
    uint32_t percent = 0;
    if (effectiveEnd_ != effectiveStart_) {
        percent = uint32_t(uint64_t(from - effectiveStart_) * 100 / (effectiveEnd_ - effectiveStart_));
    }
    KV_CHECK_MSG(percent <= 100, "progressInPct >= 0 && progressInPct <= 100");
    post(LocalExportSessionEvent::Progress, percent);
}

void LocalExportSession::onPacket(void* context, uint8_t, const uint8_t* data, uint32_t length) {
    auto* self = static_cast<LocalExportSession*>(context);
    if (length == 0) {
        self->post(LocalExportSessionEvent::Failed, EF_Connection);
        return;
    }
    // Before the replay is at the range the packets still go through the de-encapsulator, so that the
    // picture under way when it gets there comes whole, with the parameter sets sent before it.
    if (length < 12) {
        return;
    }
    const uint8_t payloadType = data[1] & 0x7F;
    if (payloadType != 35 && payloadType != 102) {
        return;
    }
    const uint32_t ssrc = utils::loadBe32(data + 8);
    if (!self->ssrcKnown_) {
        self->streamSsrc_ = ssrc;
        self->ssrcKnown_ = true;
    }
    if (ssrc != self->streamSsrc_ && ssrc != 0xFFFFFFFF) {
        return;
    }
    bool gap = false;
    (void)self->deencapsulator_->processRTPPacket(data, length, gap);
    bool corrupt = false;
    while (EncodedFrameDescriptor* frame = self->deencapsulator_->getNextFrame(corrupt, 0xFFFFFFFF)) {
        self->handleFrame(frame);
    }
}

// Whether the frame may be written: from the first key frame on, and, while only one key frame was seen,
// only frames that do not lie before it in time.
bool LocalExportSession::acceptFrame(const EncodedFrameDescriptor& frame) {
    const uint32_t timestamp = uint32_t(frame.info.rtpTimestamp);
    if ((frame.info.flags & EncodedFrameInfo::FlagKey) != 0) {
        keyFrameTimestamp_ = timestamp;
        if (!started_ && keyFrameCount_ == 0) {
            extendedTimestamp_ = -1;
            timestampBase_ = 0;
        }
        started_ = true;
        ++keyFrameCount_;
        nonKeyRun_ = 0;
    } else if (++nonKeyRun_ >= exportsession::kNonKeyRunLimit && mode_ == 0) {
        client_->sendRequest(0, exportsession::kKeyFrameRequest, voqplus::noPayload(), voqplus::noResponse());
        nonKeyRun_ = exportsession::kNonKeyRunLimit - exportsession::kNonKeyRunRepeat;
    }
    const bool key = (frame.info.flags & EncodedFrameInfo::FlagKey) != 0;
    // A picture that refers to a lost one would be decoded against a picture the file does not have.
    const uint32_t broken = EncodedFrameInfo::FlagDiscontinuity | EncodedFrameInfo::FlagMissingReference;
    if ((!key && (frame.info.flags & broken) != 0) || frame.size == 0) {
        started_ = false;
    }
    return started_ &&
           (timestamp - keyFrameTimestamp_ < exportsession::kKeyFrameWindow || keyFrameCount_ > 1);
}

// Extends the 32-bit RTP timestamp, moving the base in steps of 2^30 so that the difference stays small.
uint64_t LocalExportSession::extendTimestamp(uint32_t timestamp) {
    if (extendedTimestamp_ == -1) {
        extendedTimestamp_ = 0;
        timestampBase_ = timestamp;
    }
    int64_t d = int64_t(timestamp) - int64_t(timestampBase_);
    if (d > (int64_t{1} << 31)) {
        d -= int64_t{1} << 32;
    } else if (d < -(int64_t{1} << 31)) {
        d += int64_t{1} << 32;
    }
    if (d < -exportsession::kTimestampStep) {
        extendedTimestamp_ -= exportsession::kTimestampStep;
        timestampBase_ -= uint32_t(exportsession::kTimestampStep);
        d += exportsession::kTimestampStep;
    } else if (d > exportsession::kTimestampStep) {
        extendedTimestamp_ += exportsession::kTimestampStep;
        timestampBase_ += uint32_t(exportsession::kTimestampStep);
        d -= exportsession::kTimestampStep;
    }
    return uint64_t(extendedTimestamp_ + d);
}

// The earliest position among the frames of the writer's latest batch: at or before the frame that opened a
// file in it.
uint32_t LocalExportSession::oldestRecentPosition() const {
    const uint64_t count = std::min<uint64_t>(framesHandled_, kMP4WriterBatch);
    uint32_t oldest = UINT32_MAX;
    for (uint64_t i = 0; i < count; ++i) {
        oldest = std::min(oldest, recentPositions_[i]);
    }
    return count == 0 ? currentTime_.load() : oldest;
}

// A replay resumed after a writer failure writes the file that could not be completed again, from its
// start: the damaged open file, or the one that could not be opened (whose frames came in the failed
// batch). A live export cannot go back; its damaged file keeps its unfinished name.
void LocalExportSession::noteWriterFailure() {
    if (mode_ == 0 || noteLostFile()) {
        return;
    }
    const bool damagedOpenFile = writer_->hasOpenFile();
    rewriteFileNumber_ = damagedOpenFile ? writer_->getFileNumber() - 1 : writer_->getFileNumber();
    rewriteTime_ = damagedOpenFile ? fileStartTime_ : oldestRecentPosition();
    rewrite_ = true;
}

// A file closed at a split whose bytes did not reach the disk: the export goes on from its start.
bool LocalExportSession::noteLostFile() {
    uint32_t lost = 0;
    if (mode_ == 0 || !writer_->lostFinishedFile(&lost)) {
        return false;
    }
    rewriteFileNumber_ = lost;
    rewriteTime_ = previousFileStartTime_;
    rewrite_ = true;
    return true;
}

void LocalExportSession::handleFrame(EncodedFrameDescriptor* frame) {
    // Only pictures of the range are written: none of the camera's own place before, and, once the replay
    // has reached the export's end, none of those that come until the session stops.
    if (!streamsTheRange() || writerFailed_ || ended_.load() || !acceptFrame(*frame)) {
        deencapsulator_->releaseFrame(frame);
        return;
    }
    const uint64_t time = extendTimestamp(uint32_t(frame->info.rtpTimestamp));
    const bool key = (frame->info.flags & EncodedFrameInfo::FlagKey) != 0;
    // Pictures with B-frames come out of time order: gaps are measured from the latest time.
    const uint64_t step = lastTime_ != 0 && time > lastTime_ ? time - lastTime_ : 0;
    if (key && step > exportsession::kLongestGap) {
        removedGap_ += step - exportsession::kLongestGap;
    }
    lastTime_ = std::max(lastTime_, time);
    const bool lensTable = (frame->info.metadata.header.flags & FrameMetadataHeader::FlagLensTable) != 0;
    FrameMetadataHeader lens;
    if (lensTable) {
        lens = frame->info.metadata.header; // the frame goes back to its pool once written
    }
    recentPositions_[framesHandled_++ % kMP4WriterBatch] = currentTime_.load();
    const uint32_t fileNumber = writer_->getFileNumber();
    const MP4WriteResult result = writer_->writeFrame(frame, time - removedGap_);
    if (writer_->getFileNumber() != fileNumber) {
        previousFileStartTime_ = fileStartTime_;
        fileStartTime_ = oldestRecentPosition();
    }
    if (result == MP4WriteResult::Ok && mode_ != 0) {
        noteCovered(time, step);
    }
    if (result != MP4WriteResult::Ok) {
        noteWriterFailure();
        // One report: the manager stops the session when it handles it.
        writerFailed_ = true;
        post(LocalExportSessionEvent::Failed, result == MP4WriteResult::DiskFull ? EF_DiskSpace : EF_Writer);
        return;
    }
    if (lensTable) {
        void* memory = heap_->allocate(sizeof(FrameMetadataHeader), alignof(FrameMetadataHeader));
        if (memory != nullptr) {
            LocalExportSessionEvent event;
            event.kind = LocalExportSessionEvent::Fisheye;
            event.handle = handle_;
            event.metadata = new (memory) FrameMetadataHeader(lens);
            handler_->notifySessionExportEvent(event);
        }
    }
}

// A longer pause is recording the file does not hold (a gap in it, or pictures lost on the way).
void LocalExportSession::noteCovered(uint64_t time, uint64_t step) {
    if (!anchored_) {
        anchored_ = true;
        anchorTime_ = time;
        anchorRecording_ = uint64_t(currentTime_.load()) * exportsession::kTicksPerSecond;
    }
    const uint64_t recording = anchorRecording_ + (time > anchorTime_ ? time - anchorTime_ : 0);
    if (inStretch_ && step <= exportsession::kLongestGap) {
        stretchEnd_ = std::max(stretchEnd_, recording);
        return;
    }
    closeStretch();
    inStretch_ = true;
    stretchBegin_ = recording;
    stretchEnd_ = recording;
}

void LocalExportSession::closeStretch() {
    if (inStretch_) {
        covered_.add(stretchBegin_, stretchEnd_);
        inStretch_ = false;
    }
}

void LocalExportSession::onFrameReleased(EncodedFrameDescriptor* descriptor, void* context) {
    static_cast<LocalExportSession*>(context)->deencapsulator_->releaseFrame(descriptor);
}

} // namespace video
