#include "data/ca_image_source_capture_player.h"

#include "video/deencap/rtp_deencapsulator.h"

namespace {

uint32_t caPlayerGet32(const uint8_t* in) {
    return static_cast<uint32_t>(in[0]) | (static_cast<uint32_t>(in[1]) << 8) |
           (static_cast<uint32_t>(in[2]) << 16) | (static_cast<uint32_t>(in[3]) << 24);
}

bool caPlayerFileLength(std::FILE* file, uint64_t* length) {
    if (std::fseek(file, 0, SEEK_END) != 0) {
        return false;
    }
    const long end = std::ftell(file);
    if (end < 0) {
        return false;
    }
    *length = static_cast<uint64_t>(end);
    return std::fseek(file, 0, SEEK_SET) == 0;
}

} // namespace

CaImageSourceCapturePlayer* CaImageSourceCapturePlayer::create(utils::IHeap* heap, const char* path,
                                                               CaCaptureFrameSink* sink,
                                                               sys::TickClock clock) {
    return utils::createHeapObject<CaImageSourceCapturePlayer>(heap, path, sink, clock);
}

void CaImageSourceCapturePlayer::destroy(CaImageSourceCapturePlayer* player) {
    utils::destroyHeapObject(player);
}

CaImageSourceCapturePlayer::CaImageSourceCapturePlayer(utils::IHeap* heap, const char* path,
                                                       CaCaptureFrameSink* sink, sys::TickClock clock)
    : utils::HeapObject(heap), sink_(sink), clock_(clock), path_(path != nullptr ? path : "") {
    deencapsulator_ = video::createRTPDeencapsultor(heap, 1, nullptr);
}

CaImageSourceCapturePlayer::~CaImageSourceCapturePlayer() {
    close();
    utils::destroyHeapObject(deencapsulator_);
}

void CaImageSourceCapturePlayer::close() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

bool CaImageSourceCapturePlayer::open() {
    KV_ASSERT_OWNER_THREAD(thread_);
    close();
    file_ = std::fopen(path_.c_str(), "rb");
    if (file_ == nullptr) {
        return false;
    }
    if (!readIndex()) {
        close();
        index_.clear();
        return false;
    }
    lastTicks_ = clock_.ticks();
    elapsed_ = 0;
    paused_ = false;
    currentEntry_ = -1;
    if (!index_.empty()) {
        seekToEntry(0);
    }
    return true;
}

// Every number of the header and the index is checked against the file's real length before it is used.
bool CaImageSourceCapturePlayer::readIndex() {
    uint64_t fileLength = 0;
    uint8_t bytes[kCaCaptureHeaderSize];
    CaCaptureHeader header;
    if (!caPlayerFileLength(file_, &fileLength) ||
        std::fread(bytes, 1, sizeof(bytes), file_) != sizeof(bytes) ||
        !caCaptureDecodeHeader(bytes, &header)) {
        return false;
    }
    const uint64_t indexEnd = static_cast<uint64_t>(header.indexOffset) + header.indexSize;
    if (header.dataOffset != kCaCaptureHeaderSize ||
        static_cast<uint64_t>(header.dataOffset) + header.dataSize != header.indexOffset ||
        header.indexSize < 4 || indexEnd > fileLength) {
        return false; // unfinished (zero index), damaged or cut short
    }
    uint8_t countWord[4];
    if (std::fseek(file_, header.indexOffset, SEEK_SET) != 0 || std::fread(countWord, 1, 4, file_) != 4) {
        return false;
    }
    const uint32_t count = caPlayerGet32(countWord);
    if (4 + static_cast<uint64_t>(count) * kCaCaptureEntrySize != header.indexSize) {
        return false;
    }
    index_.assign(count, CaCaptureEntry{});
    for (CaCaptureEntry& entry : index_) {
        uint8_t raw[kCaCaptureEntrySize];
        if (std::fread(raw, 1, sizeof(raw), file_) != sizeof(raw)) {
            return false;
        }
        entry = caCaptureDecodeEntry(raw);
        if (static_cast<uint64_t>(entry.frameOffset) + entry.frameLength > header.dataSize) {
            return false;
        }
    }
    header_ = header;
    return true;
}

