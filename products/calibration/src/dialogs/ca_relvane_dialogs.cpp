#include "dialogs/ca_relvane_dialogs.h"

#include "sys/keychain.h"
#include "ui/button.h"
#include "ui/font_styles.h"
#include "ui/form_view.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/style.h"
#include "ui/style_targets.h"
#include "ui/table_view.h"
#include "ui/text_field.h"
#include "utils/unicode.h"
#include "utils/wformat.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr ui::TextId kRelvanePasswordText = ui::TextId::Password; // "Password"

constexpr char16_t kRelvaneHeaderGlyph[] = u"\uF204"; // videocam
constexpr char16_t kRelvaneGroupGlyph[] = u"\uE3F7";  // folder
constexpr char16_t kRelvaneFixedGlyph[] = u"\uF204";  // videocam
constexpr char16_t kRelvanePtzGlyph[] = u"\uF20F";    // control_camera
constexpr char16_t kRelvaneOtherGlyph[] = u"\uF20D";  // photo_camera

// The keychain entry of the remembered account: a fixed identifier of this program.
constexpr std::uint8_t kRelvaneKeychainEntry[16] = {0x6b, 0x76, 0x2d, 0x72, 0x65, 0x6c, 0x76, 0x61,
                                                    0x4e, 0x21, 0x93, 0x0c, 0x5a, 0xe7, 0x41, 0xd2};
constexpr int kRelvaneEmailUnits = 63;
constexpr int kRelvanePasswordUnits = 43;

const UIColor kRelvaneLightGrey{0.749f, 0.753f, 0.761f, 1};
// Room for a failure text with its number.
constexpr int kRelvaneStatusUnits = 256;
// The status line sits between the group table and the login form.
constexpr float kRelvaneStatusHeight = 30;
constexpr float kRelvaneFormHeight = 200;

std::shared_ptr<ui::UILabel> relvaneLabel(const char* id, math::vec2 position, UISize size,
                                          const char16_t* text, std::int32_t font) {
    auto label = ui::makeSharedView<ui::UILabel>(id, position, size, text);
    label->setFont(font, 0);
    label->setVerticalAlignment(ui::kTextAlignCenter);
    return label;
}

bool relvaneStartsWith(const char16_t* text, const char16_t* prefix) {
    if (prefix == nullptr || prefix[0] == 0) {
        return false;
    }
    for (; *prefix != 0; ++prefix, ++text) {
        if (*text != *prefix) {
            return false;
        }
    }
    return true;
}

std::u16string relvaneUtf16(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    std::u16string out(text.size() + 1, u'\0');
    const std::size_t bytes = utils::convertUtf8ToUtf16(text.data(), text.size(), out.data(), out.size() * 2);
    out.resize(bytes / 2);
    return out;
}

// The two fields of the login form, with the remembered account filled in. Answers the account.
RelvaneAccount relvaneLoginFields(ui::UIFormView& form, sys::Keychain* keychain,
                                  std::shared_ptr<ui::UITextField>& email,
                                  std::shared_ptr<ui::UITextField>& password) {
    email = form.addTextField(ui::localized(ui::TextId::User), u"", ui::UITextField::Plain);
    email->setPlaceholder(ui::localized(ui::TextId::NameExampleCom));
    email->setMaxLength(kRelvaneEmailUnits);
    password = form.addTextField(ui::localized(kRelvanePasswordText), u"", ui::UITextField::Masked);
    password->setMaxLength(kRelvanePasswordUnits);
    RelvaneAccount account = loadRelvaneAccount(keychain);
    if (account.found) {
        email->setText(relvaneUtf16(account.email).c_str(), false);
        password->setText(relvaneUtf16(account.password).c_str(), false);
    }
    std::fill(account.password.begin(), account.password.end(), '\0');
    return account;
}

// Signs the client in with the fields' account; false when there is nothing to sign in with.
bool relvaneUseFields(RelvaneAPI& api, const ui::UITextField& emailField,
                      const ui::UITextField& passwordField, sys::Keychain* keychain, bool store) {
    const std::string email = relvaneFieldText(emailField, kRelvaneEmailUnits);
    std::string password = relvaneFieldText(passwordField, kRelvanePasswordUnits);
    if (store) {
        storeRelvaneAccount(keychain, email, password);
    }
    const bool used = !email.empty() && api.useAccount(email.c_str(), password.c_str());
    std::fill(password.begin(), password.end(), '\0');
    return used;
}

} // namespace

