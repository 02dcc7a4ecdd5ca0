#include "devicemanagement/configuration/device_status_texts.h"

#include "ui/localized_strings.h"
#include "ui/style.h"

namespace {

struct StatusTextEntry {
    std::uint32_t code;
    int text;
};

// A text id per code, the fallback last (code 0xFFFFFFFF).
constexpr std::uint32_t kStatusOther = 0xFFFFFFFF;

constexpr StatusTextEntry kStatusTitles[] = {
    {2, 697},  {23, 697}, {5, 700},  {6, 691},  {8, 660},  {9, 701},
    {10, 670}, {12, 673}, {16, 688}, {18, 686}, {20, 692}, {21, 706},
    {22, 709}, {24, 716}, {26, 726}, {29, 727}, {31, 666}, {kStatusOther, 777},
};

// Codes with two variants give the long one here; the short one has the next id.
constexpr StatusTextEntry kStatusDescriptions[] = {
    {0, 699},  {1, 694},  {2, 696},
    {23, 696}, {3, 695},  {4, 693},
    {5, 698},  {6, 689},  {7, 655},
    {8, 658},  {9, 702},  {10, 671},
    {11, 669}, {12, 672}, {16, 687},
    {18, 685}, {20, 664}, {21, 705},
    {22, 707}, {24, 715}, {26, 725},
    {27, 663}, {28, 710}, {29, 717},
    {30, 731}, {31, 665}, {kStatusOther, 722},
};

constexpr StatusTextEntry kStatusActions[] = {
    {2, 697},  {7, 654},  {8, 657},  {9, 718},  {10, 680}, {12, 681},
    {13, 674}, {15, 675}, {17, 678}, {18, 683}, {20, 730}, {21, 704},
    {23, 711}, {24, 714}, {25, 719}, {30, 729}, {31, 667}, {kStatusOther, 721},
};

constexpr StatusTextEntry kStatusMessages[] = {
    {7, 656},  {8, 661},  {10, 682}, {13, 677}, {15, 676}, {17, 679},           {18, 684},
    {23, 712}, {24, 713}, {25, 720}, {29, 724}, {31, 668}, {kStatusOther, 723},
};

// The firmware version named by the description of code 5.
constexpr int kStatusFirmwareMajor = 6;

template<std::size_t N>
int statusTextId(const StatusTextEntry (&table)[N], std::uint32_t code) {
    for (const StatusTextEntry& entry : table) {
        if (entry.code == code) {
            return entry.text;
        }
    }
    return table[N - 1].text;
}

std::u16string statusText(int id) {
    return ui::getLocalizedString(ui::getCurrentLanguage(), id);
}

bool statusHasVariants(std::uint32_t code) {
    return code == 6 || code == 9 || code == 22 || code == 30;
}

} // namespace

std::u16string getDeviceStatusTitle(std::uint32_t code) {
    return statusText(statusTextId(kStatusTitles, code));
}

std::u16string getDeviceStatusDescription(std::uint32_t code, int variant) {
    const int id = statusTextId(kStatusDescriptions, code);
    std::u16string text = statusText(statusHasVariants(code) && variant == 1 ? id + 1 : id);
    if (code == 5) {
        // "%d.%d.%d" filled with the minimum version; the text itself is never used as a format.
        const std::u16string version =
            std::u16string(1, static_cast<char16_t>(u'0' + kStatusFirmwareMajor)) + u".0.0";
        const std::size_t at = text.find(u"%d.%d.%d");
        if (at != std::u16string::npos) {
            text.replace(at, 8, version);
        }
    }
    return text;
}

UIColor getDeviceStatusColor(std::uint32_t code) {
    using namespace ui::UICorporateColor;
    switch (code) {
    case 1:
    case 3:
    case 4:
    case 5:
    case 16:
        return ui::UIStyle::getCorporateColor(Red);
    case 2:
    case 10:
    case 18:
    case 23:
        return ui::UIStyle::getCorporateColor(LightGreen);
    case 6:
    case 7:
    case 12:
        return ui::UIStyle::getCorporateColor(LightBlue);
    default:
        return ui::UIStyle::getCorporateColor(Yellow);
    }
}

std::u16string getDeviceStatusActionText(std::uint32_t code) {
    switch (code) {
    case 0:
    case 1:
    case 6:
    case 16:
    case 22:
    case 26:
    case 27:
    case 28:
    case 29:
        return {};
    default:
        return statusText(statusTextId(kStatusActions, code));
    }
}

std::u16string getDeviceStatusMessage(std::uint32_t code) {
    return statusText(statusTextId(kStatusMessages, code));
}
