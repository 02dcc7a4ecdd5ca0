#include "support/fake_view_manager.h"
#include "ui/event.h"
#include "ui/event_handler.h"
#include "ui/event_recognizer.h"
#include "ui/view.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace ui {
namespace {

UIEvent eventPointer(UIPointerPhase phase, int x, int y) {
    UIEvent e = UIEvent{};
    e.type = UET_PointerDown;
    e.pointer.pointerCount = 1;
    e.pointer.deviceKind = UIPointerDevice::Mouse;
    e.pointer.buttons = 1;
    e.pointer.pointers[0].id = 1;
    e.pointer.pointers[0].phase = phase;
    e.pointer.pointers[0].x = static_cast<std::int16_t>(x);
    e.pointer.pointers[0].y = static_cast<std::int16_t>(y);
    e.pointer.pointers[0].clickCount = 1;
    return e;
}

UIEvent eventKey(EventType type, int code) {
    UIEvent e = UIEvent{};
    e.type = type;
    e.key.keyCode = static_cast<UIKeyCode>(code);
    e.key.modifiers = 0;
    return e;
}

// A view that answers pointer downs as told and writes down what reached it.
class ProbeView : public UIView {
public:
    ProbeView(std::vector<std::string>* log, std::string name, math::vec2 p, UISize s, bool takes)
        : UIView(p, s), log_(log), name_(std::move(name)), takes_(takes) {}
    bool onPointerDown(const UIEvent&) override {
        log_->push_back(name_ + " down");
        if (onDown) {
            onDown();
        }
        return takes_;
    }
    void onPointerUp(const UIEvent&) override { log_->push_back(name_ + " up"); }
    void onPointerCancel(const UIEvent&) override { log_->push_back(name_ + " cancel"); }
    bool onKeyDown(const UIEvent&) override {
        log_->push_back(name_ + " key");
        return takes_;
    }
    bool onEvent(const UIEvent& e) override {
        log_->push_back(name_ + " event " + std::to_string(e.type));
        return false;
    }
    void onDescendantBecameFirstResponder(UIView*) override {
        log_->push_back(name_ + " descendant focused");
    }
    std::function<void()> onDown;

private:
    std::vector<std::string>* log_;
    std::string name_;
    bool takes_;
};

class ViewEventsTest : public ::testing::Test {
protected:
    std::shared_ptr<ProbeView> probe(const char* name, math::vec2 p, UISize s, bool takes) {
        return std::make_shared<ProbeView>(&log, name, p, s, takes);
    }
    std::uint32_t send(UIView& root, UIEvent event, std::shared_ptr<UIView>* handler = nullptr) {
        root.updateLayout(false);
        UIEventDispatch dispatch(&event);
        const std::uint32_t r = root.dispatchEvent(dispatch, true);
        if (handler != nullptr) {
            *handler = dispatch.handlerView;
        }
        return r;
    }
    std::vector<std::string> log;
};

TEST_F(ViewEventsTest, TopmostChildFirstThenFallThroughToBlockingParent) {
    auto parent = probe("parent", {0, 0}, {100, 100}, false);
    auto below = probe("below", {10, 10}, {50, 50}, false);
    auto above = probe("above", {20, 20}, {50, 50}, false);
    parent->addChild(below);
    parent->addChild(above);
    std::shared_ptr<UIView> handler;
    EXPECT_EQ(send(*parent, eventPointer(UIPointerPhase::Down, 30, 30), &handler), DR_NotHandled);
    EXPECT_EQ(log, (std::vector<std::string>{"above down", "below down", "parent down"}));

    parent->setUserInteractionMode(UIM_UserInteractionBlocking);
    log.clear();
    EXPECT_EQ(send(*parent, eventPointer(UIPointerPhase::Down, 30, 30), &handler), DR_Blocked);
    EXPECT_EQ(handler, parent) << "a blocking view takes what nothing handled inside it";

    auto taker = probe("taker", {20, 20}, {50, 50}, true);
    parent->addChild(taker);
    EXPECT_EQ(send(*parent, eventPointer(UIPointerPhase::Down, 30, 30), &handler), DR_Handled);
    EXPECT_EQ(handler, taker);
}

TEST_F(ViewEventsTest, ClippingParentsTestOnlyDownHoverAndWheel) {
    auto parent = probe("parent", {0, 0}, {50, 50}, false);
    auto child = probe("child", {40, 40}, {40, 40}, true);
    parent->addChild(child);
    parent->setClipsToBounds(true);
    EXPECT_EQ(send(*parent, eventPointer(UIPointerPhase::Down, 70, 70)), DR_NotHandled);
    EXPECT_EQ(log, (std::vector<std::string>{"parent down"}));
    log.clear();
    EXPECT_EQ(send(*parent, eventPointer(UIPointerPhase::Up, 70, 70)), DR_Handled);
    EXPECT_EQ(log, (std::vector<std::string>{"child up"})) << "pointer up is passed on outside the bounds";

    UIEvent wheel = UIEvent{};
    wheel.type = UET_Wheel;
    wheel.wheel = {0, 70, 70, -1.0f / 3, 0, 0};
    log.clear();
    send(*parent, wheel);
    EXPECT_EQ(log, (std::vector<std::string>{"parent event 8"}))
        << "a wheel outside the clip stays with the parent";
    wheel.wheel.x = 45;
    wheel.wheel.y = 45;
    log.clear();
    send(*parent, wheel);
    EXPECT_EQ(log, (std::vector<std::string>{"child event 8", "parent event 8"}));
}

TEST_F(ViewEventsTest, InteractionModesAndEnabledState) {
    struct Case {
        std::uint8_t mode;
        bool enabled;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {UIM_UserInteractionEnabled, true, {"child down", "view down"}},
        {UIM_UserInteractionEnabled, false, {}},
        {UIM_UserInteractionEnabled | UIM_EvenWhenDisabled, false, {"child down", "view down"}},
        {UIM_UserInteractionDisabled, true, {}},
        {UIM_UserInteractionDisabledForViewOnly, true, {"child down"}},
        {UIM_ChildrenOnly, true, {"child down"}},
    };
    for (const Case& c : cases) {
        log.clear();
        auto view = probe("view", {0, 0}, {50, 50}, false);
        view->addChild(probe("child", {0, 0}, {50, 50}, false));
        view->setUserInteractionMode(c.mode);
        view->setEnabled(c.enabled);
        send(*view, eventPointer(UIPointerPhase::Down, 5, 5));
        EXPECT_EQ(log, c.expected) << int(c.mode) << " " << c.enabled;
    }
}

TEST_F(ViewEventsTest, KeysAndOtherEventsReachTypedHandlers) {
    auto view = probe("view", {0, 0}, {50, 50}, true);
    std::shared_ptr<UIView> handler;
    EXPECT_EQ(send(*view, eventKey(UET_KeyDown, 10), &handler), DR_Handled);
    EXPECT_EQ(handler, view);
    UIEvent focus = UIEvent{};
    focus.type = UET_FocusLost;
    EXPECT_EQ(send(*view, focus), DR_NotHandled);
    EXPECT_EQ(log, (std::vector<std::string>{"view key", "view event 19"}));
}

// A filter with scripted answers.
class ScriptedHandler : public UIEventHandler {
public:
    UIEventResult onPreviewEvent(UIEventDispatch&) override { return preview; }
    UIEventResult onPointerDown(const UIEvent&) override {
        ++downs;
        return down;
    }
    void onEventDispatched(UIEventDispatch&) override { ++dispatched; }
    void onAttached(bool attached, UIView*) override { attachments.push_back(attached); }
    UIEventResult preview;
    UIEventResult down;
    int downs = 0;
    int dispatched = 0;
    std::vector<bool> attachments;
};

TEST_F(ViewEventsTest, EventHandlerFlagsStopAndReplaceTheViewsAnswer) {
    auto view = probe("view", {0, 0}, {50, 50}, false);
    view->addChild(probe("child", {0, 0}, {50, 50}, true));
    ScriptedHandler handler;
    view->setEventHandler(&handler);
    view->setEventHandler(&handler);
    EXPECT_EQ(handler.attachments, (std::vector<bool>{true}));

    handler.down = {false, kEventResultStop};
    EXPECT_EQ(send(*view, eventPointer(UIPointerPhase::Down, 5, 5)), DR_NotHandled);
    EXPECT_EQ(log, (std::vector<std::string>{"view down"})) << "stopped: the children do not see it";

    log.clear();
    handler.down = {true, kEventResultStop | kEventResultCounts};
    std::shared_ptr<UIView> captured;
    EXPECT_EQ(send(*view, eventPointer(UIPointerPhase::Down, 5, 5), &captured), DR_Handled);
    EXPECT_TRUE(log.empty()) << "the handler's answer stands for the view's own";
    EXPECT_EQ(captured, view);

    handler.preview = {true, 0};
    const int downs = handler.downs;
    EXPECT_EQ(send(*view, eventPointer(UIPointerPhase::Down, 5, 5)), DR_Handled);
    EXPECT_EQ(handler.downs, downs) << "a handled preview skips the typed operations";
    EXPECT_EQ(log, (std::vector<std::string>{"child down"}));
    EXPECT_EQ(handler.dispatched, 3);
    view->setEventHandler(nullptr);
    EXPECT_EQ(handler.attachments, (std::vector<bool>{true, false}));
}

class CountingRecognizer : public UIEventRecognizer {
public:
    CountingRecognizer(bool takes, bool raw) : UIEventRecognizer({}, raw), takes_(takes) {}
    bool onPointerDown(const UIEvent& e) override {
        seenPointers.push_back(e.pointer.pointerCount);
        return takes_;
    }
    void onPointerCancel(const UIEvent&) override { ++cancels; }
    void onViewChanged(IUIEventTarget* v) override { views.push_back(v); }
    void recognize(const UIEvent& e) { notifyRecognized(e); }
    std::vector<int> seenPointers;
    std::vector<IUIEventTarget*> views;
    int cancels = 0;

private:
    bool takes_;
};

TEST_F(ViewEventsTest, RecogniserChainSeesEventsAfterTheChildren) {
    auto view = probe("view", {0, 0}, {50, 50}, false);
    auto watcher = std::make_shared<CountingRecognizer>(true, true);
    watcher->setConsumesEvents(false);
    auto taker = std::make_shared<CountingRecognizer>(true, false);
    view->addEventRecognizer(watcher);
    view->addEventRecognizer(taker);
    EXPECT_EQ(taker->views, (std::vector<IUIEventTarget*>{view.get()})) << "bound once when appended";
    UIEvent twoFingers = eventPointer(UIPointerPhase::Down, 5, 5);
    twoFingers.pointer.pointerCount = 2;
    twoFingers.pointer.pointers[1] = twoFingers.pointer.pointers[0];
    EXPECT_EQ(send(*view, twoFingers), DR_Handled);
    EXPECT_EQ(watcher->seenPointers, (std::vector<int>{2})) << "raw event";
    EXPECT_EQ(taker->seenPointers, (std::vector<int>{1})) << "translated event";
    EXPECT_TRUE(log.empty()) << "the chain took it before the typed handler";

    taker->recognize(twoFingers);
    EXPECT_EQ(log, (std::vector<std::string>{"view cancel"}));
    EXPECT_DEATH(view->addEventRecognizer(taker), "");
    view->removeAllEventRecognizers();
    EXPECT_EQ(taker->views.back(), nullptr);
    EXPECT_EQ(watcher->next(), nullptr);
}

TEST_F(ViewEventsTest, CancelPointerTellsAncestorsOnceAndTheSubtree) {
    auto root = probe("root", {0, 0}, {50, 50}, false);
    auto view = probe("view", {0, 0}, {50, 50}, false);
    auto child = probe("child", {0, 0}, {50, 50}, false);
    root->addChild(view);
    view->addChild(child);
    ScriptedHandler rootHandler;
    root->setEventHandler(&rootHandler);
    auto recognizer = std::make_shared<CountingRecognizer>(false, false);
    view->addEventRecognizer(recognizer);
    const UIEvent cancel = eventPointer(UIPointerPhase::Cancelled, 0, 0);
    view->cancelPointer(&cancel, 2);
    EXPECT_EQ(log, (std::vector<std::string>{"child cancel", "view cancel"}));
    EXPECT_EQ(recognizer->cancels, 1);
    root->setEventHandler(nullptr);
}

TEST_F(ViewEventsTest, ViewRemovedDuringItsOwnDispatchSurvivesIt) {
    auto root = probe("root", {0, 0}, {100, 100}, false);
    std::weak_ptr<UIView> watch;
    {
        auto doomed = probe("doomed", {0, 0}, {50, 50}, true);
        root->addChild(doomed);
        watch = doomed;
        doomed->onDown = [&root, raw = doomed.get()] {
            raw->removeFromParent(true);
            root->compactChildren(false); // drops the parent's last reference
        };
    }
    std::shared_ptr<UIView> handler;
    EXPECT_EQ(send(*root, eventPointer(UIPointerPhase::Down, 5, 5), &handler), DR_Handled);
    EXPECT_EQ(handler, watch.lock()) << "the dispatch record keeps the handling view alive";
    handler.reset();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(root->liveChildCount(), 0u);
}

TEST_F(ViewEventsTest, HitTestingHelpers) {
    auto parent = probe("parent", {100, 50}, {20, 10}, false);
    parent->updateLayout(false);
    UIEvent e = eventPointer(UIPointerPhase::Down, 120, 60);
    math::vec2 local{};
    EXPECT_TRUE(parent->isPointerInside(e, &local, 0));
    EXPECT_FLOAT_EQ(local.x, 20);
    EXPECT_FALSE(parent->isPointerInside(e, nullptr, 3)) << "no such pointer";
    UIEvent out = UIEvent{};
    ASSERT_TRUE(parent->toLocalEvent(e, out));
    EXPECT_EQ(out.pointer.pointers[0].x, 20);
    EXPECT_EQ(out.pointer.pointers[0].y, 10);
    UIEvent tooMany = e;
    tooMany.pointer.pointerCount = 9; // a damaged count: only the five entries there are converted
    ASSERT_TRUE(parent->toLocalEvent(tooMany, out));
    EXPECT_EQ(out.pointer.pointers[0].x, 20);
    EXPECT_FALSE(parent->isPointerInside(tooMany, nullptr, 7));
    UIEvent key = eventKey(UET_KeyDown, 2);
    out.type = UET_None;
    EXPECT_FALSE(parent->toLocalEvent(key, out));
    EXPECT_EQ(out.type, UET_None) << "the output is left alone";
    EXPECT_TRUE(parent->isEventInside(key, true));
    EXPECT_FALSE(parent->isEventInside(key, false));
    parent->setHidden(true);
    EXPECT_FALSE(parent->isPointerInside(e, nullptr, 0));
}

TEST_F(ViewEventsTest, TranslationOfRawPointerEvents) {
    struct Case {
        UIPointerPhase phase;
        EventType translated;
    };
    for (const Case& c :
         {Case{UIPointerPhase::Down, UET_PointerDown}, Case{UIPointerPhase::MovedInContact, UET_PointerMove},
          Case{UIPointerPhase::Unchanged, UET_PointerMove}, Case{UIPointerPhase::Up, UET_PointerUp},
          Case{UIPointerPhase::Cancelled, UET_PointerCancel},
          Case{UIPointerPhase::MovedWithoutContact, UET_PointerHover},
          Case{static_cast<UIPointerPhase>(9), UET_None}}) {
        UIEvent e = eventPointer(c.phase, 1, 1);
        e.pointer.pointerCount = 2;
        UIEventDispatch d(&e);
        EXPECT_EQ(d.translated->type, c.translated) << static_cast<int>(c.phase);
        EXPECT_EQ(d.translated->pointer.pointerCount, 1);
        EXPECT_EQ(d.raw, &e);
    }
    UIEvent enter = eventPointer(UIPointerPhase::MovedWithoutContact, 1, 1);
    enter.type = UET_PointerEnter;
    UIEventDispatch d(&enter);
    EXPECT_EQ(d.translated, d.raw);
}

TEST_F(ViewEventsTest, BroadcastOnlyTakesBroadcastEvents) {
    auto view = probe("view", {0, 0}, {10, 10}, false);
    UIEvent e = UIEvent{};
    e.type = UET_InputDeviceChanged;
    e.inputMode.mouseMode = 1;
    EXPECT_FALSE(view->handleBroadcastEvent(e));
    EXPECT_EQ(log, (std::vector<std::string>{"view event 21"}));
    EXPECT_DEATH(view->handleBroadcastEvent(eventKey(UET_KeyDown, 1)), "UET_InputDeviceChanged");
}

TEST_F(ViewEventsTest, FocusChainRules) {
    testing_support::FakeViewManager manager;
    auto form = probe("form", {0, 0}, {100, 100}, false);
    manager.root->addChild(form);
    auto make = [&form] {
        auto view = makeSharedUIView("viewev0-1#UIView", {0, 0}, {10, 10});
        form->addChild(view);
        return view;
    };
    auto a = make();
    auto b = make();
    auto c = make();
    auto d = make();
    auto single = make();
    auto plain = makeSharedUIView("viewev0-2#UIView", {0, 0}, {10, 10});
    EXPECT_FALSE(plain->onBecomeFirstResponder(nullptr)) << "no next view";
    single->setSelfAsNextResponder();
    EXPECT_TRUE(single->onBecomeFirstResponder(nullptr));
    EXPECT_EQ(single->getNextFirstResponder(), nullptr) << "a chain of one has no other next view";

    a->setNextFirstResponder(b);
    b->setNextFirstResponder(c);
    c->setNextFirstResponder(a);
    plain->setNextFirstResponder(d);
    EXPECT_FALSE(a->isResponderChainHead()) << "a is in a ring: it has a previous responder";
    EXPECT_TRUE(plain->isResponderChainHead());
    EXPECT_TRUE(b->onBecomeFirstResponder(a.get()));
    EXPECT_TRUE(c->onBecomeFirstResponder(a.get()));
    EXPECT_FALSE(d->onBecomeFirstResponder(a.get())) << "outside the ring";
    EXPECT_EQ(std::count(log.begin(), log.end(), "form descendant focused"), 3);

    // A chain that runs into a view linked to itself ends instead of looping.
    auto x = makeSharedUIView("viewev0-3#UIView", {0, 0}, {10, 10});
    auto y = makeSharedUIView("viewev0-4#UIView", {0, 0}, {10, 10});
    x->setNextFirstResponder(y);
    y->setSelfAsNextResponder();
    EXPECT_FALSE(d->onBecomeFirstResponder(x.get()));

    a->setNextFirstResponder(b); // re-linking to the same predecessor is allowed
    EXPECT_DEATH(d->setNextFirstResponder(b), "Invalid responder chain");

    auto loose = makeSharedUIView("viewev0-5#UIView", {0, 0}, {10, 10});
    auto head = makeSharedUIView("viewev0-6#UIView", {0, 0}, {10, 10});
    head->setNextFirstResponder(loose);
    loose.reset();
    EXPECT_EQ(head->getNextFirstResponder(), nullptr) << "weak links end where a view died";
    EXPECT_FALSE(head->isResponderChainHead());
}

} // namespace
} // namespace ui