bool storeRelvaneAccount(sys::Keychain* keychain, const std::string& email, const std::string& password) {
    if (keychain == nullptr || password.size() + 1 > sys::MAX_VALUE_LENGTH) {
        return false;
    }
    const std::u16string description = relvaneUtf16(email);
    return keychain->write(kRelvaneKeychainEntry, sizeof kRelvaneKeychainEntry, password.c_str(),
                           static_cast<std::uint32_t>(password.size() + 1), description.c_str());
}

RelvaneAccount loadRelvaneAccount(sys::Keychain* keychain) {
    RelvaneAccount account;
    if (keychain == nullptr) {
        return account;
    }
    // Room for the longest password the form takes (43 units, up to three bytes each) and its terminator.
    char value[net::HTTPCredentials::kPasswordCapacity] = {};
    char16_t description[kRelvaneEmailUnits + 1] = {};
    const sys::KeychainReadResult read =
        keychain->read(kRelvaneKeychainEntry, sizeof kRelvaneKeychainEntry, value, sizeof value - 1,
                       description, std::size(description));
    account.found = read.found != 0;
    if (!account.found || read.valueLength == 0) {
        return account;
    }
    value[std::min<std::size_t>(read.valueLength, sizeof value - 1)] = 0;
    account.password = value;
    std::memset(value, 0, sizeof value);
    char email[kRelvaneEmailUnits * 3 + 1] = {};
    std::size_t units = 0;
    while (units < std::size(description) && description[units] != 0) {
        ++units;
    }
    const std::size_t bytes =
        units > 0 ? utils::convertUtf16ToUtf8(description, units * 2, email, sizeof email - 1) : 0;
    account.email.assign(email, bytes);
    return account;
}

std::string relvaneFieldText(const ui::UITextField& field, int maxUnits) {
    int units = std::min(field.getTextLength(), maxUnits);
    const char16_t* text = field.getText();
    // A surrogate pair is not split.
    if (units > 0 && units < field.getTextLength() && text[units - 1] >= 0xD800 &&
        text[units - 1] <= 0xDBFF) {
        --units;
    }
    std::string out(static_cast<std::size_t>(units) * 3 + 1, '\0');
    const std::size_t bytes = units > 0 ? utils::convertUtf16ToUtf8(text, static_cast<std::size_t>(units) * 2,
                                                                    out.data(), out.size() - 1)
                                        : 0;
    out.resize(bytes);
    return out;
}

std::u16string relvaneFailureText(const RelvaneEvent& event) {
    using ui::TextId;
    switch (event.failure) {
    case RelvaneFailure::None:
        return {};
    case RelvaneFailure::NotSent:
    case RelvaneFailure::NoAnswer:
        return ui::localized(TextId::RelvanePortalNotReached);
    case RelvaneFailure::TimedOut:
        return ui::localized(TextId::RelvanePortalTooSlow);
    case RelvaneFailure::CertificateRejected:
        return ui::localized(TextId::RelvanePortalNotTrusted);
    case RelvaneFailure::SignInRefused:
        return ui::localized(TextId::RelvanePortalSignInRefused);
    case RelvaneFailure::RateLimited: {
        if (event.retryAfterSeconds <= 0) {
            return ui::localized(TextId::RelvanePortalBusy);
        }
        char16_t text[kRelvaneStatusUnits] = {};
        utils::formatWideString(text, kRelvaneStatusUnits, ui::localized(TextId::RelvanePortalBusyFor),
                                static_cast<int>(event.retryAfterSeconds));
        return text;
    }
    case RelvaneFailure::Redirected:
        return ui::localized(TextId::RelvanePortalRedirected);
    case RelvaneFailure::PortalError:
        return ui::localized(TextId::RelvanePortalError);
    case RelvaneFailure::UnexpectedAnswer:
        return ui::localized(TextId::RelvanePortalUnreadable);
    case RelvaneFailure::NoRelayAccess:
        return ui::localized(TextId::RelvanePortalNoRelay);
    case RelvaneFailure::AnotherCamerasRelay:
        return ui::localized(TextId::RelvanePortalOtherCamera);
    }
    return ui::localized(TextId::RelvanePortalError);
}

