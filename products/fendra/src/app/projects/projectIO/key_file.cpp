#include "projects/projectIO/key_file.h"

#include "io/tagged_archiver.h"
#include "io/tagged_unarchiver.h"
#include "projects/projectIO/item_file.h"
#include "projects/projectIO/project_archive.h"
#include "projects/projectIO/project_key_settings.h"
#include "utils/four_cc.h"

namespace project {
namespace {

using utils::fourCC;

constexpr std::uint64_t kKeyFilePrivateInitialSize = 4096;

} // namespace

std::int32_t writeKeyFile(Project& project, io::IReadWriteStream& stream, utils::IHeap* heap,
                          const char* password) {
    project.auxiliary.id = project.info_.id;
    if (!writeItemHeader(stream, fourCC("itax"))) {
        return kItemBadHeader;
    }
    io::TaggedArchiver archiver(&stream, heap);
    io::DynamicBufferRWStream plain(heap, kKeyFilePrivateInitialSize, kKeyFilePrivateInitialSize);
    io::TaggedArchiver privateArchiver(&plain, heap);
    if (!privateArchiver.beginContainer(fourCC("pxdo"), 1)) {
        return kItemWriteFailed;
    }
    const bool written = writeAuxiliary(privateArchiver, project.auxiliary);
    if (!privateArchiver.endContainer() || !written) {
        return kItemWriteFailed;
    }
    return writeEncryptedRecord(archiver, fourCC("pxdk"), plain, heap, keyOrDefault(password));
}

std::int32_t readKeyFile(ProjectAuxiliary& auxiliary, io::IReadStream& stream, utils::IHeap* heap,
                         const char* password, PrivateRead* privateRead) {
    ItemHeader header;
    if (readItemHeader(stream, fourCC("itax"), header) != 0 ||
        (header.scheme != kItemSchemeBlob && header.scheme != kItemSchemeLegacy) ||
        !seekToBody(stream, header)) {
        return kItemBadHeader;
    }
    io::TaggedUnarchiver unarchiver(&stream, heap);
    HeapBuffer plain(heap);
    const PrivateRead read = readEncryptedRecord(unarchiver, fourCC("pxdk"), fourCC("pxhs"), false,
                                                 header.scheme, keyOrDefault(password), plain);
    if (privateRead != nullptr) {
        *privateRead = read;
    }
    if (read != PrivateRead::kOk) {
        if (header.scheme == kItemSchemeBlob) {
            return kItemOk;
        }
        return read == PrivateRead::kAbsent ? kItemBadHeader : kItemDecryptFailed;
    }
    io::BufferRWStream privateStream(plain.data(), plain.used);
    io::TaggedUnarchiver privateArchive(&privateStream, heap);
    ProjectAuxiliary parsed = auxiliary;
    if (!privateArchive.beginSingleContainer(fourCC("pxdo"))) {
        return kItemIncomplete;
    }
    const bool complete = readAuxiliary(privateArchive, parsed);
    privateArchive.endContainer();
    if (!complete) {
        return kItemIncomplete;
    }
    auxiliary = parsed;
    return kItemOk;
}

} // namespace project
