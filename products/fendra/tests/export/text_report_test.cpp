#include "export/text_report.h"

#include "export/export_test_records.h"
#include "export/report_write_cuts.h"
#include "helper/conversion_helpers.h"
#include "io/csv.h"
#include "support/project_test_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using exporting::writeTextReport;
using project::Device;

template<std::size_t N>
void textTestSetText(char16_t (&field)[N], std::u16string_view text) {
    ASSERT_LT(text.size(), N);
    std::copy(text.begin(), text.end(), field);
    field[text.size()] = 0;
}

std::uint32_t textTestAddress(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    return htonl(static_cast<std::uint32_t>(a) << 24 | static_cast<std::uint32_t>(b) << 16 |
                 static_cast<std::uint32_t>(c) << 8 | d);
}

std::string textTestReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Decodes the report with Python's own UTF-16 codec (checking the mark first) and returns it as UTF-8.
std::string textTestDecodeWithPython(const std::string& path) {
    const std::string command =
        "/usr/bin/python3 -c 'import sys; d = open(sys.argv[1], \"rb\").read(); assert d[:2] == "
        "b\"\\xff\\xfe\"; "
        "sys.stdout.buffer.write(d[2:].decode(\"utf-16-le\", \"strict\").encode(\"utf-8\"))' '" +
        path + "'";
    std::string out;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            out.append(buffer, n);
        }
        EXPECT_EQ(pclose(pipe), 0) << "python3 could not decode " << path;
    }
    return out;
}

