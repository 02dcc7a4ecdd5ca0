#include "devicemanagement/adding/csv_device_import.h"
#include "export/export_test_records.h"
#include "export/text_report.h"
#include "support/project_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using devicemanagement::CsvValidationStatus;
using project::Device;

class RoundTripImportTarget : public devicemanagement::ICsvImportTarget {
public:
    std::size_t remainingDeviceCapacity() const override { return 600; }
    bool hasDeviceWithMac(const std::uint8_t*) const override { return false; }
};

std::string roundTripReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The file's bytes as the report writes them: the mark, then every UTF-8 character as UTF-16LE units.
std::string roundTripUtf16Bytes(const std::string& utf8) {
    std::string out = "\xFF\xFE";
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        std::uint32_t c = length == 1   ? lead
                          : length == 2 ? lead & 0x1F
                          : length == 3 ? lead & 0x0F
                                        : lead & 0x07;
        for (int k = 1; k < length && i + static_cast<std::size_t>(k) < utf8.size(); ++k) {
            c = c << 6 | (static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]) & 0x3F);
        }
        i += static_cast<std::size_t>(length);
        auto unit = [&out](std::uint32_t u) {
            out.push_back(static_cast<char>(u & 0xFF));
            out.push_back(static_cast<char>(u >> 8));
        };
        if (c >= 0x10000) {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            unit(c);
        }
    }
    return out;
}

template<std::size_t N>
std::u16string roundTripText(const char16_t (&field)[N]) {
    return std::u16string(field, std::char_traits<char16_t>::length(field));
}

// The report of 500 commissioned simulated cameras is byte for byte the stored file (kept as UTF-8 text
// with its CR LF row ends), and the device import reads every camera back from it with its name, product
// texts, firmware, MAC and network settings: the tabs and line breaks inside names and comments became
// blanks instead of new cells or rows.
TEST(ReportRoundTrip, TheTextReportOf500CamerasIsTheStoredFileAndReadsBackThroughTheDeviceImport) {
    testing_support::fendra::TempFolder folder;
    const std::vector<Device> devices = testing_support::fendra::exportTestCameraRecords(500);
    const std::string path = folder.path() + "/report.txt";
    ASSERT_TRUE(exporting::writeTextReport(devices, folder.path() + "/images", path, {}));
    const std::string bytes = roundTripReadBytes(path);

    const std::string fixture = std::string(KV_TEST_DATA_DIR) + "/export/report_500.txt";
    if (std::getenv("KV_UPDATE_GOLDENS") != nullptr) {
        std::string utf8;
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
            const std::uint32_t c = static_cast<unsigned char>(bytes[i]) |
                                    static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
            ASSERT_LT(c, 0x800u) << "the records hold no text beyond two UTF-8 bytes";
            if (c < 0x80) {
                utf8.push_back(static_cast<char>(c));
            } else {
                utf8.push_back(static_cast<char>(0xC0 | (c >> 6)));
                utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            }
        }
        std::ofstream(fixture, std::ios::binary | std::ios::trunc) << utf8;
    }
    const std::string expected = roundTripUtf16Bytes(roundTripReadBytes(fixture));
    ASSERT_GT(expected.size(), 2u) << fixture;
    EXPECT_EQ(bytes.size(), expected.size());
    const auto [ours, theirs] = std::mismatch(bytes.begin(), bytes.end(), expected.begin(), expected.end());
    EXPECT_TRUE(ours == bytes.end() && theirs == expected.end())
        << "first difference at byte " << (ours - bytes.begin());

    RoundTripImportTarget target;
    devicemanagement::CsvDeviceImportReader reader(target);
    const CsvValidationStatus status = reader.readFile(path);
    const devicemanagement::CsvValidationResult& result = reader.result();
    EXPECT_TRUE(status == CsvValidationStatus::Valid || status == CsvValidationStatus::ValidWithWarnings)
        << static_cast<std::uint32_t>(status);
    EXPECT_EQ(result.encoding, devicemanagement::CsvEncoding::Utf16LE);
    // A camera without DNS server is saved with address 0, which the report writes as "0.0.0.0" like the
    // gateway; the import reads that back as no DNS server, so no row has an error.
    std::vector<std::string> errors;
    for (const devicemanagement::CsvRowError& error : result.rowErrors) {
        for (const devicemanagement::CsvValueError& value : error.values) {
            errors.push_back(std::to_string(error.lineNumber) + " " + std::to_string(value.key) + " " +
                             std::string(value.text.begin(), value.text.end()));
        }
    }
    const std::vector<std::string> expectedErrors;
    EXPECT_EQ(errors, expectedErrors);
    // The report says whether passwords are set, never the passwords: those are the only keys missing.
    std::vector<std::string> missing = result.columnInfo.missingKeys;
    std::sort(missing.begin(), missing.end());
    EXPECT_EQ(missing,
              (std::vector<std::string>{"[password:live]", "[password:service]", "[password:user]"}));
    ASSERT_EQ(result.entries.size(), devices.size());
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const Device& device = devices[i];
        const devicemanagement::CsvDeviceEntry& entry = result.entries[i];
        const model::DeviceConfiguration& configuration = entry.configuration;
        SCOPED_TRACE("camera " + std::to_string(i + 1));
        EXPECT_EQ(roundTripText(configuration.cameraName),
                  exporting::textReportCell(roundTripText(device.name)));
        EXPECT_EQ(roundTripText(entry.info), exporting::textReportCell(roundTripText(device.comment)));
        EXPECT_EQ(roundTripText(entry.productName), roundTripText(device.productName));
        EXPECT_EQ(roundTripText(entry.commercialTypeNumber), roundTripText(device.ctn));
        EXPECT_EQ(roundTripText(entry.serialNumber), roundTripText(device.serialNumber));
        EXPECT_EQ(entry.firmwareVersion, device.firmwareVersion);
        EXPECT_EQ(std::memcmp(configuration.macAddress, device.macAddress, 6), 0);
        EXPECT_EQ(configuration.dhcp, device.dhcp);
        EXPECT_EQ(configuration.ipAddress, device.ipAddress);
        EXPECT_EQ(configuration.subnetMask, device.subnetMask);
        EXPECT_EQ(configuration.gateway, device.gateway);
        EXPECT_EQ(configuration.dnsServer, device.dnsServer);
        EXPECT_EQ((configuration.setFlags & model::DNS) != 0, device.dnsServer != 0);
        EXPECT_EQ(roundTripText(configuration.ntpServer), roundTripText(device.timeServerUrl));
    }
}

} // namespace
