#include "devicemanagement/adding/csv_device_import.h"

#include "export/text_report.h"
#include "model/device_configuration.h"
#include "support/project_test_support.h"
#include "ui/password_policy.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using devicemanagement::CsvDeviceImportReader;
using devicemanagement::CsvValidationResult;
using devicemanagement::CsvValidationStatus;
using Status = devicemanagement::CsvValidationStatus;

class CsvImportTestTarget : public devicemanagement::ICsvImportTarget {
public:
    std::size_t remainingDeviceCapacity() const override { return capacity; }
    bool hasDeviceWithMac(const std::uint8_t* mac) const override {
        for (const auto& known : macs) {
            if (std::memcmp(known.data(), mac, 6) == 0) {
                return true;
            }
        }
        return false;
    }
    std::size_t capacity = 500;
    std::vector<std::array<std::uint8_t, 6>> macs;
};

const std::string kCsvTestBom = "\xEF\xBB\xBF";
const std::string kCsvTestTitle = "[name]\t[mac]\t[ip]\r\n";

std::string csvTestUtf16(const std::string& ascii) {
    std::string out;
    for (const char c : ascii) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

std::string csvTestRows(int count, int firstSeed = 1) {
    std::string rows;
    for (int i = 0; i < count; ++i) {
        char line[96];
        const int seed = firstSeed + i;
        std::snprintf(line, sizeof line, "Cam %d\t00:11:22:33:%02X:%02X\t10.0.%d.%d\r\n", seed, seed / 256,
                      seed % 256, seed / 250, seed % 250 + 1);
        rows += line;
    }
    return rows;
}

std::u16string csvTestName(const devicemanagement::CsvDeviceEntry& entry) {
    return entry.configuration.cameraName;
}

struct CsvFileCase {
    const char* what;
    std::string bytes;
    Status status;
    int entries;
    std::function<void(const CsvValidationResult&)> check = nullptr;
    std::size_t capacity = 500;
};

class CsvDeviceImport : public ::testing::Test {
protected:
    const CsvValidationResult& read(const std::string& bytes, std::size_t capacity = 500) {
        target.capacity = capacity;
        const std::string path = folder.path() + "/devices.txt";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        reader.readFile(path);
        return reader.result();
    }

    testing_support::fendra::TempFolder folder;
    CsvImportTestTarget target;
    CsvDeviceImportReader reader{target};
};

TEST_F(CsvDeviceImport, FilesOfEveryEncodingLimitAndQuotingRule) {
    const std::string row64(63, '\t');
    // A title row and one data row, padded with line breaks to exactly 2 MiB.
    std::string sized = kCsvTestBom + "[name]\r\na";
    sized += std::string(2097152 - sized.size(), '\n');
    const std::vector<CsvFileCase> cases = {
        {"UTF-8 mark, clean rows", kCsvTestBom + kCsvTestTitle + csvTestRows(2), Status::Valid, 2},
        // Without a mark, text that is well-formed UTF-8 is UTF-8; a byte that cannot be leaves the encoding
        // unknown, with its warning.
        {"no mark, plain text: UTF-8", kCsvTestTitle + csvTestRows(2), Status::Valid, 2,
         [](const CsvValidationResult& r) { EXPECT_EQ(r.encoding, devicemanagement::CsvEncoding::Utf8); }},
        {"no mark, UTF-8 letters: UTF-8", kCsvTestTitle + "Caf\xC3\xA9 \xE5\x8C\x97\t\t\r\n", Status::Valid,
         1,
         [](const CsvValidationResult& r) {
             EXPECT_EQ(r.encoding, devicemanagement::CsvEncoding::Utf8);
             EXPECT_EQ(csvTestName(r.entries[0]), u"Caf\u00E9 \u5317");
         }},
        {"no mark, a Latin-1 byte: unknown, warnings", kCsvTestTitle + "Caf\xE9\t\t\r\n",
         Status::ValidWithWarnings, 1,
         [](const CsvValidationResult& r) { EXPECT_EQ(r.encoding, devicemanagement::CsvEncoding::Unknown); }},
        {"no mark, a surrogate encoded: unknown", kCsvTestTitle + "A\xED\xA0\x80\t\t\r\n",
         Status::ValidWithWarnings, 1,
         [](const CsvValidationResult& r) { EXPECT_EQ(r.encoding, devicemanagement::CsvEncoding::Unknown); }},
        {"UTF-16LE mark", "\xFF\xFE" + csvTestUtf16(kCsvTestTitle + csvTestRows(3)), Status::Valid, 3,
         [](const CsvValidationResult& r) {
             EXPECT_EQ(r.encoding, devicemanagement::CsvEncoding::Utf16LE);
             EXPECT_EQ(csvTestName(r.entries[2]), u"Cam 3");
         }},
        {"UTF-32LE mark read as UTF-16LE", std::string("\xFF\xFE\0\0", 4) + csvTestUtf16(kCsvTestTitle),
         Status::Valid, 0},
        // Without a mark UTF-16 cannot be read as 8-bit text (it would end at the first NUL): the user is
        // told the encoding, not that the file has no title row.
        {"UTF-16LE without mark", csvTestUtf16(kCsvTestTitle + csvTestRows(1)), Status::UnsupportedEncoding,
         0,
         [](const CsvValidationResult& r) {
             EXPECT_EQ(r.encoding, devicemanagement::CsvEncoding::Unsupported);
         }},
        {"UTF-16BE without mark", csvTestUtf16(kCsvTestTitle).substr(1) + std::string(1, '\0'),
         Status::UnsupportedEncoding, 0},
        {"UTF-16BE mark", "\xFE\xFF" + kCsvTestTitle, Status::UnsupportedEncoding, 0},
        {"UTF-7 mark", "\x2B\x2F\x76\x38" + kCsvTestTitle, Status::UnsupportedEncoding, 0},
        {"UTF-1 mark", "\xF7\x64\x4C" + kCsvTestTitle, Status::UnsupportedEncoding, 0},
        {"UTF-EBCDIC mark", "\xDD\x73\x66\x73" + kCsvTestTitle, Status::UnsupportedEncoding, 0},
        {"SCSU mark", "\x0E\xFE\xFF" + kCsvTestTitle, Status::UnsupportedEncoding, 0},
        {"BOCU-1 mark", "\xFB\xEE\x28" + kCsvTestTitle, Status::UnsupportedEncoding, 0},
        {"600 lines", kCsvTestBom + kCsvTestTitle + csvTestRows(599), Status::ValidWithWarnings, 500,
         [](const CsvValidationResult& r) {
             EXPECT_EQ(r.ignored.firstLimitLine, 502u);
             EXPECT_EQ(r.ignored.lastLimitLine, 600u);
         }},
        {"600 lines after leading empty lines", "\r\n\n" + kCsvTestTitle + csvTestRows(599),
         Status::ValidWithWarnings, 500},
        {"601 lines", kCsvTestBom + kCsvTestTitle + csvTestRows(600), Status::InvalidFile, 0},
        {"64 cells", kCsvTestBom + "[name]" + row64 + "\r\nA" + row64 + "\r\n", Status::Valid, 1},
        {"65 cells", kCsvTestBom + "[name]" + row64 + "\t\r\nA" + row64 + "\t\r\n", Status::InvalidFile, 0},
        {"exactly 2 MiB", sized, Status::Valid, 1},
        {"2 MiB and a byte", sized + "\n", Status::InvalidFile, 0},
        {"a row with a cell fewer", kCsvTestBom + kCsvTestTitle + csvTestRows(2) + "a\tb\r\n",
         Status::InvalidFile, 0,
         [](const CsvValidationResult& r) {
             EXPECT_EQ(r.fault, io::CsvFault::FieldCountDiffers);
             EXPECT_EQ(r.faultLine, 4u);
         }},
        {"a trailing tab adds a cell", kCsvTestBom + "[name]\t[ip]\t\r\nA\t10.0.0.1\t\r\n", Status::Valid, 1},
        // A name or comment a spreadsheet wrote over two lines: the file is refused, and the user learns on
        // which line (empty lines not counted) and why.
        {"line end inside a quoted cell",
         kCsvTestBom + kCsvTestTitle + "\r\n" + csvTestRows(1) + "\"Cam\r\nx\"\t\t\r\n", Status::InvalidFile,
         0,
         [](const CsvValidationResult& r) {
             EXPECT_EQ(r.fault, io::CsvFault::LineBreakInQuotes);
             EXPECT_EQ(r.faultLine, 3u);
         }},
        {"end of file inside a quoted cell", kCsvTestBom + kCsvTestTitle + "\"Cam", Status::InvalidFile, 0,
         [](const CsvValidationResult& r) {
             EXPECT_EQ(r.fault, io::CsvFault::EndInQuotes);
             EXPECT_EQ(r.faultLine, 2u);
         }},
        {"too many lines names no line", kCsvTestBom + kCsvTestTitle + csvTestRows(600), Status::InvalidFile,
         0,
         [](const CsvValidationResult& r) {
             EXPECT_EQ(r.fault, io::CsvFault::None);
             EXPECT_EQ(r.faultLine, 0u);
         }},
        {"quoted tab, doubled quote and a quote inside an unquoted cell",
         kCsvTestBom + "[name]\t[info]\t[ctn]\r\n\"a\tb\"\t\"a\"\"b\"\tx\"yz\r\n", Status::Valid, 1,
         [](const CsvValidationResult& r) {
             EXPECT_EQ(csvTestName(r.entries[0]), u"a\tb");
             EXPECT_EQ(std::u16string(r.entries[0].info), u"a\"b");
             EXPECT_EQ(std::u16string(r.entries[0].commercialTypeNumber), u"x\"yz");
         }},
        // A spreadsheet quotes a password that holds a quote: it is read whole, never cut to what happens to
        // pass the policy.
        {"a spreadsheet's quoted password",
         kCsvTestBom + "[name]\t[password:service]\r\nA\t\"Secret1!\"\"tail\"\r\n", Status::Valid, 1,
         [](const CsvValidationResult& r) {
             EXPECT_STREQ(r.entries[0].configuration.password(0), "Secret1!\"tail");
         }},
        {"text after a closing quote refuses the file",
         kCsvTestBom + "[name]\t[password:service]\r\nA\t\"Secret1!\"tail\r\n", Status::InvalidFile, 0,
         [](const CsvValidationResult& r) {
             EXPECT_EQ(r.fault, io::CsvFault::TextAfterQuotes);
             EXPECT_EQ(r.faultLine, 2u);
         }},
        {"empty lines are neither lines nor line numbers",
         "\n\r\n" + kCsvTestTitle + "\r\n\r\n" + "A\tzz\t\r\n\n\nB\t\t1.2.3\r\n", Status::ValidWithWarnings,
         2,
         [](const CsvValidationResult& r) {
             ASSERT_EQ(r.rowErrors.size(), 2u);
             EXPECT_EQ(r.rowErrors[0].lineNumber, 2u);
             EXPECT_EQ(r.rowErrors[1].lineNumber, 3u);
         }},
        {"lines above the title produce nothing",
         kCsvTestBom + "Exported devices\t\t\r\nx\ty\tz\r\n" + kCsvTestTitle + csvTestRows(1), Status::Valid,
         1, [](const CsvValidationResult& r) { EXPECT_TRUE(r.columnInfo.ignoredTitles.empty()); }},
        {"a title row as the last line", kCsvTestBom + kCsvTestTitle, Status::Valid, 0},
        {"no title row", kCsvTestBom + "Name\tMAC\r\nA\tB\r\n", Status::NoTitleRow, 0,
         [](const CsvValidationResult& r) {
             EXPECT_EQ(r.columnInfo.missingKeys.size(), 16u);
             EXPECT_EQ(r.columnInfo.ignoredTitles, (std::vector<std::u16string>{u"A", u"B"}));
         }},
        {"an empty file", "", Status::NoTitleRow, 0},
        {"a data row of empty cells", kCsvTestBom + kCsvTestTitle + "\t\t\r\n", Status::Valid, 1,
         [](const CsvValidationResult& r) {
             EXPECT_EQ(r.entries[0].configuration.setFlags, 0u);
             EXPECT_EQ(r.entries[0].configuration.ntpMode, 2);
         }},
    };
    for (const CsvFileCase& c : cases) {
        SCOPED_TRACE(c.what);
        const CsvValidationResult& result = read(c.bytes, c.capacity);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.entries.size(), static_cast<std::size_t>(c.entries));
        if (c.check && result.entries.size() == static_cast<std::size_t>(c.entries)) {
            c.check(result);
        }
    }
}

