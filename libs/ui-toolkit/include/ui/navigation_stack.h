#pragma once

#include "utils/fixed_function.h"

#include <memory>

// What a view controller needs of the navigation container that hosts it: its top entry, a queued pop and
// the title-changed callback. The navigation controller implements it; it sets a hosted controller's
// stack with UIViewController::setNavigation when it pushes the controller and clears it when it pops it.
//
// Thread: main thread only.

namespace ui {

class AnyData;
class UIViewController;

class UINavigationStack {
public:
    using TitleChangedCallback = utils::FixedFunction<void(UINavigationStack*, UIViewController*)>;

    virtual ~UINavigationStack() = default;

    // The top controller; empty when the stack is empty.
    virtual std::shared_ptr<UIViewController> topViewController() const = 0;
    // Queues a pop transition of the top controller and answers true; false (nothing queued) when the stack
    // is empty.
    virtual bool popViewController(bool animated, AnyData* transitionData) = 0;

    // Called by UIViewController::setTitle after a hosted controller's title changed; may be empty.
    void setTitleChangedCallback(const TitleChangedCallback& callback) { titleChanged_ = callback; }
    const TitleChangedCallback& titleChangedCallback() const { return titleChanged_; }

private:
    TitleChangedCallback titleChanged_;
};

} // namespace ui
