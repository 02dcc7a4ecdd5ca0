#pragma once

#include "ui/tab_controller.h"
#include "ui/view_controller.h"
#include "utils/fixed_function.h"

// Thread: main thread only.

// A tab of the settings: aligns its header with the other tab and reports whether its values are valid.
class ProjectSettingsTab : public ui::UIViewController, public ui::ITabSubController {
public:
    bool isValid() const { return valid_; }
    utils::FixedFunction<void(bool valid)> validityChanged;

protected:
    void setValid(bool valid);

private:
    bool valid_ = false;
};
