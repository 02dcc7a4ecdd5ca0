#include "export/html_report.h"

#include "export/export_test_records.h"
#include "export/report_write_cuts.h"
#include "helper/conversion_helpers.h"
#include "support/headless_browser.h"
#include "support/project_test_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using project::Device;

template<std::size_t N>
void htmlTestSetText(char16_t (&field)[N], std::u16string_view text) {
    ASSERT_LT(text.size(), N);
    std::copy(text.begin(), text.end(), field);
    field[text.size()] = 0;
}

// Parses the page with html5lib in strict mode (any parse error fails) and with Python's HTML parser and
// prints what the test compares: parser errors or unbalanced tags, then for every element carrying a marked
// class or id its key and text.
const char* const kHtmlReportChecker = R"PY(
import sys
from html.parser import HTMLParser
VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr"}
class Checker(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack, self.out, self.doctype = [], [], None
    def handle_decl(self, decl):
        self.doctype = decl
    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag not in VOID:
            self.stack.append([tag, a, ""])
        if tag == "img":
            self.out.append("img src=%s alt=%s class=%s" % (a.get("src"), a.get("alt"), a.get("class")))
        if tag == "template":
            self.out.append("ERROR template left in page")
    def handle_startendtag(self, tag, attrs):
        if tag not in VOID:
            self.out.append("ERROR self-closed " + tag)
        self.handle_starttag(tag, attrs)
    def handle_endtag(self, tag):
        if not self.stack or self.stack[-1][0] != tag:
            self.out.append("ERROR unbalanced </%s>" % tag)
            return
        tag, a, text = self.stack.pop()
        key = a.get("id") or a.get("class") or ""
        if text.strip() or key == "hide" or "Value" in key or "Title" in key or key.startswith("project"):
            self.out.append("%s [%s] %s" % (tag, key, text.strip()))
    def handle_data(self, data):
        if self.stack:
            self.stack[-1][2] += data
page = open(sys.argv[1], encoding="utf-8", errors="strict").read()
import html5lib
strict = html5lib.HTMLParser(strict=True)
try:
    strict.parse(page)
except Exception as error:
    print("ERROR html5lib:", error, strict.errors)
p = Checker()
p.feed(page)
p.close()
if p.stack:
    print("ERROR unclosed", [s[0] for s in p.stack])
print("doctype", p.doctype)
print("\n".join(p.out))
)PY";

std::string htmlTestRunChecker(const std::string& folder, const std::string& page) {
    const std::string script = folder + "/check.py";
    std::ofstream(script) << kHtmlReportChecker;
    std::string out;
    if (std::FILE* pipe = popen(("/usr/bin/python3 '" + script + "' '" + page + "'").c_str(), "r")) {
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            out.append(buffer, n);
        }
        EXPECT_EQ(pclose(pipe), 0) << out;
    }
    return out;
}

std::string htmlTestReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool htmlTestContains(const std::string& text, const std::string& fragment) {
    return text.find(fragment) != std::string::npos;
}

class HtmlReport : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directories(images()); }
    std::string images() const { return folder.path() + "/images"; }
    std::string output() const { return folder.path() + "/report.html"; }
    bool generate(const exporting::HtmlReportProject& project, const std::vector<Device>& devices,
                  const std::string& templatePath = std::string(KV_EXPORT_TEMPLATES) +
                                                    "/htmlReportTemplate.html") {
        return exporting::generateHtmlReport(project, devices, templatePath, images(), output(), 0, patterns);
    }
    Device blank() const {
        Device device;
        project::initDeviceEntry(device);
        return device;
    }

    testing_support::fendra::TempFolder folder;
    exporting::ReportTimePatterns patterns;
};

