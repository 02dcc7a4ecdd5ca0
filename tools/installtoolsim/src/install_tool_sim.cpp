#include "installtoolsim/install_tool_sim.h"

#include <httplib.h>

#include <chrono>
#include <cstdio>

namespace installtoolsim {

namespace {

int simHexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::string simDecodeComponent(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && simHexValue(text[i + 1]) >= 0 &&
                   simHexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(simHexValue(text[i + 1]) * 16 + simHexValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::string simField(const std::vector<std::pair<std::string, std::string>>& fields, const char* name) {
    for (const auto& [key, value] : fields) {
        if (key == name) {
            return value;
        }
    }
    return {};
}

// Four dotted numbers, each 0 to 255.
bool simIsAddress(const std::string& text) {
    int dots = 0;
    int value = -1;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            value = (value < 0 ? 0 : value * 10) + (c - '0');
            if (value > 255) {
                return false;
            }
        } else if (c == '.' && value >= 0) {
            ++dots;
            value = -1;
        } else {
            return false;
        }
    }
    return dots == 3 && value >= 0;
}

} // namespace

std::vector<std::pair<std::string, std::string>> decodeForm(const std::string& body) {
    std::vector<std::pair<std::string, std::string>> fields;
    std::size_t at = 0;
    while (at <= body.size()) {
        std::size_t end = body.find('&', at);
        if (end == std::string::npos) {
            end = body.size();
        }
        const std::string pair = body.substr(at, end - at);
        const std::size_t equals = pair.find('=');
        if (!pair.empty()) {
            if (equals == std::string::npos) {
                fields.emplace_back(simDecodeComponent(pair), std::string());
            } else {
                fields.emplace_back(simDecodeComponent(pair.substr(0, equals)),
                                    simDecodeComponent(pair.substr(equals + 1)));
            }
        }
        at = end + 1;
    }
    return fields;
}

InstallToolSim::InstallToolSim(std::string userName, std::string password)
    : userName_(std::move(userName)), password_(std::move(password)) {}

InstallToolSim::~InstallToolSim() {
    std::lock_guard lock(mutex_);
    ending_ = true;
    silentChanged_.notify_all();
}

void InstallToolSim::setOrigin(const std::string& origin) {
    std::lock_guard lock(mutex_);
    origin_ = origin;
}

void InstallToolSim::setDeadEnd(DeadEnd deadEnd) {
    std::lock_guard lock(mutex_);
    deadEnd_ = deadEnd;
}

void InstallToolSim::setPadding(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    padding_ = bytes;
}

void InstallToolSim::setSingleLineForm(bool singleLine) {
    std::lock_guard lock(mutex_);
    singleLine_ = singleLine;
}

void InstallToolSim::setFormMissing(bool missing) {
    std::lock_guard lock(mutex_);
    formMissing_ = missing;
}

void InstallToolSim::setSilent(bool silent) {
    std::lock_guard lock(mutex_);
    silent_ = silent;
    silentChanged_.notify_all();
}

void InstallToolSim::setRefuseSettings(bool refuse) {
    std::lock_guard lock(mutex_);
    refuseSettings_ = refuse;
}

void InstallToolSim::signOut() {
    signedIn_ = false;
}

ToolLan InstallToolSim::lan() {
    std::lock_guard lock(mutex_);
    return lan_;
}

std::vector<std::string> InstallToolSim::requests() {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<std::string> InstallToolSim::loginBodies() {
    std::lock_guard lock(mutex_);
    return loginBodies_;
}

void InstallToolSim::note(const std::string& method, const std::string& path) {
    std::lock_guard lock(mutex_);
    requests_.push_back(method + " " + path);
}

// A silent tool holds the request for at most a minute, so that a forgotten simulator still ends.
void InstallToolSim::waitWhileSilent() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    silentChanged_.wait_for(lock, std::chrono::seconds(60), [this] { return !silent_ || ending_; });
    --waiting_;
}

std::string InstallToolSim::tcpIpPage() {
    std::lock_guard lock(mutex_);
    std::string page = "<html><head><title>LAN Interface Setup</title></head><body>\n";
    // A long page: comments that look like fields of other forms.
    const std::string filler =
        "<!-- <input name=\"lan_ip\" value=\"10.9.9.9\"> spare lines of the old menu -->\n";
    while (page.size() < padding_) {
        page += filler;
    }
    if (!formMissing_) {
        const char* separator = singleLine_ ? "" : "\n";
        page += "<form action=/boafrm/formTcpipSetup method=POST name=\"tcpip\">";
        page += separator;
        const std::pair<const char*, const std::string*> inputs[] = {
            {"lan_ip", &lan_.lanAddress},         {"lan_mask", &lan_.subnetMask},
            {"lan_gateway", &lan_.gateway},       {"dhcpRangeStart", &lan_.dhcpRangeStart},
            {"dhcpRangeEnd", &lan_.dhcpRangeEnd},
        };
        for (const auto& [name, value] : inputs) {
            page += "<tr><td>";
            page += name;
            page += ":</td><td><input type=\"text\" name=\"";
            page += name;
            page += "\" size=\"15\" maxlength=\"15\" value=\"";
            page += *value;
            page += "\"></td></tr>";
            page += separator;
        }
        page += "<input type=\"hidden\" name=\"dhcpLeaseTime\" value=\"480\">";
        page += separator;
        page += "<input type=\"submit\" value=\"Apply\" name=\"finish\"></form>\n";
    }
    page += "</body></html>\n";
    return page;
}

void InstallToolSim::install(httplib::Server& server) {
    server.Get("/home_menu.htm", [this](const httplib::Request&, httplib::Response& response) {
        note("GET", "/home_menu.htm");
        waitWhileSilent();
        if (signedIn_) {
            response.set_content("<html><body>Home</body></html>", "text/html");
            return;
        }
        std::lock_guard lock(mutex_);
        response.status = 302;
        response.set_header(
            "Location",
            origin_ + (deadEnd_ == DeadEnd::HomeRedirectElsewhere ? "/maintenance.htm" : "/redir.htm"));
    });
    server.Get("/redir.htm", [this](const httplib::Request&, httplib::Response& response) {
        note("GET", "/redir.htm");
        waitWhileSilent();
        std::lock_guard lock(mutex_);
        if (deadEnd_ == DeadEnd::RedirectPageNoLogin) {
            response.set_content("<html><body>Please wait</body></html>", "text/html");
        } else {
            response.set_content("<html><script>window.location.href=\"login.htm\";</script></html>",
                                 "text/html");
        }
    });
    server.Post(
        "/login.htm/boafrm/formLogin", [this](const httplib::Request& request, httplib::Response& response) {
            note("POST", "/login.htm/boafrm/formLogin");
            waitWhileSilent();
            const auto fields = decodeForm(request.body);
            std::lock_guard lock(mutex_);
            loginBodies_.push_back(request.body);
            const bool accepted =
                simField(fields, "username") == userName_ && simField(fields, "password") == password_;
            signedIn_ = accepted;
            response.status = 302;
            response.set_header("Location", origin_ + (accepted ? "/home_menu.htm" : "/login.htm?error=1"));
        });
    server.Get("/tcpiplan.htm", [this](const httplib::Request&, httplib::Response& response) {
        note("GET", "/tcpiplan.htm");
        waitWhileSilent();
        if (!signedIn_) {
            std::lock_guard lock(mutex_);
            response.status = 302;
            response.set_header("Location", origin_ + "/login.htm");
            return;
        }
        response.set_content(tcpIpPage(), "text/html");
    });
    server.Post("/boafrm/formTcpipSetup",
                [this](const httplib::Request& request, httplib::Response& response) {
                    note("POST", "/boafrm/formTcpipSetup");
                    waitWhileSilent();
                    const auto fields = decodeForm(request.body);
                    std::lock_guard lock(mutex_);
                    if (!signedIn_) {
                        response.status = 302;
                        response.set_header("Location", origin_ + "/login.htm");
                        return;
                    }
                    response.status = 302;
                    if (deadEnd_ == DeadEnd::SettingsPostNoLocation) {
                        return;
                    }
                    ToolLan next;
                    next.lanAddress = simField(fields, "lan_ip");
                    next.subnetMask = simField(fields, "lan_mask");
                    next.gateway = simField(fields, "lan_gateway");
                    next.dhcpRangeStart = simField(fields, "dhcpRangeStart");
                    next.dhcpRangeEnd = simField(fields, "dhcpRangeEnd");
                    const bool valid = simIsAddress(next.lanAddress) && simIsAddress(next.subnetMask) &&
                                       simIsAddress(next.gateway) && simIsAddress(next.dhcpRangeStart) &&
                                       simIsAddress(next.dhcpRangeEnd);
                    if (!valid || refuseSettings_) {
                        response.set_header("Location", origin_ + "/tcpiplan.htm?error=1");
                        return;
                    }
                    lan_ = next;
                    // The tool restarts with the new settings: the sign-in does not survive it.
                    signedIn_ = false;
                    response.set_header("Location", origin_ + "/restart.htm");
                });
    server.Get("/restart.htm", [this](const httplib::Request&, httplib::Response& response) {
        note("GET", "/restart.htm");
        response.set_content("<html><body><div id=\"loading\">Restarting</div>"
                             "<a href=\"#loading\">wait</a></body></html>",
                             "text/html");
    });
}

} // namespace installtoolsim
