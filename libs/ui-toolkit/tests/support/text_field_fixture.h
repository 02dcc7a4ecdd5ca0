#pragma once

#include "support/fake_clipboard.h"
#include "support/fake_view_manager.h"
#include "support/mono_text_context.h"
#include "support/recording_draw_context.h"
#include "ui/button.h"
#include "ui/event.h"
#include "ui/run_loop.h"
#include "ui/text_field.h"
#include "ui/text_field_selection_helper.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace testing_support {

// A text field in a window of its own: a view manager with a monospace text context (8 points a unit),
// a run loop and an in-memory clipboard. The field sits at the window's origin, so window and view
// coordinates agree. With the default size the text area starts at x 16 and is 168 points wide.
class TextFieldFixture : public ::testing::Test {
protected:
    TextFieldFixture() { manager.runLoop = &runLoop; }
    ~TextFieldFixture() override { ui::UITextFieldSelectionHelper::destroyShared(); }

    std::shared_ptr<ui::UITextField> makeField(std::int32_t contentType = ui::UITextField::Plain,
                                               std::uint32_t flags = 0, UISize size = {200, 40}) {
        auto field = ui::makeSharedView<ui::UITextField>("textfi9-1#UITextField", math::vec2{0, 0}, size,
                                                         contentType, flags);
        manager.root->addChild(field);
        field->textDidChange = [this](ui::UITextField&) { ++changes; };
        return field;
    }
    void type(ui::UITextField& field, const std::u16string& units) {
        for (char16_t unit : units) {
            field.onCharacter(ui::UIEvent::makeCharacter(ui::UET_Character, unit));
        }
    }
    bool key(ui::UITextField& field, ui::UIKeyCode code, std::uint32_t modifiers = 0) {
        return field.onKeyDown(ui::UIEvent::makeKey(ui::UET_KeyDown, code, modifiers));
    }
    static std::u16string textOf(const ui::UITextField& field) { return field.getText(); }

    static ui::UIEvent pointer(ui::EventType type, ui::UIPointerDevice device, float x, float y,
                               int16_t clickCount = 1, std::uint32_t buttons = ui::kPointerButtonPrimary) {
        const ui::UIPointerEntry entry{1,
                                       ui::UIPointerPhase::None,
                                       static_cast<int16_t>(x),
                                       static_cast<int16_t>(y),
                                       static_cast<int16_t>(x),
                                       static_cast<int16_t>(y),
                                       clickCount,
                                       1,
                                       0,
                                       0};
        ui::UIEvent event = ui::UIEvent::makePointer(type, device, &entry, 1);
        event.pointer.buttons = buttons;
        return event;
    }
    void tap(ui::UITextField& field, float x, float y = 20,
             ui::UIPointerDevice device = ui::UIPointerDevice::Touch) {
        field.onPointerDown(pointer(ui::UET_PointerDown, device, x, y));
        field.onPointerUp(pointer(ui::UET_PointerUp, device, x, y));
    }

    // A mouse click in the middle of a button, after a layout pass of its tree has placed it.
    static void click(ui::UIButton& button) {
        ui::UIView* top = &button;
        while (top->getParent() != nullptr) {
            top = top->getParent();
        }
        top->updateLayout(false);
        const UIRect frame = button.getWindowFrame();
        const float x = (frame.left + frame.right) / 2;
        const float y = (frame.top + frame.bottom) / 2;
        button.onPointerDown(pointer(ui::UET_PointerDown, ui::UIPointerDevice::Mouse, x, y));
        button.onPointerUp(pointer(ui::UET_PointerUp, ui::UIPointerDevice::Mouse, x, y));
    }

    MonoTextContext text;
    ui::UIRunLoop runLoop;
    FakeViewManager manager;
    FakeClipboard clipboard;
    int changes = 0;
};

} // namespace testing_support
