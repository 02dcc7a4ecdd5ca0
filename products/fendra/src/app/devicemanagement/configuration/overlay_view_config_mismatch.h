#pragma once
// The overlay shown when the values read from a camera differ from the project's: a table of the project's
// and the camera's values with the differing rows marked, "Write to camera" (the camera takes the project's
// values) and "Import from camera" (the project takes the camera's). It draws the values its delegate
// (IConfigMismatchDelegate) gives, those of the project's selected camera: refreshContent asks for them anew
// and rebuilds the overlay when something it shows changed (a refresh that changes nothing leaves it, its
// scroll position and its buttons as they are). Passwords are never shown: a set password is a fixed run of
// bullets whatever its length; a password row is marked, its camera side saying "not verified" or "differs",
// where the camera's status counts it as not matching, and a line under the table says what to do.
//
// Thread: main thread only; create it with ui::makeSharedView.

#include "devicemanagement/configuration/configuration_overlays.h"
#include "fendra_fwd.h"
#include "ui/ui_fwd.h"

#include <memory>
#include <string>

class OverlayViewConfigMismatch final : public ConfigurationOverlayView {
public:
    static constexpr std::int32_t kDetailCode = 31;

    // The delegate (may be null: the overlay stays blank) gives the values shown and takes the answers.
    OverlayViewConfigMismatch(math::vec2 position, UISize size, std::int32_t detailCode,
                              IConfigMismatchDelegate* delegate);
    ~OverlayViewConfigMismatch() override;

    void refreshContent() override;

    // Null before the first refresh with a selected camera.
    ui::SheetView* sheet() const { return sheet_.get(); }
    ui::UIButton* writeButton() const { return writeButton_.get(); }
    ui::UIButton* importButton() const { return importButton_.get(); }
    ui::UILabel* incompleteLabel() const { return incompleteLabel_.get(); }
    // What to do about marked passwords, under the table; null while every password matches.
    ui::UILabel* passwordsLabel() const { return passwordsLabel_.get(); }

private:
    IConfigMismatchDelegate* delegate_ = nullptr;
    std::shared_ptr<ui::UIFormView> form_;
    // What the overlay shows, as text: a refresh with the same key changes nothing.
    std::u16string contentKey_;
    std::shared_ptr<ui::SheetView> sheet_;
    std::shared_ptr<ui::UIButton> writeButton_;
    std::shared_ptr<ui::UIButton> importButton_;
    std::shared_ptr<ui::UILabel> incompleteLabel_;
    std::shared_ptr<ui::UILabel> passwordsLabel_;
};