TEST(HtmlEscape, EveryMarkupCharacterAndNonBmpText) {
    EXPECT_EQ(exporting::escapeHtmlText(u"a<b>&\"'c"), "a&lt;b&gt;&amp;&quot;&#x27;c");
    EXPECT_EQ(exporting::escapeHtmlText(u"\U0001F4F7\u00e9"), "\xF0\x9F\x93\xB7\xC3\xA9");
    // A long name of markup characters is escaped to its end, never cut to raw characters.
    const std::u16string hostile(255, u'<');
    std::string expected;
    for (int i = 0; i < 255; ++i) {
        expected += "&lt;";
    }
    EXPECT_EQ(exporting::escapeHtmlText(hostile), expected);
}

TEST_F(HtmlReport, HostileNamesStayTextAndThePageParsesWithTheExpectedStructure) {
    Device hostile = blank();
    htmlTestSetText(hostile.name, u"<script>alert('x')</script> & \"Gate\" \U0001F4F7");
    htmlTestSetText(hostile.comment, u"</div><div class=\"deviceList\">");
    htmlTestSetText(hostile.relvaneAccount, u"a&b@example.com");
    hostile.macAddress[5] = 1;
    hostile.videoLineCount = 3;
    hostile.dhcp = 1;
    hostile.servicePasswordSet = 1;
    hostile.livePasswordSet = 1;
    hostile.commissioningState = 1;
    hostile.wifiPresent = 1;
    hostile.wifiMode = 1;
    hostile.sealState = 1;
    hostile.sealTime = 0;
    for (const std::uint32_t line : {1u, 3u}) {
        std::string name;
        ASSERT_TRUE(helper::snapshotFileName(hostile.macAddress, line, name));
        std::ofstream(images() + "/" + name) << "jpeg";
    }
    hostile.snapshotTimes.push_back({1, 0, 90000ll * 60});
    Device plain = blank();
    plain.ipAddress = htonl(0x0A000007);
    plain.subnetMask = htonl(0xFFFFFF00);
    plain.gateway = htonl(0x0A000001);
    plain.dnsServer = 0;

    ASSERT_TRUE(generate({u"Site <A> & 'B'", u""}, {hostile, plain}));
    const std::string page = htmlTestReadText(output());
    EXPECT_EQ(page.rfind("<!DOCTYPE html>\n<html lang=\"en\">\n\t<head>\n", 0), 0u) << page.substr(0, 80);
    EXPECT_TRUE(
        htmlTestContains(page, "&lt;script&gt;alert(&#x27;x&#x27;)&lt;/script&gt; &amp; &quot;Gate&quot;"));
    EXPECT_FALSE(htmlTestContains(page, "<script>"));
    EXPECT_FALSE(htmlTestContains(page, "projectLocation"));

    const std::string report = htmlTestRunChecker(folder.path(), output());
    EXPECT_FALSE(htmlTestContains(report, "ERROR")) << report;
    EXPECT_TRUE(htmlTestContains(report, "doctype DOCTYPE html")) << report;
    const std::vector<std::string> expected = {
        "div [projectName] Site <A> & 'B'",
        "div [projectState] Finished cameras: 1 / 2",
        "h2 [deviceInfoTitle] <script>alert('x')</script> & \"Gate\" \U0001F4F7",
        "span [commentValue] </div><div class=\"deviceList\">",
        "span [pwValue] service | live",
        "span [label ipLabel] DHCP",
        "span [ipValue] On",
        "span [hide] ",
        "span [sealingTimestamp] (01/01/2000  00:00:00)",
        "span [wifiValue] On",
        "span [rv_value_line2] Account: a&b@example.com",
        "span [deviceLineName] Line 1",
        "span [deviceSnapshotTimestamp] 01/01/2000  00:01:00",
        "div [variableWidth deviceNoSnapshotFoundMessage] No snapshot available. This line wasn't checked at "
        "the "
        "camera's image settings.",
        "span [deviceSnapshotTimestamp] Unknown timestamp",
        "span [ipValue] 10.0.0.7",
        "span [subnetValue] 255.255.255.0",
        "span [dnsValue] Unknown",
        "span [macValue] Unknown",
        "h2 [deviceInfoTitle] [no name]",
        "div [variableWidth deviceNoSnapshotFoundMessage] No line information available. A connection to "
        "this "
        "camera was not established.",
    };
    for (const std::string& line : expected) {
        EXPECT_TRUE(htmlTestContains(report, line + "\n")) << "missing: " << line << "\n" << report;
    }
    // Three rows for the camera with three lines: images for lines 1 and 3 only.
    std::size_t images = 0;
    for (std::size_t at = report.find("class=snapshotImage\n"); at != std::string::npos;
         at = report.find("class=snapshotImage\n", at + 1)) {
        ++images;
    }
    EXPECT_EQ(images, 2u) << report;
}

