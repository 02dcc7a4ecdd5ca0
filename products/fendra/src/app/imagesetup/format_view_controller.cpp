#include "imagesetup/format_view_controller.h"

#include "imagesetup/live_view_controller.h"
#include "model/project_model_host.h"
#include "sys/shell.h"
#include "sys/uuid.h"
#include "ui/alert_dialog.h"
#include "ui/button.h"
#include "ui/checkbox.h"
#include "ui/drop_down_list.h"
#include "ui/font_styles.h"
#include "ui/label.h"
#include "ui/localized_format.h"
#include "ui/localized_strings.h"
#include "video/device.h"

#include <cmath>
#include <cstdio>

namespace {

// The switched-off "Combination not possible" hint.
constexpr const char* kFormatCombinationHintKey = "8FDB7EF3-C4D1-456C-9559-7383FC8E86BB";
constexpr std::size_t kFormatDescriptionUnits = 127;
constexpr uint8_t kFormatRotations[4] = {0, 2, 4, 6};

std::u16string formatAscii(const char* text) {
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

// "0°", "90° - upright", "180°", "270° - upright".
std::u16string formatRotationText(uint8_t mode) {
    switch (mode & 6) {
    case 2:
        return u"90\u00b0 - " + std::u16string(ui::localized(ui::TextId::Upright));
    case 4:
        return u"180\u00b0";
    case 6:
        return u"270\u00b0 - " + std::u16string(ui::localized(ui::TextId::Upright));
    default:
        return u"0\u00b0";
    }
}

bool formatModeAllowed(const DeviceSettings::State& state, uint8_t mode) {
    if (state.formatIndex < 0 || static_cast<std::size_t>(state.formatIndex) >= state.sensorModes.size()) {
        return false;
    }
    return (state.sensorModes[static_cast<std::size_t>(state.formatIndex)].modeMask & (1u << mode)) != 0;
}

std::shared_ptr<ui::UILabel> formatItem(const char16_t* text, float width, int tag, bool marquee) {
    auto label =
        ui::makeSharedView<ui::UILabel>("formvc1-1#UILabel", math::vec2{0, 0}, UISize{width, 20}, text);
    label->setViewTag(tag);
    label->setFont(ui::kFontBody, 0);
    label->setMarqueeEnabled(marquee);
    return label;
}

bool formatHostChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

bool formatPathChar(char c) {
    return formatHostChar(c) || c == '/' || c == '_' || c == '~';
}

} // namespace

std::u16string describeSensorMode(const DeviceSettings::SensorModeEntry& mode) {
    char text[160];
    const uint32_t rate = mode.frameRate;
    if ((rate / 100) % 10 == 0) {
        std::snprintf(text, sizeof text, "%u fps", rate / 1000);
    } else {
        std::snprintf(text, sizeof text, "%.1f fps", rate / 1000.0);
    }
    std::string out = text;
    const uint32_t w = mode.width;
    const uint32_t h = mode.height;
    const char* name = nullptr;
    if (w == 1280 && h == 720) {
        name = "HD 720p";
    } else if (w == 1920 && h == 1080) {
        name = "HD 1080p";
    } else if ((w == 3840 || w == 4096) && h == 2160) {
        name = "4K UHD";
    }
    if (name != nullptr) {
        std::snprintf(text, sizeof text, " - %s", name);
    } else {
        const uint64_t tenths = static_cast<uint64_t>(w) * h / 100000;
        if (tenths >= 10) {
            std::snprintf(text, sizeof text, " - %.1f MP", static_cast<double>(tenths) / 10.0);
        } else {
            std::snprintf(text, sizeof text, " - %ux%u", w, h);
        }
    }
    out += text;
    const char* aspect = nullptr;
    if (w == 704 && (h == 576 || h == 480)) {
        aspect = "4:3";
    } else if (h != 0) {
        switch (static_cast<uint64_t>(w) * 10 / h) {
        case 17:
            aspect = "16:9";
            break;
        case 13:
            aspect = "4:3";
            break;
        case 12:
            aspect = "5:4";
            break;
        case 10:
            aspect = "1:1";
            break;
        default:
            break;
        }
    }
    if (aspect != nullptr && out.size() + 4 <= kFormatDescriptionUnits) {
        out += ' ';
        out += aspect;
    }
    if (mode.hdr != 0 && out.size() + 5 < kFormatDescriptionUnits) {
        out += " - HDR";
    }
    if (out.size() > kFormatDescriptionUnits) {
        out.resize(kFormatDescriptionUnits);
    }
    return formatAscii(out.c_str());
}

uint8_t recommendedRotationFor(float angle) {
    constexpr float kPi = 3.14159265358979f;
    if (angle > 7 * kPi / 4) {
        return 0;
    }
    if (angle > 5 * kPi / 4) {
        return 6;
    }
    if (angle > 3 * kPi / 4) {
        return 4;
    }
    if (angle > kPi / 4) {
        return 2;
    }
    return 0;
}

bool imageTabBrowserUrl(const char* built, std::string& out) {
    out.clear();
    if (built == nullptr) {
        return false;
    }
    const std::string url = built;
    std::size_t at = 0;
    if (url.rfind("http://", 0) == 0) {
        at = 7;
    } else if (url.rfind("https://", 0) == 0) {
        at = 8;
    } else {
        return false;
    }
    const std::size_t hostStart = at;
    if (at < url.size() && url[at] == '[') {
        const std::size_t close = url.find(']', at);
        if (close == std::string::npos || close == at + 1) {
            return false;
        }
        for (std::size_t i = at + 1; i < close; ++i) {
            const char c = url[i];
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' ||
                  c == '.')) {
                return false;
            }
        }
        at = close + 1;
    } else {
        while (at < url.size() && formatHostChar(url[at])) {
            ++at;
        }
        if (at == hostStart || url[hostStart] == '-' || url[hostStart] == '.') {
            return false;
        }
    }
    if (at < url.size() && url[at] == ':') {
        const std::size_t portStart = ++at;
        while (at < url.size() && url[at] >= '0' && url[at] <= '9') {
            ++at;
        }
        if (at == portStart || at - portStart > 5) {
            return false;
        }
    }
    if (at < url.size() && url[at] != '/') {
        return false;
    }
    for (; at < url.size(); ++at) {
        if (!formatPathChar(url[at])) {
            return false;
        }
    }
    out = url;
    return true;
}

