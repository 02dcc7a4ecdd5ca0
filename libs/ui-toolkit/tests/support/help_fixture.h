#pragma once

// The view manager fixture with the monospaced text context (labels measure their texts) and a run loop
// the test drives by hand, plus views that give help hints.

#include "support/mono_text_context.h"
#include "support/view_manager_fixture.h"
#include "ui/label.h"
#include "ui/run_loop.h"

#include <memory>
#include <string>
#include <vector>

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

    // A plain view whose help annotations have the given titles (static strings), anchored at its centre.
    std::shared_ptr<UIView> addHinted(UIView& parent, float x, float y, float w, float h,
                                      std::initializer_list<const char16_t*> titles) {
        std::vector<ui::UIHelpAnnotation> annotations;
        for (const char16_t* title : titles) {
            ui::UIHelpAnnotation annotation;
            annotation.title = title;
            annotation.anchorX = w / 2;
            annotation.anchorY = h / 2;
            annotations.push_back(annotation);
        }
        return addAnnotated(parent, x, y, w, h, annotations);
    }

    // A plain view with the given help annotations (up to four).
    std::shared_ptr<UIView> addAnnotated(UIView& parent, float x, float y, float w, float h,
                                         const std::vector<ui::UIHelpAnnotation>& annotations) {
        auto view = ui::makeSharedUIView("helpfi9-1#UIView", {x, y}, {w, h});
        auto shared = std::make_shared<std::vector<ui::UIHelpAnnotation>>(annotations);
        view->setHelpProvider([shared](ui::UIHelpAnnotation* out, int capacity) {
            int n = 0;
            for (; n < capacity && n < static_cast<int>(shared->size()); ++n) {
                out[n] = (*shared)[static_cast<std::size_t>(n)];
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
