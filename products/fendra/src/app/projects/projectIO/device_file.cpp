#include "projects/projectIO/device_file.h"

#include "io/tagged_archiver.h"
#include "io/tagged_unarchiver.h"
#include "projects/projectIO/item_file.h"
#include "projects/projectIO/project_archive.h"
#include "utils/four_cc.h"
#include "utils/spooky_hash.h"

#include <cstring>

namespace project {
namespace {

using utils::fourCC;

constexpr std::uint64_t kDeviceFilePrivateInitialSize = 1024;
// Version 3 of the private container has no cloud-portal account.
constexpr std::uint32_t kPrivateVersionWithoutAccount = 3;

bool hasKey(const char* key) {
    return key != nullptr && key[0] != 0;
}

bool writeDevicePrivateSection(io::TaggedArchiver& archiver, const Device& device) {
    if (!archiver.beginContainer(fourCC("prda"), 4)) {
        return false;
    }
    const bool inside = archiver.writeString(fourCC("prps"), device.servicePassword) &&
                        archiver.writeString(fourCC("prpu"), device.userPassword) &&
                        archiver.writeString(fourCC("prpl"), device.livePassword) &&
                        archiver.writeWideString(fourCC("prpu"), device.relvaneAccount);
    if (!archiver.endContainer() || !inside || !archiver.writeString(fourCC("prpa"), device.loginPassword)) {
        return false;
    }
    return device.wlanPassphrase[0] == 0 || archiver.writeString(fourCC("prwp"), device.wlanPassphrase);
}

template<std::size_t N>
void readDeviceSecret(io::Unarchiver& unarchiver, std::uint32_t tag, char (&field)[N]) {
    (void)unarchiver.readString(tag, field, N);
}

void readDevicePrivateSection(io::TaggedUnarchiver& unarchiver, Device& device, bool legacy) {
    std::uint32_t version = 0;
    if (unarchiver.beginContainer(fourCC("prda"), &version)) {
        readDeviceSecret(unarchiver, fourCC("prps"), device.servicePassword);
        readDeviceSecret(unarchiver, fourCC("prpu"), device.userPassword);
        readDeviceSecret(unarchiver, fourCC("prpl"), device.livePassword);
        if (!legacy && version != kPrivateVersionWithoutAccount) {
            (void)unarchiver.readWideString(fourCC("prpu"), device.relvaneAccount, 128);
        }
        unarchiver.endContainer();
    }
    readDeviceSecret(unarchiver, fourCC("prpa"), device.loginPassword);
    std::memset(device.wlanPassphrase, 0, sizeof device.wlanPassphrase);
    readDeviceSecret(unarchiver, fourCC("prwp"), device.wlanPassphrase);
}

bool readPublicSection(io::TaggedUnarchiver& unarchiver, Device& device) {
    if (!unarchiver.beginSingleContainer(fourCC("puda"))) {
        return false;
    }
    const bool identity = readDevice(unarchiver, device);
    unarchiver.endContainer();
    return identity;
}

} // namespace

std::int32_t writeDeviceFile(const Device& device, io::IReadWriteStream& stream, utils::IHeap* heap,
                             const char* projectKey) {
    // A project without its own key cannot protect camera passwords: nothing is written.
    if (!hasKey(projectKey)) {
        return kItemBadHeader;
    }
    if (!writeItemHeader(stream, fourCC("itdd"))) {
        return kItemBadHeader;
    }
    io::TaggedArchiver archiver(&stream, heap);
    if (!archiver.beginContainer(fourCC("puda"), 1)) {
        return kItemWriteFailed;
    }
    const bool written = writeDevice(archiver, device);
    if (!archiver.endContainer() || !written) {
        return kItemWriteFailed;
    }
    io::DynamicBufferRWStream plain(heap, kDeviceFilePrivateInitialSize, kDeviceFilePrivateInitialSize);
    io::TaggedArchiver privateArchiver(&plain, heap);
    if (!writeDevicePrivateSection(privateArchiver, device)) {
        return kItemWriteFailed;
    }
    return writeEncryptedRecord(archiver, fourCC("prch"), plain, heap, projectKey);
}

std::uint64_t deviceFileDigest(const Device& device, utils::IHeap* heap, const char* projectKey) {
    if (!hasKey(projectKey)) {
        return 0;
    }
    io::DynamicBufferRWStream plain(heap, kDeviceFilePrivateInitialSize, kDeviceFilePrivateInitialSize);
    io::TaggedArchiver archiver(&plain, heap);
    if (!archiver.beginContainer(fourCC("puda"), 1) || !writeDevice(archiver, device) ||
        !archiver.endContainer()) {
        return 0;
    }
    io::TaggedArchiver privateArchiver(&plain, heap);
    if (!writeDevicePrivateSection(privateArchiver, device)) {
        return 0;
    }
    utils::SpookyHashState state;
    utils::spookyHashInit(&state, 0, 0);
    utils::spookyHashUpdate(&state, plain.data(), static_cast<std::size_t>(plain.tell()));
    utils::spookyHashUpdate(&state, projectKey, std::strlen(projectKey));
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    utils::spookyHashFinal(&state, &first, &second);
    return first != 0 ? first : 1;
}

std::int32_t readDeviceFile(Device& device, io::IReadStream& stream, utils::IHeap* heap,
                            const char* projectKey) {
    if (!hasKey(projectKey)) {
        return kItemBadHeader;
    }
    ItemHeader header;
    const std::uint32_t faults = readItemHeader(stream, fourCC("itdd"), header);
    if (faults == kHeaderNewer) {
        return kItemNewerVersion;
    }
    if (faults != 0 || (header.scheme != kItemSchemeBlob && header.scheme != kItemSchemeLegacy) ||
        !seekToBody(stream, header)) {
        return kItemBadHeader;
    }
    io::TaggedUnarchiver unarchiver(&stream, heap);
    (void)readPublicSection(unarchiver, device);
    HeapBuffer plain(heap);
    const bool legacy = header.scheme != kItemSchemeBlob;
    switch (readEncryptedRecord(unarchiver, fourCC("prch"), fourCC("phma"), false, header.scheme, projectKey,
                                plain)) {
    case PrivateRead::kOk:
        break;
    case PrivateRead::kAbsent:
        return legacy ? kItemIncomplete : kItemOk;
    case PrivateRead::kNoMemory:
        return kItemNoMemory;
    case PrivateRead::kDecryptFailed:
    case PrivateRead::kMissingHmac:
    case PrivateRead::kDamaged:
        return legacy ? kItemDecryptFailed : kItemWrongKey;
    }
    io::BufferRWStream privateStream(plain.data(), plain.used);
    io::TaggedUnarchiver privateArchive(&privateStream, heap);
    readDevicePrivateSection(privateArchive, device, legacy);
    return kItemOk;
}

bool readDeviceFilePublic(Device& device, io::IReadStream& stream) {
    ItemHeader header;
    if (readItemHeader(stream, fourCC("itdd"), header) != 0 || !seekToBody(stream, header)) {
        return false;
    }
    io::TaggedUnarchiver unarchiver(&stream);
    return readPublicSection(unarchiver, device);
}

} // namespace project