// A camera may name itself with control characters or noncharacters, which an HTML parser takes as an error
// in the page: each one shows as U+FFFD, and tabs and line breaks stay as they are.
TEST_F(HtmlReport, ControlCharactersAndNoncharactersInCameraTextsShowAsReplacementCharacters) {
    EXPECT_EQ(exporting::escapeHtmlText(u"a\u0001\u007f\u0085\uFDD0\uFFFE\U0001FFFF\U0001F4F7\t\n\r\fz"),
              "a\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\U0001F4F7\t\n\r\fz");
    Device camera = blank();
    htmlTestSetText(camera.name, u"Gate\u0001North\u0008");
    htmlTestSetText(camera.productName, u"DOME\u009b7000");
    htmlTestSetText(camera.serialNumber, u"4040\uFFFF");
    htmlTestSetText(camera.comment, u"Door\U0010FFFE west");
    ASSERT_TRUE(generate({u"Site\u0007", u"Pier\u001b[31m"}, {camera}));
    const std::string report = htmlTestRunChecker(folder.path(), output());
    EXPECT_FALSE(htmlTestContains(report, "ERROR")) << report;
    for (const char* line :
         {"div [projectName] Site\uFFFD", "div [projectLocation] Pier\uFFFD[31m",
          "h2 [deviceInfoTitle] Gate\uFFFDNorth\uFFFD", "span [productValue] DOME\uFFFD7000",
          "span [serialNumberValue] 4040\uFFFD", "span [commentValue] Door\uFFFD west"}) {
        EXPECT_TRUE(htmlTestContains(report, std::string(line) + "\n")) << "missing: " << line << "\n"
                                                                        << report;
    }
}

// A spreadsheet opening the page evaluates an element's text that begins like a formula: every text from
// the project or its cameras gets the text report's apostrophe where it would, and only there.
TEST_F(HtmlReport, TextsThatASpreadsheetWouldEvaluateKeepTheirGuard) {
    struct Case {
        std::u16string_view typed;
        const char* shown;
    };
    const Case cases[] = {
        {u"=1+1", "'=1+1"},
        {u"=SUM(1;2)", "'=SUM(1;2)"},
        {u"=HYPERLINK(\"http://example.com\";\"x\")", "'=HYPERLINK(\"http://example.com\";\"x\")"},
        {u"+1", "'+1"},
        {u"-1", "'-1"},
        {u"@cam", "'@cam"},
        {u"'=x", "''=x"},
        {u"Gate =1", "Gate =1"},
        {u"'quoted'", "'quoted'"},
    };
    std::vector<Device> devices;
    for (const Case& c : cases) {
        Device device = blank();
        htmlTestSetText(device.name, c.typed);
        htmlTestSetText(device.comment, c.typed);
        htmlTestSetText(device.serialNumber, u"=2+2");
        devices.push_back(device);
    }
    ASSERT_TRUE(generate({u"=1+1", u"-Basement"}, devices));
    const std::string report = htmlTestRunChecker(folder.path(), output());
    EXPECT_FALSE(htmlTestContains(report, "ERROR")) << report;
    EXPECT_TRUE(htmlTestContains(report, "div [projectName] '=1+1\n")) << report;
    EXPECT_TRUE(htmlTestContains(report, "div [projectLocation] '-Basement\n")) << report;
    EXPECT_TRUE(htmlTestContains(report, "[serialNumberValue] '=2+2\n")) << report;
    // The footer is a whole sentence, not "... by" with nothing after it.
    EXPECT_TRUE(htmlTestContains(report, "span [footerLink] Exported with the Kelvara app\n")) << report;
    for (const Case& c : cases) {
        const std::string shown(c.shown);
        EXPECT_TRUE(htmlTestContains(report, "h2 [deviceInfoTitle] " + shown + "\n")) << shown << "\n"
                                                                                      << report;
        EXPECT_TRUE(htmlTestContains(report, "span [commentValue] " + shown + "\n")) << shown << "\n"
                                                                                     << report;
    }
}