TEST_F(CsvDeviceImport, TitleCellsMatchKeysAsCaseFoldedSubstringsOnce) {
    const CsvValidationResult& r =
        read(kCsvTestBom + "Camera name [Name]\t[MAC]\tnotes\t[mac] again\t[IP] and [name]\r\nA\t\t\t\t\r\n");
    EXPECT_EQ(r.status, Status::Valid);
    // "[IP] and [name]" takes [ip], the first remaining key in key order that it holds.
    EXPECT_EQ(r.columnInfo.foundKeys, (std::vector<int>{devicemanagement::CK_Name, devicemanagement::CK_Mac,
                                                        devicemanagement::CK_Ip}));
    EXPECT_EQ(r.columnInfo.ignoredTitles, (std::vector<std::u16string>{u"notes", u"[mac] again"}));
    EXPECT_EQ(r.columnInfo.missingKeys.size(), 13u);
    std::set<std::string> missing(r.columnInfo.missingKeys.begin(), r.columnInfo.missingKeys.end());
    EXPECT_EQ(missing.count("[mac]"), 0u);
    EXPECT_EQ(missing.count("[dns]"), 1u);

    const CsvValidationResult& withoutMac = read(kCsvTestBom + "[name]\r\nA\r\nB\r\n");
    EXPECT_EQ(withoutMac.entries.size(), 2u);
    EXPECT_NE(std::find(withoutMac.columnInfo.missingKeys.begin(), withoutMac.columnInfo.missingKeys.end(),
                        "[mac]"),
              withoutMac.columnInfo.missingKeys.end());
}

