// Messages of the notification centre (queueing, merging, five at a time, time-outs, row sizes) and the
// interaction hints, driven frame by frame with the test's run loop and animation clock.

#include "support/help_fixture.h"
#include "support/recording_draw_context.h"
#include "ui/animation.h"
#include "ui/button.h"
#include "ui/graphics_resources.h"
#include "ui/interaction_hint_view.h"
#include "ui/label.h"
#include "ui/notification_center.h"
#include "ui/table_view.h"
#include "ui/table_view_cell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using namespace ui;

// A headless window whose screenshots are bitmaps without a graphics context; it keeps the last one weakly.
class SnapshotWindow final : public UIWindow {
public:
    void render() override {}
    void update(std::uint32_t, std::uint64_t) override {}
    std::shared_ptr<UIBitmap> createScreenshot(UIView*, std::uint32_t) override {
        auto bitmap = std::make_shared<UIBitmap>();
        bitmap->bind(reinterpret_cast<UIBitmapHandle>(&handleTag), nullptr, UISize{80, 40});
        last = bitmap;
        return bitmap;
    }
    std::weak_ptr<UIBitmap> last;
    int handleTag = 0;
};

// A headless window that can stand minimised.
class MinimisableWindow final : public UIWindow {
public:
    void render() override {}
    void update(std::uint32_t, std::uint64_t) override {}
    UIWindowModeState getWindowMode() const override { return {0, minimised}; }
    bool minimised = false;
};

class NotificationCenterTest : public testing_support::HelpFixture {
protected:
    UINotificationCenter& center() { return *manager->getNotificationCenter(); }

    // One frame: the run loop first (the centre's update), then the animations (the table's row changes).
    void frame(std::uint32_t ms) {
        runLoop.update(ms, clockMs += ms);
        UIAnimation::manager().advance(static_cast<float>(ms) / 1000.0f);
    }
    void frames(std::uint32_t totalMs, std::uint32_t stepMs = 50) {
        for (std::uint32_t t = 0; t < totalMs; t += stepMs) {
            frame(stepMs);
        }
    }
    // Steps the clock in passes of 16 ms for totalMs; pass(drawNeeded) runs after each, told whether the
    // window has something to draw.
    template<typename Pass>
    void runPasses(std::uint32_t totalMs, Pass&& pass) {
        constexpr std::uint32_t kPassMs = 16;
        for (std::uint32_t t = 0; t < totalMs; t += kPassMs) {
            frame(kPassMs);
            root->updateLayout(false);
            pass(root->needsDisplay(true) || UIAnimation::manager().needsUpdate());
        }
    }
    // The hint the notification center showed last (the overlay layer's top view), or null.
    UIInteractionHintView* lastHint() {
        UIView& host = *manager->getOverlayLayer();
        const std::size_t count = host.getChildren().size();
        return count == 0 ? nullptr
                          : dynamic_cast<UIInteractionHintView*>(host.getChildren()[count - 1].view.get());
    }
    // Frames until the table's row animation is over.
    void settle() {
        for (int i = 0; i < 100 && UIAnimation::manager().needsUpdate(); ++i) {
            UIAnimation::manager().advance(0.05f);
        }
    }
    // Hands the surface caches back before the recording context they were made on goes.
    struct SurfaceCacheRelease {
        UIView& root;
        ~SurfaceCacheRelease() { root.releaseSurfaceCache(true); }
    };
    // The waiting hint's outline around the 80 x 40 target among a frame's recorded calls.
    static const testing_support::RecordingDrawContext::Call*
    hintOutline(const testing_support::RecordingDrawContext& context) {
        for (const auto& call : context.calls) {
            if (call.name == "strokeRect" && call.rect.width() > 79 && call.rect.width() < 85) {
                return &call;
            }
        }
        return nullptr;
    }
    std::vector<std::u16string> shownTexts() {
        std::vector<std::u16string> texts;
        for (const UINotificationRecord& record : center().shownRecords()) {
            texts.emplace_back(record.text.c_str());
        }
        return texts;
    }
};

TEST_F(NotificationCenterTest, TheListSitsAtTheTopRightAndLetsTouchesThrough) {
    UITableView& table = *center().getTableView();
    EXPECT_EQ(table.getParent(), manager->getOverlayLayer());
    EXPECT_EQ(table.getSize().width, 298);
    EXPECT_EQ(table.getPosition().y, 62);
    EXPECT_EQ(table.getFrame().right, manager->getOverlayLayer()->getSize().width - 2);
    EXPECT_EQ(table.getUserInteractionMode(), UIM_UserInteractionDisabled);
    EXPECT_TRUE(runLoop.isRegistered(&center()));
}

