#include "app/about/app_settings_dialog.h"

#include "app/about/app_about_dialog.h"
#include "app/about/app_settings_values.h"
#include "app/platform/application_common.h"
#include "app/settings/service_hosts.h"
#include "app/settings/settings_dictionary.h"
#include "app/settings/user_preferences.h"
#include "sys/cert_store.h"
#include "sys/shell.h"
#include "ui/alert_dialog.h"
#include "ui/button.h"
#include "ui/checkbox.h"
#include "ui/date_format.h"
#include "ui/drop_down_list.h"
#include "ui/font_styles.h"
#include "ui/help_annotation.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/notification_center.h"
#include "ui/style.h"
#include "ui/text_context.h"
#include "ui/text_field.h"
#include "ui/view_manager.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace app {

namespace {

constexpr UISize kAppSettingsSize{500, 600};
constexpr ui::TextId kAppSettingsUsageModes[3] = {ui::TextId::Automatic, ui::TextId::DesktopMode,
                                                  ui::TextId::TabletMode};
constexpr float kAppSettingsHeaderHeight = 120;
constexpr float kAppSettingsButtonHeight = 32;
constexpr float kAppSettingsButtonX = 250;

std::shared_ptr<ui::UIButton> appSettingsHeaderButton(const char* identifier, math::vec2 position,
                                                      float width, ui::TextId text, std::int32_t alignment) {
    auto button = ui::makeSharedView<ui::UIButton>(
        identifier, position, UISize{width, kAppSettingsButtonHeight}, ui::localized(text));
    const UIColor white{1, 1, 1, 1};
    ui::UIStyle::applyActionButtonStyle(button.get(), 1, &white);
    button->setTextAlignment(alignment);
    button->setFont(ui::kFontBody, 0, ui::kButtonStateAll);
    button->setTextColor(ui::UIStyle::getColor(0), 2);
    button->setTextColor(ui::UIStyle::getColor(1), 4);
    button->setContentInsets({0, 4, 0, 4});
    return button;
}

// The help overlay's and the tooltip's text of a control (the string table's texts live for the run).
void appSettingsSetHelp(ui::UIView& view, ui::TextId text) {
    ui::UIHelpAnnotation annotation;
    annotation.title = ui::localized(text);
    view.setHelpAnnotation(annotation);
}

std::u16string appSettingsWide(const char* text) {
    std::u16string out;
    for (const char* c = text; *c != '\0'; ++c) {
        out += static_cast<char16_t>(static_cast<unsigned char>(*c));
    }
    return out;
}

} // namespace

AppSettingsDialog::AppSettingsDialog(const AppSettingsDialogSetup& setup, int sections)
    : UIDialog({kAppSettingsSize.width, setup.height}, kButtonOk | kButtonCancel, 4, kCheckboxNone, 1),
      preferences_(setup.preferences), decisions_(setup.decisions), services_(setup.services),
      sections_(sections) {
    setTitle(ui::localized(ui::TextId::ApplicationSettings));
    copyProxyFromServices();
    okHandler = [this](ui::UIDialog*, const ui::UIEvent&) {
        save();
        dismiss();
    };
}

AppSettingsDialog::~AppSettingsDialog() = default;

void AppSettingsDialog::copyProxyFromServices() {
    if (services_ != nullptr && services_->proxySettings != nullptr) {
        proxy_ = services_->proxySettings->record();
    }
}

void AppSettingsDialog::onUnloadView() {
    UIDialog::onUnloadView();
    usageModeList_.reset();
}

std::shared_ptr<ui::UIView> AppSettingsDialog::createContentView(UISize containerSize) {
    const float w = containerSize.width;
    header_ = ui::makeSharedUIView("appset0-2#UIView", {0, 0}, {w, kAppSettingsHeaderHeight});
    infoButton_ = appSettingsHeaderButton(
        "appset0-3#UIButton", {kAppSettingsButtonX, kAppSettingsHeaderHeight - kAppSettingsButtonHeight},
        w - 260, ui::TextId::ShowInformation, TextLayoutAlign::Start);
    infoButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) { showInformation(); };
    copyrightLabel_ = ui::makeSharedView<ui::UILabel>("appset0-4#UILabel", math::vec2{10, 0},
                                                      UISize{w - 260, 20}, copyright_.c_str());
    copyrightLabel_->setMultiline(true);
    copyrightLabel_->setTextColor({1, 1, 1, 1});
    copyrightLabel_->setVerticalAlignment(TextLayoutAlign::End);
    const UIRect text = copyrightLabel_->measureContent(true, w - 260);
    copyrightLabel_->setSize({text.right - text.left, text.bottom - text.top});
    copyrightLabel_->setPosition({10, 115 - copyrightLabel_->getSize().height});
    supportButton_ = appSettingsHeaderButton(
        "appset0-5#UIButton", {kAppSettingsButtonX, kAppSettingsHeaderHeight - kAppSettingsButtonHeight - 34},
        w - 260, ui::TextId::GetSupport, TextLayoutAlign::End);
    supportButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) { openSupportLink(); };
    supportButton_->setNextFirstResponder(infoButton_);
    for (const auto& button : {infoButton_, supportButton_}) {
        const UIRect bounds = button->getContentBounds();
        widestButtonText_ = std::max(widestButtonText_, bounds.right - bounds.left);
    }
    header_->addChild(copyrightLabel_);
    header_->addChild(supportButton_);
    header_->addChild(infoButton_);
    return header_;
}

