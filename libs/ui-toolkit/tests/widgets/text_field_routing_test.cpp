#include "support/mono_text_context.h"
#include "support/view_manager_fixture.h"
#include "ui/button.h"
#include "ui/text_field.h"
#include "ui/text_field_selection_helper.h"

#include <gtest/gtest.h>

namespace {

using namespace ui;

// A text field under the real view manager: presses are routed by hit testing, and the pressed view
// becomes the first responder.
class TextFieldRouting : public testing_support::ViewManagerFixture {
protected:
    void SetUp() override {
        ViewManagerFixture::SetUp();
        field = makeSharedView<UITextField>("textfi9-2#UITextField", math::vec2{10, 10}, UISize{300, 40},
                                            UITextField::Plain, UITextField::kClearButton);
        content->addChild(field);
        root->updateLayout(false);
    }
    void TearDown() override {
        field->removeFromParent(true);
        content->compactChildren(true);
        field.reset();
        UITextFieldSelectionHelper::destroyShared();
        ViewManagerFixture::TearDown();
    }
    void press(UIPointerPhase phase, float x, float y) {
        UIEvent event = testing_support::mouseEvent(phase, static_cast<int16_t>(x), static_cast<int16_t>(y),
                                                    static_cast<int16_t>(x), static_cast<int16_t>(y), 0);
        UIEventDispatch dispatch(&event);
        manager->handleEvent(dispatch);
    }

    testing_support::MonoTextContext text;
    std::shared_ptr<UITextField> field;
};

TEST_F(TextFieldRouting, ClearButtonKeepsTheFieldEditing) {
    press(UIPointerPhase::Down, 40, 30);
    press(UIPointerPhase::Up, 40, 30);
    ASSERT_TRUE(field->isEditing());
    field->onCharacter(UIEvent::makeCharacter(UET_Character, u'a'));
    field->onCharacter(UIEvent::makeCharacter(UET_Character, u' '));
    root->updateLayout(false);
    const UIRect button = field->getClearButton()->getWindowFrame();
    const float x = (button.left + button.right) / 2;
    const float y = (button.top + button.bottom) / 2;
    press(UIPointerPhase::Down, x, y);
    EXPECT_TRUE(field->isEditing()) << "the press on the clear button does not end editing";
    EXPECT_EQ(std::u16string(field->getText()), u"a ") << "nor trim the text";
    press(UIPointerPhase::Up, x, y);
    EXPECT_EQ(std::u16string(field->getText()), u"");
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_TRUE(field->isEditing());
}

} // namespace
