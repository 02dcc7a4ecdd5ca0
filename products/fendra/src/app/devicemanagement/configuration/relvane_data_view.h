#pragma once
// The Relvane page of the camera configuration: the green head with the heading and the camera's name, and
// the form on which the installer switches the camera's link to the Relvane portal on or off and registers
// the camera with a portal account. The views only draw the values their owner read of the camera's portal
// status record and the project's account (RelvaneValues) and hand the installer's choices back through
// their callbacks; the owner runs the camera's workflows and calls update() again when the record changes.
// RelvaneStatusView is the page's head and RegistrationStatusView the picture of its registration status.
//
// Main thread only; create the views with ui::makeSharedView.

#include "devicemanagement/configuration/relvane_values.h"
#include "fendra_fwd.h"
#include "ui/form_view.h"
#include "ui/text_id.h"
#include "ui/ui_fwd.h"
#include "ui/view.h"
#include "utils/fixed_function.h"

#include <memory>
#include <optional>

// The text and class of a registration result code: class 0 and 1 are shown as success, 2 as warning and 3
// as error.
struct RelvaneResultText {
    ui::TextId textId;
    int resultClass;
};
RelvaneResultText getRelvaneResultText(std::uint32_t code);

class RelvaneDataView : public ui::UIView {
public:
    // Operation modes of the camera's portal link.
    static constexpr std::uint32_t kModeOff = 0;
    static constexpr std::uint32_t kModeOn = 1;
    // The longest e-mail address and password handed to the owner, in UTF-16 units.
    static constexpr std::size_t kMaxCredentialLength = 127;

    RelvaneDataView(math::vec2 position, UISize size);
    ~RelvaneDataView() override;

    // Shows the camera's portal status; without a camera only the message is hidden.
    void update(const std::optional<RelvaneValues>& values);
    // Empties the e-mail and password fields (the screen shows another camera or none).
    void forgetCredentials();

    // Register the camera with the e-mail and password (UTF-8, NUL-terminated; wiped after the call).
    utils::FixedFunction<void(const char* email, const char* password), 32> onRegister;
    // Show the current camera again.
    utils::FixedFunction<void(), 32> onRefresh;
    // Switch the camera's portal link to a mode chosen in the list (kModeOn or kModeOff).
    utils::FixedFunction<void(std::uint32_t mode), 32> onModeChosen;
    // Show the project settings where the portal account is entered (the project has none).
    utils::FixedFunction<void(), 32> onProvideCredentials;

    ui::UIFormView& formView() const { return *formView_; }
    ui::UICallout& messageCallout() const { return *messageCallout_; }
    ui::UICallout& modeCallout() const { return *modeCallout_; }
    ui::UIDropDownList& modeList() const { return *modeList_; }
    ui::UILabel& connectivityValueLabel() const { return *connectivityValueLabel_; }
    ui::UILabel& modeHintLabel() const { return *modeHintLabel_; }
    ui::UITextField& emailField() const { return *emailField_; }
    ui::UITextField& passwordField() const { return *passwordField_; }
    ui::UIButton& registerButton() const { return *registerButton_; }
    ui::UIButton& cancelButton() const { return *cancelButton_; }
    ui::UIButton& reregisterButton() const { return *reregisterButton_; }
    RegistrationStatusView& registrationStatusView() const { return *status_.registrationStatusView; }
    ui::UILabel& descriptionLabel() const { return *status_.descriptionLabel; }
    ui::UILabel& accountValueLabel() const { return *status_.accountValueLabel; }
    ui::UILabel& dateValueLabel() const { return *status_.dateValueLabel; }
    bool isReregistering() const { return reregistering_; }

    // Which sections of the form are shown.
    bool isMessageShown() const;
    bool isAccountShown() const;
    bool areCredentialsShown() const;
    bool isCredentialsHintShown() const;
    bool isStatusShown() const;
    bool isSheetShown() const;
    bool isReregisterShown() const;

private:
    struct StatusSection {
        std::shared_ptr<RegistrationStatusView> registrationStatusView;
        std::shared_ptr<ui::UILabel> descriptionLabel;
        std::shared_ptr<ui::UILabel> accountValueLabel;
        std::shared_ptr<ui::UILabel> dateValueLabel;
        ui::UIFormView::GroupHandle sheetGroup;
        ui::UIFormView::GroupHandle reregisterGroup;
        std::weak_ptr<ui::UIFormView> formView;
    };
    enum class RegisterAction { Fields, ProjectCredentials, ProjectSettings };

    std::shared_ptr<ui::UICallout> addCallout(const char* identifier);
    void buildSetup();
    void buildAccount();
    void buildStatus();
    void updateMode(const RelvaneValues& values, bool& showMessage, bool& showAccount, bool& needCredentials,
                    bool& showStatus);
    void updateConnectivity(RelvaneValues::Connectivity connectivity);
    void updateCredentials(const RelvaneProjectAccount& account, bool animated);
    void updateStatusSection(const RelvaneValues& values, bool animated);
    void onRegisterPressed();
    void registerWithFields();

    std::shared_ptr<ui::UIFormView> formView_;
    ui::UIFormView::GroupHandle messageGroup_;
    std::shared_ptr<ui::UICallout> messageCallout_;
    ui::UIFormView::GroupHandle setupGroup_;
    std::shared_ptr<ui::UILabel> connectivityValueLabel_;
    std::shared_ptr<ui::UILabel> modeHintLabel_;
    std::shared_ptr<ui::UICallout> modeCallout_;
    ui::UIFormView::GroupHandle modeGroup_;
    std::shared_ptr<ui::UIDropDownList> modeList_;
    ui::UIFormView::GroupHandle accountGroup_;
    ui::UIFormView::GroupHandle credentialsGroup_;
    ui::UIFormView::GroupHandle credentialsHintGroup_;
    std::shared_ptr<ui::UITextField> emailField_;
    std::shared_ptr<ui::UITextField> passwordField_;
    std::shared_ptr<ui::UIButton> registerButton_;
    std::shared_ptr<ui::UIButton> cancelButton_;
    std::shared_ptr<ui::UIButton> reregisterButton_;
    StatusSection status_;
    ui::UIFormView::GroupHandle statusGroup_;
    RegisterAction registerAction_ = RegisterAction::Fields;
    bool reregistering_ = false;
    // The camera of the last update (never dereferenced): group changes animate only while it stays.
    const void* lastShownCamera_ = nullptr;
};
