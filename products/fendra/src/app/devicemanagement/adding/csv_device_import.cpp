#include "devicemanagement/adding/csv_device_import.h"

#include "export/text_report.h"

#include "helper/conversion_helpers.h"
#include "io/file.h"
#include "model/project_model.h"
#include "ui/password_policy.h"
#include "utils/string.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace devicemanagement {

namespace {

constexpr const char* kCsvImportKeys[kCsvKeyCount] = {
    "[name]",   "[productname]",      "[ctn]",           "[serialnumber]",  "[fwversion]", "[info]",
    "[mac]",    "[password:service]", "[password:user]", "[password:live]", "[dhcp]",      "[ip]",
    "[subnet]", "[gateway]",          "[timeserver]",    "[dns]",
};

constexpr int kCsvImportCellUnits = 511;
constexpr std::size_t kCsvImportTitleBytes = 127;
// What an invalid password shows instead of its text.
constexpr const char16_t* kCsvImportPasswordMask = u"\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

// The document's rows without the field-less row that a leading line break makes.
struct CsvImportRows {
    const io::CsvDocument& document;
    int first = 0;
    int count = 0;

    explicit CsvImportRows(const io::CsvDocument& doc) : document(doc) {
        const std::size_t columns = static_cast<std::size_t>(std::max(doc.columnCount, 0));
        const std::size_t rows = static_cast<std::size_t>(std::max(doc.rowCount, 0));
        count = doc.rowCount;
        if (rows > 0 && doc.fieldCount() < rows * columns) {
            count = doc.rowCount - 1;
        }
        if (columns == 0) {
            count = 0;
        }
    }

