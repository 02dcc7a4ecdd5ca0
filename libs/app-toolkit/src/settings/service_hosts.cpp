#include "app/settings/service_hosts.h"

#include "app/settings/settings_log.h"
#include "io/io_manager_linux.h"
#include "utils/string.h"

#include <fstream>
#include <iterator>

namespace app {

namespace {

// A settings file larger than this is not a hosts file: it is ignored as a whole.
constexpr std::size_t kServiceHostsMaxFileBytes = 16 * 1024;
// DNS names are at most 253 characters; URLs here hold a host and a short path.
constexpr std::size_t kServiceHostsMaxHost = 253;
constexpr std::size_t kServiceHostsMaxURL = 255;

std::string_view serviceHostsTrim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// Letters, digits, "-" and "." in labels of 1 to 63 characters, an optional ":port": nothing that could add
// a path, a query, a user or a second host to the links made from it.
bool serviceHostsValidHost(std::string_view host) {
    const std::size_t colon = host.find(':');
    if (colon != std::string_view::npos) {
        const std::string_view port = host.substr(colon + 1);
        if (port.empty() || port.size() > 5 ||
            port.find_first_not_of("0123456789") != std::string_view::npos ||
            std::stoul(std::string(port)) > 65535 || std::stoul(std::string(port)) == 0) {
            return false;
        }
        host = host.substr(0, colon);
    }
    if (host.empty() || host.size() > kServiceHostsMaxHost) {
        return false;
    }
    std::size_t label = 0;
    for (const char c : host) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (c == '.') {
            if (label == 0) {
                return false;
            }
            label = 0;
            continue;
        }
        if (!alnum && c != '-') {
            return false;
        }
        if (++label > 63) {
            return false;
        }
    }
    return label > 0 && host.front() != '-' && host.back() != '-';
}

// "https://", a valid host, then a path of plain characters that ends in "/".
bool serviceHostsValidURL(std::string_view url) {
    constexpr std::string_view kScheme = "https://";
    if (url.size() > kServiceHostsMaxURL || url.substr(0, kScheme.size()) != kScheme || url.back() != '/') {
        return false;
    }
    const std::string_view rest = url.substr(kScheme.size());
    const std::size_t slash = rest.find('/');
    if (!serviceHostsValidHost(rest.substr(0, slash))) {
        return false;
    }
    for (const char c : rest.substr(slash)) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
        if (!plain) {
            return false;
        }
    }
    return rest.find("/../") == std::string_view::npos && rest.find("/./") == std::string_view::npos;
}

// The entries that hold an https base URL.
std::string* serviceHostsURLEntry(ServiceHosts& hosts, std::string_view key) {
    if (key == "update-url") {
        return &hosts.updateBaseURL;
    }
    if (key == "dropbox-api-url") {
        return &hosts.dropboxApiURL;
    }
    if (key == "dropbox-content-url") {
        return &hosts.dropboxContentURL;
    }
    if (key == "dropbox-notify-url") {
        return &hosts.dropboxNotifyURL;
    }
    if (key == "dropbox-web-url") {
        return &hosts.dropboxWebURL;
    }
    return nullptr;
}

bool serviceHostsReadFile(const char* path, std::string& text, std::vector<std::string>& problems) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (text.size() > kServiceHostsMaxFileBytes) {
        problems.push_back(std::string(path) + ": larger than a hosts file can be; ignored");
        return false;
    }
    return true;
}

} // namespace

ServiceHosts defaultServiceHosts() {
    ServiceHosts hosts;
    hosts.updateBaseURL = "https://downloadstore.varneth.example/";
    hosts.supportHost = "support.varneth.example";
    hosts.helpHost = "community.varneth.example";
    return hosts;
}

void parseServiceHosts(std::string_view text, ServiceHosts& hosts, std::vector<std::string>& problems) {
    std::size_t number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = serviceHostsTrim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++number;
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const std::string where = "line " + std::to_string(number);
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            problems.push_back(where + ": no \"=\"");
            continue;
        }
        const std::string_view key = serviceHostsTrim(line.substr(0, equals));
        const std::string_view value = serviceHostsTrim(line.substr(equals + 1));
        if (std::string* url = serviceHostsURLEntry(hosts, key)) {
            if (serviceHostsValidURL(value)) {
                *url = value;
            } else {
                problems.push_back(where + ": " + std::string(key) + " must be an https URL ending in \"/\"");
            }
        } else if (key == "support-host" || key == "help-host") {
            if (serviceHostsValidHost(value)) {
                (key == "support-host" ? hosts.supportHost : hosts.helpHost) = value;
            } else {
                problems.push_back(where + ": " + std::string(key) + " must be a plain host name");
            }
        } else {
            problems.push_back(where + ": unknown key \"" + std::string(key) + "\"");
        }
    }
}

ServiceHosts loadServiceHostsFrom(const std::vector<std::string>& paths) {
    ServiceHosts hosts = defaultServiceHosts();
    std::vector<std::string> problems;
    for (const std::string& path : paths) {
        std::string text;
        if (!serviceHostsReadFile(path.c_str(), text, problems)) {
            continue;
        }
        std::vector<std::string> lines;
        parseServiceHosts(text, hosts, lines);
        for (const std::string& line : lines) {
            problems.push_back(path + ": " + line);
        }
        break;
    }
    for (const std::string& problem : problems) {
        logSettingsWarning(("service hosts: " + problem).c_str());
    }
    return hosts;
}

ServiceHosts loadServiceHosts(io::IOManagerLinux* io) {
    std::vector<std::string> paths;
    for (const std::int32_t location : {io::kLocationApplicationData, io::kLocationResources}) {
        utils::InlineString<1024> path;
        if (io != nullptr && io->pathInLocation(location, kServiceHostsFileName, path)) {
            paths.emplace_back(path.c_str());
        }
    }
    return loadServiceHostsFrom(paths);
}

} // namespace app
