// Dialogs shown through the real view manager and driven through its event dispatch: button placement,
// Enter and Escape, the cancel event, the checkbox's decision, the focus order of the buttons, the header
// band fitted to its message, the fit-to-width button layout of alerts, and dismissal with a completion.

#include "support/view_manager_fixture.h"
#include "ui/alert_dialog.h"
#include "ui/alert_panel.h"
#include "ui/button.h"
#include "ui/checkbox.h"
#include "ui/dialog.h"
#include "ui/image_view.h"
#include "ui/label.h"
#include "ui/popover_controller.h"
#include "ui/text_box.h"
#include "ui/view_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ui;

// A message box whose text reports a fixed content height.
class DialogTestMessageBox final : public UITextBox {
public:
    explicit DialogTestMessageBox(float contentHeight)
        : UITextBox({0, 0}, {300, 60}, nullptr), contentHeight_(contentHeight) {}
    UIRect getContentBounds() const override { return UIRect{0, 0, contentHeight_, 300}; }

private:
    float contentHeight_;
};

class DialogTestMessageDialog final : public UIDialog {
public:
    DialogTestMessageDialog(float contentHeight, int headerMode)
        : UIDialog({500, 400}, kButtonOk | kButtonCancel, 4, kCheckboxNone, 0),
          contentHeight_(contentHeight) {
        UIDialogStyle style = getStyle();
        style.headerBandMode = headerMode;
        applyStyle(*this, style);
    }
    std::shared_ptr<UIView> createContentView(UISize size) override {
        auto box = makeSharedView<DialogTestMessageBox>("dialte9-1#DialogTestMessageBox", contentHeight_);
        box->setSize({size.width, 60});
        return box;
    }

private:
    float contentHeight_;
};

// Two extra buttons at the left end of the button bar.
class DialogTestExtraButtons final : public UIDialog {
public:
    DialogTestExtraButtons() : UIDialog({500, 400}, kButtonOk, 1, kCheckboxNone, 0) {
        for (float width : {60.0f, 90.0f}) {
            extras_.push_back(
                makeSharedView<UIButton>("dialte9-3#UIButton", math::vec2{0, 0}, UISize{width, 10}, u""));
        }
    }
    int getExtraButtonCount() const override { return 3; }
    std::shared_ptr<UIButton> getExtraButton(int index) const override {
        return index < 2 ? extras_[static_cast<std::size_t>(index)] : nullptr; // the third is absent
    }

private:
    std::vector<std::shared_ptr<UIButton>> extras_;
};

class DialogTest : public testing_support::ViewManagerFixture {
protected:
    std::shared_ptr<UIDialog> makeDialog(std::uint32_t buttons, int checkbox = UIDialog::kCheckboxNone) {
        auto dialog = std::make_shared<UIDialog>(UISize{500, 400}, buttons, 1, checkbox, 0);
        dialog->cancelHandler = [this](UIDialog*, const UIEvent&) { calls.push_back("cancel"); };
        dialog->decisionHandler = [this](UIDialog*, int button) {
            calls.push_back("decision " + std::to_string(button));
        };
        return dialog;
    }
    void showAndSettle(UIDialog& dialog) {
        dialog.show(true);
        settleAnimations();
    }
    // As the window sends a key: a second dispatch when no view took the first.
    void pressKey(UIKeyCode code) {
        if (!key(UET_KeyDown, code)) {
            key(UET_KeyDownUnhandled, code);
        }
    }
    void click(UIView& view) {
        root->updateLayout(false);
        const UIRect frame = view.getWindowFrame();
        const auto x = static_cast<int16_t>((frame.left + frame.right) / 2);
        const auto y = static_cast<int16_t>((frame.top + frame.bottom) / 2);
        press(x, y);
        release(x, y);
    }

    std::vector<std::string> calls;
};