std::vector<std::string> textTestSplitRows(const std::string& text) {
    std::vector<std::string> rows;
    std::size_t start = 0;
    for (std::size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
        rows.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    EXPECT_EQ(start, text.size()) << "the last row must end with CR LF";
    return rows;
}

std::vector<std::string> textTestSplitCells(const std::string& row) {
    std::vector<std::string> cells;
    std::size_t start = 0;
    for (std::size_t end = row.find('\t'); end != std::string::npos; end = row.find('\t', start)) {
        cells.push_back(row.substr(start, end - start));
        start = end + 1;
    }
    cells.push_back(row.substr(start));
    return cells;
}

const std::string kTextTestKeyRow =
    "[name]\t[productname]\t[ctn]\t[serialnumber]\t[fwVersion]\t[info]\t[mac]\t"
    "[passwordSet:service]\t[passwordSet:user]\t[passwordSet:live]\t[dhcp]\t[ip]\t"
    "[subnet]\t[gateway]\t[dns]\t[timeserver]\t[sealing]\t[timestamp:sealing]\t[state]\t"
    "[timestamp:finish]\t[relvane]\t[timestamp:relvane]\t[account:relvane]\t[wifi]";

class TextReport : public ::testing::Test {
protected:
    std::string write(const std::vector<Device>& devices) {
        const std::string path = folder.path() + "/report.txt";
        EXPECT_TRUE(writeTextReport(devices, images(), path, patterns));
        return path;
    }
    std::string images() const { return folder.path() + "/images"; }
    Device blank() const {
        Device device;
        project::initDeviceEntry(device);
        return device;
    }

    testing_support::fendra::TempFolder folder;
    exporting::ReportTimePatterns patterns;
};

TEST_F(TextReport, ProjectWithoutDevicesIsTheMarkAndTheKeyRow) {
    const std::string bytes = textTestReadBytes(write({}));
    std::string expected = "\xFF\xFE";
    for (const char c : kTextTestKeyRow + "\r\n") {
        expected.push_back(c);
        expected.push_back('\0');
    }
    EXPECT_EQ(bytes, expected);
}

TEST_F(TextReport, TabsAndLineBreaksInTextsBecomeBlanksAndNonBmpTextSurvives) {
    Device device = blank();
    textTestSetText(device.name, u"Gate\tcam\r\nnorth\u2028\U0001F4F7");
    textTestSetText(device.comment, u"line one\nline two\tend");
    textTestSetText(device.relvaneAccount, u"\U00010437\u00e9\n");
    Device plain = blank();
    textTestSetText(plain.name, u"Lobby");
    // A name cut between the two units of a pair, and a stray second unit.
    Device cut = blank();
    std::u16string cutName(254, u'x');
    cutName += u'\xD83D';
    textTestSetText(cut.name, cutName);
    textTestSetText(cut.comment, u"\xDC37 west \xD83D\xDCF7");
    const std::string path = write({device, plain, cut});

    const std::vector<std::string> rows = textTestSplitRows(textTestDecodeWithPython(path));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(textTestSplitCells(rows[3])[0], std::string(254, 'x') + "\uFFFD");
    EXPECT_EQ(textTestSplitCells(rows[3])[5], "\uFFFD west \U0001F4F7");
    EXPECT_EQ(rows[0], kTextTestKeyRow);
    for (std::size_t r = 1; r < rows.size(); ++r) {
        EXPECT_EQ(textTestSplitCells(rows[r]).size(), 24u) << rows[r];
    }
    const std::vector<std::string> cells = textTestSplitCells(rows[1]);
    EXPECT_EQ(cells[0], "Gate cam  north \U0001F4F7");
    EXPECT_EQ(cells[5], "line one line two end");
    EXPECT_EQ(cells[22], "\U00010437\u00e9 ");
    EXPECT_EQ(textTestSplitCells(rows[2])[0], "Lobby");

    // The device import reads the same table back: same rows, same columns.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    io::FileRWStream stream(file, true);
    io::CsvDocument document;
    ASSERT_EQ(io::loadCsv(stream, io::cs_tab, nullptr, &document), io::kCsvSuccess);
    EXPECT_EQ(document.encoding, io::kTextEncodingUtf16LE);
    EXPECT_EQ(document.columnCount, 24);
    EXPECT_EQ(document.rowCount, 4);
    EXPECT_EQ(std::u16string(document.fieldUtf16(24)), u"Gate cam  north \U0001F4F7");
}

TEST_F(TextReport, ValueCells) {
    Device a = blank();
    a.firmwareVersion = 7u << 24 | 50u << 16 | 291u;
    a.macAddress[0] = 0x00;
    a.macAddress[1] = 0x1a;
    a.macAddress[5] = 0xFE;
    a.servicePasswordSet = 1;
    a.ipAddress = 0;
    a.subnetMask = textTestAddress(255, 255, 0, 255);
    a.gateway = 0;
    a.dnsServer = textTestAddress(255, 255, 255, 255);
    textTestSetText(a.timeServerUrl, u"ntp.example");
    a.timeServerMode = 2;
    a.sealState = 1;
    a.sealTime = 0;
    a.wifiPresent = 1;
    a.wifiMode = 1;
    a.relvaneConnectivity = 0;
    Device b = blank();
    b.firmwareVersion = 6u << 24 | 40u << 16;
    b.dhcp = 1;
    b.ipAddress = textTestAddress(10, 0, 0, 7);
    b.subnetMask = textTestAddress(255, 255, 255, 0);
    b.gateway = textTestAddress(10, 0, 0, 1);
    b.dnsServer = textTestAddress(10, 0, 0, 2);
    textTestSetText(b.timeServerUrl, u"ntp.example");
    b.timeServerMode = 1;
    b.sealState = 2;
    b.sealTime = 86400;
    b.commissioningState = 1;
    b.finishTime = 3661;
    b.relvaneConnectivity = 1;
    b.relvaneRegistrationState = 0;
    b.wifiPresent = 0;

    const std::vector<std::string> rows = textTestSplitRows(textTestDecodeWithPython(write({a, b})));
    ASSERT_EQ(rows.size(), 3u);
    const std::vector<std::string> ca = textTestSplitCells(rows[1]);
    const std::vector<std::string> cb = textTestSplitCells(rows[2]);
    ASSERT_EQ(ca.size(), 24u);
    ASSERT_EQ(cb.size(), 24u);
    const std::vector<std::array<std::string, 3>> expected = {
        {"[fwVersion]", "7.50.0291", "6.40.00"},
        {"[mac]", "00-1A-00-00-00-FE", ""},
        {"[passwordSet:service]", "true", "Unknown"},
        {"[passwordSet:user]", "Unknown", "Unknown"},
        {"[dhcp]", "false", "true"},
        {"[ip]", "", "10.0.0.7"},
        {"[subnet]", "", "255.255.255.0"},
        {"[gateway]", "0.0.0.0", "10.0.0.1"},
        {"[dns]", "", "10.0.0.2"},
        {"[timeserver]", "", "ntp.example"},
        {"[sealing]", "Enabled", "Broken"},
        {"[timestamp:sealing]", "", "01/02/2000 00:00:00"},
        {"[state]", "In progress", "Finished"},
        {"[timestamp:finish]", "", "01/01/2000 01:01:01"},
        {"[relvane]", "Connectivity is disabled", "Camera is registered"},
        {"[wifi]", "", "Not present"},
    };
    const std::vector<std::string> keys = textTestSplitCells(kTextTestKeyRow);
    for (const auto& [key, first, second] : expected) {
        const auto column = static_cast<std::size_t>(std::find(keys.begin(), keys.end(), key) - keys.begin());
        ASSERT_LT(column, keys.size()) << key;
        EXPECT_EQ(ca[column], first) << key;
        EXPECT_EQ(cb[column], second) << key;
    }
}

TEST_F(TextReport, EveryDeviceGetsTheLargestLineCountOfLineCells) {
    std::filesystem::create_directories(images());
    Device one = blank();
    one.videoLineCount = 1;
    one.macAddress[5] = 1;
    Device four = blank();
    four.videoLineCount = 4;
    four.macAddress[5] = 4;
    Device none = blank();
    none.videoLineCount = 0;
    std::string existing;
    ASSERT_TRUE(helper::snapshotFileName(four.macAddress, 3, existing));
    std::ofstream(images() + "/" + existing) << "jpeg";

    const std::vector<std::string> rows =
        textTestSplitRows(textTestDecodeWithPython(write({one, four, none})));
    ASSERT_EQ(rows.size(), 4u);
    const std::vector<std::string> head = textTestSplitCells(rows[0]);
    ASSERT_EQ(head.size(), 28u);
    EXPECT_EQ(head[24], "[line 1]");
    EXPECT_EQ(head[27], "[line 4]");
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const std::vector<std::string> cells = textTestSplitCells(rows[r]);
        ASSERT_EQ(cells.size(), 28u);
        for (std::size_t c = 24; c < 28; ++c) {
            const bool hasFile = r == 2 && c == 26;
            EXPECT_EQ(cells[c], hasFile ? existing : "No snapshot") << r << "," << c;
        }
    }
}

TEST_F(TextReport, UnwritableFileFails) {
    EXPECT_FALSE(writeTextReport({}, images(), folder.path() + "/missing/report.txt", patterns));
}

// A disk that fills up at any byte of the report, or the program ending there, leaves the finished report
// of before under the name, and a cut write is refused instead of being reported as written.
TEST_F(TextReport, AWriteCutAtAnyByteIsRefusedAndLeavesTheEarlierReportWhole) {
    const std::string path = write(testing_support::fendra::exportTestCameraRecords(3));
    const std::vector<Device> devices = testing_support::fendra::exportTestCameraRecords(12);
    std::filesystem::create_directories(folder.path() + "/sizing");
    const std::string complete = folder.path() + "/sizing/report.txt";
    ASSERT_TRUE(writeTextReport(devices, images(), complete, patterns));
    testing_support::fendra::expectCutWritesKeepTheReport(
        [&] { return writeTextReport(devices, images(), path, patterns); }, path,
        std::filesystem::file_size(complete));
    ASSERT_TRUE(writeTextReport(devices, images(), path, patterns));
    EXPECT_EQ(textTestReadBytes(path), textTestReadBytes(complete));
}

} // namespace
