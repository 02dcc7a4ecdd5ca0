#include "export/html_report.h"

#include "export/report_file.h"
#include "ui/text_id.h"

#include "helper/conversion_helpers.h"
#include "io/csv.h"
#include "utils/unicode.h"
#include "utils/wformat.h"

#include <rapidxml/rapidxml.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

namespace exporting {

namespace {

using HtmlNode = rapidxml::xml_node<char>;
using HtmlDocument = rapidxml::xml_document<char>;

// A localized format with its placeholders filled; empty when the id has no text.
template<class... Args>
std::u16string htmlFormat(ui::TextId id, Args... args) {
    const std::u16string_view format = reportString(id);
    if (format.empty()) {
        return {};
    }
    const std::u16string terminated(format);
    char16_t buffer[2048]{};
    const int length =
        utils::formatWideString(buffer, static_cast<int>(std::size(buffer)), terminated.c_str(), args...);
    return length > 0 ? std::u16string(buffer, static_cast<std::size_t>(std::min<int>(length, 2047)))
                      : std::u16string();
}

// What a rule does to the clone: set the text, replace the attribute's value, or leave both.
struct HtmlRuleResult {
    std::optional<std::string> text;
    std::optional<std::string> value;
};

std::string htmlEscapeUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#x27;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

// A localized label, escaped; nullopt keeps the template's text.
std::optional<std::string> htmlLabel(ui::TextId id) {
    const std::u16string_view text = reportString(id);
    if (text.empty()) {
        return std::nullopt;
    }
    return escapeHtmlText(text);
}

// A text from the project or the camera, escaped, with the apostrophe the text report puts before a text
// a spreadsheet would evaluate: a spreadsheet's HTML import takes an element's "=1+1" as a formula too.
std::string htmlRecordText(std::u16string_view text) {
    return escapeHtmlText(io::csvFormulaGuarded(text));
}

std::string htmlOr(std::u16string_view value, ui::TextId fallbackLabel) {
    return value.empty() ? htmlLabel(fallbackLabel).value_or("") : htmlRecordText(value);
}

std::string htmlAddress(std::uint32_t address, bool unknownWhenZero) {
    if (address == 0xFFFFFFFFu || (unknownWhenZero && address == 0)) {
        return htmlLabel(ui::TextId::Unknown).value_or("");
    }
    return utils::toUtf8(helper::ipv4AddressToString(address));
}

std::string htmlPasswords(const project::Device& device) {
    std::string out;
    const std::array<std::pair<std::uint8_t, const char*>, 3> levels = {
        {{device.servicePasswordSet, "service"},
         {device.userPasswordSet, "user"},
         {device.livePasswordSet, "live"}}};
    for (const auto& [set, name] : levels) {
        if (set != 0) {
            out += out.empty() ? "" : " | ";
            out += name;
        }
    }
    // The saved record does not say whether "none set" was confirmed by the camera.
    return out.empty() ? htmlLabel(ui::TextId::Unknown).value_or("") : out;
}

std::string htmlStamp(std::uint32_t seconds, const ReportTimePatterns& patterns) {
    return "(" + escapeHtmlText(reportTimeStamp(seconds, patterns, u"  ")) + ")";
}

class HtmlReportBuilder {
public:
    HtmlReportBuilder(HtmlDocument& document, const std::string& imagesFolder,
                      const ReportTimePatterns& patterns)
        : document_(document), imagesFolder_(imagesFolder), patterns_(patterns) {}

    static HtmlNode* find(HtmlNode* start, const char* name, const char* attribute, const char* word) {
        for (HtmlNode* node = start; node != nullptr; node = node->next_sibling()) {
            if (node->type() != rapidxml::node_element) {
                continue;
            }
            if (std::strcmp(node->name(), name) == 0) {
                const auto* found = node->first_attribute(attribute);
                if (found != nullptr && std::strstr(found->value(), word) != nullptr) {
                    return node;
                }
            }
            if (HtmlNode* inner = find(node->first_node(), name, attribute, word)) {
                return inner;
            }
        }
        return nullptr;
    }