TEST_F(DialogTest, StandardButtonsSitAtTheRightOfTheButtonBar) {
    // The headless window's horizontal margin (32) stands in for the style's right and bottom insets of 0.
    auto both = makeDialog(UIDialog::kButtonOk | UIDialog::kButtonCancel);
    showAndSettle(*both);
    const auto ok = both->getButton(UIDialog::DDB_OK);
    const auto cancel = both->getButton(UIDialog::DDB_Cancel);
    EXPECT_FLOAT_EQ(cancel->getPosition().x, 500 - 80 - 32);
    EXPECT_FLOAT_EQ(ok->getPosition().x, cancel->getPosition().x - 16 - 80);
    EXPECT_FLOAT_EQ(ok->getPosition().y, 32);
    EXPECT_FLOAT_EQ(both->getButtonBar()->getSize().height, 48 + 2 * 32);
    EXPECT_FLOAT_EQ(both->getButtonBar()->getPosition().y, 400 - 112);
    EXPECT_FLOAT_EQ(both->getContentInsets().bottom, 112);
    both->dismiss();
    settleAnimations();

    auto okOnly = makeDialog(UIDialog::kButtonOk);
    showAndSettle(*okOnly);
    EXPECT_FLOAT_EQ(okOnly->getButton(UIDialog::DDB_OK)->getPosition().x, 500 - 16 - 80);
    EXPECT_EQ(okOnly->getButton(UIDialog::DDB_Cancel), nullptr);
    EXPECT_EQ(okOnly->getButton(4), nullptr);
    EXPECT_DEATH(okOnly->getButton(UIDialog::DDB_Default), "button != DDB_Default");
}

TEST_F(DialogTest, EnterPressesOkAndAnOkHandlerKeepsTheDialogOpen) {
    auto dialog = makeDialog(UIDialog::kButtonOk | UIDialog::kButtonCancel);
    dialog->okHandler = [this](UIDialog*, const UIEvent&) { calls.push_back("ok"); };
    showAndSettle(*dialog);
    manager->resignFirstResponder(nullptr); // Enter reaches the dialog itself, not its focused button
    pressKey(UIKeyCode::Enter);
    EXPECT_EQ(calls, (std::vector<std::string>{"ok"}));
    EXPECT_TRUE(dialog->isShowing());

    // Without a handler, OK dismisses.
    dialog->okHandler = nullptr;
    pressKey(UIKeyCode::Enter);
    EXPECT_FALSE(dialog->isShowing());
    settleAnimations();
    EXPECT_FALSE(manager->hasModalViewController());
    EXPECT_EQ(dialog->getCurrentState(), AS_DidDisappear);
}

TEST_F(DialogTest, EscapeAndTheCancelEventActAsAForcedCancel) {
    auto dialog = makeDialog(UIDialog::kButtonOk | UIDialog::kButtonCancel);
    showAndSettle(*dialog);
    dialog->getButton(UIDialog::DDB_Cancel)->setEnabled(false);
    manager->resignFirstResponder(nullptr);
    pressKey(UIKeyCode::Escape);
    EXPECT_TRUE(calls.empty()) << "a disabled Cancel button keeps the dialog";
    EXPECT_TRUE(dialog->isShowing());

    dialog->getButton(UIDialog::DDB_Cancel)->setEnabled(true);
    pressKey(UIKeyCode::Escape);
    EXPECT_EQ(calls, (std::vector<std::string>{"cancel"}));
    EXPECT_FALSE(dialog->isShowing());
    settleAnimations();

    calls.clear();
    showAndSettle(*dialog);
    UIEvent cancel = UIEvent::makeKey(UET_KeyDown, UIKeyCode::Escape, 0);
    cancel.type = static_cast<EventType>(UIPopoverController_Deprecated::kCancelEvent);
    send(cancel);
    EXPECT_EQ(calls, (std::vector<std::string>{"cancel"}));
    EXPECT_FALSE(dialog->isShowing());
    settleAnimations();

    // A forced Cancel on a dialog without a Cancel button does nothing.
    auto okOnly = makeDialog(UIDialog::kButtonOk);
    showAndSettle(*okOnly);
    manager->resignFirstResponder(nullptr);
    calls.clear();
    pressKey(UIKeyCode::Escape);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(okOnly->isShowing());
}

TEST_F(DialogTest, TheTickedCheckboxReportsItsDecisionBeforeTheButtonHandler) {
    struct Case {
        const char* button;
        std::vector<std::string> expected;
    };
    for (const Case& c : {Case{"ok", {"decision 1", "ok"}}, Case{"cancel", {"decision 2", "cancel"}}}) {
        SCOPED_TRACE(c.button);
        calls.clear();
        auto dialog = makeDialog(UIDialog::kButtonOk | UIDialog::kButtonCancel, UIDialog::kCheckboxRemember);
        dialog->okHandler = [this](UIDialog* d, const UIEvent&) {
            calls.push_back("ok");
            d->dismiss();
        };
        showAndSettle(*dialog);
        click(*dialog->getCheckbox());
        ASSERT_TRUE(dialog->getCheckbox()->isChecked());
        click(*dialog->getButton(std::string(c.button) == "ok" ? UIDialog::DDB_OK : UIDialog::DDB_Cancel));
        EXPECT_EQ(calls, c.expected);
        settleAnimations();
        EXPECT_FALSE(manager->hasModalViewController());
    }
    // Unticked: no decision.
    calls.clear();
    auto dialog =
        makeDialog(UIDialog::kButtonOk | UIDialog::kButtonCancel, UIDialog::kCheckboxDoNotShowAgain);
    showAndSettle(*dialog);
    click(*dialog->getButton(UIDialog::DDB_Cancel));
    EXPECT_EQ(calls, (std::vector<std::string>{"cancel"}));
}

