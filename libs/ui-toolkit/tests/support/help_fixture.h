#pragma once

// The view manager fixture with the monospaced text context (labels measure their texts) and a run loop
// the test drives by hand, plus views that give help hints.

#include "support/mono_text_context.h"
#include "support/view_manager_fixture.h"
#include "ui/label.h"
#include "ui/run_loop.h"

#include <memory>
#include <string>

namespace testing_support {

inline std::u16string labelText(const UIView& label) {
    return static_cast<const ui::UILabel&>(label).getText().c_str();
}

class HelpFixture : public ViewManagerFixture {
protected:
    void SetUp() override {
        ViewManagerFixture::SetUp();
        manager->attach(nullptr, &runLoop, &window); // again, now with a run loop
    }

    // A plain view whose help hints are the given texts (static strings).
    std::shared_ptr<UIView> addHinted(UIView& parent, float x, float y, float w, float h,
                                      std::initializer_list<const char16_t*> hints) {
        auto view = ui::makeSharedUIView("helpfi9-1#UIView", {x, y}, {w, h});
        std::vector<const char16_t*> texts(hints);
        view->setHelpHintProvider([texts](const char16_t** out, int max) {
            int n = 0;
            for (; n < max && n < static_cast<int>(texts.size()); ++n) {
                out[n] = texts[static_cast<std::size_t>(n)];
            }
            return n;
        });
        parent.addChild(view);
        return view;
    }

    // Run-loop passes of `stepMs` until `totalMs` went by.
    void runFor(std::uint32_t totalMs, std::uint32_t stepMs = 100) {
        for (std::uint32_t t = 0; t < totalMs; t += stepMs) {
            runLoop.update(stepMs, clockMs += stepMs);
        }
    }

    MonoTextContext text;
    ui::UIRunLoop runLoop;
    std::uint64_t clockMs = 0;
};

} // namespace testing_support