struct CsvValueCase {
    const char* key;
    std::string value;
    bool valid;
    std::function<void(const devicemanagement::CsvDeviceEntry&)> check = nullptr;
};

TEST_F(CsvDeviceImport, ValueRulesOfEveryKey) {
    using devicemanagement::CsvDeviceEntry;
    const std::vector<CsvValueCase> cases = {
        {"[name]", std::string(31, 'n'), true,
         [](const CsvDeviceEntry& e) { EXPECT_TRUE(e.configuration.isSet(model::CameraName)); }},
        {"[name]", std::string(32, 'n'), false,
         [](const CsvDeviceEntry& e) {
             EXPECT_EQ(csvTestName(e), std::u16string(31, u'n'));
             EXPECT_FALSE(e.configuration.isSet(model::CameraName));
         }},
        // An emoji counts as two units after cleaning.
        {"[name]", std::string(30, 'n') + "\xF0\x9F\x93\xB7", false},
        {"[productname]", std::string(64, 'p'), false,
         [](const CsvDeviceEntry& e) { EXPECT_EQ(std::u16string(e.productName).size(), 63u); }},
        {"[ctn]", std::string(32, 'c'), true},
        {"[info]", std::string(256, 'i'), false},
        {"[serialnumber]", "12345678901234567890", true,
         [](const CsvDeviceEntry& e) { EXPECT_EQ(std::u16string(e.serialNumber), u"123456789012345678"); }},
        {"[serialnumber]", "12345678901234567", false},
        {"[serialnumber]", "12345678901234567\xC3\xA4", false},
        {"[fwversion]", "7.10.42", true,
         [](const CsvDeviceEntry& e) { EXPECT_EQ(e.firmwareVersion, 0x070A002Au); }},
        {"[fwversion]", "7.10.42.9", true},
        {"[fwversion]", "7.10", false},
        {"[fwversion]", "0.0.0", false},
        {"[fwversion]", "7.1.2b", false},
        {"[fwversion]", "256.1.1", false},
        {"[fwversion]", "1.1.65536", false},
        {"[mac]", "00:1A:2b:3C:4d:5E", true,
         [](const CsvDeviceEntry& e) {
             EXPECT_TRUE(e.configuration.isSet(model::ID));
             EXPECT_EQ(e.configuration.macAddress[5], 0x5E);
         }},
        {"[mac]", "00-1A-2B-3C-4D-5E", true},
        {"[mac]", "00:1A-2B:3C:4D:5E", false},
        {"[mac]", "00:00:00:00:00:00", false},
        {"[mac]", "001A2B3C4D5E", false},
        {"[password:service]", "Secret-123", true,
         [](const CsvDeviceEntry& e) { EXPECT_STREQ(e.configuration.servicePassword, "Secret-123"); }},
        {"[password:user]", "secret", false,
         [](const CsvDeviceEntry& e) { EXPECT_STREQ(e.configuration.userPassword, ""); }},
        // 44 characters do not fit the record: refused, never cut.
        {"[password:live]", "Aa1-" + std::string(40, 'x'), false,
         [](const CsvDeviceEntry& e) {
             EXPECT_STREQ(e.configuration.livePassword, "");
             EXPECT_FALSE(e.configuration.isSet(model::PWD_Live));
         }},
        {"[password:live]", "Aa1-" + std::string(39, 'x'), true},
        {"[dhcp]", "true", true, [](const CsvDeviceEntry& e) { EXPECT_EQ(e.configuration.dhcp, 1); }},
        {"[dhcp]", "false", true,
         [](const CsvDeviceEntry& e) { EXPECT_TRUE(e.configuration.isSet(model::DHCP)); }},
        {"[dhcp]", "TRUE", false},
        {"[dhcp]", " true", false},
        {"[ip]", "192.168.0.10", true,
         [](const CsvDeviceEntry& e) { EXPECT_EQ(e.configuration.ipAddress, htonl(0xC0A8000A)); }},
        {"[ip]", "0.0.0.0", false},
        {"[ip]", "255.255.255.255", false},
        {"[ip]", "192.168.0.256", false},
        {"[subnet]", "255.255.254.0", true},
        {"[subnet]", "255.0.255.0", false},
        {"[gateway]", "192.168.0.1", true},
        {"[gateway]", "255.255.255.255", false},
        {"[dns]", "8.8.8.8", true,
         [](const CsvDeviceEntry& e) { EXPECT_TRUE(e.configuration.isSet(model::DNS)); }},
        // The text report's way of saying "no DNS server".
        {"[dns]", "0.0.0.0", true,
         [](const CsvDeviceEntry& e) {
             EXPECT_EQ(e.configuration.dnsServer, 0u);
             EXPECT_FALSE(e.configuration.isSet(model::DNS));
         }},
        {"[dns]", "255.255.255.255", false},
        {"[timeserver]", std::string(200, 't'), true,
         [](const CsvDeviceEntry& e) {
             EXPECT_EQ(std::u16string(e.configuration.ntpServer).size(), 127u);
             EXPECT_EQ(e.configuration.ntpMode, 1);
             EXPECT_TRUE(e.configuration.isSet(model::NTP_Mode | model::NTP_URL));
         }},
    };
    for (const CsvValueCase& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value);
        const CsvValidationResult& r = read(kCsvTestBom + c.key + "\r\n" + c.value + "\r\n");
        ASSERT_EQ(r.entries.size(), 1u);
        EXPECT_EQ(r.status, c.valid ? Status::Valid : Status::ValidWithWarnings);
        EXPECT_EQ(r.rowErrors.size(), c.valid ? 0u : 1u);
        if (c.check) {
            c.check(r.entries[0]);
        }
    }
}