TEST_F(DialogTest, OkHasTheFocusOnAppearanceAndTabCyclesBetweenTheButtons) {
    auto dialog = makeDialog(UIDialog::kButtonOk | UIDialog::kButtonCancel);
    showAndSettle(*dialog);
    const auto ok = dialog->getButton(UIDialog::DDB_OK);
    const auto cancel = dialog->getButton(UIDialog::DDB_Cancel);
    EXPECT_EQ(manager->getFirstResponder(), ok.get());
    pressKey(UIKeyCode::Tab);
    EXPECT_EQ(manager->getFirstResponder(), cancel.get());
    pressKey(UIKeyCode::Tab);
    EXPECT_EQ(manager->getFirstResponder(), ok.get());
    // Enter on the focused Cancel button presses Cancel, not OK.
    pressKey(UIKeyCode::Tab);
    pressKey(UIKeyCode::Enter);
    EXPECT_EQ(calls, (std::vector<std::string>{"cancel"}));
    settleAnimations();

    auto cancelOnly = makeDialog(UIDialog::kButtonCancel);
    showAndSettle(*cancelOnly);
    EXPECT_EQ(manager->getFirstResponder(), cancelOnly->getButton(UIDialog::DDB_Cancel).get());
}

TEST_F(DialogTest, TheHeaderBandFitsItsMessageBetween50And100) {
    struct Case {
        float content;
        float band;
    };
    // The text box's margin (20) counts with its content.
    for (const Case& c : {Case{10, 50}, Case{50, 70}, Case{79, 99}, Case{130, 100}}) {
        SCOPED_TRACE(c.content);
        auto dialog = std::make_shared<DialogTestMessageDialog>(c.content, 1);
        showAndSettle(*dialog);
        ASSERT_TRUE(dialog->getHeaderBand());
        EXPECT_FLOAT_EQ(dialog->getHeaderBand()->getSize().height, c.band);
        EXPECT_FLOAT_EQ(dialog->getHeaderContentView()->getSize().height, c.band);
        EXPECT_FLOAT_EQ(dialog->getHeaderBand()->getPosition().y, 48);
        EXPECT_EQ(dialog->getHeaderBand()->getParent(), dialog->getView().get());
        EXPECT_FLOAT_EQ(dialog->getContentInsets().top, 48 + c.band);
        EXPECT_FLOAT_EQ(dialog->getContentContainer()->getPosition().y, 48 + c.band);
        EXPECT_EQ(dialog->getWatermark(), nullptr) << "the band image carries no watermark";
        dialog->dismiss();
        settleAnimations();
    }
    // A plain band carries the icon's glyph as a watermark.
    auto plain = std::make_shared<DialogTestMessageDialog>(30, 0);
    showAndSettle(*plain);
    ASSERT_TRUE(plain->getWatermark());
    EXPECT_EQ(std::u16string(plain->getWatermark()->getText().c_str()), std::u16string(u"\uE23F"));
    EXPECT_FLOAT_EQ(plain->getWatermark()->getSize().height, 183);
}

TEST_F(DialogTest, ExtraButtonsLineUpFromTheLeftOfTheButtonBar) {
    auto dialog = std::make_shared<DialogTestExtraButtons>();
    showAndSettle(*dialog);
    const auto first = dialog->getExtraButton(0);
    const auto second = dialog->getExtraButton(1);
    ASSERT_EQ(first->getParent(), dialog->getButtonBar().get());
    EXPECT_FLOAT_EQ(first->getPosition().x, 20);
    EXPECT_FLOAT_EQ(second->getPosition().x, 20 + 60 + 20);
    EXPECT_FLOAT_EQ(second->getSize().height, 48);
    // They keep to the bar's bottom as the standard buttons do.
    EXPECT_FLOAT_EQ(second->getPosition().y, dialog->getButton(UIDialog::DDB_OK)->getPosition().y);
}