    void setText(HtmlNode* node, const std::string& text) {
        node->value(document_.allocate_string(text.c_str()));
    }

    void cloneDevice(const HtmlNode* source, HtmlNode* destination, const project::Device& device,
                     const HtmlNode* snapshotTemplate) {
        for (const HtmlNode* child = firstElement(source); child != nullptr; child = nextElement(child)) {
            if (std::strcmp(child->name(), "template") == 0) {
                break;
            }
            HtmlNode* clone = appendClone(child, destination);
            bool snapshotList = false;
            for (const auto* a = child->first_attribute(); a != nullptr; a = a->next_attribute()) {
                const HtmlRuleResult result = deviceRule(a->value(), device, snapshotList);
                apply(clone, a, result);
            }
            if (snapshotList) {
                appendSnapshotRows(clone, device, snapshotTemplate);
            }
            cloneDevice(child, clone, device, snapshotTemplate);
        }
    }

private:
    struct SnapshotRow {
        int line = 0;
        std::string fileName;
        bool exists = false;
        std::string time;
    };

    static const HtmlNode* firstElement(const HtmlNode* parent) {
        const HtmlNode* node = parent->first_node();
        while (node != nullptr && node->type() != rapidxml::node_element) {
            node = node->next_sibling();
        }
        return node;
    }
    static const HtmlNode* nextElement(const HtmlNode* node) {
        node = node->next_sibling();
        while (node != nullptr && node->type() != rapidxml::node_element) {
            node = node->next_sibling();
        }
        return node;
    }

    HtmlNode* appendClone(const HtmlNode* source, HtmlNode* destination) {
        HtmlNode* clone = document_.allocate_node(rapidxml::node_element, source->name(), source->value(),
                                                  source->name_size(), source->value_size());
        destination->append_node(clone);
        return clone;
    }

    void apply(HtmlNode* clone, const rapidxml::xml_attribute<char>* source, const HtmlRuleResult& result) {
        const char* value = result.value ? document_.allocate_string(result.value->c_str()) : source->value();
        const std::size_t size = result.value ? result.value->size() : source->value_size();
        clone->append_attribute(
            document_.allocate_attribute(source->name(), value, source->name_size(), size));
        if (result.text) {
            clone->value(document_.allocate_string(result.text->c_str()), result.text->size());
        }
    }