TEST_F(CsvDeviceImport, InvalidValuesAreReportedPerLineAndPasswordsNeverKept) {
    const CsvValidationResult& r =
        read(kCsvTestBom + "[name]\t[dhcp]\t[password:service]\t[ip]\r\n" + std::string(40, 'n') +
             "\tyes\tshort\t10.0.0.1\r\nGood\ttrue\t\t10.0.0.2\r\n");
    ASSERT_EQ(r.entries.size(), 2u);
    ASSERT_EQ(r.rowErrors.size(), 1u);
    const devicemanagement::CsvRowError& row = r.rowErrors[0];
    EXPECT_EQ(row.lineNumber, 2u);
    ASSERT_EQ(row.values.size(), 3u);
    EXPECT_EQ(row.values[0].key, devicemanagement::CK_Name);
    EXPECT_EQ(row.values[0].text, std::u16string(40, u'n'));
    EXPECT_EQ(row.values[1].key, devicemanagement::CK_Dhcp);
    EXPECT_EQ(row.values[1].text, u"yes");
    EXPECT_EQ(row.values[2].key, devicemanagement::CK_PasswordService);
    EXPECT_NE(row.values[2].violations, 0u);
    EXPECT_EQ(row.values[2].text.find(u"short"), std::u16string::npos);
    EXPECT_TRUE(r.entries[0].configuration.isSet(model::IP4));
}