TEST_F(DialogTest, DismissRunsTheCompletionOnceAndNotAfterTheDialogHasGone) {
    auto dialog = makeDialog(UIDialog::kButtonOk);
    showAndSettle(*dialog);
    int completions = 0;
    dialog->dismiss([&completions] { ++completions; });
    EXPECT_EQ(completions, 0) << "not before the popover has disappeared";
    settleAnimations();
    EXPECT_EQ(completions, 1);
    dialog->dismiss([&completions] { ++completions; });
    settleAnimations();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(dialog->getPopover(), nullptr);

    // It can be shown again, in a new popover.
    showAndSettle(*dialog);
    EXPECT_TRUE(dialog->isShowing());
    EXPECT_EQ(dialog->getCurrentState(), AS_DidAppear);
}

TEST_F(DialogTest, ADialogNotOwnedBySharedPointerCannotBeShown) {
    UIDialog dialog({300, 200}, UIDialog::kButtonOk, 1, 0, 0);
    EXPECT_THROW(dialog.show(false), std::bad_weak_ptr);
}

// ---- alerts

TEST_F(DialogTest, AnAlertIsAsHighAsItsMessageAndAlwaysOdd) {
    auto alert = std::make_shared<UIAlertDialog>(u"Title", u"One line", UIDialog::kButtonOk,
                                                 UIAlertDialog::kInformation, UIDialog::kCheckboxNone);
    showAndSettle(*alert);
    // Without a text context the message measures 0 high: 240 + 40 = 280, made odd.
    EXPECT_FLOAT_EQ(alert->getDialogSize().height, 281);
    EXPECT_FLOAT_EQ(alert->getPopover()->getOptions().contentSize.height, 281);
    EXPECT_EQ(std::u16string(alert->getTitle().c_str()), std::u16string(u"Title"));
    EXPECT_EQ(alert->getPopover()->getOptions().appearAnimation, 1);
    EXPECT_TRUE(alert->getPopover()->getOptions().modal);
    EXPECT_EQ(alert->getNavigationBar()->getHelpButton(), nullptr);
    EXPECT_EQ(alert->getHeaderContentView(), alert->getMessageBox());
    pressKey(UIKeyCode::Enter);
    settleAnimations();
    EXPECT_FALSE(manager->hasModalViewController());
}

TEST_F(DialogTest, AlertKindsChooseTheirIcon) {
    struct Case {
        int alertKind;
        int iconKind;
    };
    for (const Case& c : {Case{1, 1}, Case{2, 7}, Case{3, 8}, Case{5, 5}}) {
        UIAlertDialog alert(nullptr, u"", UIDialog::kButtonOk, c.alertKind, 0);
        EXPECT_EQ(alert.getIconKind(), c.iconKind);
        EXPECT_TRUE(alert.getTitle().empty());
    }
    EXPECT_STREQ(getDialogIcon(8).imageName, "ui-toolkit/dialog/dialog_error.png");
    EXPECT_EQ(std::u16string(getDialogIcon(8).glyph), u"");
}

TEST_F(DialogTest, AlertButtonsShrinkProportionallyWhenTheWidthIsShort) {
    auto alert = std::make_shared<UIAlertDialog>(nullptr, u"", UIDialog::kButtonOk | UIDialog::kButtonCancel,
                                                 UIAlertDialog::kWarning, UIDialog::kCheckboxNone);
    showAndSettle(*alert);
    const auto ok = alert->getButton(UIDialog::DDB_OK);
    const auto cancel = alert->getButton(UIDialog::DDB_Cancel);
    EXPECT_FLOAT_EQ(cancel->getPosition().x, 414 - 32 - 80);
    EXPECT_FLOAT_EQ(ok->getPosition().x, 414 - 32 - 80 - 20 - 80);
    // Needed: 80 + 80 + 20 + 32 + 32 = 244; half of it halves the buttons and the gap.
    alert->getView()->setSize({122, 281});
    root->updateLayout(false);
    EXPECT_FLOAT_EQ(cancel->getSize().width, 40);
    EXPECT_FLOAT_EQ(ok->getSize().width, 40);
    EXPECT_FLOAT_EQ(cancel->getPosition().x - (ok->getPosition().x + ok->getSize().width), 10);
}