    HtmlRuleResult deviceRule(std::string_view value, const project::Device& device,
                              bool& snapshotList) const {
        const bool dhcp = device.dhcp != 0;
        const auto text = [](std::optional<std::string> t) {
            return HtmlRuleResult{std::move(t), std::nullopt};
        };
        const HtmlRuleResult hide{std::nullopt, std::string("hide")};
        const HtmlRuleResult keep{};
        const auto has = [value](const char* key) { return value.find(key) != std::string_view::npos; };
        if (has("deviceInfoTitle")) {
            return text(htmlOr(recordText(device.name), ui::TextId::NoName));
        }
        if (has("commentLabel")) {
            return text(htmlLabel(ui::TextId::Comment));
        }
        if (has("commentValue")) {
            return text(recordText(device.comment).empty() ? "-"
                                                           : htmlRecordText(recordText(device.comment)));
        }
        if (has("macLabel")) {
            return text(htmlLabel(ui::TextId::MacAddressInput));
        }
        if (has("macValue")) {
            return text(htmlOr(macAddressText(device.macAddress), ui::TextId::Unknown));
        }
        if (has("pwLabel")) {
            return text(htmlLabel(ui::TextId::PasswordSetFor));
        }
        if (has("pwValue")) {
            return text(htmlPasswords(device));
        }
        if (has("ipLabel")) {
            return text(htmlLabel(dhcp ? ui::TextId::DhcpDataView : ui::TextId::IpAddressInput));
        }
        if (has("ipValue")) {
            return text(dhcp ? htmlLabel(ui::TextId::OnMismatch).value_or("")
                             : htmlAddress(device.ipAddress, true));
        }
        if (has("gatewayLabel")) {
            return dhcp ? hide : text(htmlLabel(ui::TextId::GatewayDataView));
        }
        if (has("gatewayValue")) {
            return dhcp ? hide : text(htmlAddress(device.gateway, false));
        }
        if (has("dnsLabel")) {
            return dhcp ? hide : text(htmlLabel(ui::TextId::DnsServerDataView));
        }
        if (has("dnsValue")) {
            return dhcp ? hide : text(htmlAddress(device.dnsServer, true));
        }
        if (has("timeserverLabel")) {
            return text(htmlLabel(ui::TextId::TimeServer));
        }
        if (has("timeserverValue")) {
            const std::u16string_view server = recordText(device.timeServerUrl);
            return text(server.empty() ? "-" : htmlRecordText(server));
        }
        if (has("serialNumberLabel")) {
            return text(htmlLabel(ui::TextId::SerialNumberHtmlReport));
        }
        if (has("serialNumberValue")) {
            return text(htmlOr(recordText(device.serialNumber), ui::TextId::Unknown));
        }
        if (has("firmwareLabel")) {
            return text(htmlLabel(ui::TextId::FirmwareVersion));
        }
        if (has("firmwareValue")) {
            return text(htmlOr(firmwareVersionText(device.firmwareVersion), ui::TextId::Unknown));
        }
        if (has("sealingLabel")) {
            return text(htmlLabel(ui::TextId::Sealing));
        }
        if (has("sealingValue")) {
            return text(escapeHtmlText(sealStateText(device.sealState)));
        }
        if (has("sealingTimestamp")) {
            const bool sealed = device.sealState == 1 || device.sealState == 2;
            return sealed ? text(htmlStamp(device.sealTime, patterns_)) : keep;
        }
        if (has("productLabel")) {
            return text(htmlLabel(ui::TextId::ProductFamily));
        }
        if (has("productValue")) {
            return text(htmlOr(recordText(device.productName), ui::TextId::Unknown));
        }
        if (has("ctnLabel")) {
            return text(htmlLabel(ui::TextId::CommercialTypeNumber));
        }
        if (has("ctnValue")) {
            return text(htmlOr(recordText(device.ctn), ui::TextId::Unknown));
        }
        if (has("subnetLabel")) {
            return dhcp ? hide : text(htmlLabel(ui::TextId::Subnet));
        }
        if (has("subnetValue")) {
            if (dhcp) {
                return hide;
            }
            return text(isValidSubnetMask(device.subnetMask)
                            ? utils::toUtf8(helper::ipv4AddressToString(device.subnetMask))
                            : htmlLabel(ui::TextId::Unknown).value_or(""));
        }
        if (has("commissioningStateLabel")) {
            return text(htmlLabel(ui::TextId::State));
        }
        if (has("commissioningStateValue")) {
            return text(htmlLabel(device.commissioningState == 1 ? ui::TextId::FinishedConflict
                                                                 : ui::TextId::InProgress));
        }
        if (has("commissioningStateTimestamp")) {
            const bool stamped = device.commissioningState == 1 && device.finishTime != 0;
            return stamped ? text(htmlStamp(device.finishTime, patterns_)) : keep;
        }
        if (has("wifi_state")) {
            return device.wifiPresent == 0 ? hide : keep;
        }
        if (has("wifiLabel")) {
            return text(htmlLabel(ui::TextId::Wlan));
        }
        if (has("wifiValue")) {
            if (device.wifiPresent == 0) {
                return keep;
            }
            const ui::TextId id = device.wifiMode == 0 ? ui::TextId::Off : ui::TextId::OnMismatch;
            return text(device.wifiMode <= 2 ? htmlLabel(id).value_or("") : "");
        }
        if (has("rv_label")) {
            return text(htmlLabel(ui::TextId::RelvaneCameraMenu));
        }
        if (has("rv_value_line1")) {
            return text(escapeHtmlText(relvaneStateText(device)));
        }
        if (has("rv_value_line2")) {
            const std::u16string_view account = recordText(device.relvaneAccount);
            if (account.empty()) {
                return text(std::string());
            }
            std::u16string line(reportString(ui::TextId::Account));
            line += u": ";
            line += account;
            return text(escapeHtmlText(line));
        }
        if (has("rv_timestamp")) {
            return device.relvaneRegistrationTime != 0
                       ? text(htmlStamp(device.relvaneRegistrationTime, patterns_))
                       : keep;
        }
        if (has("snapshotList")) {
            snapshotList = true;
        }
        return keep;
    }

