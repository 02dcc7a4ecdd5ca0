#include "portalsim/portal_sim.h"

#include <httplib.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <thread>

namespace portalsim {

namespace {

std::string jsonText(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string base64(const std::string& text) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < text.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(text[i]) << 16) |
                           (static_cast<unsigned char>(text[i + 1]) << 8) |
                           static_cast<unsigned char>(text[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (i + 1 == text.size()) {
        const unsigned v = static_cast<unsigned char>(text[i]) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == text.size()) {
        const unsigned v =
            (static_cast<unsigned char>(text[i]) << 16) | (static_cast<unsigned char>(text[i + 1]) << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

void appendGroups(std::string& out, const std::vector<PortalGroup>& groups) {
    out += "[";
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (i > 0) {
            out += ",";
        }
        out +=
            "{\"id\":" + jsonText(groups[i].id) + ",\"name\":" + jsonText(groups[i].name) + ",\"children\":";
        appendGroups(out, groups[i].children);
        out += "}";
    }
    out += "]";
}

} // namespace

std::string devicesJson(const std::vector<PortalDevice>& devices) {
    std::string out = "{\"devices\":[";
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const PortalDevice& d = devices[i];
        out += i > 0 ? ",{" : "{";
        out +=
            "\"macAddress\":" + jsonText(d.macAddress) + ",\"connected\":" + (d.connected ? "true" : "false");
        if (!d.friendlyName.empty()) {
            out += ",\"friendlyName\":" + jsonText(d.friendlyName);
        }
        if (!d.type.empty()) {
            out += ",\"type\":" + jsonText(d.type);
        }
        if (!d.subType.empty()) {
            out += ",\"subType\":" + jsonText(d.subType);
        }
        if (!d.groupId.empty()) {
            out += ",\"groupId\":" + jsonText(d.groupId);
        }
        if (!d.remoteConnectStatus.empty()) {
            out += ",\"remoteConnectStatus\":" + jsonText(d.remoteConnectStatus);
        }
        out += ",\"numLines\":" + std::to_string(d.numLines) + "}";
    }
    return out + "]}";
}

std::string groupsJson(const std::vector<PortalGroup>& groups) {
    std::string out = "{\"id\":\"root\",\"name\":\"Account\",\"children\":";
    appendGroups(out, groups);
    return out + "}";
}

std::string relayToken(const std::string& macText) {
    // 32 characters that differ per camera.
    std::string token;
    unsigned hash = 2166136261u;
    for (const char c : macText) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    }
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuv";
    for (int i = 0; i < 32; ++i) {
        hash = hash * 1103515245u + 12345u;
        token += kDigits[(hash >> 16) & 31];
    }
    return token;
}

PortalSim::PortalSim(PortalSimSettings settings) : settings_(std::move(settings)) {}

PortalSim::~PortalSim() {
    std::lock_guard lock(mutex_);
    closing_ = true;
    hanging_ = false;
    released_.notify_all();
}

void PortalSim::setDevices(std::vector<PortalDevice> devices) {
    std::lock_guard lock(mutex_);
    devices_ = std::move(devices);
}

void PortalSim::setGroups(std::vector<PortalGroup> groups) {
    std::lock_guard lock(mutex_);
    groups_ = std::move(groups);
}

void PortalSim::setRawBody(const std::string& route, const std::string& body) {
    std::lock_guard lock(mutex_);
    if (route == "groups") {
        rawGroups_ = body;
    } else if (route == "devices") {
        rawDevices_ = body;
    } else {
        rawRelay_ = body;
    }
}

void PortalSim::setFailureStatus(int status, std::string retryAfter) {
    std::lock_guard lock(mutex_);
    failureStatus_ = status;
    retryAfter_ = std::move(retryAfter);
}

void PortalSim::setContentType(std::string contentType) {
    std::lock_guard lock(mutex_);
    contentType_ = std::move(contentType);
}

void PortalSim::setRedirect(std::string location) {
    std::lock_guard lock(mutex_);
    redirect_ = std::move(location);
}

void PortalSim::setSignInLasts(int answers) {
    std::lock_guard lock(mutex_);
    signInLasts_ = answers;
}

void PortalSim::setDropConnection(bool drop) {
    std::lock_guard lock(mutex_);
    drop_ = drop;
}

void PortalSim::setDelayMs(int delayMs) {
    std::lock_guard lock(mutex_);
    delayMs_ = delayMs;
}

void PortalSim::setHanging(bool hanging) {
    std::lock_guard lock(mutex_);
    hanging_ = hanging;
    released_.notify_all();
}

std::vector<PortalRequest> PortalSim::requests() {
    std::lock_guard lock(mutex_);
    return requests_;
}

int PortalSim::requestCount() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(requests_.size());
}

bool PortalSim::authorized(const std::string& authorization) const {
    return authorization == "Basic " + base64(settings_.email + ":" + settings_.password);
}

void PortalSim::waitWhileHanging() {
    std::unique_lock lock(mutex_);
    // Hanging requests are let go after a minute at the latest, so a server that stops never blocks forever.
    released_.wait_for(lock, std::chrono::seconds(60), [this] { return !hanging_ || closing_; });
}

std::string PortalSim::routeBody(const std::string& route, const httplib::Request& request, int& status) {
    const std::string& raw = route == "groups" ? rawGroups_ : route == "devices" ? rawDevices_ : rawRelay_;
    if (!raw.empty()) {
        return raw;
    }
    if (route == "groups") {
        return groupsJson(groups_);
    }
    if (route == "devices") {
        if (request.get_param_value("type") != "ALL") {
            status = 400;
            return {};
        }
        return devicesJson(devices_);
    }
    const std::string mac = request.matches[1];
    for (const PortalDevice& device : devices_) {
        std::string upper = device.macAddress;
        for (char& c : upper) {
            c = c == ':' ? '-' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        if (upper == mac) {
            return "{\"cloudAccessUri\":\"https://" + settings_.relayHost + "/relay/" + relayToken(mac) +
                   "/\"}";
        }
    }
    status = 404;
    return {};
}

PortalSim::Answer PortalSim::answerNow(const std::string& route, const httplib::Request& request,
                                       bool authorized) {
    Answer answer;
    answer.contentType = contentType_.empty() ? "application/json" : contentType_;
    answer.drop = drop_;
    if (authorized && signInLasts_ == 0) {
        authorized = false;
    } else if (authorized && signInLasts_ > 0) {
        --signInLasts_;
    }
    if (!authorized) {
        answer.status = 401;
        return answer;
    }
    if (!redirect_.empty()) {
        answer.status = 302;
        answer.location = redirect_;
        return answer;
    }
    if (failureStatus_ != 0) {
        answer.status = failureStatus_;
        answer.retryAfter = retryAfter_;
        answer.body = "{\"error\":\"unavailable\"}";
        return answer;
    }
    answer.body = routeBody(route, request, answer.status);
    return answer;
}

void PortalSim::send(const Answer& answer, httplib::Response& response) {
    response.status = answer.status;
    if (answer.status == 401) {
        response.set_header("WWW-Authenticate", "Basic realm=\"Relvane\"");
    }
    if (!answer.location.empty()) {
        response.set_header("Location", answer.location);
    }
    if (!answer.retryAfter.empty()) {
        response.set_header("Retry-After", answer.retryAfter);
    }
    if (answer.body.empty()) {
        return;
    }
    if (!answer.drop) {
        response.set_content(answer.body, answer.contentType);
        return;
    }
    // The whole length is announced, half of it sent, then the connection goes.
    const std::string half = answer.body.substr(0, answer.body.size() / 2);
    response.set_content_provider(answer.body.size(), answer.contentType,
                                  [half](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                      if (offset < half.size()) {
                                          sink.write(half.data() + offset, half.size() - offset);
                                          return true;
                                      }
                                      return false;
                                  });
}

void PortalSim::serve(const std::string& route, const httplib::Request& request,
                      httplib::Response& response) {
    const bool ok = authorized(request.get_header_value("Authorization"));
    Answer answer;
    int delayMs = 0;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back({request.method, request.path, request.get_header_value("Content-Type"), ok});
        answer = answerNow(route, request, ok);
        delayMs = delayMs_;
    }
    waitWhileHanging();
    if (delayMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    }
    send(answer, response);
}

void PortalSim::install(httplib::Server& server) {
    const std::string base = kBasePath;
    server.Get(base + "/groups", [this](const httplib::Request& request, httplib::Response& response) {
        serve("groups", request, response);
    });
    server.Get(base + "/devices", [this](const httplib::Request& request, httplib::Response& response) {
        serve("devices", request, response);
    });
    server.Post(base + R"(/devices/([0-9A-Fa-f:-]+)/relay_connections_admin)",
                [this](const httplib::Request& request, httplib::Response& response) {
                    serve("relay", request, response);
                });
}

} // namespace portalsim