TEST_F(NotificationCenterTest, RepeatsAreQueuedOnceAndAShownRepeatKeepsTheLongerTime) {
    center().showNotification(u"Saved", 2.0f, 1, -1);
    center().showNotification(u"Saved", 2.0f, 1, -1);
    center().showNotification(u"Saved", 2.0f, 2, -1); // another kind is another message
    EXPECT_EQ(center().pendingRecords().size(), 2u);

    frame(16);
    settle();
    ASSERT_EQ(center().shownRecords().size(), 2u);
    frames(1000);
    center().showNotification(u"Saved", 5.0f, 1, -1);
    frame(50);
    EXPECT_TRUE(center().pendingRecords().empty()) << "merged into the shown row";
    ASSERT_EQ(center().shownRecords().size(), 2u);
    EXPECT_FLOAT_EQ(center().shownRecords()[0].remaining, 5.0f) << "the larger time, not yet counted down";
    // The shorter of the two does not shorten the shown one.
    center().showNotification(u"Saved", 0.5f, 1, -1);
    frame(50);
    EXPECT_GT(center().shownRecords()[0].remaining, 4.5f);
}

TEST_F(NotificationCenterTest, AGroupReplacesTheTextOfAWaitingOrShownMessage) {
    center().showNotification(u"Uploading 1 of 3", 10.0f, 1, 7);
    center().showNotification(u"Uploading 2 of 3", 10.0f, 1, 7);
    center().showNotification(u"Other", 10.0f, 1, -1);
    center().showNotification(u"Other too", 10.0f, 1, -1); // group -1 never merges
    ASSERT_EQ(center().pendingRecords().size(), 3u);
    EXPECT_EQ(std::u16string(center().pendingRecords()[0].text.c_str()), u"Uploading 2 of 3");

    frame(16);
    settle();
    center().showNotification(u"Uploading 3 of 3", 10.0f, 1, 7);
    frame(16);
    settle();
    EXPECT_EQ(shownTexts(), (std::vector<std::u16string>{u"Uploading 3 of 3", u"Other", u"Other too"}));
    EXPECT_EQ(center().pendingRecords().size(), 0u);
}

TEST_F(NotificationCenterTest, FiveAreShownAndTheRestFollowAsRowsTimeOut) {
    const char16_t* texts[] = {u"one", u"two", u"three", u"four", u"five", u"six", u"seven"};
    // Frames in which the table animates a row change count for no message, so the times are far apart.
    float seconds = 1.0f;
    for (const char16_t* text : texts) {
        center().showNotification(text, seconds, 0, -1);
        seconds += 2.0f;
    }
    frame(16);
    settle();
    EXPECT_EQ(shownTexts(), (std::vector<std::u16string>{u"one", u"two", u"three", u"four", u"five"}));
    EXPECT_EQ(center().getTableView()->numberOfRows(), 5);
    EXPECT_EQ(center().pendingRecords().size(), 2u);

    frames(1100);
    settle();
    EXPECT_EQ(shownTexts(), (std::vector<std::u16string>{u"two", u"three", u"four", u"five", u"six"}));
    frames(2500);
    settle();
    EXPECT_EQ(shownTexts(), (std::vector<std::u16string>{u"three", u"four", u"five", u"six", u"seven"}));
    frames(20000);
    settle();
    frame(16);
    EXPECT_TRUE(center().shownRecords().empty());
    EXPECT_EQ(center().getTableView()->numberOfRows(), 0);
}

TEST_F(NotificationCenterTest, NothingChangesWhileTheTableAnimatesARowChange) {
    center().showNotification(u"first", 1.0f, 0, -1);
    frame(16); // inserts the row and starts its animation
    ASSERT_TRUE(center().getTableView()->isApplyingRowChanges());
    center().showNotification(u"second", 1.0f, 0, -1);
    runLoop.update(500, clockMs += 500); // the animation clock stands still
    EXPECT_EQ(center().shownRecords().size(), 1u);
    EXPECT_FLOAT_EQ(center().shownRecords()[0].remaining, 1.0f) << "the frame's time counts for nobody";
    settle();
    frame(16);
    EXPECT_EQ(center().shownRecords().size(), 2u);
}