    HtmlRuleResult snapshotRule(std::string_view value, const SnapshotRow& row) const {
        const auto has = [value](const char* key) { return value.find(key) != std::string_view::npos; };
        const HtmlRuleResult hide{std::nullopt, std::string("hide")};
        const bool shown = row.line != 0 && row.exists;
        if (has("snapshotSrc")) {
            return row.exists
                       ? HtmlRuleResult{std::nullopt, "images/" + escapeHtmlText(htmlWide(row.fileName))}
                       : HtmlRuleResult{};
        }
        if (has("altImgText")) {
            const std::u16string file = htmlWide(row.fileName);
            const std::u16string alt =
                htmlFormat(ui::TextId::ImageNotFoundPathCheckIfFile, u"images", file.c_str());
            return {std::nullopt, escapeHtmlText(alt)};
        }
        if (has("deviceLineName")) {
            if (!shown) {
                return hide;
            }
            return {htmlLabel(ui::TextId::Line).value_or("") + " " + std::to_string(row.line), std::nullopt};
        }
        if (has("deviceSnapshotTimestamp")) {
            if (!shown) {
                return hide;
            }
            return {row.time.empty() ? htmlLabel(ui::TextId::UnknownTimestamp).value_or("") : row.time,
                    std::nullopt};
        }
        if (has("snapshotMetadata")) {
            return shown ? HtmlRuleResult{} : hide;
        }
        if (has("snapshotImage")) {
            return row.exists ? HtmlRuleResult{} : hide;
        }
        if (has("deviceNoSnapshotFoundMessage")) {
            if (row.exists) {
                return {};
            }
            const ui::TextId id = row.line == 0 ? ui::TextId::NoLineInformationAvailable
                                                : ui::TextId::NoSnapshotAvailableLineWasnT;
            return {htmlLabel(id).value_or(""), std::string("variableWidth deviceNoSnapshotFoundMessage")};
        }
        return {};
    }

    static std::u16string htmlWide(const std::string& ascii) {
        return std::u16string(ascii.begin(), ascii.end());
    }

    void cloneSnapshot(const HtmlNode* source, HtmlNode* destination, const SnapshotRow& row) {
        for (const HtmlNode* child = firstElement(source); child != nullptr; child = nextElement(child)) {
            if (std::strcmp(child->name(), "template") == 0) {
                break;
            }
            HtmlNode* clone = appendClone(child, destination);
            for (const auto* a = child->first_attribute(); a != nullptr; a = a->next_attribute()) {
                apply(clone, a, snapshotRule(a->value(), row));
            }
            cloneSnapshot(child, clone, row);
        }
    }

    void appendSnapshotRows(HtmlNode* destination, const project::Device& device,
                            const HtmlNode* snapshotTemplate) {
        const int lines = std::clamp(device.videoLineCount, 0, project::kMaxVideoLines);
        if (lines == 0) {
            cloneSnapshot(snapshotTemplate, destination, SnapshotRow{});
            return;
        }
        for (int line = 1; line <= lines; ++line) {
            SnapshotRow row;
            row.line = line;
            if (!helper::snapshotFileName(device.macAddress, static_cast<std::uint32_t>(line),
                                          row.fileName)) {
                continue;
            }
            if (std::FILE* file = std::fopen((imagesFolder_ + "/" + row.fileName).c_str(), "rb")) {
                std::fclose(file);
                row.exists = true;
            }
            if (row.exists) {
                for (const project::SnapshotTime& snapshot : device.snapshotTimes) {
                    if (snapshot.line == line) {
                        row.time = escapeHtmlText(reportTimeStamp(
                            static_cast<std::uint32_t>(static_cast<std::uint64_t>(snapshot.time) / 90000u),
                            patterns_, u"  "));
                        break;
                    }
                }
            }
            cloneSnapshot(snapshotTemplate, destination, row);
        }
    }