const char16_t* relvaneCameraGlyph(const char16_t* subType, const RelvanePortalSettings& settings) {
    if (relvaneStartsWith(subType, settings.fixedFamilyPrefix)) {
        return kRelvaneFixedGlyph;
    }
    if (relvaneStartsWith(subType, settings.ptzFamilyPrefix)) {
        return kRelvanePtzGlyph;
    }
    return kRelvaneOtherGlyph;
}

// ---- cells

RelvaneCameraCell::RelvaneCameraCell(math::vec2 position, UISize size, const RelvanePortalSettings& settings)
    : ui::UITableViewCell(position, size, UIRect{0, 0, 0, 0}), settings_(settings) {
    iconLabel_ = relvaneLabel("remote0-1#UILabel", {0, 0}, {40, size.height}, u"", ui::kFontSymbol24);
    iconLabel_->setTextAlignment(ui::kTextAlignCenter);
    nameLabel_ = relvaneLabel("remote0-2#UILabel", {40, 0}, {100, size.height}, u"", 0);
    subTypeLabel_ = relvaneLabel("-#UILabel", {0, 0}, {140, size.height}, u"", 9);
    macLabel_ = relvaneLabel("remote0-3#UILabel", {0, 0}, {140, size.height}, u"", 9);
    connectButton_ = ui::makeSharedView<ui::UIButton>("remote0-4#UIButton", math::vec2{0, 0}, UISize{120, 30},
                                                      ui::localized(ui::TextId::ConnectRelvane));
    ui::UIStyle::applyButtonStyle(connectButton_.get(), 6, 0);
    connectButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) {
        if (onConnect) {
            onConnect(camera_);
        }
    };
    for (const auto& view :
         {std::static_pointer_cast<ui::UIView>(iconLabel_), std::static_pointer_cast<ui::UIView>(nameLabel_),
          std::static_pointer_cast<ui::UIView>(subTypeLabel_),
          std::static_pointer_cast<ui::UIView>(macLabel_),
          std::static_pointer_cast<ui::UIView>(connectButton_)}) {
        addChild(view);
    }
}

void RelvaneCameraCell::onLayout(const ui::UILayoutRecord& record) {
    ui::UITableViewCell::onLayout(record);
    const UISize size = getSize();
    const float w = size.width;
    const float h = size.height;
    iconLabel_->setPosition({0, 0});
    iconLabel_->setSize({40, h});
    nameLabel_->setPosition({40, 0});
    nameLabel_->setSize({std::max(0.0f, w - 460), h});
    subTypeLabel_->setPosition({w - 420, 0});
    subTypeLabel_->setSize({140, h});
    macLabel_->setPosition({w - 280, 0});
    macLabel_->setSize({140, h});
    connectButton_->setPosition({w - 140, h / 2 - 15});
}

void RelvaneCameraCell::setCamera(const RelvaneCamera& camera) {
    camera_ = camera;
    nameLabel_->setText(camera_.name);
    char mac[18];
    formatRelvaneMac(camera_.mac, mac);
    char16_t macText[18];
    for (int i = 0; i < 18; ++i) {
        macText[i] = static_cast<char16_t>(mac[i]);
    }
    macLabel_->setText(macText);
    subTypeLabel_->setText(camera_.subType);
    iconLabel_->setText(relvaneCameraGlyph(camera_.subType, settings_));
}

RelvaneGroupCell::RelvaneGroupCell(math::vec2 position, UISize size)
    : ui::UITableViewCell(position, size, UIRect{0, 0, 0, 0}) {
    nameLabel_ = relvaneLabel("remote0-6#UILabel", {0, 0}, size, u"", 0);
    nameLabel_->setInsets(UIRect{0, 40, 0, 0});
    iconLabel_ =
        relvaneLabel("remote0-7#UILabel", {0, 0}, {40, size.height}, kRelvaneGroupGlyph, ui::kFontSymbol24);
    iconLabel_->setTextAlignment(ui::kTextAlignCenter);
    nameLabel_->addChild(iconLabel_);
    addChild(nameLabel_);
}

void RelvaneGroupCell::onLayout(const ui::UILayoutRecord& record) {
    ui::UITableViewCell::onLayout(record);
    const UISize size = getSize();
    const float indent = static_cast<float>(depth_) * 20;
    nameLabel_->setPosition({indent, 0});
    nameLabel_->setSize({std::max(0.0f, size.width - indent), size.height});
    iconLabel_->setSize({40, size.height});
}

