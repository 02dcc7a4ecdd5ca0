#include "portalsim/portal_sim.h"

#include <httplib.h>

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

void PortalSim::setFailureStatus(int status) {
    std::lock_guard lock(mutex_);
    failureStatus_ = status;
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

std::string PortalSim::rawBody(const std::string& route) {
    std::lock_guard lock(mutex_);
    return route == "groups" ? rawGroups_ : route == "devices" ? rawDevices_ : rawRelay_;
}

void PortalSim::install(httplib::Server& server) {
    auto answer = [this](const std::string& route, const httplib::Request& request,
                         httplib::Response& response) {
        const bool ok = authorized(request.get_header_value("Authorization"));
        int failure = 0;
        int delayMs = 0;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back({request.method, request.path, request.get_header_value("Content-Type"), ok});
            failure = failureStatus_;
            delayMs = delayMs_;
        }
        waitWhileHanging();
        if (delayMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        }
        if (!ok) {
            response.status = 401;
            response.set_header("WWW-Authenticate", "Basic realm=\"Relvane\"");
            return false;
        }
        if (failure != 0) {
            response.status = failure;
            response.set_content("{\"error\":\"unavailable\"}", "application/json");
            return false;
        }
        const std::string raw = rawBody(route);
        if (!raw.empty()) {
            response.set_content(raw, "application/json");
            return false;
        }
        return true;
    };
    const std::string base = kBasePath;
    server.Get(base + "/groups",
               [this, answer](const httplib::Request& request, httplib::Response& response) {
                   if (answer("groups", request, response)) {
                       std::lock_guard lock(mutex_);
                       response.set_content(groupsJson(groups_), "application/json");
                   }
               });
    server.Get(base + "/devices",
               [this, answer](const httplib::Request& request, httplib::Response& response) {
                   if (!answer("devices", request, response)) {
                       return;
                   }
                   if (request.get_param_value("type") != "ALL") {
                       response.status = 400;
                       return;
                   }
                   std::lock_guard lock(mutex_);
                   response.set_content(devicesJson(devices_), "application/json");
               });
    server.Post(base + R"(/devices/([0-9A-Fa-f:-]+)/relay_connections_admin)",
                [this, answer](const httplib::Request& request, httplib::Response& response) {
                    if (!answer("relay", request, response)) {
                        return;
                    }
                    const std::string mac = request.matches[1];
                    bool known = false;
                    {
                        std::lock_guard lock(mutex_);
                        for (const PortalDevice& device : devices_) {
                            std::string upper = device.macAddress;
                            for (char& c : upper) {
                                c = c == ':' ? '-'
                                             : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                            }
                            known = known || upper == mac;
                        }
                    }
                    if (!known) {
                        response.status = 404;
                        return;
                    }
                    response.set_content("{\"cloudAccessUri\":\"https://" + settings_.relayHost + "/relay/" +
                                             relayToken(mac) + "/\"}",
                                         "application/json");
                });
}

} // namespace portalsim