    HtmlDocument& document_;
    const std::string& imagesFolder_;
    const ReportTimePatterns& patterns_;
};

bool htmlIsVoidElement(std::string_view name) {
    static constexpr std::array<std::string_view, 13> kVoid = {
        "area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr"};
    return std::find(kVoid.begin(), kVoid.end(), name) != kVoid.end();
}

// One node a line, one tab a nesting level; texts and attribute values as they stand (already escaped).
// Only void elements take the empty-element form: "<div/>" would open an element in an HTML parser.
void htmlPrint(const HtmlNode* node, int depth, std::string& out) {
    for (; node != nullptr; node = node->next_sibling()) {
        out.append(static_cast<std::size_t>(depth), '\t');
        if (node->type() == rapidxml::node_doctype) {
            out += "<!DOCTYPE ";
            out.append(node->value(), node->value_size());
            out += ">\n";
            continue;
        }
        if (node->type() != rapidxml::node_element) {
            out.pop_back();
            continue;
        }
        const std::string_view name(node->name(), node->name_size());
        out += '<';
        out += name;
        for (const auto* a = node->first_attribute(); a != nullptr; a = a->next_attribute()) {
            out += ' ';
            out.append(a->name(), a->name_size());
            out += "=\"";
            out.append(a->value(), a->value_size());
            out += '"';
        }
        const HtmlNode* child = node->first_node();
        if (child == nullptr && node->value_size() == 0 && htmlIsVoidElement(name)) {
            out += "/>\n";
            continue;
        }
        out += '>';
        out.append(node->value(), node->value_size());
        if (child != nullptr) {
            out += '\n';
            htmlPrint(child, depth + 1, out);
            out.append(static_cast<std::size_t>(depth), '\t');
        }
        out += "</";
        out += name;
        out += ">\n";
    }
}

bool htmlReadFile(const std::string& path, std::vector<char>& buffer) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    buffer.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    buffer.push_back('\0');
    return !in.bad();
}

// Characters an HTML parser takes as an error in a page: controls other than tab, line feed, form feed and
// carriage return, and the noncharacters (U+FDD0 to U+FDEF and the last two of every plane).
bool htmlIsForbiddenCharacter(char32_t c) {
    const bool control =
        (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\f' && c != u'\r') || (c >= 0x7F && c <= 0x9F);
    const bool nonCharacter = (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFEu) == 0xFFFEu;
    return control || nonCharacter;
}

bool htmlIsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

bool htmlIsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// The text with every character a page may not hold replaced by U+FFFD; a pair stays a pair.
std::u16string htmlDisplayable(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (htmlIsHighSurrogate(c) && i + 1 < text.size() && htmlIsLowSurrogate(text[i + 1])) {
            const char32_t full = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) +
                                  (static_cast<char32_t>(text[i + 1]) - 0xDC00);
            if (htmlIsForbiddenCharacter(full)) {
                out.push_back(u'\uFFFD');
            } else {
                out.append(text.substr(i, 2));
            }
            ++i;
            continue;
        }
        out.push_back(htmlIsForbiddenCharacter(c) ? u'\uFFFD' : c);
    }
    return out;
}

} // namespace

std::string escapeHtmlText(std::u16string_view text) {
    return htmlEscapeUtf8(utils::toUtf8(htmlDisplayable(text)));
}

