#include "export/text_report.h"

#include "export/report_file.h"
#include "ui/text_id.h"

#include "helper/conversion_helpers.h"
#include "io/csv.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace exporting {

namespace {

constexpr std::array<const char*, kTextReportKeyColumns> kTextReportKeys = {
    "[name]",
    "[productname]",
    "[ctn]",
    "[serialnumber]",
    "[fwVersion]",
    "[info]",
    "[mac]",
    "[passwordSet:service]",
    "[passwordSet:user]",
    "[passwordSet:live]",
    "[dhcp]",
    "[ip]",
    "[subnet]",
    "[gateway]",
    "[dns]",
    "[timeserver]",
    "[sealing]",
    "[timestamp:sealing]",
    "[state]",
    "[timestamp:finish]",
    "[relvane]",
    "[timestamp:relvane]",
    "[account:relvane]",
    "[wifi]",
};

bool textReportIsBreak(char16_t c) {
    return c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == u'\u0085' ||
           c == u'\u2028' || c == u'\u2029';
}

bool textReportIsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

bool textReportIsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

std::u16string textReportAscii(std::string_view text) {
    return std::u16string(text.begin(), text.end());
}

class TextReportRow {
public:
    explicit TextReportRow(io::CsvTable& table) : table_(table) {}

    // The cell as the file holds it: quoted and guarded where the import, or a spreadsheet, would read the
    // text otherwise.
    bool add(std::u16string_view text) {
        const std::u16string cell = io::csvSafeCell(textReportCell(text));
        ok_ = ok_ && table_.addCell(cell.data(), static_cast<std::uint32_t>(cell.size() * sizeof(char16_t)));
        return ok_;
    }
    void end() { table_.endRow(); }
    bool ok() const { return ok_; }

private:
    io::CsvTable& table_;
    bool ok_ = true;
};

std::u16string textReportAddress(std::uint32_t address, bool emptyWhenZero) {
    if (address == 0xFFFFFFFFu || (emptyWhenZero && address == 0)) {
        return {};
    }
    return helper::ipv4AddressToString(address);
}

// The saved camera record does not say whether an unset flag was confirmed by the camera, so an unset
// flag reads "Unknown" rather than "false".
std::u16string textReportPasswordState(std::uint8_t set) {
    if (set != 0) {
        return u"true";
    }
    return std::u16string(reportString(ui::TextId::Unknown));
}

std::u16string_view textReportWifi(const project::Device& device) {
    if (device.wifiPresent == 0) {
        return reportString(ui::TextId::NotPresent);
    }
    if (device.wifiMode == 0) {
        return reportString(ui::TextId::Off);
    }
    if (device.wifiMode == 2) {
        return reportString(ui::TextId::OnMismatch);
    }
    return {};
}

void textReportDeviceRow(TextReportRow& row, const project::Device& device,
                         const ReportTimePatterns& patterns) {
    row.add(recordText(device.name));
    row.add(recordText(device.productName));
    row.add(recordText(device.ctn));
    row.add(recordText(device.serialNumber));
    row.add(firmwareVersionText(device.firmwareVersion));
    row.add(recordText(device.comment));
    row.add(macAddressText(device.macAddress));
    row.add(textReportPasswordState(device.servicePasswordSet));
    row.add(textReportPasswordState(device.userPasswordSet));
    row.add(textReportPasswordState(device.livePasswordSet));
    row.add(device.dhcp != 0 ? u"true" : u"false");
    row.add(textReportAddress(device.ipAddress, true));
    row.add(isValidSubnetMask(device.subnetMask) ? helper::ipv4AddressToString(device.subnetMask) : u"");
    row.add(textReportAddress(device.gateway, false));
    row.add(textReportAddress(device.dnsServer, false));
    row.add(device.timeServerMode != 2 ? recordText(device.timeServerUrl) : u"");
    row.add(sealStateText(device.sealState));
    const bool sealed = device.sealState == 1 || device.sealState == 2;
    row.add(sealed && device.sealTime != 0 ? reportTimeStamp(device.sealTime, patterns, u" ") : u"");
    const bool finished = device.commissioningState == 1;
    row.add(reportString(finished ? ui::TextId::FinishedConflict : ui::TextId::InProgress));
    row.add(finished && device.finishTime != 0 ? reportTimeStamp(device.finishTime, patterns, u" ") : u"");
    row.add(relvaneStateText(device));
    row.add(device.relvaneRegistrationTime != 0
                ? reportTimeStamp(device.relvaneRegistrationTime, patterns, u" ")
                : u"");
    row.add(recordText(device.relvaneAccount));
    row.add(textReportWifi(device));
}

std::u16string textReportLineCell(const project::Device& device, int line, const std::string& imagesFolder) {
    std::string name;
    if (helper::snapshotFileName(device.macAddress, static_cast<std::uint32_t>(line), name)) {
        if (std::FILE* file = std::fopen((imagesFolder + "/" + name).c_str(), "rb")) {
            std::fclose(file);
            return textReportAscii(name);
        }
    }
    return std::u16string(reportString(ui::TextId::NoSnapshot));
}

} // namespace

const char* textReportKey(int column) {
    return column >= 0 && column < kTextReportKeyColumns ? kTextReportKeys[static_cast<std::size_t>(column)]
                                                         : "";
}

std::u16string textReportCell(std::u16string_view text) {
    std::u16string cell(text);
    std::replace_if(cell.begin(), cell.end(), textReportIsBreak, u' ');
    // Half of a pair (a text cut between its two units) would make the whole file invalid UTF-16.
    for (std::size_t i = 0; i < cell.size(); ++i) {
        const bool high = textReportIsHighSurrogate(cell[i]);
        if (high && i + 1 < cell.size() && textReportIsLowSurrogate(cell[i + 1])) {
            ++i;
        } else if (high || textReportIsLowSurrogate(cell[i])) {
            cell[i] = u'\uFFFD';
        }
    }
    return cell;
}

bool writeTextReport(const std::vector<project::Device>& devices, const std::string& imagesFolder,
                     const std::string& reportPath, const ReportTimePatterns& patterns) {
    int lineColumns = 0;
    for (const project::Device& device : devices) {
        lineColumns = std::max(lineColumns, std::clamp(device.videoLineCount, 0, project::kMaxVideoLines));
    }
    io::CsvTable table(io::kTextEncodingUtf16LE);
    TextReportRow row(table);
    for (const char* key : kTextReportKeys) {
        row.add(textReportAscii(key));
    }
    for (int line = 1; line <= lineColumns; ++line) {
        char key[24];
        std::snprintf(key, sizeof key, "[line %d]", line);
        row.add(textReportAscii(key));
    }
    row.end();
    for (const project::Device& device : devices) {
        textReportDeviceRow(row, device, patterns);
        for (int line = 1; line <= lineColumns; ++line) {
            row.add(textReportLineCell(device, line, imagesFolder));
        }
        row.end();
    }
    if (!row.ok()) {
        return false;
    }
    const std::string temporary = reportTemporaryPath(reportPath);
    if (!io::writeCsv(temporary.c_str(), io::cs_tab, table, true)) {
        std::remove(temporary.c_str());
        return false;
    }
    return placeReportFile(temporary, reportPath);
}

} // namespace exporting
