// The MP4 writer on libavformat: one output context per file over a custom I/O context that writes through
// the writer's file stream and reports every failed write, so that a file that lost bytes is never listed
// as finished. The open file carries the unfinished suffix; only a complete one is renamed to its own name.
#include "video/export/mp4_writer.h"

#include "io/file.h"
#include "io/io_manager.h"
#include "io/stream.h"
#include "sys/clock.h"
#include "utils/assert.h"
#include "utils/string.h"
#include "video/deencap/encoded_frame.h"
#include "video/deencap/h264_parser.h"
#include "video/deencap/h265_parser.h"
#include "video/export/mp4_file_finisher.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace video {

namespace mp4writer {

constexpr int kIOBufferSize = 4096;
// Frames whose times give the frame interval: enough to hold neighbouring pictures of any B-frame pyramid.
constexpr size_t kRecentTimes = 32;
constexpr AVRational kTimeBase90k = {1, static_cast<int>(sys::kTime64Rate)};

struct QueuedFrame {
    EncodedFrameDescriptor* descriptor = nullptr;
    uint64_t time = 0;
};

bool isPlainFileName(const char* name) {
    if (name == nullptr || name[0] == '\0' || std::strchr(name, '/') != nullptr) {
        return false;
    }
    return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

// The volume ran out of space (or of this user's quota): an error code of libavformat or of the C library.
bool isNoSpace(int error) {
    return error == AVERROR(ENOSPC) || error == AVERROR(EDQUOT) || error == ENOSPC || error == EDQUOT;
}

AVCodecID codecIdOf(uint32_t codec) {
    switch (codec) {
    case EncodedFrameInfo::CodecH265:
        return AV_CODEC_ID_HEVC;
    case EncodedFrameInfo::CodecJpeg:
        return AV_CODEC_ID_MJPEG;
    default:
        return AV_CODEC_ID_H264;
    }
}

// Custom I/O over the writer's file stream. A short write is an error: libavformat keeps it in the I/O
// context and every later write and the trailer report it.
int ioWrite(void* opaque, uint8_t* buffer, int size) {
    auto* stream = static_cast<io::FileRWStream*>(opaque);
    const uint64_t written = stream->write(buffer, static_cast<uint64_t>(size));
    if (written != static_cast<uint64_t>(size)) {
        return errno != 0 ? AVERROR(errno) : AVERROR(EIO);
    }
    return size;
}

int ioRead(void* opaque, uint8_t* buffer, int size) {
    auto* stream = static_cast<io::FileRWStream*>(opaque);
    const uint64_t got = stream->read(buffer, static_cast<uint64_t>(size));
    return got == 0 ? AVERROR_EOF : static_cast<int>(got);
}

int64_t ioSeek(void* opaque, int64_t offset, int whence) {
    auto* stream = static_cast<io::FileRWStream*>(opaque);
    if ((whence & AVSEEK_SIZE) != 0) {
        const int64_t size = io::fileSize(stream->file());
        return size < 0 ? AVERROR(EIO) : size;
    }
    whence &= ~AVSEEK_FORCE;
    const int32_t origin = whence == SEEK_CUR ? 1 : whence == SEEK_END ? 2 : 0;
    if (!stream->seek(offset, origin)) {
        return AVERROR(EIO);
    }
    return static_cast<int64_t>(stream->tell());
}

// How many pictures the stream may show out of decoding order at most: none for JPEG, else what the
// sequence parameter set tells (H.264's VUI or its level, H.265's sps_max_num_reorder_pics). A stream whose
// set cannot be read takes none for H.264's baseline profile (no B-frames) and else the most the codecs
// allow (16 pictures in the decoded picture buffer), which only costs the file a constant offset between
// decoding and presentation.
constexpr uint64_t kMaxReorderFrames = 16;
constexpr uint8_t kH264BaselineProfile = 66;

bool h264ReorderDepth(const EncodedFrameDescriptor::ParameterSet& set, uint64_t& depth) {
    H264SequenceParameterSet sps;
    if (set.size < 2 || !parseH264SequenceParameterSet(set.bytes + 1, set.size - 1, sps)) {
        return false;
    }
    depth = sps.reorderDepth();
    return true;
}

bool h265ReorderDepth(const EncodedFrameDescriptor::ParameterSet& set, uint64_t& depth) {
    auto parser = std::make_unique<H265StreamParser>();
    if (set.size == 0 || !parser->parseNalUnit(set.bytes, set.size)) {
        return false;
    }
    for (uint32_t id = 0; id <= H265StreamParser::kMaxSpsId; ++id) {
        const H265SequenceParameterSet* sps = parser->sequenceParameterSet(id);
        if (sps != nullptr && sps->sps_max_num_reorder_pics >= 0) {
            depth = std::min<uint64_t>(uint64_t(sps->sps_max_num_reorder_pics), kMaxReorderFrames);
            return true;
        }
    }
    return false;
}

uint64_t reorderFramesOf(const EncodedFrameDescriptor& frame) {
    if (frame.info.codec == EncodedFrameInfo::CodecJpeg) {
        return 0;
    }
    const EncodedFrameDescriptor::ParameterSet& sps = frame.parameterSets[EncodedFrameDescriptor::SlotSps];
    uint64_t depth = 0;
    if (frame.info.codec == EncodedFrameInfo::CodecH264) {
        if (h264ReorderDepth(sps, depth)) {
            return depth;
        }
        if (frame.codecConfigSize > 1 && frame.codecConfig[1] == kH264BaselineProfile) {
            return 0;
        }
    } else if (frame.info.codec == EncodedFrameInfo::CodecH265 && h265ReorderDepth(sps, depth)) {
        return depth;
    }
    return kMaxReorderFrames;
}

} // namespace mp4writer

class MP4WriterImpl final : public MP4Writer {
public:
    MP4WriterImpl(utils::IHeap* heap, io::IOManager* ioManager)
        : MP4Writer(heap), ioManager_(ioManager), folder_(heap), baseName_(heap), fileName_(heap) {}
    ~MP4WriterImpl() override;

