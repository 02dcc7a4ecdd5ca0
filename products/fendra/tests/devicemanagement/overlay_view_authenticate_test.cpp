// The authenticate overlay: submitting by the button or by Return (not Escape) hands the typed password to
// the installed callback and waits, failed logins of its own camera (not of others) bring the input back
// with "Authentication failed." and the password kept, nothing happens without a callback, no subscription
// outlives the overlay, and goldens of the failed state in English and the layout-test language.

#include "devicemanagement/configuration/overlay_view_authenticate.h"

#include "notificationsmanager/notifications_manager.h"
#include "support/view_golden_fixture.h"
#include "support/view_search.h"
#include "ui/activity_indicator.h"
#include "ui/animation.h"
#include "ui/button.h"
#include "ui/event.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/text_field.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct AuthGoldenCase {
    const char* language;
    const char* golden;
};

class OverlayViewAuthenticateTest : public testing_support::WidgetViewGoldenTest,
                                    public ::testing::WithParamInterface<AuthGoldenCase> {
protected:
    void TearDown() override {
        overlay.reset();
        WidgetViewGoldenTest::TearDown();
        ui::chooseUiLanguage("en-US", false);
    }
    void make() {
        overlay = ui::makeSharedView<OverlayViewAuthenticate>(
            "ovlaut-1#OverlayViewAuthenticate", math::vec2{0, 0}, UISize{480, 560},
            OverlayViewAuthenticate::kDetailCode, &notifications);
        overlay->onSubmit = [this](const char16_t* password) {
            submitted.emplace_back(password);
            return camera;
        };
        overlay->updateLayout(false);
    }
    std::u16string buttonText() const { return overlay->authenticateButton().getText().c_str(); }
    std::u16string messageText() const { return overlay->messageLabel().getText().c_str(); }
    // Whether the view and every view up to the form take input, after a layout pass.
    bool takesInput(ui::UIView& view) {
        overlay->updateLayout(false);
        for (ui::UIView* v = &view; v != nullptr && v != &overlay->formView(); v = v->getParent()) {
            if (!v->isEnabled()) {
                return false;
            }
        }
        return true;
    }
    bool returnKey(ui::UIKeyCode code) {
        const ui::UIEvent event = ui::UIEvent::makeKey(ui::UET_KeyDown, code, 0);
        return overlay->passwordField().shouldReturn(overlay->passwordField(), event, false);
    }

    NotificationsManager notifications;
    // Stand-ins for two cameras: the overlay only compares the addresses.
    int cameraRecord = 0;
    int otherRecord = 0;
    model::DeviceData* camera = reinterpret_cast<model::DeviceData*>(&cameraRecord);
    model::DeviceData* other = reinterpret_cast<model::DeviceData*>(&otherRecord);
    std::vector<std::u16string> submitted;
    std::shared_ptr<OverlayViewAuthenticate> overlay;
};

TEST_F(OverlayViewAuthenticateTest, SubmitWaitsAndAFailedLoginOfItsCameraBringsTheInputBack) {
    make();
    overlay->passwordField().setText(u"Qu\u00E4y-42 \U0001F511", false);
    EXPECT_EQ(buttonText(), u"Authenticate");
    overlay->authenticateButton().onClicked(&overlay->authenticateButton(), ui::UIEvent());
    ASSERT_EQ(submitted.size(), 1u);
    EXPECT_EQ(submitted[0], u"Qu\u00E4y-42 \U0001F511");
    EXPECT_TRUE(overlay->isBusy());
    EXPECT_EQ(buttonText(), u"Authenticating");
    EXPECT_FALSE(takesInput(overlay->passwordField()));
    EXPECT_FALSE(takesInput(overlay->authenticateButton()));
    EXPECT_EQ(notifications.observerCount(NID_DeviceAuthenticationFailed), 1u);
    // The turning indicator stands centred under the button, as large as it is meant to be.
    ui::UIActivityIndicatorView* spinner = testing_support::fendra::findView<ui::UIActivityIndicatorView>(
        *overlay, testing_support::fendra::HiddenViews::Skipped,
        [](ui::UIActivityIndicatorView&) { return true; });
    ASSERT_NE(spinner, nullptr);
    const UIRect spun = spinner->getFrame();
    const UIRect button = overlay->authenticateButton().getFrame();
    EXPECT_NEAR(spun.left + spun.right, button.left + button.right, 1);
    EXPECT_NEAR(spun.width(), spun.height(), 0.5f);

    // Another camera's failure changes nothing.
    notifications.postNotification(NID_DeviceAuthenticationFailed, other);
    EXPECT_TRUE(overlay->isBusy());
    notifications.postNotification(NID_DeviceAuthenticationFailed, camera);
    EXPECT_FALSE(overlay->isBusy());
    EXPECT_EQ(messageText(), u"Authentication failed.");
    EXPECT_EQ(buttonText(), u"Authenticate");
    EXPECT_TRUE(takesInput(overlay->passwordField()));
    EXPECT_TRUE(takesInput(overlay->authenticateButton()));
    EXPECT_EQ(std::u16string(overlay->passwordField().getText()), u"Qu\u00E4y-42 \U0001F511");
    EXPECT_EQ(notifications.observerCount(NID_DeviceAuthenticationFailed), 0u);

    // Return submits like the button (an empty password too) and clears the message; Escape does not.
    overlay->passwordField().setText(u"", false);
    EXPECT_FALSE(returnKey(ui::UIKeyCode::Escape));
    EXPECT_EQ(submitted.size(), 1u);
    EXPECT_TRUE(returnKey(ui::UIKeyCode::Enter));
    ASSERT_EQ(submitted.size(), 2u);
    EXPECT_EQ(submitted[1], u"");
    EXPECT_TRUE(overlay->isBusy());
    EXPECT_EQ(messageText(), u"");

    // Going while busy leaves no subscription, and a later failure reaches nobody.
    overlay.reset();
    notifications.postNotification(NID_DeviceAuthenticationFailed, camera);
    EXPECT_EQ(notifications.observerCount(NID_DeviceAuthenticationFailed), 0u);
}

TEST_F(OverlayViewAuthenticateTest, WithoutACallbackNothingHappens) {
    make();
    overlay->onSubmit = nullptr;
    overlay->authenticateButton().onClicked(&overlay->authenticateButton(), ui::UIEvent());
    EXPECT_TRUE(returnKey(ui::UIKeyCode::Enter));
    EXPECT_FALSE(overlay->isBusy());
    EXPECT_EQ(buttonText(), u"Authenticate");
    EXPECT_EQ(notifications.observerCount(NID_DeviceAuthenticationFailed), 0u);
}

TEST_P(OverlayViewAuthenticateTest, FailedStateGolden) {
    ui::chooseUiLanguage(GetParam().language, false);
    make();
    overlay->setBackgroundColor({1, 1, 1, 1});
    overlay->passwordField().setText(u"wrong-one", false);
    overlay->submit();
    notifications.postNotification(NID_DeviceAuthenticationFailed, camera);
    ui::UIAnimation::manager().stopAllAnimations();
    overlay->updateLayout(false);
    expectViewGolden(*overlay, overlay->getSize(), 1, GetParam().golden);
}

INSTANTIATE_TEST_SUITE_P(Languages, OverlayViewAuthenticateTest,
                         ::testing::Values(AuthGoldenCase{"en-US", "overlay_authenticate_en"},
                                           AuthGoldenCase{"xx-XX", "overlay_authenticate_xx"}));

} // namespace
