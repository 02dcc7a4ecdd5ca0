#include "ui/event_recognizer.h"

#include "support/event_fixtures.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ui;
using testing_support::pointerAt;
using testing_support::StandInView;

// Accepts pointer events when told to, and records what it saw.
class ProbeRecognizer : public UIEventRecognizer {
public:
    ProbeRecognizer(std::string name, std::vector<std::string>* log, bool accepts, bool raw = false)
        : UIEventRecognizer(nullptr, raw), name_(std::move(name)), log_(log), accepts_(accepts) {}

    bool onPointerDown(const UIEvent& e) override { return record("down", e); }
    bool onPointerMove(const UIEvent& e) override { return record("move", e); }
    bool onPointerUp(const UIEvent& e) override { return record("up", e); }
    void onViewChanged(IUIEventTarget* view) override {
        log_->push_back(name_ + (view != nullptr ? ":bound" : ":unbound"));
    }

    int pointersSeen = 0;
    std::function<void()> onEvent;

private:
    bool record(const char* what, const UIEvent& event) {
        log_->push_back(name_ + ":" + what);
        pointersSeen = event.pointer.pointerCount;
        const bool accepts = accepts_;
        if (onEvent) {
            onEvent();
        }
        return accepts;
    }

    std::string name_;
    std::vector<std::string>* log_;
    bool accepts_;
};

using Log = std::vector<std::string>;

UIEvent twoFingerDown() {
    const UIPointerEntry entries[] = {pointerAt(UIPointerPhase::Down, 1, 1, 1, 1, 0),
                                      pointerAt(UIPointerPhase::Down, 5, 5, 5, 5, 0)};
    return UIEvent::makePointer(UET_PointerDown, UIPointerDevice::Touch, entries, 2);
}

class EventRecognizerTest : public ::testing::Test {
protected:
    Log log;
    StandInView view{0, 0, 100, 100};

    bool dispatch(UIEventRecognizer& head, UIEvent event) {
        UIEventDispatch record(&event);
        return head.handleEvent(record);
    }
};

TEST_F(EventRecognizerTest, EveryRecognizerSeesTheEventAndOnlyConsumersCount) {
    struct Case {
        bool firstAccepts, firstConsumes, secondAccepts;
        bool handled;
    };
    const Case cases[] = {
        {true, false, true, true},   // handled only through the second
        {true, false, false, false}, // the watcher alone never takes the event
        {true, true, false, true},   // the first takes it, the second still sees it
        {false, true, false, false},
    };
    for (const Case& c : cases) {
        log.clear();
        auto first = std::make_shared<ProbeRecognizer>("a", &log, c.firstAccepts);
        first->setConsumesEvents(c.firstConsumes);
        first->appendRecognizer(std::make_shared<ProbeRecognizer>("b", &log, c.secondAccepts));
        EXPECT_EQ(dispatch(*first, twoFingerDown()), c.handled);
        EXPECT_EQ(log, (Log{"a:down", "b:down"}));
    }
}

TEST_F(EventRecognizerTest, RawOrTranslatedEventByWantsRawEvent) {
    auto translated = std::make_shared<ProbeRecognizer>("t", &log, true, false);
    auto raw = std::make_shared<ProbeRecognizer>("r", &log, true, true);
    translated->appendRecognizer(raw);
    dispatch(*translated, twoFingerDown());
    EXPECT_EQ(translated->pointersSeen, 1);
    EXPECT_EQ(raw->pointersSeen, 2);
}

TEST_F(EventRecognizerTest, NonPointerAndOtherPointerTypesReachNoOperation) {
    auto probe = std::make_shared<ProbeRecognizer>("p", &log, true);
    const UIPointerEntry hover = pointerAt(UIPointerPhase::MovedWithoutContact, 1, 1, 0, 0, 0);
    for (const UIEvent& event : {UIEvent::makeKey(UET_KeyDown, UIKeyCode::Enter, 0),
                                 UIEvent::makePointer(UET_PointerHover, UIPointerDevice::Mouse, &hover, 1),
                                 UIEvent::makePointer(UET_PointerLeave, UIPointerDevice::Mouse, &hover, 1)}) {
        EXPECT_FALSE(dispatch(*probe, event));
    }
    EXPECT_TRUE(log.empty());
}