FormatViewController::FormatViewController(const LiveViewServices& services, DeviceSettings& settings,
                                           LiveViewController* liveView)
    : userSettings_(services.userSettings), settings_(settings), liveView_(liveView) {
    setTitle(ui::localized(ui::TextId::ImageSettings));
    openUrl = [](const char* url) { return sys::shellOpen(url); };
}

FormatViewController::~FormatViewController() {
    if (auto dialog = dialog_.lock()) {
        dialog->okHandler = {};
        dialog->cancelHandler = {};
    }
}

void FormatViewController::setRestrictions(int32_t flags) {
    const int32_t before = restrictions_;
    restrictions_ = flags == 0 ? 0 : (restrictions_ | flags);
    if (restrictions_ != before) {
        refresh(settings_.getState(), false);
    }
}

std::shared_ptr<ui::UIView> FormatViewController::onLoadView() {
    form_ = ui::makeSharedView<ui::UIFormView>("formvc1-2#UIFormView", math::vec2{0, 0}, UISize{380, 400});
    form_->setAutoresizingMask(ui::kResizeStretch);
    form_->setItemWidth(350);
    buildForm(*form_);
    form_->setEnabled(!disabled_);
    refresh(device_ != nullptr ? settings_.getState() : nullptr, false);
    return form_;
}