// Reads the entry's packet run; a packet longer than the buffer or than what is left of the run ends it.
bool CaImageSourceCapturePlayer::feedEntry(size_t entryIndex) {
    const CaCaptureEntry& entry = index_[entryIndex];
    if (std::fseek(file_, static_cast<long>(header_.dataOffset) + entry.frameOffset, SEEK_SET) != 0) {
        return false;
    }
    uint64_t left = entry.frameLength;
    while (left >= 4) {
        uint8_t word[4];
        if (std::fread(word, 1, 4, file_) != 4) {
            return false;
        }
        left -= 4;
        const uint32_t length = caPlayerGet32(word);
        if (length > kPacketBufferSize || length > left) {
            return false;
        }
        if (std::fread(packet_, 1, length, file_) != length) {
            return false;
        }
        left -= length;
        if (deencapsulator_ == nullptr || !caCaptureKeepsPayloadType(packet_, length)) {
            continue;
        }
        bool gap = false;
        deencapsulator_->processRTPPacket(packet_, length, gap);
        bool corrupt = false;
        while (video::EncodedFrameDescriptor* frame =
                   deencapsulator_->getNextFrame(corrupt, video::PictureType::All)) {
            if (sink_ != nullptr) {
                sink_->decode(*frame);
            }
            deencapsulator_->releaseFrame(frame);
        }
    }
    return left == 0;
}

void CaImageSourceCapturePlayer::seekToEntry(size_t entry) {
    if (entry >= index_.size()) {
        return;
    }
    size_t key = entry + 1;
    while (key > 0 && (index_[key - 1].flags & CaCaptureEntry::FLAG_KEY) == 0) {
        --key;
    }
    if (key == 0) {
        return;
    }
    --key;
    if (sink_ != nullptr) {
        sink_->reset();
    }
    utils::destroyHeapObject(deencapsulator_);
    deencapsulator_ = video::createRTPDeencapsultor(heap(), 1, nullptr);
    feedEntry(key);
    currentEntry_ = static_cast<int32_t>(key);
    elapsed_ = sys::clock90kHzToTicks(static_cast<uint32_t>(index_[key].rtpTime - index_[0].rtpTime));
}

void CaImageSourceCapturePlayer::seekToPosition(uint64_t position) {
    const size_t count = index_.size();
    if (count == 0) {
        return;
    }
    const sys::Time64 first = index_.front().time;
    const sys::Time64 last = index_.back().time;
    if (last <= first) {
        seekToEntry(0);
        return;
    }
    const sys::Time64 target = first + position;
    const double guess =
        static_cast<double>(count) * static_cast<double>(position) / static_cast<double>(last - first);
    size_t i = guess >= static_cast<double>(count - 1) ? count - 1 : static_cast<size_t>(guess);
    if (target >= index_[i].time) {
        for (size_t j = i + 1; j < count; ++j) {
            if (index_[j].time >= target) {
                seekToEntry(j - 1);
                return;
            }
        }
        seekToEntry(count - 1); // beyond the last frame: show the last one
        return;
    }
    for (size_t j = i; j-- > 0;) {
        if (index_[j].time <= target) {
            seekToEntry(j + 1);
            return;
        }
    }
    seekToEntry(0);
}

void CaImageSourceCapturePlayer::control(const CaCapturePlayerCommand& command) {
    KV_ASSERT_OWNER_THREAD(thread_);
    switch (command.kind) {
    case CaCapturePlayerCommand::Play:
        paused_ = false;
        break;
    case CaCapturePlayerCommand::Pause:
        paused_ = true;
        break;
    case CaCapturePlayerCommand::Seek:
        if (isOpen()) {
            seekToPosition(command.position);
        }
        break;
    default:
        break;
    }
}

bool CaImageSourceCapturePlayer::update(video::VideoFrame* picture) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!isOpen() || index_.empty()) {
        return false;
    }
    const uint64_t now = clock_.ticks();
    if (!paused_) {
        elapsed_ += now - lastTicks_;
    }
    lastTicks_ = now;
    uint64_t position = sys::ticksToClock90kHz(elapsed_);
    const uint32_t span = index_.back().rtpTime - index_.front().rtpTime;
    if (position > span) {
        elapsed_ = 0;
        seekToEntry(0);
        elapsed_ = 0;
        position = 0;
    }
    const uint32_t first = index_.front().rtpTime;
    while (currentEntry_ >= 0 && static_cast<uint32_t>(index_[currentEntry_].rtpTime - first) <= position &&
           static_cast<size_t>(currentEntry_) + 1 < index_.size()) {
        ++currentEntry_;
        feedEntry(static_cast<size_t>(currentEntry_));
    }
    if (picture != nullptr) {
        return sink_ != nullptr && sink_->present(now, picture);
    }
    return currentEntry_ >= 0;
}

CaCapturePlayerStatus CaImageSourceCapturePlayer::getStatus() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    CaCapturePlayerStatus status;
    if (!isOpen()) {
        return status;
    }
    status.position = sys::ticksToClock90kHz(elapsed_);
    if (!index_.empty() && index_.back().time > index_.front().time) {
        status.duration = index_.back().time - index_.front().time;
    }
    status.speed = paused_ ? 0 : 100;
    status.hasFrames = index_.empty() ? 0 : 1;
    return status;
}
