#include "data/ca_image_source_capture.h"

#include "video/deencap/rtp_deencapsulator.h"

#include <mutex>

CaImageSourceCapture* CaImageSourceCapture::create(utils::IHeap* heap, const char* path, uint64_t sizeLimit) {
    return utils::createHeapObject<CaImageSourceCapture>(heap, path, sizeLimit);
}

void CaImageSourceCapture::destroy(CaImageSourceCapture* capture) {
    utils::destroyHeapObject(capture);
}

CaImageSourceCapture::CaImageSourceCapture(utils::IHeap* heap, const char* path, uint64_t sizeLimit)
    : utils::HeapObject(heap), path_(path != nullptr ? path : ""), sizeLimit_(sizeLimit) {
    deencapsulator_ = video::createRTPDeencapsultor(heap, 1, nullptr);
    frameBuffer_.reserve(kFrameBufferSize);
    index_.reserve(kReservedEntries);
}

CaImageSourceCapture::~CaImageSourceCapture() {
    finish();
    utils::destroyHeapObject(deencapsulator_);
}

void CaImageSourceCapture::resetCounters() {
    keyFrameSeen_ = false;
    bytesWritten_ = 0;
    framesSinceKeyFrame_ = -1;
    index_.clear();
    frameBuffer_.clear();
}

bool CaImageSourceCapture::start() {
    std::lock_guard guard(lock_);
    finish();
    resetCounters();
    file_ = std::fopen(path_.c_str(), "wb");
    if (file_ == nullptr) {
        return false;
    }
    uint8_t header[kCaCaptureHeaderSize] = {};
    caCaptureEncodeHeader(CaCaptureHeader{}, header);
    if (std::fwrite(header, 1, sizeof(header), file_) != sizeof(header)) {
        closeFailed();
        return false;
    }
    return true;
}

// A write that failed leaves no file behind that claims to be complete: the header keeps version 0.
void CaImageSourceCapture::closeFailed() {
    std::fclose(file_);
    file_ = nullptr;
}

void CaImageSourceCapture::writePacket(const uint8_t* packet, uint64_t length) {
    std::lock_guard guard(lock_);
    if (file_ == nullptr || deencapsulator_ == nullptr || packet == nullptr ||
        !caCaptureKeepsPayloadType(packet, length) || length > UINT32_MAX) {
        return;
    }
    bool gap = false;
    deencapsulator_->processRTPPacket(packet, length, gap);
    const auto size = static_cast<uint32_t>(length);
    const uint8_t word[4] = {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
                             static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24)};
    frameBuffer_.insert(frameBuffer_.end(), word, word + 4);
    frameBuffer_.insert(frameBuffer_.end(), packet, packet + length);

    bool corrupt = false;
    video::EncodedFrameDescriptor* frame = deencapsulator_->getNextFrame(corrupt, video::PictureType::All);
    if (frame == nullptr) {
        return;
    }
    const uint32_t frameFlags = frame->info.flags;
    bool keep = true;
    if ((frameFlags & video::EncodedFrameInfo::FlagKey) != 0) {
        keyFrameSeen_ = true;
        framesSinceKeyFrame_ = 0;
    } else if (!keyFrameSeen_) {
        keep = false;
    } else {
        ++framesSinceKeyFrame_;
    }
    if (keep) {
        CaCaptureEntry entry;
        entry.rtpTime = static_cast<uint32_t>(frame->info.rtpTimestamp);
        entry.flags = frameFlags & (CaCaptureEntry::FLAG_KEY | 0x6u);
        const video::FrameMetadataHeader& metadata = frame->info.metadata.header;
        if ((metadata.flags & video::FrameMetadataHeader::FlagTime) != 0) {
            entry.time = metadata.localTime;
        } else if (!index_.empty()) {
            // Without the camera's clock the RTP clock (same rate) keeps the frames apart.
            entry.time = index_.back().time + static_cast<uint32_t>(entry.rtpTime - index_.back().rtpTime);
        }
        storeFrame(entry);
    }
    deencapsulator_->releaseFrame(frame);
    frameBuffer_.clear();
}

void CaImageSourceCapture::storeFrame(const CaCaptureEntry& stamped) {
    const uint64_t length = frameBuffer_.size();
    if (static_cast<uint64_t>(bytesWritten_) + length >= sizeLimit_) {
        finish();
        return;
    }
    CaCaptureEntry entry = stamped;
    entry.frameOffset = bytesWritten_;
    entry.frameLength = static_cast<uint32_t>(length);
    if (std::fwrite(frameBuffer_.data(), 1, length, file_) != length) {
        closeFailed();
        return;
    }
    index_.push_back(entry);
    bytesWritten_ += static_cast<uint32_t>(length);
}

void CaImageSourceCapture::finish() {
    std::lock_guard guard(lock_);
    if (file_ == nullptr) {
        return;
    }
    const long end = std::ftell(file_);
    CaCaptureHeader header;
    header.version = kCaCaptureVersion;
    header.dataOffset = kCaCaptureHeaderSize;
    header.dataSize = static_cast<uint32_t>(end - kCaCaptureHeaderSize);
    header.indexOffset = static_cast<uint32_t>(end);
    bool ok = end >= static_cast<long>(kCaCaptureHeaderSize);
    const auto count = static_cast<uint32_t>(index_.size());
    const uint8_t countWord[4] = {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8),
                                  static_cast<uint8_t>(count >> 16), static_cast<uint8_t>(count >> 24)};
    ok = ok && std::fwrite(countWord, 1, 4, file_) == 4;
    for (const CaCaptureEntry& entry : index_) {
        uint8_t bytes[kCaCaptureEntrySize];
        caCaptureEncodeEntry(entry, bytes);
        ok = ok && std::fwrite(bytes, 1, sizeof(bytes), file_) == sizeof(bytes);
    }
    header.indexSize = static_cast<uint32_t>(std::ftell(file_) - end);
    uint8_t bytes[kCaCaptureHeaderSize];
    caCaptureEncodeHeader(header, bytes);
    ok = ok && std::fseek(file_, 0, SEEK_SET) == 0 &&
         std::fwrite(bytes, 1, sizeof(bytes), file_) == sizeof(bytes);
    (void)ok; // an incomplete file keeps version 0 or a damaged index, which the player refuses
    std::fclose(file_);
    file_ = nullptr;
}

bool CaImageSourceCapture::stop() {
    std::lock_guard guard(lock_);
    finish();
    resetCounters();
    return true;
}

bool CaImageSourceCapture::isRecording() const {
    std::lock_guard guard(lock_);
    return file_ != nullptr;
}

CaCaptureRecorderStatus CaImageSourceCapture::getStatus() const {
    std::lock_guard guard(lock_);
    CaCaptureRecorderStatus status;
    status.bytesWritten = bytesWritten_;
    status.sizeLimit = sizeLimit_;
    if (index_.size() >= 2 && index_.back().time > index_.front().time) {
        status.duration = index_.back().time - index_.front().time;
    }
    status.framesSinceKeyFrame = framesSinceKeyFrame_;
    status.recording = file_ != nullptr ? 1 : 0;
    return status;
}
