#pragma once
// The MP4 writer of one export: muxes the encoded frames handed out by an RTP de-encapsulator front into MP4
// files (libavformat) without copying their bytes, starts a new file at a key frame once the open one would
// reach the split size or when the picture size changes, and lists every file it finished completely in an
// ".m3u" playlist beside them. A file is written under its name with kMP4UnfinishedSuffix appended and takes
// its own name only once it is complete, so that a file cut short (the program ended, the volume filled up)
// never looks like a finished one.
//
// Call flow: createMP4Writer, configure once, writeFrame for every frame (frames are written in batches of
// kMP4WriterBatch), finishFile or destruction to end the open file. Every descriptor given to writeFrame
// comes back exactly once through the release callback: from libavformat once it no longer needs the bytes,
// or from the writer for a frame it did not write. The release callback runs on the thread that is inside
// writeFrame, finishFile or the destructor.
//
// No lock: one thread at a time (the export session's receive thread while it runs, then the thread that
// destroys it).
#include "io/io_fwd.h"
#include "utils/memory.h"
#include "video/video_fwd.h"

#include <cstdint>

namespace video {

inline constexpr uint32_t kMP4WriterBatch = 4;
// What a local export uses: files of at most 650 MiB (plus the frames up to the next key frame) and 500 MiB
// left free on the volume.
inline constexpr uint64_t kMP4ExportSplitSize = 681574400;
inline constexpr uint64_t kMP4ExportReserve = 524288000;
// Appended to the name of the file being written until it is complete.
inline constexpr char kMP4UnfinishedSuffix[] = ".unfinished";

// Results of configure, writeFrame and finishFile.
enum class MP4WriteResult : uint32_t {
    Ok = 0,
    // The free space could not be determined, or a non-key frame came while no file was open.
    NoFile = 1,
    // libavformat refused a packet, or the file could not be written or completed.
    WriteFailed = 2,
    // Not enough free space on the volume.
    DiskFull = 3,
    // The file could not be created (or the base name is not a plain file name).
    CreateFailed = 4,
    // The first frame carries no decoder configuration record, or the muxer could not be set up.
    NoMuxer = 5,
};

// Puts a file's bytes on the disk (0, or -1 with errno); the default is fdatasync.
using MP4FileFlush = int (*)(int fd);

struct MP4WriterParameters {
    using ReleaseCallback = void (*)(EncodedFrameDescriptor* descriptor, void* context);

    ReleaseCallback releaseCallback = nullptr;
    void* releaseContext = nullptr;
    uint32_t firstFileNumber = 0;
    uint64_t splitSize = UINT64_MAX;
    uint64_t reserve = 0;
    uint8_t writePlaylist = 0;
    // Null: fdatasync.
    MP4FileFlush flush = nullptr;
};

class MP4Writer : public utils::HeapObject {
public:
    // Writes the queued frames and finishes the open file.
    ~MP4Writer() override = default;

    // Creates the folder and opens (or creates) the playlist "<folder>/<baseName>.m3u". The base name must
    // be a plain file name (no '/', not "." or ".."); otherwise the result is CreateFailed and nothing is
    // written later. A playlist that cannot be opened is silently left out.
    virtual MP4WriteResult configure(const char* folder, const char* baseName,
                                     const MP4WriterParameters& parameters) = 0;
    // Queues the frame with its presentation time (90 kHz ticks); a full batch is written at once and its
    // result returned.
    virtual MP4WriteResult writeFrame(EncodedFrameDescriptor* descriptor, uint64_t time) = 0;
    // The number the next file gets: file n is "<baseName>_n.mp4", file 0 "<baseName>.mp4".
    virtual uint32_t getFileNumber() const = 0;
    // Writes the queued frames and completes the open file. Ok when every byte reached the disk, the file
    // took its own name and was listed in the playlist as finished; WriteFailed (DiskFull) when any write
    // failed: the damaged file stays under its unfinished name and is never listed. Also Ok when there was
    // nothing to finish.
    virtual MP4WriteResult finishFile() = 0;
    // Whether a file is open: after a failed write, the damaged file (number getFileNumber() - 1); after a
    // failed opening, none.
    virtual bool hasOpenFile() const = 0;
    // Whether a file closed at a split could not be completed afterwards (its bytes did not reach the disk,
    // which the writer learns while it writes the next one); its number goes to fileNumber. The files
    // after it are damaged too: the set of files is whole only up to the lost one.
    virtual bool lostFinishedFile(uint32_t* fileNumber) const = 0;

protected:
    using utils::HeapObject::HeapObject;
};

// Null when the heap has no memory.
MP4Writer* createMP4Writer(utils::IHeap* heap, io::IOManager* ioManager);

// The file name of file `number` of an export: "<baseName>.mp4" for 0, "<baseName>_<number>.mp4" otherwise.
void formatMP4FileName(const char* baseName, uint32_t number, char* out, uint64_t capacity);

} // namespace video