TEST_F(NotificationCenterTest, RowHeightsFollowTheMeasuredTextAndTheIconColumn) {
    // 298 wide: 278 units for a message without icon (34 glyphs a line), 218 with one (27 glyphs).
    const std::u16string thirty(30, u'x');
    center().showNotification(thirty.c_str(), 9.0f, 0, -1);
    center().showNotification(thirty.c_str(), 9.0f, 1, -1);
    center().showNotification(u"short", 9.0f, 1, -1);
    const auto& pending = center().pendingRecords();
    ASSERT_EQ(pending.size(), 3u);
    EXPECT_EQ(pending[0].textHeight, 16) << "fits one line without the icon";
    EXPECT_EQ(pending[1].textHeight, 32) << "wraps beside the icon";
    frame(16);
    settle();
    UITableView& table = *center().getTableView();
    EXPECT_EQ(table.rowRecord(0)->height, 60) << "the minimum";
    EXPECT_EQ(table.rowRecord(1)->height, 62) << "text height + 30";
    UITableViewCell* cell = table.visibleCellForRow(2);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->getContentView()->getChildren()[0].view->getSize().height, 50)
        << "the background is 10 shorter than the row";
}

TEST_F(NotificationCenterTest, ASingleHintPulsesOnceAndGoesAWaitingOneStaysUntilTouched) {
    auto target = makeSharedUIView("notifi9-1#UIView", {100, 600}, {80, 40});
    content->addChild(target);
    root->updateLayout(false);
    UIView& host = *manager->getOverlayLayer();
    const std::size_t before = host.liveChildCount();

    center().showInteractionHint(target, nullptr, 2, 0);
    center().showInteractionHint(target, nullptr, 3, 1);
    ASSERT_EQ(host.liveChildCount(), before + 2);
    root->updateLayout(false);
    auto* single = dynamic_cast<UIInteractionHintView*>(host.getChildren()[before].view.get());
    auto* waiting = dynamic_cast<UIInteractionHintView*>(host.getChildren()[before + 1].view.get());
    ASSERT_NE(single, nullptr);
    ASSERT_NE(waiting, nullptr);
    EXPECT_FALSE(single->waitsForUser());
    EXPECT_TRUE(waiting->waitsForUser());
    EXPECT_EQ(waiting->getBubbleColor().a, 0.85f);
    EXPECT_EQ(single->getPosition().x, 100) << "without text the hint covers the target";

    for (int i = 0; i < 60; ++i) { // 3 s: the single pulse of 1.3 s there and back is over
        UIAnimation::manager().advance(0.05f);
    }
    EXPECT_EQ(host.liveChildCount(), before + 1);
    UIEvent down = UIEvent::makePointer(UET_PointerDown, UIPointerDevice::Touch, nullptr, 0);
    waiting->onPointerDown(down);
    EXPECT_TRUE(waiting->isDismissing());
    settle();
    EXPECT_EQ(host.liveChildCount(), before);
}

// A waiting hint pulses until it is answered, but the window draws its pulse at the hint's own pace, not
// on every pass, and draws nothing for it while minimised. Passes of 16 ms as the main loop makes them; a
// frame is drawn when the window would draw one (a view asks for it or an animation runs).
TEST_F(NotificationCenterTest, AWaitingHintPulsesAtItsOwnPaceAndNotWhileTheWindowIsMinimised) {
    MinimisableWindow shown;
    manager->attach(nullptr, &runLoop, &shown);
    auto target = makeSharedUIView("notifi9-1#UIView", {100, 600}, {80, 40});
    content->addChild(target);
    root->updateLayout(false);
    testing_support::RecordingDrawContext context;
    const SurfaceCacheRelease release{*root};
    std::vector<UIRect> spots; // the hint's outline, in its own coordinates over the 80 x 40 target
    int drawn = 0;
    const auto passes = [&](std::uint32_t totalMs) {
        runPasses(totalMs, [&](bool drawNeeded) {
            if (!drawNeeded) {
                return;
            }
            context.calls.clear();
            root->updateSurfaceCaches(context);
            root->renderRoot(context, {0, 0});
            ++drawn;
            if (const auto* outline = hintOutline(context)) {
                spots.push_back(outline->rect);
            }
        });
    };
    center().showInteractionHint(target, nullptr, 1, 0);
    auto* hint = lastHint();
    ASSERT_NE(hint, nullptr);
    passes(1500); // the hint comes in over 1 s and then pulses
    ASSERT_TRUE(hint->pulsesEndlessly());

    drawn = 0;
    spots.clear();
    passes(4000);
    constexpr int kSteps = 4000 / static_cast<int>(UIInteractionHintView::kPulseStepMs);
    EXPECT_GE(drawn, kSteps - 2) << "the pulse goes on";
    EXPECT_LE(drawn, kSteps + 2) << "a frame a step, not one a pass (250 passes)";
    EXPECT_FALSE(UIAnimation::manager().needsUpdate());
    std::sort(spots.begin(), spots.end(), [](const UIRect& a, const UIRect& b) { return a.top < b.top; });
    ASSERT_FALSE(spots.empty());
    EXPECT_LE(spots.front().top, -1.5f) << "grows out by 2";
    EXPECT_GE(spots.back().top, -0.5f) << "and back to the target";

    shown.minimised = true;
    drawn = 0;
    passes(2000);
    EXPECT_EQ(drawn, 0) << "a minimised window draws no pulse";
    shown.minimised = false;
    passes(1000);
    EXPECT_GE(drawn, kSteps / 4 - 2) << "and pulses again once shown";

    UIEvent down = UIEvent::makePointer(UET_PointerDown, UIPointerDevice::Touch, nullptr, 0);
    hint->onPointerDown(down);
    passes(1000); // fades out and leaves
    drawn = 0;
    passes(2000);
    EXPECT_EQ(drawn, 0) << "nothing is drawn once it is gone";
    manager->attach(nullptr, &runLoop, &window);
}

