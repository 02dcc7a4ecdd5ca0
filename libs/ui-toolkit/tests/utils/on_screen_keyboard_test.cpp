#include "support/mono_text_context.h"
#include "support/view_manager_fixture.h"
#include "ui/button.h"
#include "ui/on_screen_keyboard.h"
#include "ui/on_screen_keyboard_view.h"
#include "ui/text_field.h"
#include "ui/text_field_selection_helper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace ui;

// The keyboard over a real view manager in touch interaction mode (a 1000 x 800 root, window scale 2).
class OnScreenKeyboardTest : public testing_support::ViewManagerFixture {
protected:
    void SetUp() override {
        ViewManagerFixture::SetUp();
        OnScreenKeyboard& keyboard = OnScreenKeyboard::getInstance();
        keyboard.attach(root, 2);
        keyboard.showing = [this](const UIRect& rect) { shown.push_back(rect); };
        keyboard.hiding = [this] { ++hidden; };
        field = makeSharedView<UITextField>("onscre9-1#UITextField", math::vec2{10, 10}, UISize{300, 40},
                                            UITextField::Plain, 0u);
        content->addChild(field);
        root->updateLayout(false);
    }
    void TearDown() override {
        field->removeFromParent(true);
        content->compactChildren(true);
        field.reset();
        UITextFieldSelectionHelper::destroyShared();
        OnScreenKeyboard::destroyInstance();
        ViewManagerFixture::TearDown();
    }

    // A finger tap on the key with this title, offered to the keyboard first as the window does.
    void tapKey(const char16_t* title) {
        UIOnScreenKeyboardView* view = OnScreenKeyboard::getInstance().getKeyboardView();
        ASSERT_NE(view, nullptr);
        root->updateLayout(false); // the frame's layout pass places the keys
        UIButton* key = view->findKey(title);
        ASSERT_NE(key, nullptr);
        const UIRect frame = key->getWindowFrame();
        const auto x = static_cast<int16_t>((frame.left + frame.right) / 2);
        const auto y = static_cast<int16_t>((frame.top + frame.bottom) / 2);
        for (const UIPointerPhase phase : {UIPointerPhase::Down, UIPointerPhase::Up}) {
            const UIPointerEntry entry{7, phase, x, y, x, y, 1, 10, 0, 0};
            UIEvent event =
                UIEvent::makePointer(translatedPointerType(phase), UIPointerDevice::Touch, &entry, 1);
            if (!OnScreenKeyboard::getInstance().handlePointerEvent(event)) {
                UIEventDispatch dispatch(&event);
                manager->handleEvent(dispatch);
            }
        }
    }

    testing_support::MonoTextContext text;
    std::shared_ptr<UITextField> field;
    std::vector<UIRect> shown;
    int hidden = 0;
};

TEST_F(OnScreenKeyboardTest, EditingInTouchModeShowsTheKeyboardAndTapsType) {
    ASSERT_EQ(manager->getInputCapabilities() & 2, 0) << "touch interaction mode";
    ASSERT_TRUE(manager->setFirstResponder(field));
    ASSERT_TRUE(field->isEditing());
    ASSERT_EQ(shown.size(), 1u);
    const float top = (800 - UIOnScreenKeyboardView::kKeyboardHeight) * 2;
    EXPECT_FLOAT_EQ(shown[0].top, top) << "client pixels";
    EXPECT_FLOAT_EQ(shown[0].bottom, 1600);
    EXPECT_FLOAT_EQ(shown[0].right, 2000);
    EXPECT_TRUE(OnScreenKeyboard::getInstance().isFocused());

    tapKey(u"h");
    tapKey(u"i");
    tapKey(u"Shift");
    tapKey(u"a");
    tapKey(u"b");
    tapKey(u"Space");
    tapKey(u"7");
    EXPECT_EQ(std::u16string(field->getText()), u"hiAb 7") << "shift applies to one letter";
    EXPECT_TRUE(field->isFirstResponder()) << "keys never take the focus";
    tapKey(u"Backspace");
    EXPECT_EQ(std::u16string(field->getText()), u"hiAb ");

    tapKey(u"Enter");
    EXPECT_FALSE(field->isEditing());
    EXPECT_EQ(hidden, 1) << "resigning the first responder hides the keyboard";
    EXPECT_FALSE(OnScreenKeyboard::getInstance().isFocused());
    EXPECT_FALSE(OnScreenKeyboard::getInstance().isShown());
}

// Every key's title stands out from the key in every state it is drawn in.
TEST_F(OnScreenKeyboardTest, KeyTitlesContrastWithTheirKeys) {
    UIOnScreenKeyboardView view({0, 0}, {1000, UIOnScreenKeyboardView::kKeyboardHeight});
    auto luminance = [](const UIColor& c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; };
    for (const char16_t* title : {u"a", u"q", u"Shift", u"Backspace", u"Space", u"Enter"}) {
        const UIButton* key = view.findKey(title);
        ASSERT_NE(key, nullptr);
        for (const uint32_t state : {kButtonStateNormal, kButtonStatePressed}) {
            const UIColor text = key->getTextAttributes(state).color;
            const UIColor back = key->getBackgroundColorForState(state);
            EXPECT_GT(text.a, 0.9f);
            EXPECT_GT(std::fabs(luminance(text) - luminance(back)), 0.5f)
                << std::string(title, title + 1) << " state " << state;
        }
    }
}

TEST_F(OnScreenKeyboardTest, PollsReportOnlyChanges) {
    OnScreenKeyboard& keyboard = OnScreenKeyboard::getInstance();
    keyboard.pollOSKLocation();
    keyboard.pollOSKLocation();
    EXPECT_EQ(shown.size(), 1u) << "an unchanged location is not reported again";
    keyboard.resetLocation();
    keyboard.pollOSKLocation();
    EXPECT_EQ(shown.size(), 2u) << "after a reset the next poll reports";
    keyboard.notifyFocusLost();
    keyboard.notifyFocusLost();
    EXPECT_EQ(hidden, 1);

    // A keyboard as tall as the window starts at the top: it counts as hidden.
    root->setSize({1000, UIOnScreenKeyboardView::kKeyboardHeight});
    keyboard.resetLocation();
    keyboard.pollOSKLocation();
    EXPECT_EQ(shown.size(), 2u);

    OnScreenKeyboard::getInstance().attach(nullptr, 1);
    keyboard.pollOSKLocation();
    EXPECT_EQ(shown.size(), 2u) << "without a host nothing shows";
}

TEST_F(OnScreenKeyboardTest, MouseModeDoesNotSummonTheKeyboard) {
    UIEvent mode;
    mode.type = UET_InputDeviceChanged;
    mode.inputMode.mouseMode = 1;
    manager->broadcastEvent(mode);
    UIEventDispatch dispatch(&mode);
    manager->handleEvent(dispatch);
    if ((manager->getInputCapabilities() & 2) == 0) {
        GTEST_SKIP() << "the view manager did not switch to mouse mode";
    }
    manager->setFirstResponder(field);
    EXPECT_TRUE(shown.empty());
}

} // namespace
