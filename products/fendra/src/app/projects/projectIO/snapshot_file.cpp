#include "projects/projectIO/snapshot_file.h"

#include "io/atomic_file_rw_stream.h"
#include "io/jpeg.h"
#include "io/tagged_archiver.h"
#include "io/tagged_unarchiver.h"
#include "projects/projectIO/item_file.h"
#include "projects/projectIO/project_key_settings.h"
#include "utils/four_cc.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace project {
namespace {

using utils::fourCC;

constexpr std::int32_t kJpegQuality = 100;
constexpr std::int32_t kNotSnapshotFile = 4;
// The picture's bytes move from the file in chunks this large: a whole snapshot in one or two reads.
constexpr std::uint32_t kSnapshotCopyChunk = 65536;

// Checks the header and opens the body; false for anything that is not a readable snapshot file.
bool openBody(io::IReadStream& stream, ItemHeader& header) {
    return readItemHeader(stream, fourCC("itsf"), header) == 0 &&
           (header.scheme == kItemSchemeBlob || header.scheme == kItemSchemeLegacy) &&
           seekToBody(stream, header);
}

PrivateRead readPicture(io::TaggedUnarchiver& unarchiver, const ItemHeader& header, const char* key,
                        HeapBuffer& plain) {
    return readEncryptedRecord(unarchiver, fourCC("dsnd"), fourCC("dsnh"), true, header.scheme, key, plain);
}

bool decodeInto(SnapshotImage& image, const std::uint8_t* jpeg, std::uint64_t size, utils::IHeap* heap) {
    io::JPEGImage decoded = io::decodeJPEG(heap, jpeg, size, io::kJPEGPixelRGBA, 0, 0, 0);
    if (decoded.kind == 0 || decoded.pixels == nullptr) {
        return false;
    }
    image.width = decoded.width;
    image.height = decoded.height;
    image.rgba.resize(static_cast<std::size_t>(decoded.width) * decoded.height * 4);
    for (std::uint32_t row = 0; row < decoded.height; ++row) {
        std::memcpy(image.rgba.data() + static_cast<std::size_t>(row) * decoded.width * 4,
                    decoded.pixels + static_cast<std::size_t>(row) * decoded.stride, decoded.width * 4u);
    }
    io::freeDecodedJPEG(&decoded);
    return true;
}

} // namespace

std::int32_t writeSnapshotImage(const SnapshotImage& image, io::IReadWriteStream& stream, utils::IHeap* heap,
                                const char* key) {
    if (image.width == 0 || image.height == 0 ||
        image.rgba.size() < static_cast<std::size_t>(image.width) * image.height * 4) {
        return kItemNoMemory;
    }
    io::EncodedJPEG jpeg =
        io::encodeJPEG(heap != nullptr ? heap : utils::defaultHeap(), image.rgba.data(), image.width,
                       image.height, image.width * 4, io::kJPEGEncodeRGBA, kJpegQuality);
    if (jpeg.data == nullptr) {
        return kItemNoMemory;
    }
    std::int32_t result = kItemBadHeader;
    if (writeItemHeader(stream, fourCC("itsf"))) {
        io::TaggedArchiver archiver(&stream, heap);
        io::DynamicBufferRWStream plain(jpeg.heap, jpeg.data, jpeg.size, 1);
        jpeg.data = nullptr;
        (void)plain.seek(0, io::kSeekEnd);
        result = writeEncryptedRecord(archiver, fourCC("dsnd"), plain, heap, keyOrDefault(key));
    }
    io::freeEncodedJPEG(&jpeg);
    return result;
}

