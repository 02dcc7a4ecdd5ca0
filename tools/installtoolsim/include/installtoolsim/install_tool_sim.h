#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// A stand-in for the portable installation tool's web interface, for tests and development: the home menu
// that redirects to the sign-in while nobody is signed in, the redirect page that links to the login form,
// the login form, the TCP/IP page with its LAN and DHCP form, the TCP/IP post that redirects to a restart
// page, and faults: pages that lead nowhere, a tool that stops answering, a page padded to any size.

namespace httplib {
class Server;
}

namespace installtoolsim {

struct ToolLan {
    std::string lanAddress = "192.168.0.1";
    std::string subnetMask = "255.255.255.0";
    std::string gateway = "0.0.0.0";
    std::string dhcpRangeStart = "192.168.0.100";
    std::string dhcpRangeEnd = "192.168.0.200";
};

// Answers that end nowhere, one per step where the tool can say something unexpected.
enum class DeadEnd {
    None,
    HomeRedirectElsewhere, // the home menu redirects to a page that is not the redirect page
    RedirectPageNoLogin,   // the redirect page does not link to the login form
    SettingsPostNoLocation // the TCP/IP post redirects without saying where
};

class InstallToolSim {
public:
    InstallToolSim(std::string userName, std::string password);
    ~InstallToolSim();

    // Installs the routes; the server must not outlive this object.
    void install(httplib::Server& server);

    // The origin the pages name in their redirects ("http://127.0.0.1:port").
    void setOrigin(const std::string& origin);
    void setDeadEnd(DeadEnd deadEnd);
    // Bytes of comment added before the TCP/IP form, so that the page can be made as large as wanted.
    void setPadding(std::size_t bytes);
    // Writes every input of the TCP/IP form on one line, as a minified page does.
    void setSingleLineForm(bool singleLine);
    // Leaves the form out of the TCP/IP page.
    void setFormMissing(bool missing);
    // Stops answering: every request waits until answering is resumed (or the simulator ends).
    void setSilent(bool silent);
    // Refuses the next TCP/IP post with a redirect to a page that does not report the restart.
    void setRefuseSettings(bool refuse);
    void signOut();

    bool signedIn() const { return signedIn_.load(); }
    ToolLan lan();
    // Requests seen so far, as "METHOD path".
    std::vector<std::string> requests();
    // The raw bodies of the login posts.
    std::vector<std::string> loginBodies();
    int waitingRequests() const { return waiting_.load(); }

private:
    void note(const std::string& method, const std::string& path);
    void waitWhileSilent();
    std::string tcpIpPage();

    const std::string userName_;
    const std::string password_;
    std::mutex mutex_;
    std::condition_variable silentChanged_;
    std::string origin_ = "http://127.0.0.1";
    DeadEnd deadEnd_ = DeadEnd::None;
    std::size_t padding_ = 0;
    bool singleLine_ = false;
    bool formMissing_ = false;
    bool silent_ = false;
    bool ending_ = false;
    bool refuseSettings_ = false;
    ToolLan lan_;
    std::vector<std::string> requests_;
    std::vector<std::string> loginBodies_;
    std::atomic<bool> signedIn_{false};
    std::atomic<int> waiting_{0};
};

// Decodes an application/x-www-form-urlencoded body into (name, value) pairs.
std::vector<std::pair<std::string, std::string>> decodeForm(const std::string& body);

} // namespace installtoolsim