void FormatViewController::buildForm(ui::UIFormView& form) {
    groups_[OperatingSection] = form.pushGroup();
    form.addSectionTitle(ui::localized(ui::TextId::OperatingMode));
    groups_[VariantRow] = form.pushGroup();
    variantList_ = form.addDropDownList(ui::localized(ui::TextId::ApplicationVariant), nullptr, 0, 0);
    variantList_->onItemCommitted = [this](ui::UIDropDownList*, const std::shared_ptr<ui::UIView>& item) {
        if (item) {
            chooseVariant(item->getViewTag());
        }
    };
    form.popGroup();
    groups_[SensorModeRow] = form.pushGroup();
    sensorModeList_ = form.addDropDownList(ui::localized(ui::TextId::SensorMode), nullptr, 0, 0);
    sensorModeList_->onItemCommitted = [this](ui::UIDropDownList*, const std::shared_ptr<ui::UIView>& item) {
        if (item) {
            chooseSensorMode(item->getViewTag());
        }
    };
    form.popGroup();
    form.popGroup();

    groups_[ImageSection] = form.pushGroup();
    form.addSectionTitle(ui::localized(ui::TextId::ImageSettings));
    groups_[SceneModeRow] = form.pushGroup();
    sceneModeList_ = form.addDropDownList(ui::localized(ui::TextId::SceneMode), nullptr, 0, 0);
    sceneModeList_->onItemCommitted = [this](ui::UIDropDownList*, const std::shared_ptr<ui::UIView>& item) {
        if (item) {
            chooseSceneMode(item->getViewTag());
        }
    };
    form.popGroup();
    groups_[RotationRow] = form.pushGroup();
    rotationList_ = form.addDropDownList(ui::localized(ui::TextId::RotateImage), nullptr, 0, 0);
    rotationList_->onItemCommitted = [this](ui::UIDropDownList*, const std::shared_ptr<ui::UIView>& item) {
        if (item) {
            chooseRotation(static_cast<uint8_t>(item->getViewTag()));
        }
    };
    form.popGroup();
    groups_[RecommendedRow] = form.pushGroup();
    form.addLabel(ui::localized(ui::TextId::RecommendedImageRotation), 0);
    recommended_ = form.addButton(ui::localized(ui::TextId::RecommendedImageRotation));
    recommended_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) { chooseRecommendedRotation(); };
    form.popGroup();
    groups_[MirrorRow] = form.pushGroup();
    mirror_ = form.addCheckbox(ui::localized(ui::TextId::MirrorImage));
    mirror_->changeCallback = [this](ui::UICheckbox*, bool on) { toggleMirror(on); };
    form.popGroup();
    form.popGroup();

    form.addSectionTitle(ui::localized(ui::TextId::AdvancedSettings));
    browser_ = form.addButton(ui::localized(ui::TextId::OpenInBrowser));
    browser_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) { openInBrowser(); };
}

void FormatViewController::onUnloadView() {
    ui::UIViewController::onUnloadView();
    variantList_.reset();
    sensorModeList_.reset();
    sceneModeList_.reset();
    rotationList_.reset();
    recommended_.reset();
    mirror_.reset();
    browser_.reset();
    form_.reset();
}

void FormatViewController::viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) {
    ui::UIViewController::viewWillAppear(replaced, transitionData);
    if (device_ != nullptr) {
        refresh(settings_.getState(), false);
    }
}

void FormatViewController::attach(video::Device* device) {
    if (device != device_) {
        refresh(nullptr, false);
    }
    device_ = device;
}

void FormatViewController::setDisabled(bool disabled) {
    disabled_ = disabled;
    if (form_) {
        form_->setEnabled(!disabled);
    }
}

void FormatViewController::onSettingsChanged(const DeviceSettings::State* state) {
    refresh(state, state != nullptr);
}

bool FormatViewController::isRowVisible(int row) const {
    return form_ && row >= 0 && row < RowCount && form_->isGroupVisible(groups_[row]);
}

void FormatViewController::setRowVisible(int row, bool visible, bool animated) {
    form_->setGroupVisible(groups_[row], visible, animated);
}

void FormatViewController::refresh(const DeviceSettings::State* state, bool animated) {
    if (!form_) {
        return;
    }
    const bool variants = refreshVariants(state, animated);
    const bool sensorModes = refreshSensorModes(state, animated);
    setRowVisible(OperatingSection, variants || sensorModes, animated);
    refreshImageSettings(state, animated);
}

bool FormatViewController::refreshVariants(const DeviceSettings::State* state, bool animated) {
    variantList_->removeAllItems();
    if (state == nullptr || (restrictions_ & kHideVariant) != 0) {
        setRowVisible(VariantRow, false, animated);
        return false;
    }
    for (std::size_t i = 0; i < state->variants.size(); ++i) {
        variantList_->insertItem(formatItem(state->variants[i].name, 300, static_cast<int>(i), true), -1);
    }
    variantList_->selectIndex(state->variantIndex);
    const bool offered = !state->variants.empty();
    setRowVisible(VariantRow, offered, animated);
    return offered;
}

bool FormatViewController::refreshSensorModes(const DeviceSettings::State* state, bool animated) {
    sensorModeList_->removeAllItems();
    if (state == nullptr || (restrictions_ & kHideSensorMode) != 0) {
        setRowVisible(SensorModeRow, false, animated);
        return false;
    }
    for (std::size_t i = 0; i < state->sensorModes.size(); ++i) {
        const std::u16string text = describeSensorMode(state->sensorModes[i]);
        sensorModeList_->insertItem(formatItem(text.c_str(), 300, static_cast<int>(i), true), -1);
    }
    sensorModeList_->selectIndex(state->formatIndex);
    const bool offered = !state->sensorModes.empty();
    setRowVisible(SensorModeRow, offered, animated);
    return offered;
}