void AppSettingsDialog::onViewLayout(UISize size, UISize previousSize) {
    UIDialog::onViewLayout(size, previousSize);
    if (!header_ || (size.width > 500 && previousSize.width > 500)) {
        return;
    }
    const float headerWidth = header_->getSize().width;
    const float labelWidth = copyrightLabel_->getSize().width;
    const float infoHeight = infoButton_->getSize().height;
    const float supportHeight = supportButton_->getSize().height;
    float b = widestButtonText_;
    float height = 0;
    float y = 0;
    if (size.width < b + labelWidth + 20) {
        // Narrow: the buttons stack at the top right and the copyright goes below them.
        b = std::min(b, size.width - 20);
        y = 15;
        height = 25 + infoHeight + supportHeight + 4 + copyrightLabel_->getSize().height;
    } else {
        y = 25;
        height = 25 + infoHeight + supportHeight + 4;
    }
    const float x = headerWidth - b - 10;
    infoButton_->setPosition({x, y});
    supportButton_->setPosition({x, y + 2 + infoHeight});
    infoButton_->setSize({b, kAppSettingsButtonHeight});
    supportButton_->setSize({b, kAppSettingsButtonHeight});
    setHeaderHeight(height);
    copyrightLabel_->setPosition(
        {copyrightLabel_->getPosition().x, height - copyrightLabel_->getSize().height - 5});
}

void AppSettingsDialog::showInformation() {
    auto about = std::make_shared<AppAboutDialog>(getLegalDocuments(), AboutDialogMode::Information,
                                                  getDialogSize().height);
    ui::UIDialogStyle style = ui::getDialogStyle();
    style.buttonBarHeight = 80;
    ui::UIDialog::applyStyle(*about, style);
    about->setMessageText(ui::localized(ui::TextId::SelectDocumentWantViewListBelow));
    for (std::int32_t kind = 0; kind < kLegalDocumentKindCount; ++kind) {
        about->setDocumentEnabled(kind, true);
    }
    about->show(false);
}

void AppSettingsDialog::openSupportLink() {
    if (supportCallback) {
        supportCallback();
        return;
    }
    const ServiceHosts hosts = loadServiceHosts(services_ != nullptr ? services_->io : nullptr);
    sys::shellOpen(
        makeSupportLink(hosts.supportHost.c_str(), "default", "0", ui::getCurrentLanguageCode()).c_str());
}

void AppSettingsDialog::buildContent(ui::UIView& container) {
    form_ = ui::makeSharedView<ui::UIFormView>("appset0-1#UIFormView", math::vec2{0, 0}, container.getSize());
    form_->setItemWidth(350);
    form_->setAutoresizingMask(ui::kResizeStretch);
    addCustomSettings(*form_);
    addProxyRows(*form_);
    form_->addSeparator(16, 16);
    if ((sections_ & kSectionUsageMode) != 0) {
        const char16_t* modes[3];
        for (int i = 0; i < 3; ++i) {
            modes[i] = ui::localized(kAppSettingsUsageModes[i]);
        }
        usageModeList_ = form_->addDropDownList(ui::localized(ui::TextId::UsageMode), modes, 3, 0);
        for (int i = 0; i < 3; ++i) {
            usageModeList_->getItem(i)->setViewTag(i);
        }
    }
    if ((sections_ & kSectionDateFormat) != 0) {
        addDateFormatRows(*form_);
    }
    if ((sections_ & kSectionDialogDecisions) != 0 && decisions_ != nullptr) {
        form_->addSeparator(16, 16);
        form_->addLabel(ui::localized(ui::TextId::DialogDecisions), 0);
        resetButton_ = form_->addButton(ui::localized(ui::TextId::Reset));
        appSettingsSetHelp(*resetButton_, ui::TextId::DialogsHiddenShownAgain);
        resetButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) {
            decisions_->clear();
            markNoHiddenDialogs();
        };
    }
    if ((sections_ & kSectionCertificates) != 0) {
        form_->addSeparator(16, 16);
        form_->addLabel(ui::localized(ui::TextId::Certificates), 0);
        clearButton_ = form_->addButton(ui::localized(ui::TextId::Clear));
        appSettingsSetHelp(*clearButton_, ui::TextId::RemovePreviouslyAccepted);
        clearButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) {
            if (services_ != nullptr && services_->certStore != nullptr) {
                services_->certStore->resetStore();
            }
            ui::UIViewManager* manager = ui::getUIViewManager();
            ui::IUINotificationCenter* centre =
                manager != nullptr ? manager->getNotificationCenter() : nullptr;
            if (centre != nullptr) {
                centre->showNotification(ui::localized(ui::TextId::ApplicationCertificateStoreReset), 1, -1);
            }
        };
    }
    container.addChild(form_);
}

