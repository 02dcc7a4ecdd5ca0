#pragma once
// The dialog that introduces the portable installation tool the first time its configuration screen
// opens: what the tool is for, why its network may need adapting, and the support community link. Ticking
// "Do not show again" and closing with OK keeps it from coming back (a key of the user settings).
// Main thread only.

#include "fendra_fwd.h"
#include "sys/uuid.h"
#include "ui/dialog.h"
#include "ui/ui_fwd.h"

#include <memory>

namespace devicemanagement {

class UIInstallToolDialog final : public ui::UIDialog {
public:
    UIInstallToolDialog();
    ~UIInstallToolDialog() override;

    void buildContent(ui::UIView& container) override;
    ui::UIDocumentView* document() const { return document_.get(); }

private:
    std::shared_ptr<ui::UIDocumentView> document_;
};

// The user settings key under which "Do not show again" is kept.
sys::uuid_t installToolIntroductionKey();

// The dialog, unless the user asked not to see it again (then null); the caller shows it. The decision is
// stored through `settings`, which must outlive the dialog.
std::shared_ptr<UIInstallToolDialog> makeInstallToolIntroduction(model::IUserSettings& settings);

} // namespace devicemanagement
