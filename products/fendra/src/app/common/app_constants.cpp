#include "common/app_constants.h"

#include "ui/icon_glyphs.h"
#include "ui/style.h"

#include <algorithm>

const UIColor appColorRed = ui::UIStyle::getCorporateColor(ui::UICorporateColor::Red);
const UIColor appColorAmber = ui::UIStyle::getCorporateColor(ui::UICorporateColor::Yellow);
const UIColor appColorGreen = ui::UIStyle::getCorporateColor(ui::UICorporateColor::LightGreen);
const UIColor appColorBlue = ui::UIStyle::getCorporateColor(ui::UICorporateColor::LightBlue);
const UIColor appColorSlate = ui::UIStyle::getCorporateColor(ui::UICorporateColor::DarkGray);
const UIColor appColorSlateDark =
    ui::shadeColor(ui::UIStyle::getCorporateColor(ui::UICorporateColor::DarkGray), 5);
const UIColor appColorSlateDarker =
    ui::shadeColor(ui::UIStyle::getCorporateColor(ui::UICorporateColor::DarkGray), 6);
const UIColor appColorGrey = ui::UIStyle::getCorporateColor(ui::UICorporateColor::LightGray);
const UIColor appColorGreyLight =
    ui::shadeColor(ui::UIStyle::getCorporateColor(ui::UICorporateColor::LightGray), 0);
const UIColor appColorWhite = ui::UIStyle::getCorporateColor(ui::UICorporateColor::White);

const std::array<std::u16string, 3> wlanSignalIcons = {ui::getIconGlyph(104), ui::getIconGlyph(105),
                                                       ui::getIconGlyph(106)};

const std::vector<char16_t> invalidFileNameCharacters = {u'/', u'\\', u',', u'\'', u';', u':',
                                                         u'.', u'<',  u'>', u'*',  u'|', u'?'};
const std::u16string textFileExtension = u".txt";
const std::u16string htmlFileExtension = u".html";

std::u16string makeFileNameFromProjectName(std::u16string_view name) {
    std::u16string out(name);
    for (char16_t& c : out) {
        if (std::find(invalidFileNameCharacters.begin(), invalidFileNameCharacters.end(), c) !=
            invalidFileNameCharacters.end()) {
            c = u'-';
        }
    }
    return out;
}