TEST_F(CsvDeviceImport, DuplicatesAndTheCameraLimit) {
    target.macs.push_back({0x00, 0x11, 0x22, 0x33, 0x00, 0x02});
    // Row 3 (seed 2) is in the project; row 5 repeats row 2's address.
    std::string file = kCsvTestBom + kCsvTestTitle + csvTestRows(3) + "Again\t00-11-22-33-00-01\tbad\r\n";
    const CsvValidationResult& r = read(file);
    EXPECT_EQ(r.status, Status::ValidWithWarnings);
    ASSERT_EQ(r.entries.size(), 2u);
    EXPECT_EQ(csvTestName(r.entries[1]), u"Cam 3");
    // A duplicate row keeps no errors of its own.
    EXPECT_TRUE(r.rowErrors.empty());
    ASSERT_EQ(r.ignored.duplicates.size(), 2u);
    EXPECT_EQ(r.ignored.duplicates[0].lineNumber, 3u);
    EXPECT_EQ(r.ignored.duplicates[1].lineNumber, 5u);
    EXPECT_EQ(r.ignored.duplicates[1].macText, u"00-11-22-33-00-01");
    EXPECT_EQ(r.ignored.ignoredCount, 2u);
    EXPECT_EQ(r.ignored.firstLimitLine, devicemanagement::kCsvNoLine);

    // A project of 498 cameras: two rows fit, lines 4 to 6 are beyond the limit.
    target.macs.clear();
    const CsvValidationResult& full = read(kCsvTestBom + kCsvTestTitle + csvTestRows(5), 2);
    EXPECT_EQ(full.status, Status::ValidWithWarnings);
    EXPECT_EQ(full.entries.size(), 2u);
    EXPECT_EQ(full.ignored.firstLimitLine, 4u);
    EXPECT_EQ(full.ignored.lastLimitLine, 6u);
    EXPECT_EQ(full.ignored.ignoredCount, 3u);

    // A single-camera project takes the first row that is not a duplicate; duplicates use no capacity.
    target.macs.push_back({0x00, 0x11, 0x22, 0x33, 0x00, 0x01});
    const CsvValidationResult& single = read(kCsvTestBom + kCsvTestTitle + csvTestRows(3), 1);
    ASSERT_EQ(single.entries.size(), 1u);
    EXPECT_EQ(csvTestName(single.entries[0]), u"Cam 2");
    EXPECT_EQ(single.ignored.firstLimitLine, 4u);
    EXPECT_EQ(single.ignored.ignoredCount, 2u);
}

