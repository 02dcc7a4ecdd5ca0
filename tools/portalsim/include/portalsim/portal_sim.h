#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// A stand-in for the Relvane portal's video API, for tests and development: under /rest/video/v1 it
// answers the account's group tree (GET /groups), its devices (GET /devices?type=ALL) and relay connections
// (POST /devices/<MAC>/relay_connections_admin) to an account with Basic authentication. It can answer
// as an awkward or hostile portal would: raw bodies (damaged, huge or hostile JSON, an HTML page with 200),
// an error status (429 with Retry-After among them), a redirect to another host, a sign-in that expires
// after some answers, a connection dropped in the middle of the body, slowly, or not at all until released.
// Each answer is made when its request arrives, so a slow answer carries what the portal held then.

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace portalsim {

struct PortalDevice {
    std::string macAddress;   // as the portal writes it
    std::string friendlyName; // empty: the key is left out
    std::string subType;
    std::string groupId;
    std::string type = "CAMERA"; // empty: the key is left out
    std::string remoteConnectStatus = "SUBSCRIBED";
    int numLines = 1;
    bool connected = true;
};

// A subscribed camera of the account.
inline PortalDevice portalCamera(std::string mac, std::string name, std::string subType = {},
                                 std::string groupId = {}) {
    PortalDevice device;
    device.macAddress = std::move(mac);
    device.friendlyName = std::move(name);
    device.subType = std::move(subType);
    device.groupId = std::move(groupId);
    return device;
}

struct PortalGroup {
    std::string id;
    std::string name;
    std::vector<PortalGroup> children;
};

// One request as it arrived.
struct PortalRequest {
    std::string method;
    std::string path;
    std::string contentType;
    bool authorized = false;
};

struct PortalSimSettings {
    std::string email = "installer@example.com";
    std::string password = "Portal#Pass1";
    // The relay's host; the access URI is https://<relayHost>/relay/<token>/.
    std::string relayHost = "relay.relvane.invalid";
};

// The JSON the portal sends for the devices and the group tree.
std::string devicesJson(const std::vector<PortalDevice>& devices);
std::string groupsJson(const std::vector<PortalGroup>& groups);
// The access token the portal hands out for a MAC text ("AA-BB-..."): 32 characters.
std::string relayToken(const std::string& macText);

class PortalSim {
public:
    static constexpr char kBasePath[] = "/rest/video/v1";

    explicit PortalSim(PortalSimSettings settings);
    ~PortalSim();

    void install(httplib::Server& server);

    void setDevices(std::vector<PortalDevice> devices);
    void setGroups(std::vector<PortalGroup> groups);
    // A raw body for one route ("groups", "devices", "relay"); empty gives the built answer again.
    void setRawBody(const std::string& route, const std::string& body);
    // Every answer carries this status (0: the normal answer), with a Retry-After header when one is given.
    void setFailureStatus(int status, std::string retryAfter = {});
    // The content type of the answers (empty: application/json).
    void setContentType(std::string contentType);
    // Every answer is a 302 to this URL (empty: none).
    void setRedirect(std::string location);
    // The account's sign-in holds for this many more authorized answers, then every request gets 401
    // (negative: for ever).
    void setSignInLasts(int answers);
    // Every answer announces its body and closes the connection half-way through it.
    void setDropConnection(bool drop);
    void setDelayMs(int delayMs);
    // While hanging, requests wait without answering until released (or the simulator is destroyed).
    void setHanging(bool hanging);

    std::vector<PortalRequest> requests();
    int requestCount();

private:
    struct Answer {
        int status = 200;
        std::string body;
        std::string contentType;
        std::string location;
        std::string retryAfter;
        bool drop = false;
    };

    bool authorized(const std::string& authorization) const;
    void waitWhileHanging();
    // Under the lock: what the portal answers to a request that arrives now.
    Answer answerNow(const std::string& route, const httplib::Request& request, bool authorized);
    std::string routeBody(const std::string& route, const httplib::Request& request, int& status);
    void send(const Answer& answer, httplib::Response& response);
    void serve(const std::string& route, const httplib::Request& request, httplib::Response& response);

    PortalSimSettings settings_;
    std::mutex mutex_;
    std::condition_variable released_;
    std::vector<PortalDevice> devices_;
    std::vector<PortalGroup> groups_;
    std::string rawGroups_;
    std::string rawDevices_;
    std::string rawRelay_;
    int failureStatus_ = 0;
    std::string retryAfter_;
    std::string contentType_;
    std::string redirect_;
    int signInLasts_ = -1;
    bool drop_ = false;
    int delayMs_ = 0;
    bool hanging_ = false;
    bool closing_ = false;
    std::vector<PortalRequest> requests_;
};

} // namespace portalsim
