#include "proxy_bypass.h"

#include "utils/byte_order.h"
#include "utils/ip_address.h"

#include <cctype>
#include <string>

namespace net {

namespace {

constexpr std::string_view kSeparators = ";, \t\r\n";

char lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

std::string_view withoutBrackets(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        return host.substr(1, host.size() - 2);
    }
    return host;
}

bool isAddress(std::string_view host) {
    if (host.find(':') != std::string_view::npos) {
        return true; // IPv6; names and IPv4 addresses hold no ':'
    }
    std::uint8_t bytes[4];
    return parseIPv4Address(std::string(host).c_str(), bytes, kIPv4NotBroadcast);
}

// '*' and '?' wildcards, compared without case. Iterative, with one back-track point per '*'.
bool matchesPattern(std::string_view pattern, std::string_view text) {
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star = std::string_view::npos;
    std::size_t starText = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(text[t]))) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            starText = t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++starText;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

bool readIPv4(std::string_view text, std::uint32_t* value) {
    std::uint8_t bytes[4];
    if (text.empty() || text.size() > 15 ||
        !parseIPv4Address(std::string(text).c_str(), bytes, kIPv4NotBroadcast)) {
        return false;
    }
    *value = utils::loadBe32(bytes);
    return true;
}

// "a.b.c.d/n": true when the entry has that form; `matches` tells whether the host is in the network.
bool matchesNetwork(std::string_view entry, std::string_view host, bool* matches) {
    const std::size_t slash = entry.find('/');
    if (slash == std::string_view::npos) {
        return false;
    }
    std::uint32_t network = 0;
    const std::string_view bits = entry.substr(slash + 1);
    if (!readIPv4(entry.substr(0, slash), &network) || bits.empty() || bits.size() > 2 ||
        bits.find_first_not_of("0123456789") != std::string_view::npos) {
        return false;
    }
    const int prefix = std::stoi(std::string(bits));
    if (prefix > 32) {
        return false;
    }
    std::uint32_t address = 0;
    const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
    *matches = readIPv4(host, &address) && (address & mask) == (network & mask);
    return true;
}

// Splits a trailing ":port" off an entry (not off a bare IPv6 address). Returns false for a port that is
// not a number.
bool splitPort(std::string_view& entry, int* port) {
    *port = -1;
    if (!entry.empty() && entry.front() == '[') {
        const std::size_t close = entry.find(']');
        if (close == std::string_view::npos) {
            return true;
        }
        const std::string_view rest = entry.substr(close + 1);
        entry = entry.substr(1, close - 1);
        if (rest.empty()) {
            return true;
        }
        if (rest.size() < 2 || rest.front() != ':' || rest.size() > 6 ||
            rest.find_first_not_of("0123456789", 1) != std::string_view::npos) {
            return false;
        }
        *port = std::stoi(std::string(rest.substr(1)));
        return true;
    }
    const std::size_t colon = entry.rfind(':');
    if (colon == std::string_view::npos || entry.find(':') != colon) {
        return true; // no port, or an IPv6 address without brackets
    }
    const std::string_view digits = entry.substr(colon + 1);
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return false;
    }
    *port = std::stoi(std::string(digits));
    entry = entry.substr(0, colon);
    return true;
}

bool entryMatches(std::string_view entry, std::string_view host, std::uint16_t port) {
    if (entry == "*") {
        return true;
    }
    if (entry.size() == 7 && matchesPattern("<local>", entry)) {
        return host.find('.') == std::string_view::npos && !isAddress(host);
    }
    int entryPort = -1;
    if (!splitPort(entry, &entryPort) || entry.empty()) {
        return false;
    }
    if (entryPort >= 0 && entryPort != port) {
        return false;
    }
    bool inNetwork = false;
    if (matchesNetwork(entry, host, &inNetwork)) {
        return inNetwork;
    }
    if (entry.find_first_of("*?") != std::string_view::npos) {
        // "*.example.com" also names example.com itself.
        if (entry.size() > 2 && entry.substr(0, 2) == "*." &&
            entry.find_first_of("*?", 2) == std::string_view::npos) {
            entry.remove_prefix(2);
        } else {
            return matchesPattern(entry, host);
        }
    }
    if (entry.front() == '.') {
        entry.remove_prefix(1);
    }
    if (matchesPattern(entry, host)) {
        return true;
    }
    // A name also covers the names below it; an address only itself.
    return !isAddress(host) && host.size() > entry.size() && host[host.size() - entry.size() - 1] == '.' &&
           matchesPattern(entry, host.substr(host.size() - entry.size()));
}

} // namespace

bool bypassesProxy(std::string_view bypassList, std::string_view host, std::uint16_t port) {
    host = withoutBrackets(host);
    if (host.empty()) {
        return false;
    }
    std::size_t at = 0;
    while (at < bypassList.size()) {
        const std::size_t begin = bypassList.find_first_not_of(kSeparators, at);
        if (begin == std::string_view::npos) {
            break;
        }
        std::size_t end = bypassList.find_first_of(kSeparators, begin);
        if (end == std::string_view::npos) {
            end = bypassList.size();
        }
        if (entryMatches(bypassList.substr(begin, end - begin), host, port)) {
            return true;
        }
        at = end;
    }
    return false;
}

} // namespace net
