// The service hosts file: each entry taken only when it is a plain host name or an https base URL, the
// settings folder's file before the data folder's, and the built-in hosts without a file.

#include "app/settings/service_hosts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct ServiceHostsCase {
    const char* line;
    const char* update;  // expected update URL, null: the built-in one
    const char* support; // expected support host, null: the built-in one
    bool problem;
};

TEST(ServiceHostsTest, EachLineIsTakenOnlyWhenItsValueIsAPlainHostOrAnHttpsBaseUrl) {
    const app::ServiceHosts builtIn = app::defaultServiceHosts();
    const ServiceHostsCase cases[] = {
        {"update-url = https://downloads.example.test/", "https://downloads.example.test/", nullptr, false},
        {"update-url=https://127.0.0.1:8443/store/v2/", "https://127.0.0.1:8443/store/v2/", nullptr, false},
        {"  support-host =  help.example.test  \r", nullptr, "help.example.test", false},
        {"support-host = 127.0.0.1:9000", nullptr, "127.0.0.1:9000", false},
        {"# update-url = https://commented.example.test/", nullptr, nullptr, false},
        {"", nullptr, nullptr, false},
        // Refused: plain HTTP, no closing "/", a user, a query, a climb out of the path, no host.
        {"update-url = http://downloads.example.test/", nullptr, nullptr, true},
        {"update-url = https://downloads.example.test", nullptr, nullptr, true},
        {"update-url = https://user@downloads.example.test/", nullptr, nullptr, true},
        {"update-url = https://downloads.example.test/?a=b/", nullptr, nullptr, true},
        {"update-url = https://downloads.example.test/a/../", nullptr, nullptr, true},
        {"update-url = https:///", nullptr, nullptr, true},
        // Refused: a path, a scheme, markup, an empty label, a leading hyphen, a bad port, nothing.
        {"support-host = help.example.test/evil", nullptr, nullptr, true},
        {"support-host = https://help.example.test", nullptr, nullptr, true},
        {"support-host = help<b>.example.test", nullptr, nullptr, true},
        {"support-host = help..example.test", nullptr, nullptr, true},
        {"support-host = -help.example.test", nullptr, nullptr, true},
        {"support-host = help.example.test:0", nullptr, nullptr, true},
        {"support-host = help.example.test:99999", nullptr, nullptr, true},
        {"support-host =", nullptr, nullptr, true},
        {"support-host help.example.test", nullptr, nullptr, true},
        {"mirror-host = m.example.test", nullptr, nullptr, true},
    };
    for (const ServiceHostsCase& c : cases) {
        SCOPED_TRACE(c.line);
        app::ServiceHosts hosts = builtIn;
        std::vector<std::string> problems;
        app::parseServiceHosts(c.line, hosts, problems);
        EXPECT_EQ(hosts.updateBaseURL, c.update != nullptr ? c.update : builtIn.updateBaseURL);
        EXPECT_EQ(hosts.supportHost, c.support != nullptr ? c.support : builtIn.supportHost);
        EXPECT_EQ(hosts.helpHost, builtIn.helpHost);
        EXPECT_EQ(problems.size(), c.problem ? 1u : 0u);
    }

    // A bad line does not stop the lines after it.
    app::ServiceHosts hosts = builtIn;
    std::vector<std::string> problems;
    app::parseServiceHosts("support-host = a/b\nhelp-host = forum.example.test\n", hosts, problems);
    EXPECT_EQ(hosts.helpHost, "forum.example.test");
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("line 1"), std::string::npos);

    // The cloud storage's sites: https base URLs, empty (the cloud client's own) until named.
    EXPECT_TRUE(builtIn.dropboxApiURL.empty());
    EXPECT_TRUE(builtIn.dropboxWebURL.empty());
    hosts = builtIn;
    problems.clear();
    app::parseServiceHosts("dropbox-api-url = https://127.0.0.1:8443/\n"
                           "dropbox-content-url = https://127.0.0.1:8443/content/\n"
                           "dropbox-notify-url = https://127.0.0.1:8443/notify/\n"
                           "dropbox-web-url = https://127.0.0.1:8443/web/\n"
                           "dropbox-api-url = http://api.example.test/\n",
                           hosts, problems);
    EXPECT_EQ(hosts.dropboxApiURL, "https://127.0.0.1:8443/");
    EXPECT_EQ(hosts.dropboxContentURL, "https://127.0.0.1:8443/content/");
    EXPECT_EQ(hosts.dropboxNotifyURL, "https://127.0.0.1:8443/notify/");
    EXPECT_EQ(hosts.dropboxWebURL, "https://127.0.0.1:8443/web/");
    EXPECT_EQ(hosts.updateBaseURL, builtIn.updateBaseURL);
    ASSERT_EQ(problems.size(), 1u) << "plain HTTP is refused";
    EXPECT_NE(problems[0].find("line 5"), std::string::npos);
}

class ServiceHostsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kv-hosts-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(root_); }
    std::string path(const std::string& folder) const { return root_ + "/" + folder + ".conf"; }
    void write(const std::string& folder, const std::string& text) {
        std::ofstream(path(folder), std::ios::binary) << text;
    }
    app::ServiceHosts load() { return app::loadServiceHostsFrom({path("settings"), path("data")}); }

    std::string root_;
};

TEST_F(ServiceHostsFileTest, TheFirstFileThatCanBeReadCountsAndTheBuiltInHostsFillTheRest) {
    EXPECT_EQ(load().updateBaseURL, app::defaultServiceHosts().updateBaseURL);
    EXPECT_EQ(app::loadServiceHosts(nullptr).supportHost, app::defaultServiceHosts().supportHost);

    write("data", "update-url = https://shipped.example.test/\nsupport-host = shipped.example.test\n");
    app::ServiceHosts hosts = load();
    EXPECT_EQ(hosts.updateBaseURL, "https://shipped.example.test/");
    EXPECT_EQ(hosts.supportHost, "shipped.example.test");
    EXPECT_EQ(hosts.helpHost, app::defaultServiceHosts().helpHost);

    // The user's file is read instead of the shipped one, not on top of it.
    write("settings", "support-host = mine.example.test\n");
    hosts = load();
    EXPECT_EQ(hosts.supportHost, "mine.example.test");
    EXPECT_EQ(hosts.updateBaseURL, app::defaultServiceHosts().updateBaseURL);

    // A file too large to be a hosts file is passed over as a whole.
    write("settings", "support-host = big.example.test\n" + std::string(20000, '#'));
    EXPECT_EQ(load().supportHost, "shipped.example.test");
}

} // namespace