void FormatViewController::refreshImageSettings(const DeviceSettings::State* state, bool animated) {
    sceneModeList_->removeAllItems();
    rotationList_->removeAllItems();
    if (state == nullptr) {
        for (int row : {SceneModeRow, RotationRow, RecommendedRow, MirrorRow, ImageSection}) {
            setRowVisible(row, false, animated);
        }
        return;
    }
    for (std::size_t i = 0; i < state->sceneModes.size(); ++i) {
        sceneModeList_->insertItem(formatItem(state->sceneModes[i].name, 200, static_cast<int>(i), false),
                                   -1);
    }
    sceneModeList_->selectIndex(state->sceneModeIndex);
    setRowVisible(SceneModeRow, state->sceneModes.size() >= 2, animated);
    const int rotations = refreshRotations(*state, animated);
    setRowVisible(MirrorRow, state->mirrorCapable, animated);
    mirror_->setChecked(DeviceSettings::isMirroredMode(state->mode), false);
    setRowVisible(ImageSection, !state->sceneModes.empty() || rotations >= 2 || state->mirrorCapable,
                  animated);
}

int FormatViewController::refreshRotations(const DeviceSettings::State& state, bool animated) {
    bool recommendedShown = false;
    if ((state.features & DeviceSettings::kFeatureSensorOrientation) != 0) {
        uint8_t recommended = recommendedRotationFor(state.sensorAngleB);
        recommended_->setText(formatRotationText(recommended).c_str());
        if (DeviceSettings::isMirroredMode(state.mode)) {
            recommended = DeviceSettings::mirroredModeOf(recommended);
        }
        if (formatModeAllowed(state, recommended)) {
            recommended_->setTag(recommended);
            recommendedShown = recommended != state.mode;
        }
    }
    setRowVisible(RecommendedRow, recommendedShown, animated);
    int added = 0;
    for (uint8_t mode : kFormatRotations) {
        if (formatModeAllowed(state, mode)) {
            rotationList_->insertItem(formatItem(formatRotationText(mode).c_str(), 300, mode, false), -1);
            ++added;
        }
    }
    rotationList_->selectItemWithTag(DeviceSettings::rotationOf(state.mode));
    setRowVisible(RotationRow, added >= 2, animated);
    return added;
}

void FormatViewController::chooseVariant(int index) {
    const DeviceSettings::State* state = settings_.getState();
    if (state == nullptr || index == state->variantIndex) {
        return;
    }
    const ui::TextId message = state->variantChangeKeepsSettings ? ui::TextId::ChangingVariantRebootCamera
                                                                 : ui::TextId::ChangingVariantRebootCameraSet;
    auto dialog =
        std::make_shared<ui::UIAlertDialog>(ui::localized(ui::TextId::Attention), ui::localized(message),
                                            ui::UIDialog::kButtonOk | ui::UIDialog::kButtonCancel,
                                            ui::UIAlertDialog::kWarning, ui::UIDialog::kCheckboxNone);
    dialog->okHandler = [this, index](ui::UIDialog* shown, const ui::UIEvent&) {
        settings_.writeVariant(device_, static_cast<uint32_t>(index));
        shown->dismiss();
        if (liveView_ != nullptr) {
            liveView_->popFromNavigation(0, nullptr);
        }
    };
    dialog->cancelHandler = [this](ui::UIDialog* shown, const ui::UIEvent&) {
        if (const DeviceSettings::State* current = settings_.getState(); current != nullptr && variantList_) {
            variantList_->selectIndex(current->variantIndex);
        }
        shown->dismiss();
    };
    showDialog(dialog);
}

void FormatViewController::chooseSensorMode(int index) {
    if (settings_.selectSensorMode(device_, index) == 0) {
        return;
    }
    const DeviceSettings::State* state = settings_.getState();
    // The refused choice goes back to the mode in force, whether or not the hint is shown.
    if (state != nullptr && sensorModeList_) {
        sensorModeList_->selectIndex(state->formatIndex);
    }
    if (isRowVisible(ImageSection)) {
        showCombinationHint();
    }
}

void FormatViewController::showCombinationHint() {
    sys::uuid_t key;
    sys::parseUUID(&key, kFormatCombinationHintKey);
    if (userSettings_ != nullptr && userSettings_->hasKey(key)) {
        return;
    }
    auto dialog = std::make_shared<ui::UIAlertDialog>(
        ui::localized(ui::TextId::CombinationNotPossible), ui::localized(ui::TextId::SensorModeTriedSelect),
        ui::UIDialog::kButtonOk, ui::UIAlertDialog::kWarning, ui::UIDialog::kCheckboxDoNotShowAgain);
    model::IUserSettings* settings = userSettings_;
    dialog->okHandler = [settings, key](ui::UIDialog* shown, const ui::UIEvent&) {
        if (settings != nullptr && shown->getCheckbox() && shown->getCheckbox()->isChecked()) {
            settings->storeKey(key);
        }
        shown->dismiss();
    };
    showDialog(dialog);
}