TEST_F(CsvDeviceImport, CellsKeepCharactersOutsideTheBasicPlaneAndMaskLoneSurrogates) {
    // U+1F4F7 (a pair), U+FE0F and U+200D stay as typed, in UTF-8 and in UTF-16; a lone surrogate in UTF-16
    // becomes one "?", and so does one left at the end of a long cell cut in the middle of its pair.
    const CsvValidationResult& r =
        read(kCsvTestBom + "[name]\t[info]\r\nA\xF0\x9F\x93\xB7\xEF\xB8\x8F\xE2\x80\x8D\tx\r\n");
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(csvTestName(r.entries[0]), u"A\U0001F4F7\uFE0F\u200D");
    EXPECT_EQ(r.entries[0].configuration.setFlags & model::CameraName, model::CameraName);
    std::string pair =
        "\xFF\xFE" + csvTestUtf16("[info]\r\n") + std::string("\x3D\xD8\xF7\xDC", 4) + csvTestUtf16("\r\n");
    const CsvValidationResult& paired = read(pair);
    ASSERT_EQ(paired.entries.size(), 1u);
    EXPECT_EQ(std::u16string(paired.entries[0].info), u"\U0001F4F7");
    const CsvValidationResult& cut = read("\xFF\xFE" + csvTestUtf16("[info]\r\n" + std::string(510, 'x')) +
                                          std::string("\x3D\xD8\xF7\xDC", 4) + csvTestUtf16("\r\n"));
    ASSERT_EQ(cut.entries.size(), 1u);
    ASSERT_EQ(cut.rowErrors.size(), 1u);
    EXPECT_EQ(cut.rowErrors[0].values[0].text.substr(510), u"?");
    std::string lone = "\xFF\xFE" + csvTestUtf16("[name]\r\n");
    lone += std::string("\x00\xD8", 2) + csvTestUtf16("b\r\n");
    const CsvValidationResult& u16 = read(lone);
    ASSERT_EQ(u16.entries.size(), 1u);
    EXPECT_EQ(csvTestName(u16.entries[0]), u"?b");
}

