// The device import over arbitrary files: whatever the bytes, the reader gives a status, a fault line only
// for a file it could not split, and entries and errors that name lines of the file.
#include "devicemanagement/adding/csv_device_import.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

class DeviceImportFuzzTarget final : public devicemanagement::ICsvImportTarget {
public:
    std::size_t remainingDeviceCapacity() const override { return 500; }
    bool hasDeviceWithMac(const std::uint8_t* mac) const override { return mac[5] == 0xEE; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    char path[] = "/tmp/device_import_fuzz_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        return 0;
    }
    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        close(fd);
        unlink(path);
        return 0;
    }
    if (size > 0) {
        std::fwrite(data, 1, size, file);
    }
    std::fclose(file);
    DeviceImportFuzzTarget target;
    devicemanagement::CsvDeviceImportReader reader(target);
    const devicemanagement::CsvValidationStatus status = reader.readFile(path);
    unlink(path);
    const devicemanagement::CsvValidationResult& result = reader.result();
    require(status == result.status);
    require(result.faultLine == 0 || status == devicemanagement::CsvValidationStatus::InvalidFile);
    require(result.entries.size() <= 500);
    for (const devicemanagement::CsvRowError& row : result.rowErrors) {
        require(row.lineNumber >= 2 && row.lineNumber <= 601 && !row.values.empty());
    }
    return 0;
}