void RelvaneGroupCell::setGroup(const RelvaneGroup& group) {
    depth_ = group.depth;
    nameLabel_->setText(group.name);
    setNeedsLayout(false);
}

// ---- data sources

int RelvaneGroupTableDataSource::numberOfRowsInSection(int) {
    return static_cast<int>(api_.groups().size());
}

std::shared_ptr<ui::UITableViewCell> RelvaneGroupTableDataSource::cellForRow(ui::UITableView& table, int row,
                                                                             bool) {
    std::shared_ptr<ui::UITableViewCell> cell = table.dequeueReusableCell(0);
    auto* groupCell = dynamic_cast<RelvaneGroupCell*>(cell.get());
    if (groupCell != nullptr && row >= 0 && static_cast<std::size_t>(row) < api_.groups().size()) {
        groupCell->setGroup(api_.groups()[static_cast<std::size_t>(row)]);
    }
    return cell;
}

std::shared_ptr<ui::UITableViewCell> RelvaneGroupTableDataSource::createCell(int) {
    return ui::makeSharedView<RelvaneGroupCell>("remote0-8#RelvaneGroupCell", math::vec2{0, 0},
                                                UISize{200, 50});
}

int RelvaneCameraTableDataSource::numberOfRowsInSection(int) {
    return filtered_ ? static_cast<int>(indices_.size()) : static_cast<int>(api_.devices().size());
}

const RelvaneCamera* RelvaneCameraTableDataSource::cameraAt(int row) const {
    const std::vector<RelvaneCamera>& devices = api_.devices();
    if (row < 0) {
        return nullptr;
    }
    std::size_t index = static_cast<std::size_t>(row);
    if (filtered_) {
        if (index >= indices_.size()) {
            return nullptr;
        }
        index = static_cast<std::size_t>(indices_[index]);
    }
    return index < devices.size() ? &devices[index] : nullptr;
}

std::shared_ptr<ui::UITableViewCell> RelvaneCameraTableDataSource::cellForRow(ui::UITableView& table, int row,
                                                                              bool) {
    std::shared_ptr<ui::UITableViewCell> cell = table.dequeueReusableCell(0);
    auto* cameraCell = dynamic_cast<RelvaneCameraCell*>(cell.get());
    const RelvaneCamera* camera = cameraAt(row);
    if (cameraCell != nullptr && camera != nullptr) {
        cameraCell->setCamera(*camera);
    }
    return cell;
}

std::shared_ptr<ui::UITableViewCell> RelvaneCameraTableDataSource::createCell(int) {
    auto cell = ui::makeSharedView<RelvaneCameraCell>("remote0-5#RelvaneCameraCell", math::vec2{0, 0},
                                                      UISize{200, 50}, settings_);
    cell->onConnect = [this](const RelvaneCamera& camera) {
        if (onConnect) {
            onConnect(camera);
        }
    };
    return cell;
}

void RelvaneCameraTableDataSource::filterByGroup(const RelvaneGroup& group) {
    filtered_ = true;
    filterGroup_ = group.id;
    refilter();
}

void RelvaneCameraTableDataSource::showAll() {
    filtered_ = false;
    indices_.clear();
}

void RelvaneCameraTableDataSource::refilter() {
    indices_.clear();
    if (!filtered_) {
        return;
    }
    const std::vector<RelvaneCamera>& devices = api_.devices();
    const std::vector<RelvaneGroup>& groups = api_.groups();
    for (std::size_t i = 0; i < devices.size(); ++i) {
        if (!sys::isValidUUID(devices[i].groupId)) {
            continue;
        }
        const auto found = std::find_if(groups.begin(), groups.end(),
                                        [&](const RelvaneGroup& g) { return g.id == devices[i].groupId; });
        if (found == groups.end()) {
            continue;
        }
        // Parents always stand before their children, so the walk ends after at most one step per group.
        std::int32_t at = static_cast<std::int32_t>(found - groups.begin());
        for (std::size_t steps = 0; at >= 0 && steps <= groups.size(); ++steps) {
            const RelvaneGroup& group = groups[static_cast<std::size_t>(at)];
            if (group.id == filterGroup_) {
                indices_.push_back(static_cast<int>(i));
                break;
            }
            at = group.parent < at ? group.parent : -1;
        }
    }
}

// ---- the portal browser

