// Reading the installation tool's pages and answers without regular expressions: fields from the right tag,
// pages of any size, redirect targets, and form values that cannot change the form.

#include "devicemanagement/installtool/poe_page_scanner.h"

#include <gtest/gtest.h>

#include <string>

using namespace devicemanagement;

namespace {

std::string scannerTestForm(const std::string& inputs) {
    return "<form action=/boafrm/formTcpipSetup method=POST>" + inputs + "</form>";
}

std::string scannerTestAddress(const std::uint8_t bytes[4]) {
    return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." + std::to_string(bytes[2]) + "." +
           std::to_string(bytes[3]);
}

} // namespace

TEST(PoePageScannerTest, ReadsEachFieldFromItsOwnTag) {
    struct Case {
        const char* what;
        std::string form;
        const char* lan;
        const char* mask;
    };
    const Case cases[] = {
        {"one input a line",
         scannerTestForm("<input name=\"lan_ip\" value=\"192.168.1.2\">\n"
                         "<input name=\"lan_mask\" value=\"255.255.0.0\">\n"),
         "192.168.1.2", "255.255.0.0"},
        // Every input on one line: a greedy search from the name to the last value on the line would take
        // the mask's value for the address.
        {"all on one line",
         scannerTestForm("<input name=\"lan_ip\" value=\"10.0.0.1\"><input name=\"lan_mask\" "
                         "value=\"255.0.0.0\"><input name=\"lan_gateway\" value=\"10.0.0.254\">"),
         "10.0.0.1", "255.0.0.0"},
        {"unquoted values",
         scannerTestForm("<input name=\"lan_ip\" value=172.16.0.1><input name=\"lan_mask\" "
                         "value=255.255.255.0>"),
         "172.16.0.1", "255.255.255.0"},
        {"a component above 255",
         scannerTestForm("<input name=\"lan_ip\" value=\"192.168.1.300\">"
                         "<input name=\"lan_mask\" value=\"255.255.255.255\">"),
         "0.0.0.0", "255.255.255.255"},
        {"name without value in its tag", scannerTestForm("<input name=\"lan_ip\"><input value=\"1.2.3.4\">"),
         "0.0.0.0", "0.0.0.0"},
        {"a longer name is another field", scannerTestForm("<input name=\"lan_ip2\" value=\"9.9.9.9\">"),
         "0.0.0.0", "0.0.0.0"},
        {"letters in the value", scannerTestForm("<input name=\"lan_ip\" value=\"1.2.3.x\">"), "0.0.0.0",
         "0.0.0.0"},
    };
    for (const Case& c : cases) {
        const std::string page = "<html>" + c.form + "</html>";
        const std::string_view form = poeFindTcpIpForm(page);
        ASSERT_FALSE(form.empty()) << c.what;
        const PoeNetworkSettings settings = poeReadTcpIpForm(form);
        EXPECT_EQ(scannerTestAddress(settings.lanAddress), c.lan) << c.what;
        EXPECT_EQ(scannerTestAddress(settings.subnetMask), c.mask) << c.what;
        EXPECT_EQ(scannerTestAddress(settings.spare1), "0.0.0.0") << c.what;
    }
}

TEST(PoePageScannerTest, FindsTheFormOnlyWhenItIsWhole) {
    EXPECT_TRUE(poeFindTcpIpForm("<html><body>no form</body></html>").empty());
    EXPECT_TRUE(poeFindTcpIpForm("<form action=/boafrm/formTcpipSetup><input name=\"lan_ip\"").empty());
    EXPECT_TRUE(poeFindTcpIpForm("<form action=/boafrm/formOther></form>").empty());
    // A 2 MB page of lines that look like fields, the form at its end: read in one pass.
    std::string page;
    while (page.size() < 2'000'000) {
        page += "<!-- <input name=\"lan_ip\" value=\"10.9.9.9\"> -->\n";
    }
    page += scannerTestForm("<input name=\"lan_ip\" value=\"192.168.7.1\">");
    const PoeNetworkSettings settings = poeReadTcpIpForm(poeFindTcpIpForm(page));
    EXPECT_EQ(scannerTestAddress(settings.lanAddress), "192.168.7.1");
}

TEST(PoePageScannerTest, RedirectTargets) {
    struct Case {
        const char* what;
        std::string headers;
        std::string target;
    };
    const Case cases[] = {
        {"location header", "HTTP/1.1 302 Found\r\nLocation: http://192.168.0.1/restart.htm\r\nServer: x\r\n",
         "http://192.168.0.1/restart.htm"},
        {"lower-case name", "HTTP/1.1 302 Found\r\nlocation:   /home_menu.htm  \r\n", "/home_menu.htm"},
        {"quoted URL in a page",
         "HTTP/1.1 302 Found\r\n\r\n<a href=\"http://192.168.0.1/redir.htm\">here</a>",
         "http://192.168.0.1/redir.htm"},
        {"nothing", "HTTP/1.1 302 Found\r\nServer: x\r\n", ""},
        {"cut to 255 bytes", "HTTP/1.1 302 Found\r\nLocation: http://h/" + std::string(400, 'a') + "\r\n",
         "http://h/" + std::string(255 - 9, 'a')},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(poeRedirectTarget(c.headers), c.target) << c.what;
    }
}

TEST(PoePageScannerTest, FormValuesAreEncoded) {
    EXPECT_EQ(poeFormEncode("zarvu"), "zarvu");
    EXPECT_EQ(poeFormEncode("a&b=c%d+e f"), "a%26b%3Dc%25d%2Be%20f");
    EXPECT_EQ(poeFormEncode("\xC3\xA9-._~"), "%C3%A9-._~");
}
