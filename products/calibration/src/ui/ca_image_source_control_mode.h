#pragma once
// The source control modes: each is one way of getting the calibration picture (live video, the most
// recent live capture, the camera's recordings, a snapshot) with its control strip, which it builds once
// and which the player shows in its mode area while the mode is current. Every user action becomes an
// image-source command to the image source of the mode's project; without a source nothing is sent.
//
// Main thread only.

#include "app/app_fwd.h"
#include "calibration/calibration_fwd.h"
#include "data/ca_image_source.h"
#include "ui/text_id.h"
#include "ui/ui_fwd.h"
#include "ui/view.h"

#include <cstdint>
#include <memory>
#include <string>

// What the modes and the player take from the application: the heap, the remembered user decisions (may
// be null: then the live-capture notice is shown at every first press of a session's record button) and
// the dialogs' services.
struct CaSourceControlViewContext {
    utils::IHeap* heap = nullptr;
    app::SettingsDictionary* settings = nullptr;
    ui::UIRunLoop* runLoop = nullptr;
};

class CaImageSourceControlMode {
public:
    static constexpr float kStripWidth = 800;
    static constexpr float kStripHeight = 40;

    virtual ~CaImageSourceControlMode() = default;
    // Shows the strip in the container, filling the bounds (container coordinates).
    virtual void activate(ui::UIView& container, const UIRect& bounds) = 0;
    virtual void deactivate() = 0;
    virtual void setProject(CaProject* project) = 0;
    // Every update pass while the mode is current.
    virtual void update() = 0;
};

// The dark and light greys, magenta, green and the record red of the strips.
inline constexpr UIColor kCaModeDarkGrey{0.3216f, 0.3725f, 0.4196f, 1};
inline constexpr UIColor kCaModeLightGrey{0.7490f, 0.7529f, 0.7608f, 1};
inline constexpr UIColor kCaModeRed{0.9176f, 0, 0.0863f, 1};
inline constexpr UIColor kCaModeMagenta{0.7255f, 0.0078f, 0.4627f, 1};
inline constexpr UIColor kCaModeGreen{0.4706f, 0.7451f, 0.1255f, 1};
inline constexpr UIColor kCaModeRecordRed{0.8863f, 0, 0.0824f, 1};

// The glyph of the discard and delete buttons.
inline constexpr char16_t kCaModeDeleteGlyph[] = u"\uE118";

// Sends to the project's image source; a project without one answers an unhandled ticket.
CaImageSourceTicket caModeSend(CaProject* project, const CaImageSourceCommand& command);
CaImageSourceTicket caModeSendValue(CaProject* project, uint32_t kind, uint32_t value);
// Ticks (90 kHz) as "minutes:seconds", e.g. 1:23.
std::u16string caModeFormatDuration(uint64_t ticks);
// The strip's root view (800 x 40, stretching horizontally) with the mode's label at its left; `x` receives
// where the controls start.
std::shared_ptr<ui::UIView> caMakeModeStrip(const char* identifier, ui::TextId labelText, float* x,
                                            float* labelWidth);
// The text-only action button look (tinted when given), the font and the help hint of a strip's button.
void caStyleModeButton(ui::UIButton& button, ui::TextId hintText, int32_t fontStyle,
                       const UIColor* tint = nullptr);
// A strip's button showing one glyph.
std::shared_ptr<ui::UIButton> caMakeModeButton(const char* identifier, math::vec2 position, UISize size,
                                               const char16_t* glyph, ui::TextId hintText, int32_t fontStyle,
                                               const UIColor* tint = nullptr);
// The 40 x 40 play/pause toggle of the capture and recording strips, showing "play".
std::shared_ptr<ui::UIButton> caMakeModePlayButton(const char* identifier, float x, ui::TextId hintText);
// Puts the strip into the container over the bounds.
void caPlaceModeStrip(ui::UIView& strip, ui::UIView& container, const UIRect& bounds);

// The snapshot mode: the picture is a snapshot chosen in the snapshot strip; the strip offers its deletion.
class CaImageSourceControlModeSnapshot final : public CaImageSourceControlMode {
public:
    CaImageSourceControlModeSnapshot(CaSourceControl* sourceControl,
                                     const CaSourceControlViewContext& context);
    void activate(ui::UIView& container, const UIRect& bounds) override;
    void deactivate() override;
    void setProject(CaProject* project) override { project_ = project; }
    void update() override {}

    const std::shared_ptr<ui::UIView>& rootView() const { return root_; }

private:
    CaProject* project_ = nullptr;
    std::shared_ptr<ui::UIView> root_;
    CaSourceControl* sourceControl_;
    CaSourceControlViewContext context_;
};