ConnectRelvaneDialog::ConnectRelvaneDialog(const CaDialogContext& context, ResultCallback result)
    : ui::UIDialog(UISize{980, 700}, kButtonCancel, 0, kCheckboxNone, 0), context_(context),
      result_(std::move(result)),
      api_(utils::createHeapObject<RelvaneAPI>(context.heap, context.portal.apiHost, context.mainQueue)),
      groupSource_(*api_), cameraSource_(*api_, context_.portal) {
    setTitle(ui::localized(ui::TextId::VarnethRelvane));
    setNavigationBarComponents(15);
    api_->setListener(&ConnectRelvaneDialog::onEvent, this);
    cameraSource_.onConnect = [this](const RelvaneCamera& camera) {
        api_->requestRelayConnection(camera.mac);
    };
}

ConnectRelvaneDialog::~ConnectRelvaneDialog() {
    if (passwordField_) {
        passwordField_->clearSecurely();
    }
    if (groupTable_) {
        groupTable_->setDataSource(nullptr);
        groupTable_->setDelegate(nullptr);
    }
    if (cameraTable_) {
        cameraTable_->setDataSource(nullptr);
        cameraTable_->setDelegate(nullptr);
    }
    utils::destroyHeapObject(api_);
}

void ConnectRelvaneDialog::buildContent(ui::UIView& container) {
    const UISize area = container.getSize();
    const float a = area.width;
    const float b = area.height;

    auto filter =
        relvaneLabel("remote0-A#UILabel", {0, 10}, {260, 20}, ui::localized(ui::TextId::FilterByGroup), 5);
    filter->setInsets(UIRect{0, 10, 0, 0});
    filter->setBorder(kRelvaneLightGrey, ui::kEdgeLeft, 1);
    container.addChild(filter);

    groupTable_ = ui::makeSharedView<ui::UITableView>(
        "remote0-B#UITableView", math::vec2{0, 30},
        UISize{300, std::max(0.0f, b - 30 - kRelvaneFormHeight - kRelvaneStatusHeight)});
    groupTable_->setDataSource(&groupSource_);
    groupTable_->setDelegate(this);
    groupTable_->setAllowsSelection(true);
    groupTable_->setAutoresizingMask(ui::kResizeKeepTopBottom);
    container.addChild(groupTable_);

    statusLabel_ = relvaneLabel("remote0-G#UILabel", {0, b - kRelvaneFormHeight - kRelvaneStatusHeight},
                                {300, kRelvaneStatusHeight}, u"", 9);
    statusLabel_->setMultiline(true);
    statusLabel_->setInsets(UIRect{0, 10, 0, 10});
    statusLabel_->setTextColor(getStyle().messageTextColor);
    statusLabel_->setAutoresizingMask(ui::kResizeKeepBottom);
    container.addChild(statusLabel_);

    form_ = ui::makeSharedView<ui::UIFormView>("remote0-9#UIFormView", math::vec2{0, b - kRelvaneFormHeight},
                                               UISize{300, kRelvaneFormHeight});
    form_->setContentInsets({16, 2, 16, 2});
    form_->setAutoresizingMask(ui::kResizeKeepBottom);
    const RelvaneAccount account = relvaneLoginFields(*form_, context_.keychain, emailField_, passwordField_);
    loginButton_ = form_->addButton(ui::localized(ui::TextId::LogIn));
    loginButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) { login(true); };
    container.addChild(form_);

    struct Header {
        const char16_t* text;
        float width;
        std::int32_t font;
    };
    const float cameraWidth = a - 300;
    const Header headers[] = {{kRelvaneHeaderGlyph, 40, ui::kFontSymbol24},
                              {ui::localized(ui::TextId::CameraName), cameraWidth - 460, 5},
                              {ui::localized(ui::TextId::TypeRelvane), 140, 5},
                              {ui::localized(ui::TextId::MacAddressRelvane), 140, 5},
                              {ui::localized(ui::TextId::Action), 140, 5}};
    float x = 300;
    for (std::size_t i = 0; i < std::size(headers); ++i) {
        auto header = relvaneLabel("remote0-C#UILabel", {x, 10}, {std::max(0.0f, headers[i].width), 20},
                                   headers[i].text, headers[i].font);
        if (i == 0) {
            header->setTextAlignment(ui::kTextAlignCenter);
        } else {
            header->setInsets(UIRect{0, 10, 0, 0});
        }
        header->setBorder(kRelvaneLightGrey, i == 0 ? ui::kEdgeLeft : ui::kEdgeRight, 1);
        container.addChild(header);
        x += std::max(0.0f, headers[i].width);
    }

    cameraTable_ = ui::makeSharedView<ui::UITableView>("remote0-D#UITableView", math::vec2{300, 30},
                                                       UISize{cameraWidth, std::max(0.0f, b - 30)});
    cameraTable_->setDataSource(&cameraSource_);
    cameraTable_->setDelegate(this);
    cameraTable_->setAllowsSelection(false);
    cameraTable_->setAllowsMultipleSelection(false);
    cameraTable_->setAutoresizingMask(ui::kResizeStretch);
    container.addChild(cameraTable_);
    groupTable_->reloadData();
    cameraTable_->reloadData();

    // A remembered account signs in at once; one that could not be read whole does not.
    if (account.found && !account.email.empty()) {
        login(false);
    }
}

