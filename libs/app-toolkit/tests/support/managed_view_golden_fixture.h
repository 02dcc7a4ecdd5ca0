#pragma once

#include "support/view_golden_fixture.h"
#include "support/view_manager_fixture.h"
#include "ui/animation.h"
#include "ui/localized_strings.h"

#include <memory>

namespace testing_support {

// A golden test whose views live under a view manager on a headless window of `rootSize()`, drawn with the
// application's text context; the interface language goes back to English afterwards.
class ManagedViewGoldenTest : public WidgetViewGoldenTest {
protected:
    virtual UISize rootSize() const = 0;

    void SetUp() override {
        WidgetViewGoldenTest::SetUp();
        root = ui::makeSharedUIView("mavigo9-1#UIView", {0, 0}, rootSize());
        manager = std::make_unique<ui::UIViewManagerImpl>(root, UIRect{0, 0, 0, 0});
        manager->attach(nullptr, nullptr, &window);
    }
    void TearDown() override {
        manager.reset();
        WidgetViewGoldenTest::TearDown();
        ui::chooseUiLanguage("en-US", false);
    }

    // Runs the animations to their end, in steps of 50 ms (at most 200), laying the root out after each.
    void settleAnimations() {
        for (int i = 0; i < 200 && ui::UIAnimation::manager().needsUpdate(); ++i) {
            ui::UIAnimation::manager().advance(0.05f);
            root->updateLayout(false);
        }
    }

    HeadlessWindow window;
    std::shared_ptr<ui::UIView> root;
    std::unique_ptr<ui::UIViewManagerImpl> manager;
};

} // namespace testing_support
