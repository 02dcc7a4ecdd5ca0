#include "devicemanagement/installtool/poe_page_scanner.h"

#include <cctype>

namespace devicemanagement {

namespace {

constexpr std::string_view kPoeFormStart = "<form action=/boafrm/formTcpipSetup";
constexpr std::string_view kPoeFormEnd = "</form>";

bool poeIsAddressChar(char c) {
    return (c >= '0' && c <= '9') || c == '.';
}

bool poeStartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

std::string_view poeLineFrom(std::string_view text, std::size_t at) {
    std::size_t end = at;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n' && text[end] != '\0') {
        ++end;
    }
    return text.substr(at, end - at);
}

std::string_view poeTrim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

} // namespace

bool poeContains(std::string_view text, std::string_view needle) {
    return text.find(needle) != std::string_view::npos;
}

std::string_view poeFindTcpIpForm(std::string_view page) {
    const std::size_t start = page.find(kPoeFormStart);
    if (start == std::string_view::npos) {
        return {};
    }
    const std::size_t end = page.find(kPoeFormEnd, start + kPoeFormStart.size());
    if (end == std::string_view::npos) {
        return {};
    }
    return page.substr(start, end + kPoeFormEnd.size() - start);
}

std::string poeFieldValue(std::string_view form, std::string_view name) {
    std::string attribute = "name=\"";
    attribute.append(name);
    attribute += '"';
    const std::size_t at = form.find(attribute);
    if (at == std::string_view::npos) {
        return {};
    }
    // The tag that holds the name: from the '<' before it to the '>' after it.
    const std::size_t tagStart = form.rfind('<', at);
    std::size_t tagEnd = form.find('>', at);
    if (tagStart == std::string_view::npos) {
        return {};
    }
    if (tagEnd == std::string_view::npos) {
        tagEnd = form.size();
    }
    const std::string_view tag = form.substr(tagStart, tagEnd - tagStart);
    std::size_t value = tag.find("value=");
    if (value == std::string_view::npos) {
        return {};
    }
    value += 6;
    if (value < tag.size() && tag[value] == '"') {
        ++value;
    }
    std::string out;
    while (value < tag.size() && poeIsAddressChar(tag[value]) && out.size() < kPoeFieldValueCapacity) {
        out += tag[value++];
    }
    return out;
}

bool poeParseDotted(std::string_view text, std::uint8_t out[4]) {
    std::uint8_t bytes[4] = {};
    int octet = 0;
    int value = -1;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            value = (value < 0 ? 0 : value * 10) + (c - '0');
            if (value > 255) {
                return false;
            }
        } else if (c == '.' && value >= 0 && octet < 3) {
            bytes[octet++] = static_cast<std::uint8_t>(value);
            value = -1;
        } else {
            return false;
        }
    }
    if (octet != 3 || value < 0) {
        return false;
    }
    bytes[3] = static_cast<std::uint8_t>(value);
    for (int i = 0; i < 4; ++i) {
        out[i] = bytes[i];
    }
    return true;
}

PoeNetworkSettings poeReadTcpIpForm(std::string_view form) {
    PoeNetworkSettings settings;
    poeParseDotted(poeFieldValue(form, "lan_ip"), settings.lanAddress);
    poeParseDotted(poeFieldValue(form, "lan_mask"), settings.subnetMask);
    poeParseDotted(poeFieldValue(form, "lan_gateway"), settings.gateway);
    poeParseDotted(poeFieldValue(form, "dhcpRangeStart"), settings.dhcpRangeStart);
    poeParseDotted(poeFieldValue(form, "dhcpRangeEnd"), settings.dhcpRangeEnd);
    return settings;
}

std::string poeRedirectTarget(std::string_view headers) {
    std::string_view target;
    for (std::size_t line = 0; line < headers.size();) {
        if (poeStartsWithNoCase(headers.substr(line), "Location:")) {
            target = poeTrim(poeLineFrom(headers, line + 9));
            break;
        }
        const std::size_t next = headers.find('\n', line);
        if (next == std::string_view::npos) {
            break;
        }
        line = next + 1;
    }
    if (target.empty()) {
        const std::size_t start = headers.find("\"http://");
        if (start != std::string_view::npos) {
            const std::size_t end = headers.find('"', start + 1);
            if (end != std::string_view::npos) {
                target = headers.substr(start + 1, end - start - 1);
            }
        }
    }
    return std::string(target.substr(0, kPoeRedirectCapacity));
}

std::string poeFormEncode(std::string_view text) {
    static constexpr char kPoeHexDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += kPoeHexDigits[byte >> 4];
            out += kPoeHexDigits[byte & 0x0F];
        }
    }
    return out;
}

} // namespace devicemanagement