    MP4WriteResult configure(const char* folder, const char* baseName,
                             const MP4WriterParameters& parameters) override;
    MP4WriteResult writeFrame(EncodedFrameDescriptor* descriptor, uint64_t time) override;
    uint32_t getFileNumber() const override { return fileNumber_; }
    MP4WriteResult finishFile() override;
    bool hasOpenFile() const override { return file_ != nullptr; }
    bool lostFinishedFile(uint32_t* fileNumber) const override;

private:
    static void releaseBuffer(void* opaque, uint8_t* data);

    MP4WriteResult writeBatch();
    MP4WriteResult writeEntry(const mp4writer::QueuedFrame& entry);
    int64_t decodingTimeOf(int64_t& presentationTime);
    MP4WriteResult openFile(const EncodedFrameDescriptor& frame, uint64_t time);
    bool createMuxer(const EncodedFrameDescriptor& frame);
    // A split hands the flush of the closed file to the finisher's thread; the last file is completed here.
    MP4WriteResult closeFile(bool inBackground = false);
    // The outcome of the file the finisher completes, waiting for it or only when it is done: Ok, or the
    // failure that also damages the open file (the export's set of files is not whole from that file on).
    MP4WriteResult collectFinished(bool block);
    void freeMuxer();
    void release(EncodedFrameDescriptor* descriptor);
    // What a file that lost bytes reports: a full volume, or another write failure.
    MP4WriteResult damageResult() const {
        return diskFull_ ? MP4WriteResult::DiskFull : MP4WriteResult::WriteFailed;
    }
    void openPlaylist();
    void closePlaylist();
    void buildFilePath(bool unfinished, utils::String& path) const;
    MP4WriteResult finishClosedFile(bool inBackground);

