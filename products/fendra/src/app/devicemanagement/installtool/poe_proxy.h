#pragma once
// The web client of one portable installation tool: signs in to the tool's web interface, reads the LAN
// and DHCP settings from its TCP/IP page and posts new ones, page by page and form by form as a browser
// would. The tool speaks plain HTTP only; the client is opened on the gateway of the tool's own WLAN,
// which the user chose to join, and on nothing else.
//
// Threads: every operation runs on the main thread. Response handlers run on the HTTP client's thread; they
// only read the response and post the outcome to the main task queue with the client as context.
// Destroying the client cancels its requests and then drops its queued outcomes, so no outcome reaches a
// destroyed client.

#include "devicemanagement/installtool/poe_types.h"
#include "net/net_fwd.h"
#include "sys/sys_fwd.h"
#include "sys/thread_checker.h"
#include "utils/utils_fwd.h"

#include <cstdint>
#include <string>

namespace net {
class HTTPRequest;
struct HTTPBodyHandle;
} // namespace net

namespace devicemanagement {

class PoeProxy {
public:
    static constexpr std::int32_t kMaxLoginRetries = 4;
    static constexpr std::int32_t kFirstContactTimeoutMs = 2000;
    static constexpr std::int32_t kRestartSeconds = 40;

    PoeProxy(PoeDevice* tool, utils::IHeap* heap, sys::TaskQueueManaged* mainQueue,
             const PoeDefaults* defaults);
    ~PoeProxy();
    PoeProxy(const PoeProxy&) = delete;
    PoeProxy& operator=(const PoeProxy&) = delete;

    // Opens the connection to "http://<address>"; false when the URL names no host.
    bool open(const char* baseUrl);
    const std::string& baseUrl() const { return baseUrl_; }

    // Starts the sign-in; false while an earlier one is still running (its login body is the HTTP client's
    // to send until it ends).
    bool startSignIn();
    bool signInRunning() const { return signInRunning_; }
    void firstContact();
    void onInitialRedirectResponse();
    void login();
    void onLoginResult(PoeLoginResult result);
    void pullTcpIpLanSettings();
    // False while the tool is applying earlier settings: their body is still the HTTP client's to send.
    bool pushTcpIpLanSettings(const PoeNetworkSettings& settings);
    void onConfigurationRedirectResponse(const char* url);

    std::int32_t loginRetryCount = 0;

private:
    enum class Outcome : std::int32_t {
        Login,         // payload: PoeLoginResult
        LoginDeadEnd,  // the tool answered in a way that leads nowhere
        Redirected,    // the first contact was redirected to the redirect page
        LoginPage,     // the redirect page leads to the login form
        ReadSucceeded, // payload: PoeNetworkSettings
        ReadFailed,
        ConfigRedirect, // payload: the redirect URL
        ConfigAccepted,
        ConfigFailed,
        ConfigDeadEnd
    };

    void request(const char* path, std::int32_t method, std::int32_t timeoutMs, bool rawHeaders,
                 void (*handler)(net::HTTPRequest*, std::uint32_t, const net::HTTPResponse&),
                 std::string* body);
    void post(Outcome outcome, const void* payload, std::uint64_t size, const char* name);
    void postLoginError(std::uint32_t result, const char* name);
    void finish(Outcome outcome, const void* payload, std::uint64_t size);

    static void onFirstContact(net::HTTPRequest*, std::uint32_t result, const net::HTTPResponse& response);
    static void onRedirectPage(net::HTTPRequest*, std::uint32_t result, const net::HTTPResponse& response);
    static void onLogin(net::HTTPRequest*, std::uint32_t result, const net::HTTPResponse& response);
    static void onSettingsPage(net::HTTPRequest*, std::uint32_t result, const net::HTTPResponse& response);
    static void onSettingsPost(net::HTTPRequest*, std::uint32_t result, const net::HTTPResponse& response);
    static void onConfigurationRedirect(net::HTTPRequest*, std::uint32_t result,
                                        const net::HTTPResponse& response);
    static void writeBody(net::HTTPRequest*, void* context, void* userData, net::HTTPBodyHandle* body);
    static void runOutcome(void* context, void* payload, std::uint64_t size);

    PoeDevice* tool_;
    utils::IHeap* heap_;
    sys::TaskQueueManaged* mainQueue_;
    const PoeDefaults* defaults_;
    std::string baseUrl_;
    net::HTTPConnection* connection_ = nullptr;
    // The bodies of the last login and TCP/IP posts; the HTTP client reads them on its thread while the
    // request is on its way, and the client outlives its requests.
    std::string loginBody_;
    std::string settingsBody_;
    bool signInRunning_ = false;
    sys::ThreadChecker thread_; // the thread its posted tasks run on
};

} // namespace devicemanagement
