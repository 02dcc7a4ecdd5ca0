#include "about/app_settings_dialog.h"

#include "about/app_settings_values.h"
#include "platform/application_common.h"
#include "settings/settings_dictionary.h"
#include "settings/user_preferences.h"
#include "sys/cert_store.h"
#include "ui/button.h"
#include "ui/drop_down_list.h"
#include "ui/localized_strings.h"
#include "ui/notification_center.h"
#include "ui/text_field.h"
#include "ui/view_manager.h"

#include <cstdio>
#include <string>

namespace app {

namespace {

constexpr UISize kAppSettingsSize{500, 600};
constexpr int kAppSettingsTitle = 1423;
constexpr int kAppSettingsNetwork = 1416;
constexpr int kAppSettingsProxy = 1411;
constexpr int kAppSettingsExceptions = 1410;
constexpr int kAppSettingsExceptionsNote = 1409;
constexpr int kAppSettingsPacUrl = 1414;
constexpr int kAppSettingsUsageMode = 1424;
constexpr int kAppSettingsUsageModes[3] = {1425, 1426, 1428};
constexpr int kAppSettingsDecisions = 1419;
constexpr int kAppSettingsReset = 1417;
constexpr int kAppSettingsCertificates = 1396;
constexpr int kAppSettingsClear = 1395;
constexpr int kAppSettingsStoreReset = 1393;

const char16_t* appSettingsText(int id) {
    return ui::getLocalizedString(ui::getCurrentLanguage(), id);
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
    setTitle(appSettingsText(kAppSettingsTitle));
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

void AppSettingsDialog::buildContent(ui::UIView& container) {
    form_ = ui::makeSharedView<ui::UIFormView>("appset0-1#UIFormView", math::vec2{0, 0}, container.getSize());
    form_->setItemWidth(350);
    form_->setAutoresizingMask(15);
    addCustomSettings(*form_);
    addProxyRows(*form_);
    form_->addSeparator(16, 16);
    if ((sections_ & kSectionUsageMode) != 0) {
        const char16_t* modes[3];
        for (int i = 0; i < 3; ++i) {
            modes[i] = appSettingsText(kAppSettingsUsageModes[i]);
        }
        usageModeList_ = form_->addDropDownList(appSettingsText(kAppSettingsUsageMode), modes, 3, 0);
    }
    if ((sections_ & kSectionDialogDecisions) != 0 && decisions_ != nullptr) {
        form_->addSeparator(16, 16);
        form_->addLabel(appSettingsText(kAppSettingsDecisions), 0);
        resetButton_ = form_->addButton(appSettingsText(kAppSettingsReset));
        resetButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) {
            decisions_->clear();
            markNoHiddenDialogs();
        };
    }
    if ((sections_ & kSectionCertificates) != 0) {
        form_->addSeparator(16, 16);
        form_->addLabel(appSettingsText(kAppSettingsCertificates), 0);
        clearButton_ = form_->addButton(appSettingsText(kAppSettingsClear));
        clearButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) {
            if (services_ != nullptr && services_->certStore != nullptr) {
                services_->certStore->resetStore();
            }
            ui::UIViewManager* manager = ui::getUIViewManager();
            ui::IUINotificationCenter* centre =
                manager != nullptr ? manager->getNotificationCenter() : nullptr;
            if (centre != nullptr) {
                centre->showNotification(appSettingsText(kAppSettingsStoreReset), 1, -1);
            }
        };
    }
    container.addChild(form_);
}

void AppSettingsDialog::addProxyRows(ui::UIFormView& form) {
    form.addSeparator(16, 16);
    form.addLabel(appSettingsText(kAppSettingsNetwork), 1);
    const ProxyModeItem* items = getProxyModeItems();
    const char16_t* texts[kProxyModeCount];
    int selected = 0;
    for (int i = 0; i < kProxyModeCount; ++i) {
        texts[i] = appSettingsText(items[i].textId);
        if (items[i].code == proxy_.mode) {
            selected = i;
        }
    }
    proxyList_ = form.addDropDownList(appSettingsText(kAppSettingsProxy), texts, kProxyModeCount, selected);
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
    auto exceptions = form.addTextField(appSettingsText(kAppSettingsExceptions),
                                        appSettingsWide(proxy_.exceptions.c_str()).c_str(), 0);
    exceptions->setMaxLength(static_cast<std::int32_t>(kProxyExceptionChars));
    exceptions->textDidChange = [this](ui::UITextField& field) {
        proxy_.exceptions = proxyFieldText(field.getText(), kProxyExceptionChars);
    };
    form.addLabel(appSettingsText(kAppSettingsExceptionsNote), 0);
    form.popGroup();

    pacGroup_ = form.pushGroup();
    auto pac =
        form.addTextField(appSettingsText(kAppSettingsPacUrl), appSettingsWide(proxy_.pacUrl).c_str(), 0);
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

void AppSettingsDialog::markNoHiddenDialogs() {
    if (resetButton_) {
        resetButton_->setEnabled(false);
    }
}

void AppSettingsDialog::viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) {
    UIDialog::viewWillAppear(replaced, transitionData);
    if (usageModeList_ && preferences_ != nullptr) {
        usageModeList_->selectIndex(preferences_->usageMode);
    }
    if (decisions_ != nullptr && decisions_->isEmpty()) {
        markNoHiddenDialogs();
    }
    loadCustomSettings();
}

void AppSettingsDialog::save() {
    if (usageModeList_ && preferences_ != nullptr && usageModeList_->getSelectedItem()) {
        preferences_->usageMode = static_cast<std::uint8_t>(usageModeList_->getSelectedItem()->getViewTag());
    }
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
