#pragma once

#include "ui/dialog.h"
#include "ui/ui_fwd.h"

#include <memory>
#include <string>

// Where the desktop offers no file chooser, the path of a file is typed: a dialog that says so in its header
// band, with one text field for the path, OK and Cancel. Enter in the field presses OK; OK stays disabled
// while the field is empty. The owner sets the OK handler and reads `path()` in it.
//
// Thread: main thread only.

namespace app {

class FilePathDialog : public ui::UIDialog {
public:
    static constexpr UISize kFilePathDialogSize{480, 260};

    // `preset` (UTF-8) is the path the field starts with; empty for none.
    explicit FilePathDialog(const std::string& preset);
    ~FilePathDialog() override;

    void buildContent(ui::UIView& container) override;
    std::shared_ptr<ui::UIView> createContentView(UISize containerSize) override;
    void viewDidAppear() override;
    bool showsHelpButton() const override { return false; }

    // The typed path, as UTF-8.
    std::string path() const;

    std::shared_ptr<ui::UITextField> pathField;

private:
    bool pressOkOnEnter(const ui::UIEvent& event);
};

} // namespace app