void AppSettingsDialog::addProxyRows(ui::UIFormView& form) {
    form.addSeparator(16, 16);
    form.addLabel(ui::localized(ui::TextId::NetworkAppSettings), 1);
    const ProxyModeItem* items = getProxyModeItems();
    const char16_t* texts[kProxyModeCount];
    int selected = 0;
    for (int i = 0; i < kProxyModeCount; ++i) {
        texts[i] = ui::localized(items[i].textId);
        if (items[i].code == proxy_.mode) {
            selected = i;
        }
    }
    proxyList_ = form.addDropDownList(ui::localized(ui::TextId::Proxy), texts, kProxyModeCount, selected);
    for (int i = 0; i < kProxyModeCount; ++i) {
        proxyList_->getItem(i)->setViewTag(static_cast<std::int32_t>(items[i].code));
    }

    manualGroup_ = form.pushGroup();
    auto host = form.addTextField(u"HTTP Server", appSettingsWide(proxy_.host).c_str(), 0);
    host->setPlaceholder(u"proxy.example.com");
    host->textDidChange = [this](ui::UITextField& field) {
        const std::string text = proxyFieldText(field.getText(), kProxyHostChars);
        std::snprintf(proxy_.host, sizeof proxy_.host, "%s", text.c_str());
    };
    auto port = form.addTextField(u"HTTP Proxy Port",
                                  appSettingsWide(std::to_string(proxy_.port).c_str()).c_str(), 0);
    port->setMaxLength(static_cast<std::int32_t>(kProxyPortChars));
    port->setPlaceholder(u"8080");
    port->textDidChange = [this](ui::UITextField& field) {
        proxy_.port = static_cast<std::uint16_t>(proxyFieldPort(field.getText()));
    };
    auto exceptions = form.addTextField(ui::localized(ui::TextId::Exceptions),
                                        appSettingsWide(proxy_.exceptions.c_str()).c_str(), 0);
    exceptions->setMaxLength(static_cast<std::int32_t>(kProxyExceptionChars));
    exceptions->textDidChange = [this](ui::UITextField& field) {
        proxy_.exceptions = proxyFieldText(field.getText(), kProxyExceptionChars);
    };
    form.addLabel(ui::localized(ui::TextId::UseProxyServerExceptAddresses), 0);
    form.popGroup();

    pacGroup_ = form.pushGroup();
    auto pac = form.addTextField(ui::localized(ui::TextId::AutomaticProxyConfigurationUrl),
                                 appSettingsWide(proxy_.pacUrl).c_str(), 0);
    pac->setPlaceholder(u"http://proxy.example.com/proxy.pac");
    pac->textDidChange = [this](ui::UITextField& field) {
        const std::string text = proxyFieldText(field.getText(), kProxyAutoConfigURLChars);
        std::snprintf(proxy_.pacUrl, sizeof proxy_.pacUrl, "%s", text.c_str());
    };
    form.popGroup();

    proxyList_->onSelectionChanged = [this](ui::UIDropDownList*, const std::shared_ptr<ui::UIView>& item) {
        if (item) {
            onProxyModeChanged(static_cast<std::uint32_t>(item->getViewTag()));
        }
    };
    onProxyModeChanged(proxy_.mode);
}

void AppSettingsDialog::onProxyModeChanged(std::uint32_t code) {
    const ProxyFieldGroup group = getProxyFieldGroup(code);
    if (group == ProxyFieldGroup::Unchanged) {
        return;
    }
    form_->setGroupVisible(manualGroup_, group == ProxyFieldGroup::Manual, false);
    form_->setGroupVisible(pacGroup_, group == ProxyFieldGroup::AutoConfigURL, false);
    proxy_.mode = code;
}

