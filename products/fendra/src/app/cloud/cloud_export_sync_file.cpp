#include "cloud/cloud_export_sync_file.h"

#include "io/atomic_file_rw_stream.h"
#include "io/tagged_archiver.h"
#include "io/tagged_unarchiver.h"
#include "utils/four_cc.h"

#include <cstdio>
#include <cstring>

namespace {

using utils::fourCC;

constexpr std::uint32_t kExportSyncMagic = fourCC("ceih");
constexpr std::uint32_t kExportSyncHeaderSize = 12;

std::uint32_t exportSyncLoadLe32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

void exportSyncStoreLe32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// The state bytes: the array takes the count word's length (new bytes 0) and the payload only when it
// fits in that length. A count above the files one export can hold is damaged input.
bool exportSyncReadStates(io::TaggedUnarchiver& in, std::vector<std::uint8_t>& states) {
    std::uint32_t size = 0;
    std::uint8_t type = 0;
    std::uint32_t count = 0;
    if (!in.findRecord(fourCC("cefs"), &size, &type, &count) || (type & io::kArchiveExtraWordBit) == 0 ||
        (type & io::kArchiveCompressedBit) != 0 || size > count) {
        return false;
    }
    if (count > kExportMaxFiles) {
        return false;
    }
    std::vector<std::uint8_t> read(count, CEF_None);
    if (size != 0 && in.readPayload(read.data(), size, 0) != size) {
        return false;
    }
    states = std::move(read);
    return true;
}

} // namespace

void setExportName(char16_t* field, std::size_t length, const std::u16string& text) {
    const std::size_t count = text.size() < length ? text.size() : length;
    std::memcpy(field, text.data(), count * sizeof(char16_t));
    field[count] = u'\0';
}

SyncFileLoadResult CloudExportSyncFile::loadFromFile() {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return SFS_Failed;
    }
    io::FileRWStream stream(file, true);
    return loadFromStream(stream);
}

SyncFileLoadResult CloudExportSyncFile::loadFromStream(io::IReadStream& stream) {
    std::uint8_t header[kExportSyncHeaderSize];
    if (stream.read(header, sizeof header) != sizeof header ||
        exportSyncLoadLe32(header) != kExportSyncMagic) {
        return SFS_Failed;
    }
    if (exportSyncLoadLe32(header + 4) != kExportSyncFileVersion) {
        return SFS_VersionMismatch;
    }
    if (!stream.seek(exportSyncLoadLe32(header + 8), io::kSeekSet)) {
        return SFS_Ok;
    }
    io::TaggedUnarchiver in(&stream);
    if (!in.beginSingleContainer(fourCC("dmin"))) {
        return SFS_Ok;
    }
    // Each step needs the one before; the first that fails ends the reading with what was read.
    (void)(in.readValue(fourCC("cepu"), &exportUUID) && exportSyncReadStates(in, fileStates) &&
           in.readStringType8(fourCC("cdfn"), dropboxFolderName, sizeof dropboxFolderName) &&
           in.readStringType8(fourCC("csfn"), sourceFolderName, sizeof sourceFolderName) &&
           in.readValue(fourCC("ceet"), &reportChoice) &&
           in.readWideString(fourCC("cecf"), tabSeparatedFileName, kExportReportNameLength + 1) &&
           in.readWideString(fourCC("cehf"), htmlFileName, kExportReportNameLength + 1));
    in.endContainer();
    return SFS_Ok;
}

bool CloudExportSyncFile::saveToStream(io::IReadWriteStream& stream) const {
    std::uint8_t header[kExportSyncHeaderSize];
    exportSyncStoreLe32(header, kExportSyncMagic);
    exportSyncStoreLe32(header + 4, kExportSyncFileVersion);
    exportSyncStoreLe32(header + 8, kExportSyncHeaderSize);
    if (stream.write(header, sizeof header) != sizeof header) {
        return false;
    }
    io::TaggedArchiver out(&stream);
    bool ok = out.beginContainer(fourCC("dmin"), 1);
    ok = out.writeValue(fourCC("cepu"), exportUUID) && ok;
    ok = out.writeDataWithExtra(fourCC("cefs"), static_cast<std::uint32_t>(fileStates.size()),
                                fileStates.data(), static_cast<std::uint32_t>(fileStates.size()),
                                io::kArchiveRaw) &&
         ok;
    ok = out.writeStringType8(fourCC("cdfn"), dropboxFolderName) && ok;
    ok = out.writeStringType8(fourCC("csfn"), sourceFolderName) && ok;
    ok = out.writeValue(fourCC("ceet"), reportChoice) && ok;
    ok = out.writeWideString(fourCC("cecf"), tabSeparatedFileName) && ok;
    ok = out.writeWideString(fourCC("cehf"), htmlFileName) && ok;
    return out.endContainer() && ok;
}

bool CloudExportSyncFile::saveToFile(io::IOManager* ioManager) const {
    io::AtomicFileRWStream stream(ioManager, path.c_str(), "wb");
    if (!stream.isOpen()) {
        return false;
    }
    const bool written = saveToStream(stream);
    return stream.close() && written;
}