void FormatViewController::showDialog(const std::shared_ptr<ui::UIAlertDialog>& dialog) {
    dialog_ = dialog;
    dialog->show(true);
}

void FormatViewController::chooseSceneMode(int index) {
    if (index < 0) {
        return;
    }
    if (settings_.writeSceneMode(device_, static_cast<uint32_t>(index))) {
        if (DeviceSettings::State* state = settings_.getMutableState()) {
            state->sceneModeIndex = static_cast<uint16_t>(index);
        }
    }
}

void FormatViewController::chooseRotation(uint8_t mode) {
    settings_.setRotation(device_, mode);
}

void FormatViewController::chooseRecommendedRotation() {
    if (recommended_) {
        settings_.setRotation(device_, static_cast<uint8_t>(recommended_->getTag()));
    }
}

void FormatViewController::toggleMirror(bool on) {
    settings_.setMirror(device_, on);
}

bool FormatViewController::openInBrowser() {
    if (device_ == nullptr) {
        return false;
    }
    char built[512] = {};
    std::string url;
    // Without credentials: the browser asks for them itself, and the password never reaches a command line.
    if (!device_->buildSettingsUrl(built, sizeof built, false) || !imageTabBrowserUrl(built, url)) {
        showDialog(std::make_shared<ui::UIAlertDialog>(
            ui::localized(ui::TextId::Attention), ui::localized(ui::TextId::CamerasSettingsPageCannotOpened),
            ui::UIDialog::kButtonOk, ui::UIAlertDialog::kWarning, ui::UIDialog::kCheckboxNone));
        if (auto dialog = dialog_.lock()) {
            dialog->okHandler = [](ui::UIDialog* shown, const ui::UIEvent&) { shown->dismiss(); };
        }
        return false;
    }
    lastUrl_ = url;
    return openUrl && openUrl(url.c_str());
}

void FormatViewController::setRotationControlsEnabled(bool enabled) {
    if (rotationList_) {
        rotationList_->setEnabled(enabled);
    }
    if (recommended_) {
        recommended_->setEnabled(enabled);
    }
}

void FormatViewController::onCommandStarted(uint32_t code) {
    if (!form_) {
        return;
    }
    switch (code) {
    case DeviceSettings::Rotation:
        setRotationControlsEnabled(false);
        break;
    case DeviceSettings::Mirror:
        mirror_->setEnabled(false);
        break;
    case DeviceSettings::SceneMode:
        sceneModeList_->setEnabled(false);
        break;
    case DeviceSettings::SensorMode:
        sensorModeList_->setEnabled(false);
        mirror_->setEnabled(false);
        setRotationControlsEnabled(false);
        break;
    default:
        break;
    }
}

// The live view reads the camera again after a refusal; the user learns why the controls go back.
void FormatViewController::showRefusal() {
    showDialog(std::make_shared<ui::UIAlertDialog>(
        ui::localized(ui::TextId::Attention), ui::localized(ui::TextId::CameraRefusedImageSetting),
        ui::UIDialog::kButtonOk, ui::UIAlertDialog::kWarning, ui::UIDialog::kCheckboxNone));
    if (auto dialog = dialog_.lock()) {
        dialog->okHandler = [](ui::UIDialog* shown, const ui::UIEvent&) { shown->dismiss(); };
    }
}

void FormatViewController::onCommandCompleted(uint32_t code, uint32_t result) {
    if (!form_) {
        return;
    }
    const bool ours = code == DeviceSettings::Rotation || code == DeviceSettings::Mirror ||
                      code == DeviceSettings::SceneMode || code == DeviceSettings::SensorMode;
    if (ours && result != 0) {
        showRefusal();
    }
    switch (code) {
    case DeviceSettings::Rotation:
        refresh(settings_.getState(), true);
        setRotationControlsEnabled(true);
        break;
    case DeviceSettings::Mirror:
        mirror_->setEnabled(true);
        break;
    case DeviceSettings::SceneMode:
        sceneModeList_->setEnabled(true);
        break;
    case DeviceSettings::SensorMode:
        refresh(settings_.getState(), true);
        sensorModeList_->setEnabled(true);
        mirror_->setEnabled(true);
        setRotationControlsEnabled(true);
        break;
    default:
        break;
    }
}
