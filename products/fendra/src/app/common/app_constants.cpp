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

namespace {

constexpr CameraModelParameterRecord kAppCameraModelUpper{
    2, {-1.0, 1.02, 1.02, 102000.0, 3.06}, 6, {1.02, 1.02, 1.02, 1.02, 1.02, 1.02}};
constexpr CameraModelParameterRecord kAppCameraModelLower{
    1, {-1.0, -0.02, -0.02, 0.00098, 0.294}, 6, {-1.02, -1.02, -1.02, -1.02, -1.02, -1.02}};

bool appCameraModelWithin(double value, double lower, double upper) {
    return lower <= value && value <= upper;
}

} // namespace

const CameraModelParameterRecord& cameraModelUpperLimits() {
    return kAppCameraModelUpper;
}

const CameraModelParameterRecord& cameraModelLowerLimits() {
    return kAppCameraModelLower;
}

bool areCameraModelParamsWithinRange(const CameraModelParameterRecord& params, double scale) {
    const CameraModelParameterRecord& upper = kAppCameraModelUpper;
    const CameraModelParameterRecord& lower = kAppCameraModelLower;
    if (params.kind < lower.kind || params.kind > upper.kind) {
        return false;
    }
    for (int i = 1; i <= 3; ++i) {
        if (!appCameraModelWithin(params.values[i], lower.values[i] * scale, upper.values[i] * scale)) {
            return false;
        }
    }
    if (!appCameraModelWithin(params.values[4], lower.values[4], upper.values[4])) {
        return false;
    }
    if (params.coefficientCount < 0 || params.coefficientCount > upper.coefficientCount) {
        return false;
    }
    for (int i = 0; i < params.coefficientCount; ++i) {
        if (!appCameraModelWithin(params.coefficients[i], lower.coefficients[i], upper.coefficients[i])) {
            return false;
        }
    }
    return true;
}
