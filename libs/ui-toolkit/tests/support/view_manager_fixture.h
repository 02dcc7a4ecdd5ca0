#pragma once

// A view manager over a 1000 x 800 root without a platform window: probe views that record what reaches
// them, events built as the window builds them, animations advanced by hand with a layout pass per frame.

#include "support/event_fixtures.h"
#include "ui/animation.h"
#include "ui/view_manager_impl.h"
#include "ui/window.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace testing_support {

using ui::EventType;
using ui::UIEvent;
using ui::UIKeyCode;
using ui::UIPointerPhase;
using ui::UIView;

// Records what reaches it; `takesPress` answers pointer downs and hovers, `acceptsFocus` answers the
// first-responder request.
class ProbeView final : public UIView {
public:
    ProbeView(float x, float y, float w, float h, std::vector<std::string>* log, const char* name)
        : UIView({x, y}, {w, h}), log_(log), name_(name) {}

    // Like the widgets, it takes presses and hovers inside itself only.
    bool onPointerDown(const UIEvent& event) override {
        return takesPress && isEventInside(event, false) && (note("down"), true);
    }
    void onPointerMove(const UIEvent&) override { note("move"); }
    void onPointerUp(const UIEvent&) override { note("up"); }
    bool onPointerHover(const UIEvent& event) override {
        return takesPress && isEventInside(event, false) && (note("hover"), true);
    }
    void onPointerCancel(const UIEvent&) override { note("cancel"); }
    bool onKeyDown(const UIEvent&) override { return note("key"), takesKeys; }
    bool onCharacter(const UIEvent&) override { return note("char"), takesKeys; }
    bool onBecomeFirstResponder(UIView*) override {
        note(ui::getUIViewManager()->getFirstResponder() == this ? "become(current)" : "become");
        return acceptsFocus;
    }
    void onResignFirstResponder() override {
        note(ui::getUIViewManager()->getFirstResponder() == nullptr ? "resign(none)" : "resign");
    }
    bool onEvent(const UIEvent& event) override {
        if (event.type == ui::UET_KeyboardShift) {
            shifts.push_back(event.keyboardShift);
        }
        return answersBroadcasts;
    }
    bool onDrop(const UIEvent& event) override {
        drops.push_back(event.drop.phase);
        return UIView::onDrop(event);
    }

    bool takesPress = true;
    bool acceptsFocus = true;
    bool takesKeys = true;
    bool answersBroadcasts = false;
    std::vector<ui::UIKeyboardShiftPayload> shifts;
    std::vector<int> drops;

private:
    void note(const char* what) const {
        if (log_ != nullptr) {
            log_->push_back(std::string(name_) + ":" + what);
        }
    }
    std::vector<std::string>* log_;
    const char* name_;
};

// A headless window: scale, caption visibility and close requests only.
class HeadlessWindow final : public ui::UIWindow {
public:
    void render() override {}
    void update(std::uint32_t, std::uint64_t) override {}
    float getScale() const override { return scale; }
    void setPreferredStyle(std::int32_t style) override { preferredStyle = style; }
    bool setCaptionVisible(bool visible) override {
        captionVisible = visible;
        return true;
    }
    void requestClose() override { ++closeRequests; }
    float scale = 1.0f;
    int closeRequests = 0;
    bool captionVisible = true;
    std::int32_t preferredStyle = -1;
};

class ViewManagerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ui::UIAnimation::manager().stopAllAnimations();
        root = ui::makeSharedUIView("viewma9-1#UIView", {0, 0}, {1000, 800});
        manager = std::make_unique<ui::UIViewManagerImpl>(root, UIRect{0, 0, 0, 0});
        manager->attach(nullptr, nullptr, &window);
        content = manager->getContentViewShared();
        root->updateLayout(false);
    }
    void TearDown() override {
        manager.reset();
        ui::UIAnimation::manager().stopAllAnimations();
    }

    std::shared_ptr<ProbeView> addProbe(UIView& parent, float x, float y, float w, float h,
                                        const char* name) {
        auto view = std::make_shared<ProbeView>(x, y, w, h, &log, name);
        parent.addChild(view);
        return view;
    }
    bool send(UIEvent event) {
        ui::UIEventDispatch dispatch(&event);
        return manager->handleEvent(dispatch);
    }
    bool press(int16_t x, int16_t y) { return send(mouseEvent(UIPointerPhase::Down, x, y, x, y, 0)); }
    bool move(int16_t x, int16_t y) {
        return send(mouseEvent(UIPointerPhase::MovedInContact, x, y, x, y, 1));
    }
    bool release(int16_t x, int16_t y) { return send(mouseEvent(UIPointerPhase::Up, x, y, x, y, 2)); }
    bool hover(int16_t x, int16_t y) {
        return send(mouseEvent(UIPointerPhase::MovedWithoutContact, x, y, x, y, 0));
    }
    bool key(EventType type, UIKeyCode code) { return send(UIEvent::makeKey(type, code, 0)); }
    // Frames until the animations end, each with its layout pass.
    void settleAnimations() {
        for (int i = 0; i < 100 && ui::UIAnimation::manager().needsUpdate(); ++i) {
            ui::UIAnimation::manager().advance(0.05f);
            root->updateLayout(false);
        }
        root->updateLayout(false);
    }

    HeadlessWindow window;
    std::shared_ptr<UIView> root;
    std::unique_ptr<ui::UIViewManagerImpl> manager;
    std::shared_ptr<UIView> content;
    std::vector<std::string> log;
};

} // namespace testing_support