TEST_F(EventRecognizerTest, AppendingBindsTheNewcomerToTheChainsViewOnce) {
    auto head = std::make_shared<ProbeRecognizer>("a", &log, false);
    head->bindView(&view, true);
    auto second = std::make_shared<ProbeRecognizer>("b", &log, false);
    head->appendRecognizer(second);
    auto third = std::make_shared<ProbeRecognizer>("c", &log, false);
    head->appendRecognizer(third);
    EXPECT_EQ(log, (Log{"a:bound", "b:bound", "c:bound"}));
    EXPECT_EQ(third->view(), &view);
    EXPECT_EQ(second->next(), third);

    log.clear();
    head->bindView(&view, true); // already bound: nobody is told again
    EXPECT_TRUE(log.empty());

    head->detach();
    EXPECT_EQ(log, (Log{"a:unbound", "b:unbound", "c:unbound"}));
    EXPECT_EQ(head->next(), nullptr);
    EXPECT_EQ(second->next(), nullptr);
    EXPECT_EQ(third->view(), nullptr);
}

TEST_F(EventRecognizerTest, AppendingARecognizerAlreadyInTheChainIsFatal) {
    auto head = std::make_shared<ProbeRecognizer>("a", &log, false);
    auto second = std::make_shared<ProbeRecognizer>("b", &log, false);
    head->appendRecognizer(second);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(head->appendRecognizer(second), "next.get\\(\\) != this");
}

TEST_F(EventRecognizerTest, RecognitionCancelsTheViewsPointerThenReportsStateThenAction) {
    std::vector<std::string> order;
    class ActionProbe : public UIEventRecognizer {
    public:
        explicit ActionProbe(Action action) : UIEventRecognizer(std::move(action), false) {}
        void recognize(const UIEvent& event) { notifyRecognized(event); }
    };
    auto withAction = std::make_shared<ActionProbe>([&order](UIEventRecognizer*, const UIEvent& event) {
        order.push_back("action:" + std::to_string(event.type));
    });
    withAction->bindView(&view, true);
    withAction->setStateCallback([&order](UIEventRecognizer*, bool recognized) {
        order.push_back(recognized ? "state:true" : "state:false");
    });
    withAction->recognize(twoFingerDown());
    ASSERT_EQ(view.cancels.size(), 1u);
    EXPECT_EQ(view.cancels[0].flags, 0u); // the view alone, not its children
    EXPECT_EQ(order, (Log{"state:true", "action:2"}));

    withAction->setCancelsViewPointer(false);
    withAction->recognize(twoFingerDown());
    EXPECT_EQ(view.cancels.size(), 1u);
}

TEST_F(EventRecognizerTest, ChainRemovedFromItsViewDuringItsOwnDispatch) {
    // The view's only owner of the chain is `owner`; the first recogniser drops it mid-dispatch, as a
    // view that removes its recognisers from inside a gesture action does.
    std::shared_ptr<UIEventRecognizer> owner = std::make_shared<ProbeRecognizer>("a", &log, true);
    owner->bindView(&view, true);
    owner->appendRecognizer(std::make_shared<ProbeRecognizer>("b", &log, true));
    auto* first = static_cast<ProbeRecognizer*>(owner.get());
    first->onEvent = [&owner] {
        owner->detach();
        owner.reset();
    };
    UIEvent event = twoFingerDown();
    UIEventDispatch record(&event);
    UIEventRecognizer* head = owner.get();
    EXPECT_TRUE(head->handleEvent(record));
    // The dismantled chain ends the walk; both recognisers are gone once the dispatch let go of them.
    EXPECT_EQ(log, (Log{"a:bound", "b:bound", "a:down", "a:unbound", "b:unbound"}));
    EXPECT_EQ(owner, nullptr);
}

} // namespace