    const void* cell(int row, int column) const {
        return document
            .fields[static_cast<std::size_t>(row) * static_cast<std::size_t>(document.columnCount) +
                    static_cast<std::size_t>(column)];
    }
    bool isEmpty(int row, int column) const {
        const void* text = cell(row, column);
        if (document.encoding == io::kTextEncodingUtf16LE) {
            return static_cast<const char16_t*>(text)[0] == 0;
        }
        return static_cast<const char*>(text)[0] == 0;
    }
};

// The cell as UTF-8, cut to 127 bytes at a character boundary and case-folded; an unconvertible UTF-16
// text gives the empty text.
std::string csvImportFoldedTitle(const io::CsvDocument& document, const void* cell) {
    std::string utf8;
    if (document.encoding == io::kTextEncodingUtf16LE) {
        const auto* units = static_cast<const char16_t*>(cell);
        const int length = utils::strlenNullSafe(units);
        std::string buffer(static_cast<std::size_t>(length) * 3 + 1, '\0');
        const int written = utils::utf16ToUtf8(units, buffer.data(), static_cast<int>(buffer.size()));
        utf8.assign(buffer.data(), static_cast<std::size_t>(std::max(written, 0)));
    } else {
        utf8 = static_cast<const char*>(cell);
    }
    if (utf8.size() > kCsvImportTitleBytes) {
        std::size_t cut = kCsvImportTitleBytes;
        while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        utf8.resize(cut);
    }
    char folded[kCsvImportTitleBytes + 1] = {};
    const int length = utils::utf8CaseFold(utf8.c_str(), folded, sizeof folded);
    return std::string(folded, static_cast<std::size_t>(std::max(length, 0)));
}

std::string csvImportAscii(const std::u16string& text, std::size_t limit) {
    std::string ascii;
    for (std::size_t i = 0; i < text.size() && i < limit; ++i) {
        ascii.push_back(text[i] < 128 ? static_cast<char>(text[i]) : '?');
    }
    return ascii;
}

template<std::size_t N>
void csvImportStore(char16_t (&field)[N], const std::u16string& text) {
    const std::size_t length = std::min(text.size(), N - 1);
    std::copy_n(text.begin(), length, field);
    field[length] = 0;
}

// "major.minor.build" from digits and dots only; further fields are ignored. 0 when invalid.
std::uint32_t csvImportFirmwareVersion(const std::u16string& text) {
    const std::string ascii = csvImportAscii(text, 15);
    if (ascii.find_first_not_of("0123456789.") != std::string::npos) {
        return 0;
    }
    std::uint32_t fields[3] = {};
    std::size_t position = 0;
    for (int field = 0; field < 3; ++field) {
        if (field > 0) {
            if (position >= ascii.size() || ascii[position] != '.') {
                return 0;
            }
            ++position;
        }
        const std::size_t begin = position;
        std::uint32_t value = 0;
        while (position < ascii.size() && ascii[position] != '.') {
            value = value * 10 + static_cast<std::uint32_t>(ascii[position] - '0');
            if (value > 65535) {
                return 0;
            }
            ++position;
        }
        if (position == begin) {
            return 0;
        }
        fields[field] = value;
    }
    if (fields[0] > 255 || fields[1] > 255) {
        return 0;
    }
    return fields[0] << 24 | fields[1] << 16 | fields[2];
}

bool csvImportSerialNumber(const std::u16string& text, char16_t (&field)[19]) {
    const std::string ascii = csvImportAscii(text, 18);
    if (ascii.size() != 18 || ascii.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    for (std::size_t i = 0; i < 18; ++i) {
        field[i] = static_cast<char16_t>(ascii[i]);
    }
    field[18] = 0;
    return true;
}

std::uint32_t csvImportPasswordParam(int key) {
    return key == CK_PasswordService ? model::PWD_Serv
                                     : (key == CK_PasswordUser ? model::PWD_User : model::PWD_Live);
}

char* csvImportPasswordField(model::DeviceConfiguration& configuration, int key) {
    return configuration.password(key - CK_PasswordService);
}

void csvImportWipe(std::u16string& text) {
    volatile char16_t* units = text.data();
    for (std::size_t i = 0; i < text.size(); ++i) {
        units[i] = 0;
    }
}

bool csvImportIsHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool csvImportIsLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The NUL-terminated units with every surrogate that is not half of a pair replaced by "?".
std::u16string csvImportMaskLoneSurrogates(const char16_t* units) {
    std::u16string text(units);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (csvImportIsHighSurrogate(text[i]) && i + 1 < text.size() &&
            csvImportIsLowSurrogate(text[i + 1])) {
            ++i;
        } else if (csvImportIsHighSurrogate(text[i]) || csvImportIsLowSurrogate(text[i])) {
            text[i] = u'?';
        }
    }
    return text;
}

// Whether the file's first bytes have NULs at every other place, as UTF-16 (or UTF-32) text of mostly Latin
// characters has: without a byte-order mark such a file is no text the 8-bit reading can take (it would
// stop at the first NUL). The file is left at its start.
bool csvImportLooksLikeUtf16(std::FILE* file) {
    std::uint8_t bytes[1024];
    const std::size_t sample = std::fread(bytes, 1, sizeof bytes, file);
    std::rewind(file);
    std::size_t zeros[2] = {0, 0};
    for (std::size_t i = 0; i < sample; ++i) {
        zeros[i % 2] += bytes[i] == 0 ? 1 : 0;
    }
    const std::size_t perParity = sample / 2;
    return perParity > 0 && (zeros[0] * 4 >= perParity || zeros[1] * 4 >= perParity);
}

bool csvImportIsText(int key) {
    return key == CK_Name || key == CK_ProductName || key == CK_Ctn || key == CK_Info || key == CK_TimeServer;
}

// Whether a text is well-formed UTF-8: lead bytes followed by their continuation bytes, no overlong
// two-byte forms, no surrogates and nothing above U+10FFFF.
bool csvImportIsUtf8(const char* text) {
    const auto* at = reinterpret_cast<const unsigned char*>(text);
    while (*at != 0) {
        const unsigned char lead = *at;
        int follow = 0;
        if (lead < 0x80) {
            ++at;
            continue;
        }
        if (lead >= 0xC2 && lead <= 0xDF) {
            follow = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            follow = 2;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            follow = 3;
        } else {
            return false;
        }
        for (int k = 1; k <= follow; ++k) {
            if ((at[k] & 0xC0) != 0x80) {
                return false;
            }
        }
        if ((lead == 0xE0 && at[1] < 0xA0) || (lead == 0xED && at[1] >= 0xA0) ||
            (lead == 0xF0 && at[1] < 0x90) || (lead == 0xF4 && at[1] >= 0x90)) {
            return false;
        }
        at += follow + 1;
    }
    return true;
}

// A file without a byte-order mark is read as UTF-8; when every field is well-formed UTF-8 it is one.
bool csvImportUnmarkedUtf8(const io::CsvDocument& document) {
    if (document.encoding != io::kTextEncoding8Bit) {
        return false;
    }
    for (std::size_t index = 0; index < document.fieldCount(); ++index) {
        if (!csvImportIsUtf8(document.field(index))) {
            return false;
        }
    }
    return true;
}

} // namespace

