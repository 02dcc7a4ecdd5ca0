#include "projects/projectIO/project_file.h"

#include "io/tagged_archiver.h"
#include "io/tagged_unarchiver.h"
#include "projects/projectIO/item_file.h"
#include "projects/projectIO/project_archive.h"
#include "projects/projectIO/project_key_settings.h"
#include "utils/four_cc.h"

namespace project {
namespace {

using utils::fourCC;

constexpr std::uint64_t kProjectFilePrivateInitialSize = 4096;
constexpr std::uint16_t kLegacyProjectScheme = 0;

bool writePublicSection(io::TaggedArchiver& archiver, const Project& project) {
    if (!archiver.beginContainer(fourCC("pinf"), 1)) {
        return false;
    }
    const bool info = writeProjectInfo(archiver, project.info_);
    if (!archiver.endContainer() || !info || !archiver.beginContainer(fourCC("pcom"), 1)) {
        return false;
    }
    const bool defaults = writeProjectDefaults(archiver, project.defaults);
    return archiver.endContainer() && defaults;
}

bool writeProjectPrivateSection(io::TaggedArchiver& archiver, const ProjectDefaults& defaults) {
    if (!archiver.beginContainer(fourCC("pcop"), 5)) {
        return false;
    }
    const bool written = archiver.writeString(fourCC("prps"), defaults.servicePassword) &&
                         archiver.writeString(fourCC("prpu"), defaults.userPassword) &&
                         archiver.writeString(fourCC("prpl"), defaults.livePassword) &&
                         archiver.writeString(fourCC("prpu"), defaults.relvaneEmail) &&
                         archiver.writeString(fourCC("prpp"), defaults.relvanePassword);
    return archiver.endContainer() && written;
}

template<std::size_t N>
void readProjectSecret(io::Unarchiver& unarchiver, const char* tag, char (&field)[N], std::uint32_t flag,
                       std::uint32_t* flags) {
    std::uint32_t code = 0;
    __builtin_memcpy(&code, tag, 4);
    field[0] = 0;
    if (!unarchiver.readString(code, field, N)) {
        field[0] = 0;
    }
    if (field[0] != 0) {
        *flags |= flag;
    }
}

// The two "prpu" records are told apart by their order: each lookup goes on after the record found before.
void readProjectPrivateSection(io::TaggedUnarchiver& unarchiver, ProjectDefaults& defaults, bool legacy) {
    if (!unarchiver.beginContainer(fourCC("pcop"), nullptr)) {
        return;
    }
    std::uint32_t flags = 0;
    defaults.servicePassword[0] = 0;
    const bool hasService = unarchiver.readString(fourCC("prps"), defaults.servicePassword, 44);
    if (!hasService) {
        defaults.servicePassword[0] = 0;
    }
    if (defaults.servicePassword[0] != 0) {
        flags |= PF_ServicePassword;
    }
    readProjectSecret(unarchiver, "prpu", defaults.userPassword, PF_UserPassword, &flags);
    readProjectSecret(unarchiver, "prpl", defaults.livePassword, PF_LivePassword, &flags);
    if (!legacy) {
        readProjectSecret(unarchiver, "prpu", defaults.relvaneEmail, PF_RelvaneEmail, &flags);
        readProjectSecret(unarchiver, "prpp", defaults.relvanePassword, PF_RelvanePassword, &flags);
    }
    if (!hasService) {
        flags = 0;
    }
    defaults.parameterFlags |= flags;
    unarchiver.endContainer();
}

} // namespace

std::int32_t writeProjectFile(Project& project, io::IReadWriteStream& stream, utils::IHeap* heap) {
    if (!writeItemHeader(stream, fourCC("itpr"))) {
        return kItemBadHeader;
    }
    io::TaggedArchiver archiver(&stream, heap);
    if (!writePublicSection(archiver, project)) {
        return kItemWriteFailed;
    }
    io::DynamicBufferRWStream plain(heap, kProjectFilePrivateInitialSize, kProjectFilePrivateInitialSize);
    io::TaggedArchiver privateArchiver(&plain, heap);
    if (!writeProjectPrivateSection(privateArchiver, project.defaults)) {
        return kItemWriteFailed;
    }
    if (writeEncryptedRecord(archiver, fourCC("pchu"), plain, heap,
                             keyOrDefault(project.auxiliary.projectKey)) != kItemOk) {
        return kItemWriteFailed;
    }
    return archiver.writeWideString(fourCC("ppwh"), project.passwordHint) ? kItemOk : kItemWriteFailed;
}

std::int32_t readProjectFile(Project& project, io::IReadStream& stream, utils::IHeap* heap) {
    ItemHeader header;
    if (readItemHeader(stream, fourCC("itpr"), header) != 0 ||
        (header.scheme != kItemSchemeBlob && header.scheme != kLegacyProjectScheme) ||
        !seekToBody(stream, header)) {
        return kItemBadHeader;
    }
    io::TaggedUnarchiver unarchiver(&stream, heap);
    bool infoRead = false;
    if (unarchiver.beginSingleContainer(fourCC("pinf"))) {
        infoRead = readProjectInfo(unarchiver, project.info_);
        unarchiver.endContainer();
    }
    if (infoRead && unarchiver.beginSingleContainer(fourCC("pcom"))) {
        (void)readProjectDefaults(unarchiver, project.defaults);
        unarchiver.endContainer();
    }
    std::int32_t result = kItemOk;
    HeapBuffer plain(heap);
    const PrivateRead read =
        readEncryptedRecord(unarchiver, fourCC("pchu"), fourCC("phma"), false, header.scheme,
                            keyOrDefault(project.auxiliary.projectKey), plain);
    if (read == PrivateRead::kOk) {
        io::BufferRWStream privateStream(plain.data(), plain.used);
        io::TaggedUnarchiver privateArchive(&privateStream, heap);
        readProjectPrivateSection(privateArchive, project.defaults, header.scheme != kItemSchemeBlob);
    } else if (read != PrivateRead::kAbsent) {
        result = kItemDecryptFailed;
    }
    if (!unarchiver.readWideString(fourCC("ppwh"), project.passwordHint, 512)) {
        project.passwordHint[0] = 0;
        return kItemIncomplete;
    }
    return result;
}

std::int32_t readProjectFileInfo(ProjectInfo& info, io::IReadStream& stream) {
    ItemHeader header;
    const std::uint32_t faults = readItemHeader(stream, fourCC("itpr"), header);
    if ((faults & kHeaderShort) != 0) {
        return kInfoUnreadable;
    }
    std::int32_t result = 0;
    if ((faults & kHeaderWrongTag) != 0) {
        result |= kInfoWrongTag;
    }
    if ((faults & kHeaderNewer) != 0) {
        result |= kInfoNewerVersion;
    }
    if (header.scheme != kItemSchemeBlob && header.scheme != kLegacyProjectScheme) {
        result |= kInfoUnknownScheme;
    }
    if (header.version < kItemFileVersion) {
        info.needsSave = 1;
    }
    if (!seekToBody(stream, header)) {
        return result | kInfoUnreadable;
    }
    io::TaggedUnarchiver unarchiver(&stream);
    bool found = false;
    if (unarchiver.beginSingleContainer(fourCC("pinf"))) {
        found = readProjectInfo(unarchiver, info);
        unarchiver.endContainer();
    }
    return found ? result : result | kInfoUnreadable;
}

} // namespace project