// A waiting hint over a snapshot asks for a frame only for a step whose spot lands on other device pixels
// than the last frame drew (near the ends of the pulse several steps snap to the same pixels, and each such
// frame recorded the whole window to change nothing), and at every pass the last frame shows what a whole
// redraw would draw then. At pixel ratios 1 and 2.
TEST_F(NotificationCenterTest, AWaitingHintDrawsAStepOnlyWhenItsSpotLandsOnOtherPixels) {
    for (const float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        SnapshotWindow shooter;
        manager->attach(nullptr, &runLoop, &shooter);
        auto target = makeSharedUIView("notifi9-4#UIView", {100, 600}, {80, 40});
        content->addChild(target);
        root->updateLayout(false);
        testing_support::RecordingDrawContext shown;
        testing_support::RecordingDrawContext whole;
        const SurfaceCacheRelease release{*root};
        // The spot as the context snaps it: the outline around the snapshot, in the hint's coordinates.
        const auto drawnSpot = [&](testing_support::RecordingDrawContext& context) {
            context.calls.clear();
            context.prepareFrame(0, 1280, 800, scale);
            root->renderRoot(context, {0, 0});
            const auto* outline = hintOutline(context);
            return outline != nullptr ? context.snapRectToPixels(outline->rect) : UIRect{-1, -1, -1, -1};
        };
        UIRect last{};
        int drawn = 0;
        int repeated = 0; // frames that drew the spot on the pixels of the frame before
        int stale = 0;    // passes at which a whole redraw would draw another spot than the last frame
        float outmost = 0;
        const auto passes = [&](std::uint32_t totalMs) {
            runPasses(totalMs, [&](bool drawNeeded) {
                if (drawNeeded) {
                    shown.prepareFrame(0, 1280, 800, scale);
                    root->updateSurfaceCaches(shown);
                    const UIRect spot = drawnSpot(shown);
                    repeated += spot == last ? 1 : 0;
                    last = spot;
                    outmost = std::min(outmost, spot.top);
                    ++drawn;
                }
                stale += drawnSpot(whole) == last ? 0 : 1;
            });
        };
        center().showInteractionHint(target, nullptr, 1, 0);
        auto* hint = lastHint();
        ASSERT_NE(hint, nullptr);
        passes(1500); // the hint comes in over 1 s and then pulses
        ASSERT_TRUE(hint->pulsesEndlessly());

        drawn = 0;
        repeated = 0;
        stale = 0;
        outmost = 0;
        passes(4000);
        constexpr int kSteps = 4000 / static_cast<int>(UIInteractionHintView::kPulseStepMs);
        EXPECT_EQ(repeated, 0) << "no frame draws what the one before drew";
        EXPECT_EQ(stale, 0) << "the window shows the spot a whole redraw would draw";
        EXPECT_LT(drawn, kSteps) << "steps on the same pixels draw nothing";
        EXPECT_GE(drawn, 10) << "the pulse goes on, out and back in each of its five cycles";
        EXPECT_LE(outmost, -1.5f) << "and grows out by 2";

        hint->removeFromParent(true);
        target->removeFromParent(true);
        manager->attach(nullptr, &runLoop, &window);
    }
}