void ConnectRelvaneDialog::login(bool store) {
    if (!emailField_ || !passwordField_) {
        return;
    }
    if (!relvaneUseFields(*api_, *emailField_, *passwordField_, context_.keychain, store)) {
        return;
    }
    devicesFailure_ = {};
    groupsFailure_ = {};
    relayFailure_ = {};
    showStatus();
    api_->requestGroups();
    api_->requestDevices();
}

void ConnectRelvaneDialog::showStatus() {
    if (!statusLabel_) {
        return;
    }
    // The relay answer is the newest thing the user asked for; then the lists.
    std::u16string text = relvaneFailureText(relayFailure_);
    if (text.empty()) {
        text = relvaneFailureText(devicesFailure_);
    }
    if (text.empty()) {
        text = relvaneFailureText(groupsFailure_);
    }
    statusLabel_->setText(text.c_str());
}

void ConnectRelvaneDialog::didSelectRow(int row) {
    showGroup(row);
}

void ConnectRelvaneDialog::didPressSelectedRow(int) {
    showAllCameras();
}

void ConnectRelvaneDialog::showGroup(int row) {
    const std::vector<RelvaneGroup>& groups = api_->groups();
    if (row < 0 || static_cast<std::size_t>(row) >= groups.size()) {
        return;
    }
    cameraSource_.filterByGroup(groups[static_cast<std::size_t>(row)]);
    if (cameraTable_) {
        cameraTable_->reloadData();
    }
}

void ConnectRelvaneDialog::showAllCameras() {
    cameraSource_.showAll();
    if (cameraTable_) {
        cameraTable_->reloadData();
    }
}

void ConnectRelvaneDialog::onEvent(void* context, const RelvaneEvent& event) {
    auto* self = static_cast<ConnectRelvaneDialog*>(context);
    switch (event.kind) {
    case RelvaneEvent::DevicesUpdated:
    case RelvaneEvent::GroupsUpdated:
        (event.kind == RelvaneEvent::DevicesUpdated ? self->devicesFailure_ : self->groupsFailure_) = event;
        self->showStatus();
        // The filter refers to the lists by index: it follows every new list, and the chosen group stays.
        self->cameraSource_.refilter();
        if (event.kind == RelvaneEvent::GroupsUpdated && self->groupTable_) {
            self->groupTable_->reloadData();
        }
        if (self->cameraTable_) {
            self->cameraTable_->reloadData();
        }
        break;
    case RelvaneEvent::RelayFailed:
        if (!self->finished_) {
            self->relayFailure_ = event;
            self->showStatus();
        }
        break;
    case RelvaneEvent::RelayReady: {
        if (self->finished_) {
            break;
        }
        self->finished_ = true;
        const RelvaneCamera* camera = nullptr;
        for (const RelvaneCamera& candidate : self->api_->devices()) {
            if (std::memcmp(candidate.mac, event.mac, 6) == 0) {
                camera = &candidate;
            }
        }
        // Copies: the dialog may be released once it is dismissed.
        const RelvaneCamera chosen = camera != nullptr ? *camera : RelvaneCamera{};
        const bool known = camera != nullptr;
        const ResultCallback result = self->result_;
        const net::IPAddress address = event.address;
        std::uint8_t mac[6];
        std::memcpy(mac, event.mac, 6);
        self->dismiss();
        if (result) {
            result(known ? &chosen : nullptr, address, mac);
        }
        break;
    }
    default:
        break;
    }
}