bool generateHtmlReport(const HtmlReportProject& project, const std::vector<project::Device>& devices,
                        const std::string& templatePath, const std::string& imagesFolder,
                        const std::string& outputPath, std::int64_t creationTime,
                        const ReportTimePatterns& patterns) {
    std::vector<char> buffer;
    if (!htmlReadFile(templatePath, buffer)) {
        return false;
    }
    char* text = buffer.data();
    if (buffer.size() >= 4 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
        text += 3;
    }
    HtmlDocument document;
    try {
        // Entities stay as written: the printer writes every text as it stands, and inserted texts are
        // escaped once.
        constexpr int kFlags = rapidxml::parse_doctype_node | rapidxml::parse_no_data_nodes |
                               rapidxml::parse_no_entity_translation | rapidxml::parse_trim_whitespace;
        document.parse<kFlags>(text);
    } catch (const rapidxml::parse_error&) {
        return false;
    }
    HtmlReportBuilder builder(document, imagesFolder, patterns);
    HtmlNode* first = document.first_node();
    const auto find = [](HtmlNode* start, const char* name, const char* attribute, const char* word) {
        return HtmlReportBuilder::find(start, name, attribute, word);
    };
    HtmlNode* title = find(first, "title", "id", "tabTitle");
    HtmlNode* reportTitle = find(first, "div", "id", "reportTitle");
    HtmlNode* footer = find(first, "span", "id", "footerLink");
    HtmlNode* titleBar = find(first, "div", "id", "titleBar");
    if (title == nullptr || reportTitle == nullptr || footer == nullptr || titleBar == nullptr) {
        return false;
    }
    HtmlNode* name = find(titleBar, "div", "id", "projectName");
    HtmlNode* location = find(titleBar, "div", "id", "projectLocation");
    HtmlNode* timestamp = find(titleBar, "div", "id", "reportTimestamp");
    HtmlNode* state = find(titleBar, "div", "id", "projectState");
    HtmlNode* deviceTemplate = find(first, "template", "id", "device_tag");
    HtmlNode* snapshotTemplate = find(first, "template", "id", "snapshot_tag");
    if (name == nullptr || location == nullptr || timestamp == nullptr || state == nullptr ||
        deviceTemplate == nullptr || snapshotTemplate == nullptr) {
        return false;
    }
    for (const char* logo : {"companyFlowband", "companyLogo"}) {
        HtmlNode* image = find(first, "img", "id", logo);
        auto* alt = image != nullptr ? image->first_attribute("alt") : nullptr;
        if (const std::optional<std::string> label = htmlLabel(ui::TextId::ImageNotFound);
            alt != nullptr && label) {
            alt->value(document.allocate_string(label->c_str()), label->size());
        }
    }
    for (HtmlNode* heading : {title, reportTitle}) {
        if (const std::optional<std::string> label = htmlLabel(ui::TextId::ProjectReport)) {
            builder.setText(heading, *label);
        }
    }
    // The footer is a whole sentence: the page names no one after a "by".
    if (const std::optional<std::string> label = htmlLabel(ui::TextId::ExportedWithKelvaraApp)) {
        builder.setText(footer, *label);
    }
    builder.setText(name, htmlRecordText(project.name));
    if (project.location.empty()) {
        location->parent()->remove_node(location);
    } else {
        builder.setText(location, htmlRecordText(project.location));
    }
    char time[32];
    helper::formatDeviceTime(creationTime, time, sizeof time);
    builder.setText(timestamp, time);
    int finished = 0;
    for (const project::Device& device : devices) {
        finished += device.commissioningState == 1 ? 1 : 0;
    }
    builder.setText(state, escapeHtmlText(htmlFormat(ui::TextId::FinishedCameras, finished,
                                                     static_cast<int>(devices.size()))));

    HtmlNode* list = find(first, "div", "class", "deviceList");
    HtmlNode detached(rapidxml::node_element);
    for (const project::Device& device : devices) {
        builder.cloneDevice(deviceTemplate, list != nullptr ? list : &detached, device, snapshotTemplate);
    }
    deviceTemplate->parent()->remove_node(deviceTemplate);
    snapshotTemplate->parent()->remove_node(snapshotTemplate);

    std::string page;
    htmlPrint(document.first_node(), 0, page);
    return writeReportFile(outputPath, page);
}

} // namespace exporting