// Names, comments and time servers that a spreadsheet would take for formulas, or that begin with quotes,
// read back exactly from the report; no cell of the file begins a formula.
TEST_F(CsvDeviceImport, AwkwardTextsOfTheReportReadBackExactly) {
    const std::u16string texts[] = {u"\"Lobby\" cam", u"=1+1", u"+49 gate", u"-cam", u"@SUM(A1)",
                                    u"'=1+1",         u"'",    u"''",       u"\"",   u"a\"b",
                                    u"Lobby \"x\"",   u"'cam"};
    project::Project owner(project::Project::kOrdinary);
    std::vector<project::Device> devices;
    int seed = 1;
    for (const std::u16string& text : texts) {
        devices.push_back(testing_support::fendra::makeDevice(owner, seed++));
        project::Device& device = devices.back();
        std::fill(std::begin(device.name), std::end(device.name), u'\0');
        std::fill(std::begin(device.comment), std::end(device.comment), u'\0');
        std::copy(text.begin(), text.end(), device.name);
        std::copy(text.begin(), text.end(), device.comment);
    }
    const std::string path = folder.path() + "/report.txt";
    ASSERT_TRUE(exporting::writeTextReport(devices, folder.path() + "/images", path, {}));
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::u16string file(bytes.size() / 2, u'\0');
    std::memcpy(file.data(), bytes.data(), file.size() * 2);
    for (std::size_t i = 1; i < file.size(); ++i) {
        if (file[i - 1] == u'\t' || file[i - 1] == u'\n') {
            EXPECT_TRUE(file[i] != u'=' && file[i] != u'+' && file[i] != u'-' && file[i] != u'@') << i;
        }
    }
    reader.readFile(path);
    const CsvValidationResult& r = reader.result();
    ASSERT_EQ(r.entries.size(), devices.size());
    for (std::size_t i = 0; i < devices.size(); ++i) {
        EXPECT_EQ(csvTestName(r.entries[i]), texts[i]) << i;
        EXPECT_EQ(std::u16string(r.entries[i].info), texts[i]) << i;
    }
}