std::int32_t readSnapshotImage(SnapshotImage& image, io::IReadStream& stream, utils::IHeap* heap,
                               const char* key) {
    ItemHeader header;
    if (!openBody(stream, header)) {
        return kItemOk;
    }
    if (header.scheme != kItemSchemeBlob) {
        return kItemIncomplete;
    }
    io::TaggedUnarchiver unarchiver(&stream, heap);
    HeapBuffer plain(heap);
    switch (readPicture(unarchiver, header, key != nullptr ? key : "", plain)) {
    case PrivateRead::kOk:
        return decodeInto(image, plain.data(), plain.used, heap) ? kItemOk : kItemBadHeader;
    case PrivateRead::kDecryptFailed:
    case PrivateRead::kMissingHmac:
        return kItemDecryptFailed;
    default:
        return kItemOk;
    }
}

std::int32_t readSnapshotJpeg(io::IReadStream& stream, const char* key, std::vector<std::uint8_t>& jpeg) {
    ItemHeader header;
    if (!openBody(stream, header)) {
        return kItemOk;
    }
    if (header.scheme != kItemSchemeBlob) {
        return kItemIncomplete;
    }
    io::TaggedUnarchiver unarchiver(&stream);
    HeapBuffer plain(utils::defaultHeap());
    switch (readPicture(unarchiver, header, key != nullptr ? key : "", plain)) {
    case PrivateRead::kOk:
        jpeg.assign(plain.data(), plain.data() + plain.used);
        return kItemOk;
    case PrivateRead::kAbsent:
        return kItemIncomplete;
    case PrivateRead::kNoMemory:
        return kItemOk;
    default:
        return kItemDecryptFailed;
    }
}

std::int32_t exportSnapshotImage(io::IOManager* ioManager, const char* targetPath, io::IReadStream& stream,
                                 utils::IHeap* heap, const char* key) {
    ItemHeader header;
    if (key == nullptr || key[0] == 0 || !openBody(stream, header)) {
        return kItemBadHeader;
    }
    io::TaggedUnarchiver unarchiver(&stream, heap);
    HeapBuffer plain(heap);
    switch (readPicture(unarchiver, header, key, plain)) {
    case PrivateRead::kOk:
        break;
    case PrivateRead::kAbsent:
        return kItemIncomplete;
    case PrivateRead::kNoMemory:
        return kItemOk;
    default:
        return kItemDecryptFailed;
    }
    io::AtomicFileRWStream target(ioManager, targetPath, "wb");
    if (!target.isOpen() || target.write(plain.data(), plain.used) != plain.used || !target.close()) {
        return kItemBadHeader;
    }
    return kItemOk;
}

std::int32_t readSnapshotDataBlock(io::IReadStream& stream, io::DynamicBufferRWStream& block) {
    ItemHeader header;
    if (!openBody(stream, header)) {
        return kNotSnapshotFile;
    }
    io::TaggedUnarchiver unarchiver(&stream);
    std::uint32_t size = 0;
    std::uint8_t type = 0;
    std::uint32_t extra = 0;
    if (!unarchiver.findRecord(fourCC("dsnd"), &size, &type, &extra)) {
        return kItemIncomplete;
    }
    (void)block.seek(0, io::kSeekSet);
    std::vector<std::uint8_t> chunk(std::min<std::uint32_t>(size, kSnapshotCopyChunk));
    for (std::uint32_t left = size; left != 0;) {
        const std::uint32_t n = std::min<std::uint32_t>(left, kSnapshotCopyChunk);
        if (stream.read(chunk.data(), n) != n || block.write(chunk.data(), n) != n) {
            return kItemIncomplete;
        }
        left -= n;
    }
    return kItemOk;
}

std::int32_t writeSnapshotDataBlock(io::IReadWriteStream& stream, io::DynamicBufferRWStream& block) {
    if (!writeItemHeader(stream, fourCC("itsf"))) {
        return kItemBadHeader;
    }
    io::TaggedArchiver archiver(&stream);
    const std::uint64_t length = block.tell();
    if (length > UINT32_MAX || !archiver.writeData(fourCC("dsnd"), block.data(),
                                                   static_cast<std::uint32_t>(length), io::kArchiveRaw)) {
        return kItemWriteFailed;
    }
    return kItemOk;
}

} // namespace project
