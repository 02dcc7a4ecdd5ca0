#pragma once

// The two dialogs that reach a camera through the Relvane portal:
// - ConnectRelvaneDialog, the portal browser: a login form, the account's group tree and its camera list,
//   each camera with a "Connect" button. A relay answer closes it and hands the camera, its relay address and
//   its MAC address to the result callback.
// - ConnectRelvaneDeviceDialog, for a camera whose MAC address is known: it asks for the portal account
//   only and then requests the relay connection for that camera.
// The portal account is remembered in the keychain (the password encrypted there) for the next time. A
// failed request leaves its table empty and a failed relay request leaves the dialog open; either shows its
// reason in the dialog, and what the user typed or chose stays. Main thread only.

#include "data/ca_portal_client.h"
#include "dialogs/ca_dialog_context.h"
#include "ui/dialog.h"
#include "ui/table_view_cell.h"
#include "ui/table_view_data_source.h"
#include "ui/ui_fwd.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The remembered portal account.
struct RelvaneAccount {
    std::string email;    // UTF-8
    std::string password; // UTF-8
    bool found = false;   // an entry exists (it may still be unusable: then both texts are empty)
};
bool storeRelvaneAccount(sys::Keychain* keychain, const std::string& email, const std::string& password);
RelvaneAccount loadRelvaneAccount(sys::Keychain* keychain);

// A text field's text as UTF-8, cut to `maxUnits` UTF-16 units at a whole character.
std::string relvaneFieldText(const ui::UITextField& field, int maxUnits);
// What the dialogs show for an event's failure; empty for none.
std::u16string relvaneFailureText(const RelvaneEvent& event);
// The icon glyph of a camera's sub-type.
const char16_t* relvaneCameraGlyph(const char16_t* subType, const RelvanePortalSettings& settings);

class RelvaneCameraCell final : public ui::UITableViewCell {
public:
    RelvaneCameraCell(math::vec2 position, UISize size, const RelvanePortalSettings& settings);
    void setCamera(const RelvaneCamera& camera);
    void onLayout(const ui::UILayoutRecord& record) override;

    const RelvaneCamera& getCamera() const { return camera_; }
    ui::UIButton* getConnectButton() const { return connectButton_.get(); }
    ui::UILabel* getMacLabel() const { return macLabel_.get(); }
    ui::UILabel* getNameLabel() const { return nameLabel_.get(); }
    ui::UILabel* getIconLabel() const { return iconLabel_.get(); }

    // Runs when "Connect" is pressed, with the cell's camera.
    std::function<void(const RelvaneCamera&)> onConnect;

private:
    RelvaneCamera camera_{};
    const RelvanePortalSettings& settings_;
    std::shared_ptr<ui::UILabel> iconLabel_;
    std::shared_ptr<ui::UILabel> nameLabel_;
    std::shared_ptr<ui::UILabel> subTypeLabel_;
    std::shared_ptr<ui::UILabel> macLabel_;
    std::shared_ptr<ui::UIButton> connectButton_;
};

class RelvaneGroupCell final : public ui::UITableViewCell {
public:
    RelvaneGroupCell(math::vec2 position, UISize size);
    void setGroup(const RelvaneGroup& group);
    void onLayout(const ui::UILayoutRecord& record) override;
    ui::UILabel* getNameLabel() const { return nameLabel_.get(); }

private:
    std::int32_t depth_ = 0;
    std::shared_ptr<ui::UILabel> nameLabel_;
    std::shared_ptr<ui::UILabel> iconLabel_;
};

class RelvaneGroupTableDataSource final : public ui::IUITableViewDataSource {
public:
    explicit RelvaneGroupTableDataSource(RelvaneAPI& api) : api_(api) {}
    int numberOfRowsInSection(int section) override;
    std::shared_ptr<ui::UITableViewCell> cellForRow(ui::UITableView& table, int row,
                                                    bool heightChanged) override;
    std::shared_ptr<ui::UITableViewCell> createCell(int reuseType) override;

private:
    RelvaneAPI& api_;
};

class RelvaneCameraTableDataSource final : public ui::IUITableViewDataSource {
public:
    RelvaneCameraTableDataSource(RelvaneAPI& api, const RelvanePortalSettings& settings)
        : api_(api), settings_(settings) {}
    int numberOfRowsInSection(int section) override;
    std::shared_ptr<ui::UITableViewCell> cellForRow(ui::UITableView& table, int row,
                                                    bool heightChanged) override;
    std::shared_ptr<ui::UITableViewCell> createCell(int reuseType) override;

