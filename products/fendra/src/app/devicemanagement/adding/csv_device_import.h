#pragma once
// The tab-separated device import: reads a device list file (a spreadsheet saved as Unicode or UTF-8
// text), finds its title row of bracketed column keys, turns every data row into a CsvDeviceEntry ready for
// adding a camera, and collects what the user sees before importing: the columns found, missing and
// ignored, the invalid values per line, the rows ignored as duplicate MAC addresses or beyond the project's
// camera limit, and an overall status.
//
// Thread: main thread (the file is read synchronously).

#include "fendra_fwd.h"
#include "io/csv.h"
#include "model/device_configuration.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace devicemanagement {

enum class CsvEncoding : std::int32_t { Unknown = 0, Unsupported = 1, Utf8 = 2, Utf16LE = 3 };

enum class CsvValidationStatus : std::uint32_t {
    None = 0,
    InvalidFile = 0x40,
    Valid = 0x80,
    NoTitleRow = 0x100,
    ValidWithWarnings = 0x800,
    UnsupportedEncoding = 0x1000,
};

inline constexpr int kCsvKeyCount = 16;
enum CsvKey : int {
    CK_Name = 0,
    CK_ProductName = 1,
    CK_Ctn = 2,
    CK_SerialNumber = 3,
    CK_FirmwareVersion = 4,
    CK_Info = 5,
    CK_Mac = 6,
    CK_PasswordService = 7,
    CK_PasswordUser = 8,
    CK_PasswordLive = 9,
    CK_Dhcp = 10,
    CK_Ip = 11,
    CK_Subnet = 12,
    CK_Gateway = 13,
    CK_TimeServer = 14,
    CK_Dns = 15,
};
// The lower-case key texts by key index, "[name]" to "[dns]".
const char* csvKeyText(int key);

// The reader's limits for an import file.
inline constexpr io::CsvLimits kCsvImportLimits{2097152, 600, 64};

// One accepted data row.
struct CsvDeviceEntry {
    model::DeviceConfiguration configuration;
    char16_t info[256] = {};
    char16_t serialNumber[19] = {};
    char16_t commercialTypeNumber[33] = {};
    char16_t productName[64] = {};
    std::uint32_t firmwareVersion = 0; // major << 24 | minor << 16 | build; 0 = none
    std::uint8_t secondList = 0;
};

struct CsvValueError {
    // The cell's text as cleaned; a password's text is never kept (a mask stands in for it).
    std::u16string text;
    int key = 0;
    std::uint32_t violations = 0; // password-policy bits, 0 for other keys
};

struct CsvRowError {
    std::uint64_t lineNumber = 0;
    std::vector<CsvValueError> values;
};

struct CsvDuplicateRow {
    std::uint64_t lineNumber = 0;
    std::u16string macText;
};

struct CsvIgnoredRows {
    std::vector<CsvDuplicateRow> duplicates;
    // Lines beyond the camera limit; both 0xFFFFFFFF (kCsvNoLine) when no row is beyond it.
    std::uint32_t firstLimitLine = 0xFFFFFFFF;
    std::uint32_t lastLimitLine = 0xFFFFFFFF;
    std::uint32_t ignoredCount = 0;
};
inline constexpr std::uint32_t kCsvNoLine = 0xFFFFFFFF;

struct CsvColumnInfo {
    std::vector<int> foundKeys;           // key indexes in column order
    std::vector<std::string> missingKeys; // key texts
    std::vector<std::u16string> ignoredTitles;
};

struct CsvColumnMapping {
    int column = 0;
    int key = 0;
};

struct CsvValidationResult {
    std::vector<CsvColumnMapping> columns;
    CsvColumnInfo columnInfo;
    std::vector<CsvDeviceEntry> entries;
    std::vector<CsvRowError> rowErrors;
    std::vector<std::array<std::uint8_t, 6>> macs;
    CsvIgnoredRows ignored;
    CsvEncoding encoding = CsvEncoding::Unknown;
    CsvValidationStatus status = CsvValidationStatus::None;
    // Why an invalid file is not a table, and on which line (1-based among the non-empty lines); None and 0
    // when the reason is its size, its line or cell count, or it could not be read.
    io::CsvFault fault = io::CsvFault::None;
    std::uint64_t faultLine = 0;
    // The title row is the one the program's own tab-separated report writes: only then do texts carry the
    // report's formula guard, which the import takes off.
    bool ownReport = false;
};

// What the reader asks of the project the cameras go into.
class ICsvImportTarget {
public:
    virtual ~ICsvImportTarget() = default;
    virtual std::size_t remainingDeviceCapacity() const = 0;
    virtual bool hasDeviceWithMac(const std::uint8_t* mac) const = 0;
};

// The open project as an import target.
class ProjectImportTarget final : public ICsvImportTarget {
public:
    explicit ProjectImportTarget(const model::ProjectModel& model) : model_(model) {}
    std::size_t remainingDeviceCapacity() const override;
    bool hasDeviceWithMac(const std::uint8_t* mac) const override;

private:
    const model::ProjectModel& model_;
};

class CsvDeviceImportReader {
public:
    explicit CsvDeviceImportReader(const ICsvImportTarget& target, io::CsvLimits limits = kCsvImportLimits)
        : target_(target), limits_(limits) {}

    // Reads the file from scratch and returns its status; the result holds everything found.
    CsvValidationStatus readFile(const std::string& path);
    const CsvValidationResult& result() const { return result_; }

    // Row index of the title row among the document's non-empty rows, or -1; fills the column map and the
    // column information.
    int findTitleRow(const io::CsvDocument& document);
    // False when there is no title row; otherwise fills entries, row errors and ignored rows.
    bool convertRows(const io::CsvDocument& document);

private:
    void reset();
    void convertRow(const io::CsvDocument& document, int row, std::uint64_t lineNumber);
    bool isOwnReportTitleRow(const io::CsvDocument& document, int row) const;

    const ICsvImportTarget& target_;
    io::CsvLimits limits_;
    CsvValidationResult result_;
};

// A cell's text as the value rules see it: converted to UTF-16 (at most 511 units) and cleaned, every lone
// surrogate becoming "?"; characters outside the basic plane (an emoji in a name) stay as they are.
std::u16string csvCleanCellText(const io::CsvDocument& document, const void* cell);

} // namespace devicemanagement
