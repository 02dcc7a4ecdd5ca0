#pragma once
// The scrolling form in which one camera's first configuration is edited: identification (name, MAC
// address, comment), the three account passwords, the network settings and the time settings. Fields are
// addressed by the bits of the device parameter set (DP_*).
//
// The form never touches a device record: every user action leaves it through one of its callbacks, which
// the owner installs after construction (any of them may be missing), and the owner fills the fields,
// highlights, notices and enabled states through the set operations. A text written by the owner never
// comes back as an edit. Set operations for a parameter without a field do nothing.
//
// Main thread only. Create it with ui::makeSharedView.

#include "common/device_parameters.h"
#include "devicemanagement/configuration/parameter_view_map.h"
#include "fendra_fwd.h"
#include "ui/form_view.h"
#include "ui/password_policy.h"
#include "ui/text_id.h"
#include "ui/ui_fwd.h"
#include "utils/fixed_function.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

enum class FieldHighlight : std::int32_t { Normal = 0, Attention = 1, Error = 2 };

class DeviceDataView : public ui::UIView {
public:
    // The insets every owner passes: left 20, top 10, right 20, bottom 50.
    static constexpr ui::UIFormView::Insets kContentInsets{20, 10, 20, 50};
    // The callout kinds of ui::UICallout::setKind.
    enum CalloutKind : std::int32_t { CK_Success = 0, CK_Warning = 1, CK_Error = 2, CK_Information = 3 };

    DeviceDataView(math::vec2 position, UISize size, const ui::UIFormView::Insets& insets,
                   DeviceParameterSet parameters);
    ~DeviceDataView() override;

    // The Discover button was pressed; the button is the anchor of what the owner opens.
    utils::FixedFunction<void(ui::UIButton*)> onDiscoverPressed;
    // DHCP toggled by the user; true when the static-address fields became visible (DHCP off).
    utils::FixedFunction<void(bool)> onDhcpToggled;
    // A mapped field was edited by the user; answers whether the owner accepted the text.
    utils::FixedFunction<bool(std::uint32_t, ui::UITextField&)> onValueEdited;
    // The empty subnet field gained focus (DP_Subnet).
    utils::FixedFunction<void(std::uint32_t, ui::UITextField&)> onEmptyFieldFocused;
    // A button of the form was pressed (DP_SyncNowButton).
    utils::FixedFunction<void(std::uint32_t)> onButtonPressed;
    // Editing of the MAC field ended with a text that yields an address.
    utils::FixedFunction<void(const std::uint8_t*)> onMacAddressEntered;
    // For owners of forms with switches of their own; no control of this form raises it.
    utils::FixedFunction<void(std::uint32_t, bool)> onParameterToggled;
    // "Sync to client time" toggled by the user: the new checked state.
    utils::FixedFunction<void(bool)> onSyncToClientTimeToggled;

    // ---- Set operations.
    void setFieldText(std::uint32_t parameter, const char16_t* text);
    void setFieldPlaceholder(std::uint32_t parameter, const char16_t* text);
    void setFieldHighlight(std::uint32_t parameter, FieldHighlight highlight);
    void setFieldEnabled(std::uint32_t parameter, bool enabled);
    void setParameterEnabled(std::uint32_t parameter, bool enabled);
    void setToggleEnabled(std::uint32_t parameter, bool enabled);
    void setToggleState(std::uint32_t parameter, bool on);
    void setParameterMessage(std::uint32_t parameter, const char16_t* text);
    void setNotice(const char16_t* text, std::int32_t kind);
    void setTimeServerNotice(std::int32_t kind, const char16_t* text);
    void setMainGroupEnabled(bool enabled);
    void setTimeGroupEnabled(bool enabled);
    void maskPasswords();
    void scrollToTop(bool animated);
    // DP_TimeserverURL: the time-server check of the field's text; any other parameter is invalid.
    ui::UIFormValidatorResult validateField(std::uint32_t parameter, ui::UITextField& field);

    // ---- What tests and the owner read.
    ui::UITextField* field(std::uint32_t parameter) const;
    FieldHighlight fieldHighlight(std::uint32_t parameter) const;
    ui::UIFormView& form() { return *formView_; }
    bool isStaticAddressShown() const;
    ui::UICheckbox& syncCheckbox() { return *syncCheckbox_; }
    ui::UIButton& syncNowButton() { return *syncNowButton_; }
    ui::UIButton* discoverButton() const { return discoverButton_.get(); }
    ui::UICallout& notice() { return *noticeCallout_; }
    ui::UICallout& timeServerNotice() { return *timeServerCallout_; }
    NetworkIssuesCallout& networkIssues() { return *networkIssuesCallout_; }
    const ui::UILabel& messageLabel(std::uint32_t parameter) const;
    const ui::UILabel& syncDescription() const { return *syncDescriptionLabel_; }

    // The grammars of the form's fields, on UTF-16 text.
    static bool isValidTimeServer(const char16_t* text);
    // Twelve hexadecimal digits among the first characters, whatever stands between them.
    static bool parseEnteredMacAddress(const char16_t* text, std::uint8_t (&mac)[6]);

private:
    void buildForm();
    void buildIdentification();
    void buildPasswords();
    void buildNetwork();
    void buildTime();
    void installFieldCallbacks();
    std::shared_ptr<ui::UITextField> addMappedField(std::uint32_t parameter, ui::TextId titleId);
    void onFieldTextChanged(std::uint32_t parameter, ui::UITextField& field);
    void onMacEditingEnded(ui::UITextField& field);
    void onSubnetFocused(ui::UITextField& field);
    void checkStaticNetwork();
    void validateSubnet();
    ui::PasswordPolicyCheck* passwordEntry(std::uint32_t parameter);
    void addCalloutItem(const std::shared_ptr<ui::UICallout>& callout);

public:
    // The form row of a callout at a width: the height its message needs, nothing while it is hidden.
    static UIRect calloutLayout(ui::UIView* view, float width);

private:
    void showCallout(ui::UICallout& callout, const char16_t* text, std::int32_t kind);

    DeviceParameterSet parameterMask_ = 0;
    std::uint32_t stateFlags_ = 0;
    std::shared_ptr<ui::UIFormView> formView_;
    ui::UIFormView::GroupHandle mainGroup_;
    std::shared_ptr<ui::UICallout> noticeCallout_;
    ParameterViewMap fields_;
    ui::PasswordPolicyCheck servicePasswordEntry_;
    ui::PasswordPolicyCheck userPasswordEntry_;
    ui::PasswordPolicyCheck livePasswordEntry_;
    std::shared_ptr<NetworkIssuesCallout> networkIssuesCallout_;
    ui::UIFormView::GroupHandle staticAddressGroup_;
    ui::UIFormTextFieldEntry subnetEntry_;
    ui::UIFormTextFieldEntry gatewayEntry_;
    ui::UIFormTextFieldEntry dnsEntry_;
    std::shared_ptr<ui::UICallout> timeServerCallout_;
    ui::UIFormView::GroupHandle timeGroup_;
    ui::UIFormTextFieldEntry timeServerEntry_;
    std::shared_ptr<ui::UICheckbox> syncCheckbox_;
    std::shared_ptr<ui::UILabel> syncDescriptionLabel_;
    std::shared_ptr<ui::UIButton> syncNowButton_;
    std::shared_ptr<ui::UIButton> discoverButton_;
    std::vector<std::pair<std::uint32_t, FieldHighlight>> highlights_;
    bool updatingFromModel_ = false;
};