void AppSettingsDialog::addDateFormatRows(ui::UIFormView& form) {
    const int current = ui::getDateLocale();
    const char* const* codes = nullptr;
    const int count = ui::getDateLocaleCodes(&codes);
    const char16_t* const* names = ui::getDateLocaleDisplayNames(current);
    dateFormatList_ =
        form.addDropDownList(ui::localized(ui::TextId::DateAndTimeFormat), names, count, current);
    for (int i = 0; i < count; ++i) {
        dateFormatList_->getItem(i)->setViewTag(i);
    }
    dateFormatList_->onSelectionChanged = [this](ui::UIDropDownList*,
                                                 const std::shared_ptr<ui::UIView>& item) {
        if (item && !loading_) {
            onDateFormatChanged(item->getViewTag());
        }
    };
    clockCheckbox_ = form.addCheckbox(ui::localized(ui::TextId::Text24HourClock));
    clockCheckbox_->setChecked(ui::getUse24Hour(), false);
    appSettingsSetHelp(*clockCheckbox_, ui::TextId::SelectBoxSwitch24HourTimeFormat);
    clockCheckbox_->changeCallback = [this](ui::UICheckbox*, bool) {
        if (!loading_) {
            followLocale_ = false;
            showRestartNotice();
        }
    };
}

void AppSettingsDialog::onDateFormatChanged(int locale) {
    const int current = ui::getDateLocale();
    if (locale == current) {
        return;
    }
    // The box shows what the clock will be: the system's while the current format is the system's,
    // otherwise the chosen locale's own convention.
    if (current == systemDateLocale()) {
        clockCheckbox_->setChecked(systemUses24Hour(), false);
        followLocale_ = true;
    } else {
        clockCheckbox_->setChecked(ui::getDateLocaleHourStyle(locale) == ui::HourStyle::TwentyFourHour,
                                   false);
        followLocale_ = false;
    }
    showRestartNotice();
}

void AppSettingsDialog::showRestartNotice() {
    if (restartNoticeShown_) {
        return;
    }
    restartNoticeShown_ = true;
    auto alert = std::make_shared<ui::UIAlertDialog>(
        ui::localized(ui::TextId::LanguageSettings), ui::localized(ui::TextId::ChangesOnlyTakeEffectAfter),
        ui::UIDialog::kButtonOk, ui::UIAlertDialog::kInformation, ui::UIDialog::kCheckboxNone);
    alert->show(false);
}

void AppSettingsDialog::markNoHiddenDialogs() {
    if (resetButton_) {
        appSettingsSetHelp(*resetButton_, ui::TextId::YouHaveNotHiddenAnyDialogsYet);
        resetButton_->setEnabled(false);
    }
}

void AppSettingsDialog::saveDateFormat() {
    if (preferences_ == nullptr) {
        return;
    }
    preferences_->dateLocale[0] = '\0';
    preferences_->clockFormat = 0;
    if (!dateFormatList_ || !dateFormatList_->getSelectedItem()) {
        return;
    }
    const int chosen = dateFormatList_->getSelectedItem()->getViewTag();
    if (chosen != systemDateLocale()) {
        std::snprintf(preferences_->dateLocale, sizeof preferences_->dateLocale, "%s",
                      ui::getDateLocaleCode(chosen));
    }
    ui::setDateLocaleIndex(chosen);
    if (!followLocale_) {
        const bool use24Hour = clockCheckbox_->isChecked();
        preferences_->clockFormat = use24Hour ? 2 : 1;
        ui::setUse24Hour(use24Hour);
    }
}

void AppSettingsDialog::viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) {
    UIDialog::viewWillAppear(replaced, transitionData);
    loading_ = true;
    if (usageModeList_ && preferences_ != nullptr) {
        usageModeList_->selectIndex(preferences_->usageMode);
    }
    if (dateFormatList_) {
        dateFormatList_->selectItemWithTag(ui::getDateLocale());
        clockCheckbox_->setChecked(ui::getUse24Hour(), false);
    }
    loading_ = false;
    restartNoticeShown_ = false;
    followLocale_ = preferences_ == nullptr || preferences_->clockFormat == 0;
    if (decisions_ != nullptr && decisions_->isEmpty()) {
        markNoHiddenDialogs();
    }
    loadCustomSettings();
}

void AppSettingsDialog::save() {
    if (usageModeList_ && preferences_ != nullptr && usageModeList_->getSelectedItem()) {
        preferences_->usageMode = static_cast<std::uint8_t>(usageModeList_->getSelectedItem()->getViewTag());
    }
    saveDateFormat();
    const bool hasProxy = services_ != nullptr && services_->proxySettings != nullptr;
    if (hasProxy) {
        services_->proxySettings->record() = proxy_;
        // The HTTP layer takes the proxy only once it runs; it reads the settings when it starts.
        if (services_->httpStarted) {
            applyProxySettings(*services_);
        }
    }
    saveCustomSettings();
    if (hasProxy) {
        saveProxySettings(*services_->proxySettings);
    }
    if (settingsChanged && preferences_ != nullptr) {
        settingsChanged(*preferences_);
    }
}

} // namespace app