    // The cameras of the group and of every group below it, in the device list's order.
    void filterByGroup(const RelvaneGroup& group);
    void showAll();
    // Applies the filter again to the current lists (after a new list arrived).
    void refilter();
    bool isFiltered() const { return filtered_; }
    const std::vector<int>& filteredIndices() const { return indices_; }
    // The camera shown in a row, or null.
    const RelvaneCamera* cameraAt(int row) const;

    std::function<void(const RelvaneCamera&)> onConnect;

private:
    RelvaneAPI& api_;
    const RelvanePortalSettings& settings_;
    bool filtered_ = false;
    sys::uuid_t filterGroup_{};
    std::vector<int> indices_;
};

class ConnectRelvaneDialog final : public ui::UIDialog, public ui::IUITableViewDelegate {
public:
    // (camera or null, relay address, MAC address)
    using ResultCallback =
        std::function<void(const RelvaneCamera*, const net::IPAddress&, const std::uint8_t*)>;

    ConnectRelvaneDialog(const CaDialogContext& context, ResultCallback result);
    ~ConnectRelvaneDialog() override;

    void buildContent(ui::UIView& container) override;
    void didSelectRow(int row) override;
    void didPressSelectedRow(int row) override;

    // "Log in": stores the account when asked to, then asks for the groups and the devices.
    void login(bool store);
    void showGroup(int row);
    void showAllCameras();

    RelvaneAPI* getAPI() const { return api_; }
    ui::UITextField* getEmailField() const { return emailField_.get(); }
    ui::UITextField* getPasswordField() const { return passwordField_.get(); }
    ui::UIButton* getLoginButton() const { return loginButton_.get(); }
    ui::UITableView* getGroupTable() const { return groupTable_.get(); }
    ui::UITableView* getCameraTable() const { return cameraTable_.get(); }
    ui::UILabel* getStatusLabel() const { return statusLabel_.get(); }
    RelvaneCameraTableDataSource& getCameraSource() { return cameraSource_; }

private:
    static void onEvent(void* context, const RelvaneEvent& event);
    // Shows why the last list or relay request failed, or nothing once both lists arrived.
    void showStatus();

    CaDialogContext context_;
    ResultCallback result_;
    RelvaneAPI* api_;
    RelvaneGroupTableDataSource groupSource_;
    RelvaneCameraTableDataSource cameraSource_;
    std::shared_ptr<ui::UITextField> emailField_;
    std::shared_ptr<ui::UITextField> passwordField_;
    std::shared_ptr<ui::UIButton> loginButton_;
    std::shared_ptr<ui::UITableView> groupTable_;
    std::shared_ptr<ui::UITableView> cameraTable_;
    std::shared_ptr<ui::UIFormView> form_;
    std::shared_ptr<ui::UILabel> statusLabel_;
    // Why the newest device list, group list and relay answer failed (None: they did not).
    RelvaneEvent devicesFailure_;
    RelvaneEvent groupsFailure_;
    RelvaneEvent relayFailure_;
    // A relay answer has been handed over: later answers (a second "Connect") are ignored.
    bool finished_ = false;
};

class ConnectRelvaneDeviceDialog final : public ui::UIDialog {
public:
    ConnectRelvaneDeviceDialog(const CaDialogContext& context, const std::uint8_t mac[6],
                               std::function<void(const net::IPAddress&)> success,
                               std::function<void()> cancel);
    ~ConnectRelvaneDeviceDialog() override;

    std::shared_ptr<ui::UIView> createContentView(UISize containerSize) override;
    void buildContent(ui::UIView& container) override;

    // OK: stores the account and requests the relay connection; the dialog stays open meanwhile.
    void connect();

    RelvaneAPI* getAPI() const { return api_; }
    ui::UITextField* getEmailField() const { return emailField_.get(); }
    ui::UITextField* getPasswordField() const { return passwordField_.get(); }
    ui::UILabel* getMessageLabel() const { return messageLabel_.get(); }

private:
    static void onEvent(void* context, const RelvaneEvent& event);

    CaDialogContext context_;
    std::uint8_t mac_[6];
    std::shared_ptr<ui::UILabel> messageLabel_;
    std::function<void(const net::IPAddress&)> success_;
    std::function<void()> cancel_;
    RelvaneAPI* api_;
    std::shared_ptr<ui::UITextField> emailField_;
    std::shared_ptr<ui::UITextField> passwordField_;
    std::shared_ptr<ui::UIFormView> form_;
    bool finished_ = false;
};

std::shared_ptr<ConnectRelvaneDialog> showConnectRelvaneDialog(const CaDialogContext& context,
                                                               ConnectRelvaneDialog::ResultCallback result);
std::shared_ptr<ConnectRelvaneDeviceDialog>
showConnectRelvaneDeviceDialog(const CaDialogContext& context, const std::uint8_t mac[6],
                               std::function<void(const net::IPAddress&)> success,
                               std::function<void()> cancel);