const char* csvKeyText(int key) {
    return key >= 0 && key < kCsvKeyCount ? kCsvImportKeys[key] : "";
}

std::size_t ProjectImportTarget::remainingDeviceCapacity() const {
    return model_.remainingCapacity();
}

bool ProjectImportTarget::hasDeviceWithMac(const std::uint8_t* mac) const {
    return model_.hasDeviceWithMac(mac);
}

std::u16string csvCleanCellText(const io::CsvDocument& document, const void* cell) {
    char16_t units[kCsvImportCellUnits + 1] = {};
    if (document.encoding == io::kTextEncodingUtf16LE) {
        const auto* text = static_cast<const char16_t*>(cell);
        int length = 0;
        while (length < kCsvImportCellUnits && text[length] != 0) {
            units[length] = text[length];
            ++length;
        }
        units[length] = 0;
    } else {
        utils::utf8ToUtf16(static_cast<const char*>(cell), units, kCsvImportCellUnits + 1);
    }
    // A pair cut at the end by the unit limit stays a lone surrogate and is masked as one.
    std::u16string text = csvImportMaskLoneSurrogates(units);
    volatile char16_t* wipe = units;
    for (char16_t& unit : units) {
        (void)unit;
        *wipe++ = 0;
    }
    return text;
}

void CsvDeviceImportReader::reset() {
    result_ = CsvValidationResult{};
    result_.macs.reserve(500);
}

CsvValidationStatus CsvDeviceImportReader::readFile(const std::string& path) {
    reset();
    std::FILE* file = io::fileOpen(path.c_str(), "rb");
    if (file == nullptr) {
        result_.status = CsvValidationStatus::InvalidFile;
        return result_.status;
    }
    // The reader counts a leading line break as a row of its own; empty lines do not count here, so it may
    // read one row more and the count of non-empty rows is checked below.
    io::CsvLimits limits = limits_;
    limits.maxRows = limits_.maxRows + 1;
    io::CsvDocument document;
    const bool utf16Like = csvImportLooksLikeUtf16(file);
    io::FileRWStream stream(file, false);
    const std::int32_t read = io::loadCsv(stream, io::cs_tab, &limits, &document);
    result_.encoding = static_cast<CsvEncoding>(document.encoding);
    if (read == io::kCsvSuccess && csvImportUnmarkedUtf8(document)) {
        result_.encoding = CsvEncoding::Utf8;
    }
    const bool unmarkedUtf16 =
        document.encoding == io::kTextEncoding8Bit && read != io::kCsvFileTooLarge && utf16Like;
    if (read == io::kCsvUnsupportedEncoding || unmarkedUtf16) {
        result_.encoding = CsvEncoding::Unsupported;
        result_.status = CsvValidationStatus::UnsupportedEncoding;
        return result_.status;
    }
    const CsvImportRows rows(document);
    if (read != io::kCsvSuccess || static_cast<std::uint32_t>(rows.count) > limits_.maxRows) {
        if (read == io::kCsvMalformed) {
            result_.fault = document.fault;
            result_.faultLine = static_cast<std::uint64_t>(std::max(document.faultLine, 0));
        }
        result_.status = CsvValidationStatus::InvalidFile;
        return result_.status;
    }
    if (!convertRows(document)) {
        result_.status = CsvValidationStatus::NoTitleRow;
        return result_.status;
    }
    const bool marked = result_.encoding == CsvEncoding::Utf8 || result_.encoding == CsvEncoding::Utf16LE;
    const bool clean = result_.rowErrors.empty() && result_.ignored.ignoredCount == 0;
    result_.status = marked && clean ? CsvValidationStatus::Valid : CsvValidationStatus::ValidWithWarnings;
    return result_.status;
}