// A snapshot hint holds a bitmap of the drawing context's surface: releasing the tree's caches (as the
// window does before its drawing context ends) lets it go, and the hint stays up as an outline.
TEST_F(NotificationCenterTest, ReleasingTheCachesLetsGoOfAHintsSnapshot) {
    SnapshotWindow shooter;
    manager->attach(nullptr, &runLoop, &shooter);
    auto target = makeSharedUIView("notifi9-1#UIView", {100, 600}, {80, 40});
    content->addChild(target);
    root->updateLayout(false);
    UIView& host = *manager->getOverlayLayer();
    const std::size_t before = host.liveChildCount();

    center().showInteractionHint(target, nullptr, 1, 0);
    EXPECT_EQ(host.liveChildCount(), before + 1);
    EXPECT_FALSE(shooter.last.expired()) << "the hint keeps its snapshot while it is shown";
    root->releaseSurfaceCache(true);
    EXPECT_TRUE(shooter.last.expired());
    EXPECT_EQ(host.liveChildCount(), before + 1);
    manager->attach(nullptr, &runLoop, &window);
}

// A hint waiting on the button it points at holds the keyboard focus; the key struck goes on to the button:
// Space presses it (a keyboard's touch on it), Tab moves on from it.
TEST_F(NotificationCenterTest, AKeyStruckUnderAWaitingHintReachesTheButtonItPointsAt) {
    for (const UIKeyCode code : {UIKeyCode::Space, UIKeyCode::Tab}) {
        SCOPED_TRACE(static_cast<int>(code));
        auto add = makeSharedView<UIButton>("notifi9-2#UIButton", math::vec2{100, 600}, UISize{48, 40}, u"+");
        auto next =
            makeSharedView<UIButton>("notifi9-3#UIButton", math::vec2{160, 600}, UISize{48, 40}, u"-");
        int pressed = 0;
        add->onClicked = [&pressed](UIButton*, const UIEvent&) { ++pressed; };
        content->addChild(add);
        content->addChild(next);
        root->updateLayout(false);
        center().showInteractionHint(add, u"Start adding cameras", 3, 1);
        root->updateLayout(false);
        for (int i = 0; i < 60; ++i) { // 3 s: the hint has come in and pulses, holding the focus
            UIAnimation::manager().advance(0.05f);
        }
        ASSERT_NE(dynamic_cast<UIInteractionHintView*>(manager->getFirstResponder()), nullptr);
        UIEvent key = UIEvent::makeKey(UET_KeyDown, code, 0);
        UIEventDispatch dispatch(&key);
        if (!manager->handleEvent(dispatch)) {
            key.type = UET_KeyDownUnhandled;
            UIEventDispatch again(&key);
            manager->handleEvent(again);
        }
        EXPECT_EQ(pressed, code == UIKeyCode::Space ? 1 : 0);
        EXPECT_EQ(manager->getFirstResponder(), code == UIKeyCode::Space ? add.get() : next.get());
        for (int i = 0; i < 20; ++i) { // the hint fades out
            UIAnimation::manager().advance(0.05f);
        }
        manager->resignFirstResponder(nullptr);
        add->removeFromParent(true);
        next->removeFromParent(true);
    }
}

TEST_F(NotificationCenterTest, AHintBubbleGoesToTheSideWithMoreRoom) {
    const UISize area = manager->getOverlayLayer()->getSize();
    const struct {
        float y;
        bool above;
    } cases[] = {{area.height - 100, true}, {40, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.y);
        auto target = makeSharedUIView("notifi9-2#UIView", {300, c.y}, {30, 20});
        content->addChild(target);
        root->updateLayout(false);
        center().showInteractionHint(target, u"Tap here to start", 2, 0);
        root->updateLayout(false);
        auto* hint = lastHint();
        ASSERT_NE(hint, nullptr);
        const UIRect bubble = hint->getBubbleRect();
        const UIRect spot = hint->getTargetRect();
        EXPECT_EQ(bubble.width(), 200);
        if (c.above) {
            EXPECT_EQ(bubble.bottom, spot.top - UIInteractionHintView::kGap);
        } else {
            EXPECT_EQ(bubble.top, spot.bottom + UIInteractionHintView::kGap);
        }
        // Centred on the target, inside the margin.
        EXPECT_EQ(bubble.left + hint->getPosition().x, 300 + 15 - 100);
        hint->removeFromParent(true);
        target->removeFromParent(true);
    }
}

} // namespace