    io::IOManager* ioManager_;
    AVFormatContext* format_ = nullptr;
    AVIOContext* io_ = nullptr;
    AVStream* stream_ = nullptr;
    AVPacket* packet_ = nullptr;
    MP4WriterParameters::ReleaseCallback releaseCallback_ = nullptr;
    void* releaseContext_ = nullptr;
    // The decoder configuration record of the open file, whole: parameter sets may be long (scaling lists).
    uint8_t extraData_[EncodedFrameDescriptor::kCodecConfigCapacity] = {};
    uint64_t extraDataSize_ = 0;
    utils::InlineString<255> folder_;
    utils::InlineString<127> baseName_;
    std::FILE* file_ = nullptr;
    utils::InlineString<127> fileName_;
    uint64_t fileTimeBase_ = 0;
    // Decoding time of the last packet of the open file (file time): packets must go out strictly increasing.
    int64_t lastDecodingTime_ = INT64_MIN;
    // The latest presentation time written to the open file, and how far decoding times trail it.
    int64_t latestPresentationTime_ = 0;
    int64_t reorderDelay_ = 0;
    bool fileDamaged_ = false;
    // The open file lost bytes because the volume is full.
    bool diskFull_ = false;
    // The frame interval, the length given to each packet, from the times of the latest frames.
    uint64_t frameDuration_ = 3600;
    std::array<uint64_t, mp4writer::kRecentTimes> recentTimes_{};
    uint64_t recentCount_ = 0;
    bool configured_ = false;
    io::FileRWStream fileStream_;
    uint32_t fileNumber_ = 0;
    uint64_t bytesWritten_ = 0;
    uint64_t splitSize_ = UINT64_MAX;
    uint64_t reserve_ = 0;
    MP4FileFlush flush_ = nullptr;
    mp4writer::QueuedFrame enqueuedFrames_[kMP4WriterBatch];
    uint32_t enqueuedCount_ = 0;
    std::FILE* playlist_ = nullptr;
    MP4FileFinisher finisher_;
    // A closed file that the finisher could not complete, by number.
    bool lostFile_ = false;
    uint32_t lostFileNumber_ = 0;
};

MP4Writer* createMP4Writer(utils::IHeap* heap, io::IOManager* ioManager) {
    return utils::createHeapObject<MP4WriterImpl>(heap, ioManager);
}

void formatMP4FileName(const char* baseName, uint32_t number, char* out, uint64_t capacity) {
    if (capacity == 0) {
        return;
    }
    if (number == 0) {
        std::snprintf(out, capacity, "%s.mp4", baseName);
    } else {
        std::snprintf(out, capacity, "%s_%u.mp4", baseName, number);
    }
}

MP4WriterImpl::~MP4WriterImpl() {
    if (enqueuedCount_ > 0) {
        (void)writeBatch();
    }
    KV_CHECK_MSG(enqueuedCount_ == 0, "enqueuedFrames_.empty()");
    (void)closeFile();
    (void)collectFinished(true);
    closePlaylist();
    av_packet_free(&packet_);
}

MP4WriteResult MP4WriterImpl::configure(const char* folder, const char* baseName,
                                        const MP4WriterParameters& parameters) {
    releaseCallback_ = parameters.releaseCallback;
    releaseContext_ = parameters.releaseContext;
    fileNumber_ = parameters.firstFileNumber;
    splitSize_ = parameters.splitSize;
    reserve_ = parameters.reserve;
    flush_ = parameters.flush;
    folder_.assign(folder);
    baseName_.assign(baseName);
    (void)collectFinished(true);
    closePlaylist();
    configured_ = mp4writer::isPlainFileName(baseName);
    if (!configured_) {
        return MP4WriteResult::CreateFailed;
    }
    (void)ioManager_->createDirectory(folder);
    if (parameters.writePlaylist != 0) {
        openPlaylist();
    }
    return MP4WriteResult::Ok;
}

void MP4WriterImpl::openPlaylist() {
    utils::InlineString<511> path(heap());
    path.assign(folder_);
    path.append("/");
    path.append(baseName_);
    path.append(".m3u");
    playlist_ = io::fileOpen(path.c_str(), "r+");
    if (playlist_ != nullptr) {
        (void)io::fileSeek(playlist_, 0, 2);
        return;
    }
    playlist_ = io::fileOpen(path.c_str(), "w");
    if (playlist_ != nullptr) {
        std::fputs("#EXTM3U\n", playlist_);
        std::fflush(playlist_);
    }
}

void MP4WriterImpl::closePlaylist() {
    if (playlist_ != nullptr) {
        std::fclose(playlist_);
        playlist_ = nullptr;
    }
}

MP4WriteResult MP4WriterImpl::writeFrame(EncodedFrameDescriptor* descriptor, uint64_t time) {
    KV_CHECK_MSG(enqueuedCount_ < kMP4WriterBatch, "enqueuedFrames_.size() < enqueuedFrames_.capacity()");
    enqueuedFrames_[enqueuedCount_++] = {descriptor, time};
    if (enqueuedCount_ < kMP4WriterBatch) {
        return MP4WriteResult::Ok;
    }
    return writeBatch();
}

MP4WriteResult MP4WriterImpl::finishFile() {
    MP4WriteResult result = MP4WriteResult::Ok;
    if (enqueuedCount_ > 0) {
        result = writeBatch();
    }
    const MP4WriteResult closed = closeFile();
    return result != MP4WriteResult::Ok ? result : closed;
}

// Frames come in decoding order; with B-frames their pictures come out of presentation order, and a batch
// need not hold two neighbouring pictures. The frame interval (the length given to each packet, and the
// step of the decoding times) is the median step between neighbouring presentation times of the latest
// frames: a camera whose times jitter keeps its mean rate.
MP4WriteResult MP4WriterImpl::writeBatch() {
    const uint32_t count = enqueuedCount_;
    const MP4WriteResult finished = collectFinished(false);
    if (finished != MP4WriteResult::Ok) {
        for (uint32_t i = 0; i < count; ++i) {
            release(enqueuedFrames_[i].descriptor);
        }
        enqueuedCount_ = 0;
        return finished;
    }
    for (uint32_t i = 0; i < count; ++i) {
        recentTimes_[recentCount_++ % recentTimes_.size()] = enqueuedFrames_[i].time;
    }
    std::array<uint64_t, mp4writer::kRecentTimes> times = recentTimes_;
    const size_t known = std::min<size_t>(recentCount_, times.size());
    std::sort(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(known));
    // Steps between neighbouring pictures only: a picture not yet arrived (a B-frame decoded later) or lost
    // leaves a step of two intervals or more, above one and a half times the smallest.
    uint64_t smallest = 0;
    for (size_t i = 1; i < known; ++i) {
        const uint64_t gap = times[i] - times[i - 1];
        smallest = gap > 0 && (smallest == 0 || gap < smallest) ? gap : smallest;
    }
    std::array<uint64_t, mp4writer::kRecentTimes> gaps{};
    size_t gapCount = 0;
    for (size_t i = 1; i < known; ++i) {
        const uint64_t gap = times[i] - times[i - 1];
        if (gap > 0 && 2 * gap <= 3 * smallest) {
            gaps[gapCount++] = gap;
        }
    }
    if (gapCount > 0) {
        const auto middle = gaps.begin() + static_cast<std::ptrdiff_t>((gapCount - 1) / 2);
        std::nth_element(gaps.begin(), middle, gaps.begin() + static_cast<std::ptrdiff_t>(gapCount));
        frameDuration_ = *middle;
    }
    MP4WriteResult result = MP4WriteResult::Ok;
    for (uint32_t i = 0; i < count; ++i) {
        if (result != MP4WriteResult::Ok) {
            release(enqueuedFrames_[i].descriptor);
            continue;
        }
        result = writeEntry(enqueuedFrames_[i]);
    }
    enqueuedCount_ = 0;
    return result;
}

MP4WriteResult MP4WriterImpl::writeEntry(const mp4writer::QueuedFrame& entry) {
    EncodedFrameDescriptor* frame = entry.descriptor;
    const bool key = (frame->info.flags & EncodedFrameInfo::FlagKey) != 0;
    if (file_ != nullptr) {
        const AVCodecParameters* codecpar = stream_->codecpar;
        const bool sizeChanged = static_cast<uint32_t>(codecpar->width) != frame->info.displayWidth ||
                                 static_cast<uint32_t>(codecpar->height) != frame->info.displayHeight;
        if (sizeChanged || (key && bytesWritten_ + frame->size >= splitSize_)) {
            const MP4WriteResult closed = closeFile(true);
            if (closed != MP4WriteResult::Ok) {
                release(frame);
                return closed;
            }
        }
    }
    MP4WriteResult result = MP4WriteResult::NoFile;
    if (key && file_ == nullptr) {
        result = openFile(*frame, entry.time);
    }
    if (file_ == nullptr) {
        release(frame);
        return result;
    }
    if (fileDamaged_) {
        release(frame);
        return damageResult();
    }
    // A leading picture shown before the file's first key frame refers to pictures of the previous file (or
    // of none): it has no place in this one.
    if (entry.time < fileTimeBase_) {
        release(frame);
        return MP4WriteResult::Ok;
    }
    int64_t pts = static_cast<int64_t>(entry.time - fileTimeBase_);
    const int64_t dts = decodingTimeOf(pts);
    packet_->buf = av_buffer_create(reinterpret_cast<uint8_t*>(frame), static_cast<size_t>(frame->size),
                                    &MP4WriterImpl::releaseBuffer, this, 0);
    if (packet_->buf == nullptr) {
        release(frame);
        return MP4WriteResult::WriteFailed;
    }
    packet_->data = const_cast<uint8_t*>(frame->data);
    packet_->size = static_cast<int>(frame->size);
    packet_->stream_index = stream_->index;
    packet_->flags = key ? AV_PKT_FLAG_KEY : 0;
    packet_->pts = av_rescale_q(pts, mp4writer::kTimeBase90k, stream_->time_base);
    packet_->dts = av_rescale_q(dts, mp4writer::kTimeBase90k, stream_->time_base);
    // The muxer takes the last sample's length from its packet: without one the file's edit list would end
    // at the last picture's start and players would leave that picture out.
    packet_->duration =
        av_rescale_q(static_cast<int64_t>(frameDuration_), mp4writer::kTimeBase90k, stream_->time_base);
    // On failure libavformat drops its reference, which hands the frame back; no second release follows.
    const int answer = av_interleaved_write_frame(format_, packet_);
    if (answer < 0) {
        char text[64] = {};
        av_strerror(answer, text, sizeof text);
        std::printf("AVERROR(%d): %s\n", answer, text);
        fileDamaged_ = true;
        diskFull_ = mp4writer::isNoSpace(answer) || mp4writer::isNoSpace(io_->error);
        return damageResult();
    }
    lastDecodingTime_ = dts;
    bytesWritten_ += frame->size;
    return MP4WriteResult::Ok;
}

// Decoding times step by the frame interval from the file's first presentation time less its reorder
// delay, so that a stream of constant rate gives samples of one interval each (a constant frame rate) and
// the delay becomes the composition offset (the muxer's edit list starts the file at its first picture). A
// picture that comes after pictures shown later than itself (a B-frame) still decodes before it is shown.
// Pictures lost at the camera leave decoding behind the stream: once the latest presentation time is more
// than twice the deepest reordering (32 pictures) ahead, decoding catches up with one longer sample. A stream
// that reorders by more than the delay has the picture shown at its decoding time rather than refused.
int64_t MP4WriterImpl::decodingTimeOf(int64_t& presentationTime) {
    const auto step = static_cast<int64_t>(frameDuration_);
    latestPresentationTime_ = std::max(latestPresentationTime_, presentationTime);
    int64_t dts = presentationTime - reorderDelay_;
    if (lastDecodingTime_ != INT64_MIN) {
        dts = lastDecodingTime_ + step;
        // A P picture runs ahead of decoding by the B pictures before it, which the reorder depth does not
        // bound: only a lead longer than the deepest reordering is taken for pictures lost.
        const int64_t catchUpLead =
            std::max(2 * reorderDelay_, int64_t(2 * mp4writer::kMaxReorderFrames) * step);
        if (latestPresentationTime_ - dts > catchUpLead + step) {
            dts = latestPresentationTime_ - reorderDelay_;
        }
    }
    dts = std::min(dts, presentationTime);
    if (lastDecodingTime_ != INT64_MIN && dts <= lastDecodingTime_) {
        dts = lastDecodingTime_ + 1;
    }
    presentationTime = std::max(presentationTime, dts);
    return dts;
}

void MP4WriterImpl::releaseBuffer(void* opaque, uint8_t* data) {
    static_cast<MP4WriterImpl*>(opaque)->release(reinterpret_cast<EncodedFrameDescriptor*>(data));
}

void MP4WriterImpl::release(EncodedFrameDescriptor* descriptor) {
    if (releaseCallback_ != nullptr) {
        releaseCallback_(descriptor, releaseContext_);
    }
}

MP4WriteResult MP4WriterImpl::openFile(const EncodedFrameDescriptor& frame, uint64_t time) {
    bytesWritten_ = 0;
    if (!configured_) {
        return MP4WriteResult::CreateFailed;
    }
    const int64_t freeSpace = ioManager_->freeDiskSpace(folder_.c_str());
    if (freeSpace < 0) {
        return MP4WriteResult::NoFile;
    }
    if (static_cast<uint64_t>(freeSpace) <= splitSize_ + reserve_) {
        return MP4WriteResult::DiskFull;
    }
    // JPEG pictures are complete in themselves; the other codecs need their AVCC or hvcC record.
    if (frame.codecConfigSize == 0 && frame.info.codec != EncodedFrameInfo::CodecJpeg) {
        return MP4WriteResult::NoMuxer;
    }
    // A record cut short would describe other parameter sets than the stream's: none is used then.
    if (frame.codecConfigSize > sizeof extraData_) {
        return MP4WriteResult::NoMuxer;
    }
    extraDataSize_ = frame.codecConfigSize;
    std::memcpy(extraData_, frame.codecConfig, extraDataSize_);
    if (!createMuxer(frame)) {
        freeMuxer();
        return MP4WriteResult::NoMuxer;
    }
    char name[512];
    formatMP4FileName(baseName_.c_str(), fileNumber_, name, sizeof name);
    fileName_.assign(name);
    utils::InlineString<511> path(heap());
    buildFilePath(true, path);
    file_ = io::fileOpen(path.c_str(), "wb");
    if (file_ == nullptr) {
        freeMuxer();
        return MP4WriteResult::CreateFailed;
    }
    fileStream_.setFile(file_, false);
    fileDamaged_ = false;
    diskFull_ = false;
    lastDecodingTime_ = INT64_MIN;
    latestPresentationTime_ = 0;
    reorderDelay_ = static_cast<int64_t>(mp4writer::reorderFramesOf(frame) * frameDuration_);
    AVDictionary* options = nullptr;
    av_dict_set(&options, "skip_iods", "0", 0);
    av_dict_set(&options, "iods_video_profile", "127", 0);
    av_dict_set(&options, "video_track_timescale", "90000", 0);
    const int answer = avformat_write_header(format_, &options);
    av_dict_free(&options);
    fileTimeBase_ = time;
    ++fileNumber_;
    if (answer < 0 || io_->error < 0) {
        fileDamaged_ = true;
        diskFull_ = mp4writer::isNoSpace(answer) || mp4writer::isNoSpace(io_->error);
        return damageResult();
    }
    return MP4WriteResult::Ok;
}

bool MP4WriterImpl::createMuxer(const EncodedFrameDescriptor& frame) {
    if (packet_ == nullptr) {
        packet_ = av_packet_alloc();
        if (packet_ == nullptr) {
            return false;
        }
    }
    // libavformat may replace the I/O buffer, so it comes from av_malloc and goes back through the context.
    auto* buffer = static_cast<uint8_t*>(av_malloc(mp4writer::kIOBufferSize));
    if (buffer == nullptr) {
        return false;
    }
    io_ = avio_alloc_context(buffer, mp4writer::kIOBufferSize, 1, &fileStream_, &mp4writer::ioRead,
                             &mp4writer::ioWrite, &mp4writer::ioSeek);
    if (io_ == nullptr) {
        av_free(buffer);
        return false;
    }
    if (avformat_alloc_output_context2(&format_, nullptr, "mp4", "export.mp4") < 0 || format_ == nullptr) {
        return false;
    }
    format_->pb = io_;
    const AVCodecID codecId = mp4writer::codecIdOf(frame.info.codec);
    format_->video_codec_id = codecId;
    stream_ = avformat_new_stream(format_, nullptr);
    if (stream_ == nullptr) {
        return false;
    }
    stream_->time_base = mp4writer::kTimeBase90k;
    AVCodecParameters* codecpar = stream_->codecpar;
    codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    codecpar->codec_id = codecId;
    codecpar->width = static_cast<int>(frame.info.displayWidth);
    codecpar->height = static_cast<int>(frame.info.displayHeight);
    codecpar->sample_aspect_ratio = AVRational{1, 1};
    stream_->sample_aspect_ratio = AVRational{1, 1};
    if (extraDataSize_ > 0) {
        codecpar->extradata =
            static_cast<uint8_t*>(av_mallocz(extraDataSize_ + AV_INPUT_BUFFER_PADDING_SIZE));
        if (codecpar->extradata == nullptr) {
            return false;
        }
        std::memcpy(codecpar->extradata, extraData_, extraDataSize_);
        codecpar->extradata_size = static_cast<int>(extraDataSize_);
    }
    return true;
}

void MP4WriterImpl::buildFilePath(bool unfinished, utils::String& path) const {
    path.assign(folder_);
    path.append("/");
    path.append(fileName_);
    if (unfinished) {
        path.append(kMP4UnfinishedSuffix);
    }
}

// Completes the open file. It takes its own name and is listed in the playlist only when every byte of it
// was written and is on the disk.
MP4WriteResult MP4WriterImpl::closeFile(bool inBackground) {
    // The file before this one first: the playlist lists them in order, and a lost one damages this one.
    const MP4WriteResult before = collectFinished(true);
    MP4WriteResult result = MP4WriteResult::Ok;
    if (file_ != nullptr) {
        // A file that already lost bytes gets no trailer.
        bool complete = !fileDamaged_ && av_write_trailer(format_) >= 0;
        avio_flush(io_);
        errno = 0;
        if (io_->error < 0 || std::fflush(file_) != 0 || std::ferror(file_) != 0) {
            complete = false;
            diskFull_ |= mp4writer::isNoSpace(io_->error) || mp4writer::isNoSpace(errno);
        }
        fileStream_.setFile(nullptr, false);
        if (complete) {
            result = finishClosedFile(inBackground);
        } else {
            errno = 0;
            if (std::fclose(file_) != 0) {
                diskFull_ |= mp4writer::isNoSpace(errno);
            }
            // A file that is not complete stays as written under its unfinished name: no player takes it
            // for a whole clip, and what it holds can still be recovered.
            result = damageResult();
        }
        file_ = nullptr;
    }
    freeMuxer();
    return before != MP4WriteResult::Ok ? before : result;
}

// The closed file's bytes go to the disk before it takes its own name: on the finisher's thread for a
// split, so that the stream's thread goes on with the next file, here otherwise.
MP4WriteResult MP4WriterImpl::finishClosedFile(bool inBackground) {
    MP4FileFinisher::Job job;
    utils::InlineString<511> path(heap());
    buildFilePath(true, path);
    job.unfinishedPath = path.c_str();
    buildFilePath(false, path);
    job.completePath = path.c_str();
    if (fileName_.length() > 0 && playlist_ != nullptr) {
        job.playlistLine = std::string(fileName_.c_str()) + "\n";
        job.playlist = playlist_;
    }
    job.file = file_;
    job.ioManager = ioManager_;
    job.fileNumber = fileNumber_ - 1;
    job.flush = flush_;
    if (inBackground) {
        finisher_.start(std::move(job));
        return MP4WriteResult::Ok;
    }
    const MP4FileFinisher::Outcome outcome = MP4FileFinisher::finish(job);
    diskFull_ |= outcome.diskFull;
    return outcome.complete ? MP4WriteResult::Ok : damageResult();
}

MP4WriteResult MP4WriterImpl::collectFinished(bool block) {
    const std::optional<MP4FileFinisher::Outcome> outcome = block ? finisher_.wait() : finisher_.poll();
    if (!outcome || outcome->complete) {
        return MP4WriteResult::Ok;
    }
    if (!lostFile_) {
        lostFile_ = true;
        lostFileNumber_ = outcome->fileNumber;
    }
    // The files from the lost one on are written again, or not at all: none of them is listed after it.
    fileDamaged_ = true;
    diskFull_ |= outcome->diskFull;
    return damageResult();
}

bool MP4WriterImpl::lostFinishedFile(uint32_t* fileNumber) const {
    if (lostFile_ && fileNumber != nullptr) {
        *fileNumber = lostFileNumber_;
    }
    return lostFile_;
}

void MP4WriterImpl::freeMuxer() {
    extraDataSize_ = 0;
    if (format_ != nullptr) {
        format_->pb = nullptr;
        avformat_free_context(format_);
        format_ = nullptr;
    }
    stream_ = nullptr;
    if (io_ != nullptr) {
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
    fileDamaged_ = false;
}

} // namespace video
