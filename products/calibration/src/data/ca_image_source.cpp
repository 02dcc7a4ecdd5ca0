#include "data/ca_image_source.h"

CaImageSourceTicket CaImageSource::executeCommand(const CaImageSourceCommand& /*command*/) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return {};
}

CaImageSourceTicket CaImageSource::pollCommand(uint64_t /*id*/) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return {};
}

bool CaImageSource::hasCapabilities(uint32_t /*mask*/) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return false;
}

CaRecordingRanges CaImageSource::getRecordingRanges(uint64_t counter) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    CaRecordingRanges none;
    none.counter = counter;
    return none;
}

CaImageSourceState CaImageSource::getState() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    CaImageSourceState state;
    state.status = getConnectionStatus();
    return state;
}

void destroyImageSource(CaImageSource* source) {
    utils::destroyHeapObject(source);
}

CaImageSourceTicket sendImageSourceCommand(CaImageSource* source, const CaImageSourceCommand& command) {
    if (source == nullptr) {
        return {};
    }
    return source->executeCommand(command);
}

CaImageSourceTicket pollImageSourceCommand(CaImageSource* source, uint64_t id) {
    if (source == nullptr || id == 0) {
        return {CaImageSourceTicket::UnknownTicket, 0, 0};
    }
    return source->pollCommand(id);
}

int32_t getImageSourceType(const CaImageSource* source) {
    return source != nullptr ? source->getType() : CaImageSource::TypeNone;
}

void getImageSourceInfo(const CaImageSource* source, CaImageSourceInfo* info) {
    if (info == nullptr) {
        return;
    }
    *info = CaImageSourceInfo{};
    if (source != nullptr) {
        source->getInfo(info);
    }
}

bool imageSourceHasCapabilities(const CaImageSource* source, uint32_t mask) {
    return source != nullptr && source->hasCapabilities(mask);
}

CaImageSourceConnectionStatus getImageSourceConnectionStatus(const CaImageSource* source) {
    return source != nullptr ? source->getConnectionStatus() : CaImageSourceConnectionStatus{};
}

bool isCameraStateKnown(const CaImageSource* source) {
    const CaImageSourceConnectionStatus status = getImageSourceConnectionStatus(source);
    return status.state == CaImageSourceConnectionStatus::Connected && status.stateKnown != 0;
}

CaImageSourceState getImageSourceState(const CaImageSource* source) {
    return source != nullptr ? source->getState() : CaImageSourceState{};
}

void reconnectImageSource(CaImageSource* source) {
    if (source != nullptr) {
        source->reconnect();
    }
}

bool acceptImageSourceCertificate(CaImageSource* source) {
    return source != nullptr && source->acceptPendingCertificate();
}

bool getImageSourcePendingCertificate(const CaImageSource* source, DeviceCertificateRecord* record) {
    return source != nullptr && record != nullptr && source->getPendingCertificate(record);
}

int32_t getImageSourceFrame(CaImageSource* source, CaFrame* frame) {
    if (source == nullptr || frame == nullptr) {
        return 0;
    }
    return source->getFrame(frame);
}

uint32_t isImageSourceModified(const CaImageSource* source) {
    return source != nullptr ? source->modifiedFlags() : 0;
}

uint64_t getImageSourceFrameTime(const CaImageSource* source) {
    return source != nullptr ? source->getFrameTime() : 0;
}

CaRecordingRanges getImageSourceRecordingRanges(const CaImageSource* source, uint64_t counter) {
    if (source == nullptr) {
        CaRecordingRanges none;
        none.counter = counter;
        return none;
    }
    return source->getRecordingRanges(counter);
}