int CsvDeviceImportReader::findTitleRow(const io::CsvDocument& document) {
    const CsvImportRows rows(document);
    std::vector<int> remaining;
    for (int key = 0; key < kCsvKeyCount; ++key) {
        remaining.push_back(key);
    }
    result_.columns.clear();
    result_.columnInfo = CsvColumnInfo{};
    int titleRow = -1;
    for (int row = 0; row < rows.count && titleRow < 0; ++row) {
        result_.columnInfo.ignoredTitles.clear();
        for (int column = 0; column < document.columnCount; ++column) {
            if (rows.isEmpty(row, column)) {
                continue;
            }
            const void* cell = rows.cell(row, column);
            const std::string folded = csvImportFoldedTitle(document, cell);
            // The first remaining key in key order that the cell contains.
            auto match = remaining.end();
            for (auto it = remaining.begin(); it != remaining.end(); ++it) {
                if (folded.find(kCsvImportKeys[*it]) != std::string::npos &&
                    (match == remaining.end() || *it < *match)) {
                    match = it;
                }
            }
            if (match == remaining.end()) {
                std::u16string title = csvCleanCellText(document, cell);
                title.resize(std::min<std::size_t>(title.size(), 127));
                result_.columnInfo.ignoredTitles.push_back(std::move(title));
                continue;
            }
            result_.columns.push_back({column, *match});
            result_.columnInfo.foundKeys.push_back(*match);
            // The last remaining key takes the matched one's place.
            *match = remaining.back();
            remaining.pop_back();
            titleRow = row;
        }
    }
    for (int key : remaining) {
        result_.columnInfo.missingKeys.emplace_back(kCsvImportKeys[key]);
    }
    result_.ownReport = titleRow >= 0 && isOwnReportTitleRow(document, titleRow);
    return titleRow;
}