TEST_F(DialogTest, AnAlertCheckboxMeetingTheButtonsMovesIntoItsOwnRow) {
    auto alert = std::make_shared<UIAlertDialog>(nullptr, u"", UIDialog::kButtonOk | UIDialog::kButtonCancel,
                                                 UIAlertDialog::kInformation, UIDialog::kCheckboxRemember);
    showAndSettle(*alert);
    EXPECT_FLOAT_EQ(alert->getCheckbox()->getPosition().y,
                    alert->getButton(UIDialog::DDB_OK)->getPosition().y);
    // Narrower: the shrunk OK button starts left of the checkbox's right edge + 10.
    alert->getView()->setSize({200, 281});
    settleAnimations();
    EXPECT_FLOAT_EQ(alert->getCheckbox()->getPosition().y, 5);
    EXPECT_FLOAT_EQ(alert->getButton(UIDialog::DDB_OK)->getPosition().y, 8 + 48)
        << "as far from the bar's bottom";
    EXPECT_FLOAT_EQ(alert->getButtonBar()->getSize().height, 88 + 48);
    EXPECT_FLOAT_EQ(alert->getPopover()->getOptions().contentSize.height, 281 + 48);
}

} // namespace

// ---- the alert panel

namespace {

using namespace ui;

class AlertPanelTest : public testing_support::ViewManagerFixture {};

TEST_F(AlertPanelTest, ActionsKeepTheCancelActionLastAndHideTheCloseButton) {
    auto panel = makeSharedView<UIAlertDialog2>("dialte9-2#UIAlertDialog2", UISize{500, 300});
    panel->setKind(3);
    panel->setSize({500, 300});
    panel->updateLayout(true);
    EXPECT_FALSE(panel->getCloseButton()->isHidden());
    EXPECT_FLOAT_EQ(panel->getTitleLabel()->getSize().width, 500 - 48 - 32);
    EXPECT_FLOAT_EQ(panel->getAccentStrip().bottom, 6);
    EXPECT_FLOAT_EQ(panel->getTitleLabel()->getPosition().y, 6);

    std::vector<std::string> ran;
    panel->addCancelAction(nullptr);
    panel->addAction(
        u"Retry", [&ran] { ran.push_back("retry"); }, "retry");
    panel->addCancelAction(u"Close");
    panel->addAction(
        u"Ignore", [&ran] { ran.push_back("ignore"); }, "ignore");
    ASSERT_EQ(panel->getActions().size(), 3u);
    EXPECT_STREQ(panel->getActions()[0].name.c_str(), "retry");
    EXPECT_STREQ(panel->getActions()[1].name.c_str(), "ignore");
    EXPECT_EQ(panel->getActions()[2].kind, 1);
    EXPECT_EQ(std::u16string(panel->getActions()[2].button->getText().c_str()), u"Close");
    panel->updateLayout(true);
    EXPECT_TRUE(panel->getCloseButton()->isHidden());
    EXPECT_FLOAT_EQ(panel->getTitleLabel()->getSize().width, 500 - 32);
    const auto& actions = panel->getActions();
    EXPECT_FLOAT_EQ(actions[2].button->getPosition().x + actions[2].button->getSize().width, 500 - 32);
    EXPECT_LT(actions[0].button->getPosition().x, actions[1].button->getPosition().x);
    EXPECT_FLOAT_EQ(actions[0].button->getPosition().y, 300 - 32 - 48);

    // Narrow: every button shrinks by the same factor and none starts left of 32.
    panel->setSize({100, 300});
    panel->updateLayout(true);
    const float factor = actions[0].button->getSize().width / actions[0].width;
    EXPECT_LT(factor, 1);
    for (const auto& action : actions) {
        EXPECT_FLOAT_EQ(action.button->getSize().width / action.width, factor);
        EXPECT_GE(action.button->getPosition().x, 32);
    }

    // An action closes the panel, then runs.
    panel->setSize({500, 300});
    panel->show();
    settleAnimations();
    EXPECT_TRUE(panel->isShowing());
    EXPECT_DEATH(panel->addAction(u"Late", {}, "late"), "Forbidden to add actions while presenting");
    root->updateLayout(false);
    const UIRect frame = actions[1].button->getWindowFrame();
    press(static_cast<int16_t>(frame.left + 5), static_cast<int16_t>(frame.top + 5));
    release(static_cast<int16_t>(frame.left + 5), static_cast<int16_t>(frame.top + 5));
    EXPECT_EQ(ran, (std::vector<std::string>{"ignore"}));
    EXPECT_FALSE(panel->isShowing());
    settleAnimations();
    EXPECT_FALSE(manager->hasModalViewController());
}

} // namespace
