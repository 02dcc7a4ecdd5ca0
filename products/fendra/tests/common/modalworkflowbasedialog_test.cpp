// The modal workflow frame: messages of the kinds with icon or busy indicator, the message area's growth,
// the bottom buttons, and goldens of a frame with a warning message in English and the layout-test language.

#include "common/modalworkflowbasedialog.h"

#include "support/fake_view_manager.h"
#include "support/view_golden_fixture.h"
#include "ui/animation.h"
#include "ui/event.h"
#include "ui/localized_strings.h"
#include "ui/text_context_provider.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

struct WorkflowGoldenCase {
    const char* language;
    const char* golden;
};

class ModalWorkflowBaseDialogTest : public testing_support::ViewGoldenTest,
                                    public ::testing::WithParamInterface<WorkflowGoldenCase> {
protected:
    void SetUp() override {
        ViewGoldenTest::SetUp();
        ui::setUITextContext(&textContext());
        ui::UIAnimation::manager().stopAllAnimations();
    }
    void TearDown() override {
        if (frame_ != nullptr) {
            frame_->hideAndUnload();
        }
        // The views hold text layouts of the text context, which goes with the fixture.
        frame_.reset();
        step_.reset();
        host_.reset();
        ui::UIAnimation::manager().stopAllAnimations();
        ui::setUITextContext(nullptr);
        ui::chooseUiLanguage("en-US", false);
        ViewGoldenTest::TearDown();
    }

    void show(UISize size) {
        host_ = ui::makeSharedUIView("mwftest-1#UIView", {0, 0}, size);
        host_->setBackgroundColor({1, 1, 1, 1});
        step_ = std::make_shared<ModalWorkflowController>();
        step_->setTitle(ui::localized(ui::TextId::ConnectToCamera));
        frame_ = std::make_shared<ModalWorkflowBaseDialog>(step_, 3, 1);
        frame_->showInView(*host_, nullptr);
        frame_->getView()->setSize(size);
        frame_->getView()->updateLayout(false);
    }

    testing_support::FakeViewManager manager_;
    std::shared_ptr<ui::UIView> host_;
    std::shared_ptr<ModalWorkflowController> step_;
    std::shared_ptr<ModalWorkflowBaseDialog> frame_;
};

TEST_F(ModalWorkflowBaseDialogTest, MessagesButtonsAndGrowth) {
    show({640, 480});
    EXPECT_EQ(step_->baseDialog_, frame_.get());
    ASSERT_NE(frame_->getBarButton(1), nullptr);
    ASSERT_NE(frame_->getBarButton(2), nullptr);
    EXPECT_EQ(frame_->getBarButton(3), nullptr);

    frame_->showMessage(u"Searching", u"Looking for cameras", 6, nullptr);
    EXPECT_FALSE(frame_->getActivityIndicator()->isHidden());
    EXPECT_TRUE(frame_->getActivityIndicator()->isAnimating());
    EXPECT_TRUE(frame_->getMessageIcon()->isHidden());
    const float margin = frame_->getMessageDocument()->getPosition().x - 50;

    frame_->showMessage(u"Failed", u"No camera answered", 5, nullptr);
    EXPECT_TRUE(frame_->getActivityIndicator()->isHidden());
    EXPECT_FALSE(frame_->getActivityIndicator()->isAnimating());
    EXPECT_FALSE(frame_->getMessageIcon()->isHidden());
    EXPECT_EQ(std::u16string(frame_->getMessageIcon()->getText().c_str()), u"\uEB08");
    EXPECT_GT(frame_->getMessageDocument()->getPosition().x, margin);
    EXPECT_EQ(frame_->getMessageAreaHeight(), 60);

    std::u16string longText;
    for (int i = 0; i < 30; ++i) {
        longText += u"A long message that needs several lines. ";
    }
    frame_->showMessage(u"Details", longText.c_str(), 1, nullptr);
    EXPECT_EQ(frame_->getMessageAreaHeight(), 120);
    frame_->setBarResizing(ModalWorkflowBarResizing::Fit, kModalWorkflowBarResizingNotSpecified);
    frame_->showMessage(u"Short", nullptr, 1, nullptr);
    EXPECT_EQ(frame_->getMessageAreaHeight(), 60);

    int cancelled = 0;
    frame_->cancelHandler = [&cancelled] { ++cancelled; };
    frame_->getBarButton(1)->onClicked(frame_->getBarButton(1), ui::UIEvent{});
    EXPECT_EQ(cancelled, 1);
}

TEST_P(ModalWorkflowBaseDialogTest, WarningMessageAndButtons) {
    ui::chooseUiLanguage(GetParam().language, false);
    show({480, 360});
    frame_->getBarButton(2)->setText(ui::localized(ui::TextId::Connect));
    frame_->layoutBarButtons();
    frame_->showMessage(ui::localized(ui::TextId::IpRangeNotValid),
                        ui::localized(ui::TextId::IpRangeNotConsistentWithSubnet), 4, nullptr);
    frame_->getView()->updateLayout(false);
    expectViewGolden(*host_, {480, 360}, 1, GetParam().golden);
}

INSTANTIATE_TEST_SUITE_P(Languages, ModalWorkflowBaseDialogTest,
                         ::testing::Values(WorkflowGoldenCase{"en-US", "modal_workflow_frame_en"},
                                           WorkflowGoldenCase{"xx-XX", "modal_workflow_frame_xx"}));

} // namespace
