#include "ui/authentication_dialog.h"

#include "ui/event.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/platform_metrics.h"
#include "ui/style.h"
#include "ui/text_box.h"
#include "ui/text_field.h"
#include "ui/view_manager.h"

namespace ui {

namespace {

constexpr float kAuthLabelX = 20;
constexpr float kAuthLabelWidth = 120;
constexpr float kAuthFieldX = 160;
constexpr float kAuthHintHeight = 50;
constexpr std::uint32_t kAuthHintColorStyle = 38;

std::shared_ptr<UILabel> authMakeLabel(const char* identifier, float y, float height, TextId text) {
    auto label = makeSharedView<UILabel>(identifier, math::vec2{kAuthLabelX, y},
                                         UISize{kAuthLabelWidth, height}, localized(text));
    label->setVerticalAlignment(2);
    label->setAutoresizingMask(ui::kResizeKeepTopLeft);
    return label;
}

} // namespace

UIAuthenticationDialog::UIAuthenticationDialog()
    : UIDialog(kAuthenticationSize, kButtonOk | kButtonCancel, 2, kCheckboxNone, 0) {
    setTitle(localized(TextId::Authentication));
    const std::uint32_t flags = UITextField::kClearButton | UITextField::kRevealButton;
    userNameField = makeSharedView<UITextField>("authdi9-1#UITextField", math::vec2{0, 0}, UISize{100, 30},
                                                UITextField::Plain, flags);
    passwordField = makeSharedView<UITextField>("authdi9-2#UITextField", math::vec2{0, 0}, UISize{100, 30},
                                                UITextField::Masked, flags);
}

UIAuthenticationDialog::~UIAuthenticationDialog() {
    for (UITextField* field : {userNameField.get(), passwordField.get()}) {
        field->shouldReturn = nullptr;
    }
    passwordField->clearSecurely();
}

void UIAuthenticationDialog::buildContent(UIView& container) {
    setButtonTitle(DDB_OK, localized(TextId::SignInAuth));
    const float h = UIPlatformMetrics::defaultControlHeight();
    const float width = container.getSize().width;
    container.addChild(authMakeLabel("authdi9-3#UILabel", 20, h, TextId::UserName));
    userNameField->setPosition({kAuthFieldX, 20});
    userNameField->setSize({width - kAuthLabelWidth - 60, h});
    userNameField->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepTop);
    container.addChild(userNameField);
    container.addChild(authMakeLabel("authdi9-4#UILabel", h + 40, h, TextId::PasswordDialogField));
    passwordField->setPosition({kAuthFieldX, h + 40});
    passwordField->setSize({width - 180, h});
    passwordField->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepTop);
    container.addChild(passwordField);
    for (UITextField* field : {userNameField.get(), passwordField.get()}) {
        field->shouldReturn = [this](UITextField&, const UIEvent& event, bool) {
            return submitOnEnterKeyHook(event);
        };
    }
    userNameField->setNextFirstResponder(passwordField);
}

bool UIAuthenticationDialog::submitOnEnterKeyHook(const UIEvent& event) {
    if (event.type == UET_KeyDown && event.key.keyCode == UIKeyCode::Enter) {
        handleButton(DDB_OK, event, false);
    }
    return event.key.keyCode == UIKeyCode::Enter || event.key.keyCode == UIKeyCode::Escape;
}

std::shared_ptr<UIView> UIAuthenticationDialog::createContentView(UISize containerSize) {
    auto hint = makeSharedView<UITextBox>("authdi9-5#UITextBox", math::vec2{0, 0},
                                          UISize{containerSize.width, kAuthHintHeight}, nullptr);
    hint->getLabel()->setText(localized(TextId::ProvideUserNamePasswordGain));
    hint->getLabel()->setVerticalAlignment(2);
    hint->getLabel()->setTextColor(UIStyle::getColor(kAuthHintColorStyle));
    return hint;
}

void UIAuthenticationDialog::viewDidAppear() {
    UIDialog::viewDidAppear();
    if (userNameField->getTextLength() > 0) {
        passwordField->becomeFirstResponder();
        passwordField->setSelection(0, passwordField->getTextLength());
    } else {
        userNameField->becomeFirstResponder();
    }
}

void UIAuthenticationDialog::viewDidDisappear() {
    UIDialog::viewDidDisappear();
    passwordField->clearSecurely();
}

void UIAuthenticationDialog::setUserName(const char16_t* text) {
    userNameField->setText(text, false);
}

} // namespace ui