// Every column of the row holds, in order, exactly the key the tab-separated report writes there (its line
// columns after them are not looked at).
bool CsvDeviceImportReader::isOwnReportTitleRow(const io::CsvDocument& document, int row) const {
    const CsvImportRows rows(document);
    if (document.columnCount < exporting::kTextReportKeyColumns) {
        return false;
    }
    for (int column = 0; column < exporting::kTextReportKeyColumns; ++column) {
        std::string key = exporting::textReportKey(column);
        std::transform(key.begin(), key.end(), key.begin(),
                       [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
        if (csvImportFoldedTitle(document, rows.cell(row, column)) != key) {
            return false;
        }
    }
    return true;
}

bool CsvDeviceImportReader::convertRows(const io::CsvDocument& document) {
    const int titleRow = findTitleRow(document);
    if (titleRow < 0) {
        return false;
    }
    const CsvImportRows rows(document);
    const std::size_t capacity = target_.remainingDeviceCapacity();
    const std::size_t duplicatesBefore = result_.ignored.duplicates.size();
    int row = titleRow + 1;
    for (; row < rows.count && result_.entries.size() < capacity; ++row) {
        convertRow(document, row, static_cast<std::uint64_t>(row) + 1);
    }
    if (row < rows.count) {
        result_.ignored.firstLimitLine = static_cast<std::uint32_t>(row + 1);
        result_.ignored.lastLimitLine = static_cast<std::uint32_t>(rows.count);
        result_.ignored.ignoredCount += static_cast<std::uint32_t>(rows.count - row);
    }
    result_.ignored.ignoredCount +=
        static_cast<std::uint32_t>(result_.ignored.duplicates.size() - duplicatesBefore);
    return true;
}

void CsvDeviceImportReader::convertRow(const io::CsvDocument& document, int row, std::uint64_t lineNumber) {
    const CsvImportRows rows(document);
    CsvDeviceEntry entry;
    model::DeviceConfiguration& configuration = entry.configuration;
    CsvRowError errors;
    errors.lineNumber = lineNumber;
    for (const CsvColumnMapping& mapping : result_.columns) {
        if (rows.isEmpty(row, mapping.column)) {
            continue;
        }
        std::u16string text = csvCleanCellText(document, rows.cell(row, mapping.column));
        // The texts the tab-separated report writes carry an apostrophe before what a spreadsheet would take
        // for a formula; passwords and values are read exactly as they stand. In any other file an
        // apostrophe is the user's own text.
        if (result_.ownReport && csvImportIsText(mapping.key)) {
            text = std::u16string(io::csvWithoutFormulaGuard(text));
        }
        bool valid = true;
        std::uint32_t violations = 0;
        switch (mapping.key) {
        case CK_Name:
            csvImportStore(configuration.cameraName, text);
            valid = text.size() <= 31;
            if (valid) {
                configuration.setFlags |= model::CameraName;
            }
            break;
        case CK_ProductName:
            csvImportStore(entry.productName, text);
            valid = text.size() <= 63;
            break;
        case CK_Ctn:
            csvImportStore(entry.commercialTypeNumber, text);
            valid = text.size() <= 32;
            break;
        case CK_Info:
            csvImportStore(entry.info, text);
            valid = text.size() <= 255;
            break;
        case CK_SerialNumber:
            valid = csvImportSerialNumber(text, entry.serialNumber);
            break;
        case CK_FirmwareVersion:
            entry.firmwareVersion = csvImportFirmwareVersion(text);
            valid = entry.firmwareVersion != 0;
            break;
        case CK_Mac: {
            std::uint8_t mac[6] = {};
            valid = helper::parseMacAddressText(text.c_str(), mac) && helper::isMacAddressSet(mac);
            if (!valid) {
                break;
            }
            std::array<std::uint8_t, 6> address;
            std::copy_n(mac, 6, address.begin());
            const bool taken =
                std::find(result_.macs.begin(), result_.macs.end(), address) != result_.macs.end();
            if (taken || target_.hasDeviceWithMac(mac)) {
                result_.ignored.duplicates.push_back({lineNumber, text});
                return;
            }
            result_.macs.push_back(address);
            std::copy_n(mac, 6, configuration.macAddress);
            configuration.setFlags |= model::ID;
            break;
        }
        case CK_PasswordService:
        case CK_PasswordUser:
        case CK_PasswordLive:
            violations = ui::checkPasswordPolicy(
                text.c_str(), csvImportPasswordField(configuration, mapping.key), ui::kPasswordFieldSize);
            valid = violations == 0;
            if (valid) {
                configuration.setFlags |= csvImportPasswordParam(mapping.key);
            }
            csvImportWipe(text);
            text = kCsvImportPasswordMask;
            break;
        case CK_Dhcp:
            valid = text == u"true" || text == u"false";
            if (valid) {
                configuration.dhcp = text == u"true" ? 1 : 0;
                configuration.setFlags |= model::DHCP;
            }
            break;
        case CK_Ip:
            valid = helper::parseIpv4Address(text.c_str(), configuration.ipAddress, 0);
            configuration.setFlags |= valid ? static_cast<std::uint32_t>(model::IP4) : 0u;
            break;
        case CK_Subnet:
            valid = helper::parseIpv4Address(text.c_str(), configuration.subnetMask, 1);
            configuration.setFlags |= valid ? static_cast<std::uint32_t>(model::Subnet) : 0u;
            break;
        case CK_Gateway:
            valid = helper::parseIpv4Address(text.c_str(), configuration.gateway, 2);
            configuration.setFlags |= valid ? static_cast<std::uint32_t>(model::Gateway) : 0u;
            break;
        case CK_Dns:
            // The text report writes a camera without DNS server as 0.0.0.0: that reads back as none.
            if (text == u"0.0.0.0") {
                configuration.dnsServer = 0;
                break;
            }
            valid = helper::parseIpv4Address(text.c_str(), configuration.dnsServer, 0);
            configuration.setFlags |= valid ? static_cast<std::uint32_t>(model::DNS) : 0u;
            break;
        case CK_TimeServer:
            csvImportStore(configuration.ntpServer, text);
            configuration.ntpMode = 1;
            configuration.setFlags |= model::NTP_Mode | model::NTP_URL;
            break;
        default:
            break;
        }
        if (!valid) {
            errors.values.push_back({std::move(text), mapping.key, violations});
        }
    }
    result_.entries.push_back(entry);
    if (!errors.values.empty()) {
        result_.rowErrors.push_back(std::move(errors));
    }
}

} // namespace devicemanagement
