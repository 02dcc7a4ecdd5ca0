#include "dialogs/ca_camera_connect_dialog.h"

#include "data/ca_image_source.h"
#include "dialogs/ca_relvane_dialogs.h"
#include "ui/button.h"
#include "ui/font_styles.h"
#include "ui/form_view.h"
#include "ui/localized_strings.h"
#include "ui/style.h"
#include "ui/text_field.h"
#include "utils/ip_address.h"
#include "utils/unicode.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr char16_t kCamConnectSearchGlyph[] = u"\uE235";
constexpr std::size_t kCamConnectUrlBytes = 512;

std::string camConnectPercentEncode(const std::string& text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += kDigits[byte >> 4];
            out += kDigits[byte & 15];
        }
    }
    return out;
}

} // namespace

std::string buildCameraConnectURL(const std::string& url, const std::string& user,
                                  const std::string& password) {
    std::string text = url;
    text.erase(0, text.find_first_not_of(" \t"));
    text.erase(text.find_last_not_of(" \t") + 1);
    const std::size_t schemeEnd = text.find("://");
    if (schemeEnd == std::string::npos) {
        // A bare host: the secure scheme.
        text = "https://" + text;
    } else {
        std::string scheme = text.substr(0, schemeEnd);
        std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (scheme != "http" && scheme != "https") {
            return {};
        }
        text.replace(0, schemeEnd, scheme);
    }
    char host[net::MAX_HOSTNAME_STRING_LENGTH + 1] = {};
    std::uint16_t port = 0;
    std::uint32_t flags = 0;
    if (net::parseURL(text.c_str(), host, &port, nullptr, 0, nullptr, 0, &flags) == nullptr || host[0] == 0) {
        return {};
    }
    std::string out = (flags & net::kURLHttps) != 0 ? "https://" : "http://";
    if (!user.empty()) {
        out += camConnectPercentEncode(user) + ":" + camConnectPercentEncode(password) + "@";
    }
    out += (flags & net::kURLHostIPv6) != 0 ? "[" + std::string(host) + "]" : std::string(host);
    if ((flags & net::kURLExplicitPort) != 0) {
        out += ":" + std::to_string(port);
    }
    return out.size() < kCamConnectUrlBytes ? out : std::string();
}

CameraConnectParamsDialog::CameraConnectParamsDialog(const CaDialogContext& context)
    : ui::UIDialog(UISize{500, 500}, kButtonOk | kButtonCancel, 0, kCheckboxNone, 0), context_(context) {
    setTitle(ui::localized(ui::TextId::ConnectToCamera));
    setNavigationBarComponents(15);
    okHandler = [this](ui::UIDialog*, const ui::UIEvent&) { connect(); };
}

CameraConnectParamsDialog::~CameraConnectParamsDialog() {
    if (passwordField_) {
        passwordField_->clearSecurely();
    }
}

void CameraConnectParamsDialog::buildContent(ui::UIView& container) {
    form_ = ui::makeSharedView<ui::UIFormView>("connec0-1#UIFormView", math::vec2{0, 0}, container.getSize());
    form_->setAutoresizingMask(ui::kResizeStretch);
    form_->setContentInsets({32, 32, 32, 0});
    form_->setItemWidth(300);
    form_->beginRowComposition(2);
    urlField_ = form_->addTextField(ui::localized(ui::TextId::Url), u"", ui::UITextField::Plain);
    urlField_->setMaxLength(kUrlUnits);
    if (context_.showNetworkScan) {
        searchButton_ = form_->addButton(kCamConnectSearchGlyph);
        ui::UIStyle::applyButtonStyle(searchButton_.get(), 4, ui::kFontSymbol24);
        searchButton_->setFont(ui::kFontSymbol24, 0, ui::kButtonStateAll);
        searchButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) { showNetworkScan(); };
    }
    form_->endRowComposition();
    userField_ = form_->addTextField(ui::localized(ui::TextId::User), u"service", ui::UITextField::Plain);
    userField_->setMaxLength(kUserUnits);
    passwordField_ = form_->addTextField(ui::localized(ui::TextId::Password), u"", ui::UITextField::Masked);
    passwordField_->setMaxLength(kPasswordUnits);
    container.addChild(form_);
}

void CameraConnectParamsDialog::prefill(const CaImageSource* source) {
    CaImageSourceInfo info;
    getImageSourceInfo(source, &info);
    if (info.kind != CaImageSource::TypeCamera || !urlField_) {
        return;
    }
    net::IPAddress address;
    address.parse(info.location);
    char16_t host[kUrlUnits + 1] = {};
    const std::size_t length = std::strlen(address.hostname);
    const std::size_t bytes =
        length > 0 ? utils::convertUtf8ToUtf16(address.hostname, length, host, kUrlUnits * 2) : 0;
    host[bytes / 2] = 0;
    urlField_->setText(host, false);
    std::memset(address.password, 0, sizeof address.password);
}

bool CameraConnectParamsDialog::connect() {
    if (!urlField_ || !userField_ || !passwordField_) {
        return false;
    }
    std::string password = relvaneFieldText(*passwordField_, kPasswordUnits);
    const std::string url = buildCameraConnectURL(relvaneFieldText(*urlField_, kUrlUnits),
                                                  relvaneFieldText(*userField_, kUserUnits), password);
    std::fill(password.begin(), password.end(), '\0');
    if (url.empty()) {
        urlField_->flashError();
        return false;
    }
    const std::function<void(const std::string&)> handler = onConnect;
    dismiss();
    if (handler) {
        handler(url);
    }
    return true;
}

void CameraConnectParamsDialog::showNetworkScan() {
    if (!context_.showNetworkScan || !searchButton_) {
        return;
    }
    std::weak_ptr<ui::UITextField> field = urlField_;
    context_.showNetworkScan(*searchButton_, [field](const char16_t* host) {
        if (auto url = field.lock()) {
            url->setText(host, true);
        }
    });
}

std::shared_ptr<CameraConnectParamsDialog>
showCameraConnectParamsDialog(const CaDialogContext& context, const CaImageSource* source,
                              std::function<void(const std::string& url)> onConnect) {
    auto dialog = std::make_shared<CameraConnectParamsDialog>(context);
    dialog->onConnect = std::move(onConnect);
    dialog->show(true);
    dialog->prefill(source);
    return dialog;
}