TEST_F(HtmlReport, BrokenOrIncompleteTemplatesFailWithoutWritingAPage) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"missing", ""},
        {"not xml", "<!DOCTYPE html><html><body><div id=\"titleBar\"></body>"},
        {"no templates",
         "<!DOCTYPE html><html><head><title id=\"tabTitle\"/></head><body><div id=\"reportTitle\"/>"
         "<div id=\"titleBar\"><div id=\"projectName\"/><div id=\"projectLocation\"/><div "
         "id=\"reportTimestamp\"/>"
         "<div id=\"projectState\"/></div><span id=\"footerLink\"/></body></html>"},
        {"no title bar", "<!DOCTYPE html><html><head><title id=\"tabTitle\"/></head><body></body></html>"},
    };
    for (const auto& [name, text] : cases) {
        const std::string path = folder.path() + "/template.html";
        std::filesystem::remove(path);
        if (!text.empty()) {
            std::ofstream(path) << text;
        }
        EXPECT_FALSE(generate({u"P", u""}, {blank()}, path)) << name;
        EXPECT_FALSE(std::filesystem::exists(output())) << name;
    }
}

} // namespace

namespace {

// Names at every length around the name field's limit, built from markup characters, characters of two
// to four UTF-8 bytes and a pair cut in half at the end: the page parses without error and every name
// reads back as its text (the half pair as U+FFFD), never as markup.
TEST_F(HtmlReport, HostileNamesAtEveryLengthNearTheLimitReadBackAsTheirText) {
    const std::u16string pattern = u"<&\"'>\u00e9\u20ac\U0001F4F7";
    std::vector<Device> devices;
    std::vector<std::string> expected;
    for (std::size_t length = 240; length <= 255; ++length) {
        std::u16string name;
        while (name.size() < length) {
            name += pattern;
        }
        name.resize(length);
        Device device = blank();
        htmlTestSetText(device.name, name);
        htmlTestSetText(device.comment, name);
        device.macAddress[5] = static_cast<std::uint8_t>(length);
        devices.push_back(device);
        std::u16string shown = name;
        if (shown.back() >= 0xD800 && shown.back() <= 0xDBFF) {
            shown.back() = 0xFFFD;
        }
        expected.push_back("h2 [deviceInfoTitle] " + exporting::escapeHtmlText(shown));
    }
    ASSERT_TRUE(generate({std::u16string(255, u'&'), std::u16string(255, u'"')}, devices));
    const std::string report = htmlTestRunChecker(folder.path(), output());
    EXPECT_FALSE(htmlTestContains(report, "ERROR")) << report;
    EXPECT_TRUE(htmlTestContains(report, "div [projectName] " + std::string(255, '&') + "\n"));
    for (std::string line : expected) {
        // The checker prints the parsed text: references resolved.
        for (const auto& [reference, character] : std::vector<std::pair<std::string, std::string>>{
                 {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#x27;", "'"}, {"&amp;", "&"}}) {
            for (std::size_t at = line.find(reference); at != std::string::npos;
                 at = line.find(reference, at + character.size())) {
                line.replace(at, reference.size(), character);
            }
        }
        EXPECT_TRUE(htmlTestContains(report, line + "\n")) << "missing: " << line;
    }
}

// A disk that fills up at any byte of the page, or the program ending there, leaves the finished page of
// before under the name, and a cut write is refused.
TEST_F(HtmlReport, AWriteCutAtAnyByteIsRefusedAndLeavesTheEarlierPageWhole) {
    ASSERT_TRUE(generate({u"Harbour", u""}, testing_support::fendra::exportTestCameraRecords(2)));
    const std::vector<Device> devices = testing_support::fendra::exportTestCameraRecords(6);
    const std::string templatePath = std::string(KV_EXPORT_TEMPLATES) + "/htmlReportTemplate.html";
    const auto generateInto = [&](const std::string& path) {
        return exporting::generateHtmlReport({u"Harbour <2>", u"Pier"}, devices, templatePath, images(), path,
                                             0, patterns);
    };
    std::filesystem::create_directories(folder.path() + "/sizing");
    const std::string complete = folder.path() + "/sizing/report.html";
    ASSERT_TRUE(generateInto(complete));
    testing_support::fendra::expectCutWritesKeepTheReport([&] { return generateInto(output()); }, output(),
                                                          std::filesystem::file_size(complete));
    ASSERT_TRUE(generateInto(output()));
    EXPECT_EQ(htmlTestReadText(output()), htmlTestReadText(complete));
}

// The report of 500 commissioned simulated cameras is well-formed for both parsers, holds every camera
// once, and opens in headless Chromium in standards mode with every shown image loaded and no message on
// the console.
TEST_F(HtmlReport, TheReportOf500CamerasParsesAndOpensInChromiumWithoutConsoleErrors) {
    // As the export job does: the page is made in a copy of the template folder, with its images.
    std::filesystem::copy(KV_EXPORT_TEMPLATES, folder.path(),
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    const std::vector<Device> devices = testing_support::fendra::exportTestCameraRecords(500);
    ASSERT_TRUE(generate({u"Harbour <500>", u"Pier & Dock"}, devices));
    const std::string report = htmlTestRunChecker(folder.path(), output());
    EXPECT_FALSE(htmlTestContains(report, "ERROR")) << report.substr(0, 2000);
    std::size_t titles = 0;
    for (std::size_t at = report.find("h2 [deviceInfoTitle] "); at != std::string::npos;
         at = report.find("h2 [deviceInfoTitle] ", at + 1)) {
        ++titles;
    }
    EXPECT_EQ(titles, devices.size());

    const std::string chromium = testing_support::HeadlessBrowser::findChromium();
    if (chromium.empty()) {
        GTEST_SKIP() << "chromium is not installed";
    }
    const std::string profile = folder.path() + "/profile";
    testing_support::HeadlessBrowser browser;
    if (!browser.start(chromium, profile,
                       {"--no-sandbox", "--disable-gpu", "--no-first-run", "--enable-logging=stderr", "--v=0",
                        "--allow-file-access-from-files"})) {
        GTEST_SKIP() << "chromium could not start: " << browser.lastError();
    }
    ASSERT_TRUE(browser.openPage("file://" + output(), 1024, 768)) << browser.lastError();
    const std::optional<std::string> state = browser.evaluate(R"((function () {
        var broken = [];
        document.querySelectorAll("img").forEach(function (img) {
            if (img.offsetParent !== null && !(img.complete && img.naturalWidth > 0)) {
                broken.push(img.getAttribute("src"));
            }
        });
        return JSON.stringify({mode: document.compatMode, devices: document.querySelectorAll(".device").length,
                               name: document.getElementById("projectName").textContent, broken: broken});
    })())",
                                                              60s);
    ASSERT_TRUE(state.has_value()) << browser.lastError();
    EXPECT_EQ(testing_support::jsonString(*state, {"mode"}), "CSS1Compat") << *state;
    EXPECT_EQ(testing_support::jsonNumber(*state, {"devices"}), 500.0) << *state;
    EXPECT_EQ(testing_support::jsonString(*state, {"name"}), "Harbour <500>") << *state;
    EXPECT_TRUE(htmlTestContains(*state, R"("broken":[])")) << *state;
    // Chromium writes every console message of a page to its log.
    const std::string log = htmlTestReadText(profile + ".log");
    EXPECT_FALSE(htmlTestContains(log, ":CONSOLE")) << log;
}

} // namespace
