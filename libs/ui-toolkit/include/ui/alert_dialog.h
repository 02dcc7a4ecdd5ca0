#pragma once

#include "ui/dialog.h"
#include "ui/ui_fwd.h"

#include <memory>

// The system-wide message box: a dialog with a title, a message filling the content area, an icon by alert
// kind (1 information, 2 warning, 3 error), OK and/or Cancel and an optional "remember" checkbox. It slides
// in from above, shows no help button and is as high as its message needs (always an odd number of units,
// so that it centres on whole pixels).
//
// Thread: main thread only.

namespace ui {

class UIAlertDialog : public UIDialog {
public:
    static constexpr int kInformation = 1;
    static constexpr int kWarning = 2;
    static constexpr int kError = 3;
    static constexpr UISize kAlertSize{414, 314};

    // A null title keeps the controller's empty title.
    UIAlertDialog(const char16_t* title, const char16_t* message, std::uint32_t buttonFlags, int alertKind,
                  int checkboxKind);
    ~UIAlertDialog() override;

    void onViewLayout(UISize size, UISize previousSize) override;
    std::shared_ptr<UIView> createContentView(UISize containerSize) override;
    void prepareToShow() override;
    bool showsHelpButton() const override { return false; }

    const std::shared_ptr<UITextBox>& getMessageBox() const { return message_; }

    static UIDialogStyle makeAlertStyle();

private:
    std::shared_ptr<UITextBox> message_;
};

} // namespace ui
