#pragma once

#include "support/fake_view_manager.h"
#include "support/mono_text_context.h"
#include "support/recording_draw_context.h"
#include "ui/event.h"
#include "ui/view.h"

#include <gtest/gtest.h>

#include <memory>

namespace testing_support {

// What the widget tests share: the monospaced text context (installed as the widgets' context before any
// widget is made), a view manager with a root view, and a recording drawing context on the same text
// context. draw() renders the root once with the given frame time in seconds.
class WidgetTest : public ::testing::Test {
protected:
    void draw(float frameTime = 0) {
        text.drawings.clear();
        context.calls.clear();
        context.prepareFrame(frameTime, 800, 600, 1);
        manager.root->updateLayout(false);
        manager.root->renderRoot(context, {0, 0});
    }
    template<class T>
    std::shared_ptr<T> attach(std::shared_ptr<T> view) {
        manager.root->addChild(view);
        return view;
    }

    MonoTextContext text;
    FakeViewManager manager;
    RecordingDrawContext context{&text};
};

// A single-pointer event in window points of the given type and device.
inline ui::UIEvent pointerEvent(ui::EventType type, float x, float y,
                                ui::UIPointerDevice device = ui::UIPointerDevice::Mouse, float prevX = -1,
                                float prevY = -1) {
    ui::UIPointerEntry entry{};
    entry.id = 1;
    entry.phase = type == ui::UET_PointerDown ? ui::UIPointerPhase::Down
                  : type == ui::UET_PointerUp ? ui::UIPointerPhase::Up
                                              : ui::UIPointerPhase::MovedInContact;
    entry.x = static_cast<int16_t>(x);
    entry.y = static_cast<int16_t>(y);
    entry.prevX = static_cast<int16_t>(prevX < 0 ? x : prevX);
    entry.prevY = static_cast<int16_t>(prevY < 0 ? y : prevY);
    entry.clickCount = 1;
    entry.contactSize = 1;
    return ui::UIEvent::makePointer(type, device, &entry, 1);
}

inline bool sameColor(const UIColor& a, const UIColor& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

inline ui::UIEvent keyEvent(ui::UIKeyCode code) {
    return ui::UIEvent::makeKey(ui::UET_KeyDown, code, 0);
}

inline ui::UIEvent characterEvent(char16_t unit) {
    return ui::UIEvent::makeCharacter(ui::UET_Character, unit);
}

// Press and release at the same point.
template<class View>
void clickAt(View& view, float x, float y, ui::UIPointerDevice device = ui::UIPointerDevice::Mouse) {
    view.onPointerDown(pointerEvent(ui::UET_PointerDown, x, y, device));
    view.onPointerUp(pointerEvent(ui::UET_PointerUp, x, y, device));
}

} // namespace testing_support