// Only the program's own report carries the formula guard: in a list a person made, a leading apostrophe
// belongs to the text, also when it looks like the guard; a title row that is only close to the report's
// (one column renamed) is not the report's.
TEST_F(CsvDeviceImport, TheGuardIsTakenOffOnlyInTheProgramsOwnReport) {
    const std::string texts = "'=x\t''x\t'+1\r\n";
    const CsvValidationResult& own = read(kCsvTestBom + "[name]\t[info]\t[ctn]\r\n" + texts);
    ASSERT_EQ(own.entries.size(), 1u);
    EXPECT_FALSE(own.ownReport);
    EXPECT_EQ(csvTestName(own.entries[0]), u"'=x");
    EXPECT_EQ(std::u16string(own.entries[0].info), u"''x");
    EXPECT_EQ(std::u16string(own.entries[0].commercialTypeNumber), u"'+1");

    std::string title;
    for (int column = 0; column < exporting::kTextReportKeyColumns; ++column) {
        title += std::string(column == 0 ? "" : "\t") + exporting::textReportKey(column);
    }
    const std::string row = "'=x" + std::string(exporting::kTextReportKeyColumns - 1, '\t') + "\r\n";
    const CsvValidationResult& report = read(kCsvTestBom + title + "\r\n" + row);
    ASSERT_EQ(report.entries.size(), 1u);
    EXPECT_TRUE(report.ownReport);
    EXPECT_EQ(csvTestName(report.entries[0]), u"=x");
    std::string renamed = title;
    renamed.replace(renamed.find("[wifi]"), 6, "[wlan]");
    const CsvValidationResult& close = read(kCsvTestBom + renamed + "\r\n" + row);
    ASSERT_EQ(close.entries.size(), 1u);
    EXPECT_FALSE(close.ownReport);
    EXPECT_EQ(csvTestName(close.entries[0]), u"'=x");
}

TEST_F(CsvDeviceImport, ReportWrittenByTheExportReadsBack) {
    project::Project owner(project::Project::kOrdinary);
    std::vector<project::Device> devices;
    for (int seed = 1; seed <= 3; ++seed) {
        devices.push_back(testing_support::fendra::makeDevice(owner, seed));
        std::copy_n(u"12345678901234567", 18, devices.back().serialNumber);
        devices.back().serialNumber[17] = static_cast<char16_t>(u'0' + seed);
    }
    const std::string path = folder.path() + "/report.txt";
    ASSERT_TRUE(exporting::writeTextReport(devices, folder.path() + "/images", path, {}));
    reader.readFile(path);
    const CsvValidationResult& r = reader.result();
    EXPECT_EQ(r.encoding, devicemanagement::CsvEncoding::Utf16LE);
    ASSERT_EQ(r.entries.size(), devices.size());
    for (std::size_t i = 0; i < devices.size(); ++i) {
        SCOPED_TRACE(i);
        const devicemanagement::CsvDeviceEntry& entry = r.entries[i];
        EXPECT_EQ(std::memcmp(entry.configuration.macAddress, devices[i].macAddress, 6), 0);
        EXPECT_EQ(std::u16string(entry.serialNumber), std::u16string(devices[i].serialNumber));
        EXPECT_EQ(std::u16string(entry.productName), std::u16string(devices[i].productName));
        EXPECT_EQ(entry.firmwareVersion, devices[i].firmwareVersion);
        EXPECT_EQ(entry.configuration.ipAddress, devices[i].ipAddress);
        std::u16string name(devices[i].name);
        name.resize(std::min<std::size_t>(name.size(), 31));
        EXPECT_EQ(csvTestName(entry), name);
    }
}

} // namespace