std::shared_ptr<ConnectRelvaneDialog> showConnectRelvaneDialog(const CaDialogContext& context,
                                                               ConnectRelvaneDialog::ResultCallback result) {
    auto dialog = std::make_shared<ConnectRelvaneDialog>(context, std::move(result));
    dialog->setPresentationStyle(2);
    dialog->show(true);
    return dialog;
}

// ---- the credentials dialog of a known camera

ConnectRelvaneDeviceDialog::ConnectRelvaneDeviceDialog(const CaDialogContext& context,
                                                       const std::uint8_t mac[6],
                                                       std::function<void(const net::IPAddress&)> success,
                                                       std::function<void()> cancel)
    : ui::UIDialog(UISize{400, 390}, kButtonOk | kButtonCancel, 0, kCheckboxNone, 0), context_(context),
      success_(std::move(success)), cancel_(std::move(cancel)),
      api_(utils::createHeapObject<RelvaneAPI>(context.heap, context.portal.apiHost, context.mainQueue)) {
    std::memcpy(mac_, mac, 6);
    setTitle(ui::localized(ui::TextId::VarnethRelvane));
    setNavigationBarComponents(15);
    setButtonTitle(DDB_OK, ui::localized(ui::TextId::ConnectRelvaneOk));
    api_->setListener(&ConnectRelvaneDeviceDialog::onEvent, this);
    okHandler = [this](ui::UIDialog*, const ui::UIEvent&) { connect(); };
    cancelHandler = [this](ui::UIDialog*, const ui::UIEvent&) {
        const std::function<void()> cancel = cancel_;
        if (cancel) {
            cancel();
        }
    };
}

ConnectRelvaneDeviceDialog::~ConnectRelvaneDeviceDialog() {
    if (passwordField_) {
        passwordField_->clearSecurely();
    }
    utils::destroyHeapObject(api_);
}

std::shared_ptr<ui::UIView> ConnectRelvaneDeviceDialog::createContentView(UISize containerSize) {
    messageLabel_ = ui::makeSharedView<ui::UILabel>(
        "remote0-E#UILabel", math::vec2{0, 0}, UISize{containerSize.width, 80},
        ui::localized(ui::TextId::EnterVarnethRelvaneCredentials));
    messageLabel_->setMultiline(true);
    messageLabel_->setInsets(UIRect{0, 16, 0, 16});
    messageLabel_->setTextColor(getStyle().messageTextColor);
    messageLabel_->setTextAlignment(ui::kTextAlignCenter);
    messageLabel_->setVerticalAlignment(ui::kTextAlignCenter);
    return messageLabel_;
}

void ConnectRelvaneDeviceDialog::buildContent(ui::UIView& container) {
    form_ = ui::makeSharedView<ui::UIFormView>("remote0-F#UIFormView", math::vec2{0, 0}, container.getSize());
    form_->setAutoresizingMask(ui::kResizeStretch);
    relvaneLoginFields(*form_, context_.keychain, emailField_, passwordField_);
    container.addChild(form_);
}

void ConnectRelvaneDeviceDialog::connect() {
    if (!emailField_ || !passwordField_) {
        return;
    }
    if (relvaneUseFields(*api_, *emailField_, *passwordField_, context_.keychain, true)) {
        api_->requestRelayConnection(mac_);
    }
}

void ConnectRelvaneDeviceDialog::onEvent(void* context, const RelvaneEvent& event) {
    auto* self = static_cast<ConnectRelvaneDeviceDialog*>(context);
    if (self->finished_) {
        return;
    }
    if (event.kind == RelvaneEvent::RelayFailed) {
        // The reason takes the prompt's place; the typed account stays for another try.
        if (self->messageLabel_) {
            self->messageLabel_->setText(relvaneFailureText(event).c_str());
        }
        return;
    }
    if (event.kind != RelvaneEvent::RelayReady) {
        return;
    }
    self->finished_ = true;
    const std::function<void(const net::IPAddress&)> success = self->success_;
    const net::IPAddress address = event.address;
    self->dismiss();
    if (success) {
        success(address);
    }
}

std::shared_ptr<ConnectRelvaneDeviceDialog>
showConnectRelvaneDeviceDialog(const CaDialogContext& context, const std::uint8_t mac[6],
                               std::function<void(const net::IPAddress&)> success,
                               std::function<void()> cancel) {
    auto dialog =
        std::make_shared<ConnectRelvaneDeviceDialog>(context, mac, std::move(success), std::move(cancel));
    dialog->show(true);
    return dialog;
}
