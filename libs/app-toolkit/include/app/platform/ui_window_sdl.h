#pragma once

#include "app/app_fwd.h"
#include "app/platform/display_scale.h"
#include "app/sdl_clipboard.h"
#include "app/sdl_text_input.h"
#include "gfx/gfx_fwd.h"
#include "ui/event.h"
#include "ui/platform_metrics.h"
#include "ui/run_loop.h"
#include "ui/ui_fwd.h"
#include "ui/view_manager_impl.h"
#include "ui/window.h"
#include "vg/vg_fwd.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The application's window on SDL2: one borderless SDL window with an OpenGL 4.5 core context, the custom
// caption through SDL's hit test, SDL's input events turned into the toolkit's event records and handed to
// the view manager, and the per-frame update and drawing of the view tree through the vector drawing
// context into the window's swap chain. It owns the root view, the run loop and the view manager.
//
// Call flow: create (the GL context is current afterwards), create the render system and the vector
// renderer on that context, attachGraphics; then per main-loop pass pumpEvents, update, render; at the end
// detachGraphics before the render system goes, then destroy the window.
//
// Mouse events that SDL synthesises from touch are dropped: touches arrive once, as finger events. Touches
// while a mouse button is held are swallowed.
//
// The window also serves the toolkit's process-wide services while it lives: it is the clipboard's owner,
// binds and pumps the text services with its SDL text input, hosts the on-screen keyboard (which sees
// pointer events before the view manager and whose showing and hiding reach the view manager's keyboard
// avoidance) and makes its text context the toolkit's. Its caption container holds the minimise, maximise
// and close buttons in the top-right corner.
//
// Thread: main thread only (the thread that owns the GL context).

struct SDL_Window;
union SDL_Event;

namespace ui {

class UIWindowSDL final : public UIWindow {
public:
    struct Options {
        const char* title = "Kelvara";
        std::int32_t width = 1280; // screen coordinates
        std::int32_t height = 800;
        bool hidden = false;
        float captionHeight = 32; // points from the top that move the window
        // The smallest size in points, which the window keeps at every scale; 0 takes width and height.
        std::int32_t minimumWidth = 0;
        std::int32_t minimumHeight = 0;
        // The scales of a display by index; SDL's density when empty.
        std::function<app::DisplayScales(int display)> displayScales;
        // Milliseconds on the clock of SDL's event time stamps; SDL_GetTicks when empty.
        std::function<std::uint32_t()> clock;
    };

    // Mouse cursors the views ask for (UIView::setCursor); other values show the arrow.
    static constexpr std::uint32_t kCursorKinds = 6; // arrow, crosshair, I-beam, hand, size-all, none

    // Null (with SDL's message in `error`) when the window or its context cannot be made.
    static std::unique_ptr<UIWindowSDL> create(const Options& options, std::string* error);
    ~UIWindowSDL() override;

    // The drawing resources of the render system created on this window's context.
    bool attachGraphics(vg_rs::Renderer* renderer, UIGraphicsContext* graphicsContext,
                        UITextContext* textContext);

    // Releases the swap chain and the drawing context while the render system still exists (the destructor
    // does it too, when still attached).
    void detachGraphics();

    // ---- UIWindow
    void* getNativeHandle() const override;
    bool setFrame(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) override;
    UIWindowFrame getFrame() const override;
    // The frame the window has, or returns to, in windowed mode: the current one while windowed, the last
    // windowed one while maximised, full screen or minimised.
    UIWindowFrame getNormalFrame() const;
    UIWindowSize getScreenSize() const override;
    void setBackgroundColor(const UIColor& color) override { clearColor_ = color; }
    void render() override;
    void update(std::uint32_t elapsedMs, std::uint64_t msSinceStart) override;
    bool setWindowMode(std::int32_t mode) override;
    UIWindowModeState getWindowMode() const override;
    // Maximised or full screen: back to windowed; otherwise maximised, or full screen when forced (F11).
    bool toggleMaximized(bool forceFullScreen);
    void resize(std::int32_t width, std::int32_t height) override;
    bool setCaptionStyle(const UICaptionStyle& style) override;
    void setCaptionTop(float y) override;
    bool setCaptionVisible(bool visible) override;
    // The same request as the caption's close button: the main loop asks the application next.
    void requestClose() override { closeRequested_ = true; }
    // The view (the root view when null) drawn into a bitmap of the attached graphics context; flags as
    // app::createViewScreenshot. Empty before attachGraphics and without a graphics context.
    std::shared_ptr<UIBitmap> createScreenshot(UIView* view, std::uint32_t flags) override;
    math::vec2 convertToScreen(math::vec2 point) const override;
    float getScale() const override { return scale_; }
    bool setScale(float scale) override { return setScale(scale, false); }
    // The scale (snapped when asked); the window keeps its size in points and at least its minimum size.
    // Where the display's usable area is too small for that, the window fills the area at the scale at which
    // the minimum size fits there (at most the display's system scale). False when nothing changed.
    bool setScale(float scale, bool snap);

    // ---- presentation
    // 0 automatic (by the tablet mode), 1 desktop (the scale kept, never full screen), 2 tablet (the
    // display's physical scale, full screen).
    void setPresentation(std::int32_t presentation);
    // The usage mode's kinds: 1 tablet presentation, 2 desktop, any other automatic.
    void setPresentationMode(std::int32_t kind);
    // The desktop's tablet mode (Linux reports none; the window starts in desktop mode).
    void setTabletMode(bool isMouse);
    std::int32_t getPresentation() const { return presentation_; }
    bool isTabletMode() const { return tabletMode_; }
    // Tab turns the frame around the first responder on, hovering turns it off.
    bool isKeyboardFocusHighlighted() const { return focusHighlight_; }

    // ---- events
    // Translates one SDL event for this window and hands it to the view manager; false for events of other
    // windows and kinds it does not use.
    bool processEvent(SDL_Event& event);
    // Runs the text services' pump (unless turned off), then handles every pending SDL event; answers how
    // many were this window's.
    int pumpEvents();
    void processTextServiceFrameworkEvents();
    void setTextServicesProcessing(bool enabled) { textServicesProcessing_ = enabled; }
    bool closeRequested() const { return closeRequested_; }
    // The application took the request (it asks its subscribers before it closes).
    void clearCloseRequest() { closeRequested_ = false; }
    // What a press at (x, y) in window coordinates does to the native window (an SDL_HitTestResult):
    // the caption band moves it, the edges resize it in windowed mode, the caption buttons stay clickable.
    int hitTestPoint(int x, int y) const;
    // What SDL's hit test is answered (for presses and moves): hitTestPoint, except that a press in the
    // caption band soon after one that began moving the window, and near it, is a normal press: the second
    // press of a double click, which then toggles maximise.
    int hitTest(int x, int y);

    // The cursor kind shown now (the last one a handling view asked for).
    std::uint32_t getCursorKind() const { return cursorKind_; }
    UICaptionContainer* getCaptionContainer() const { return caption_.get(); }
    // The minimise, maximise and close buttons, in that order.
    UIButton* getCaptionButton(int index) const;
    // ---- input idle
    // The countdown that update runs on the elapsed time: a pointer hovering and then resting for a second
    // shows the tooltip under the latest pointer; a press, a key or the pointer leaving hides it, and
    // hovering while it is shown hides it after 250 ms and lets it come again once the pointer rests.
    // Idle asks the view manager for the tooltip and answers whether one was shown; not idle hides it.
    bool notifyInputIdle(bool idle);
    bool isInputIdle() const { return inputIdle_; }

    // Draws the next frame even when nothing changed.
    void setNeedsRedraw() { forceRedraw_ = true; }
    // The next frame draws the whole window, not only what changed since the last frame.
    void setNeedsWholeRedraw();

    const std::shared_ptr<UIView>& getRootView() const { return root_; }
    UIViewManagerImpl& getViewManager() { return *viewManager_; }
    UIRunLoop& getRunLoop() { return runLoop_; }
    SDL_Window* getSdlWindow() const { return window_; }
    float getFrameSeconds() const { return frameSeconds_; }
    std::uint64_t framesDrawn() const { return framesDrawn_; }
    // The window's swap chain: its size, how many frames it presented and what the last one showed.
    gfx::RHISwapChainDesc swapChainDesc() const;

private:
    // A pointer seen recently: where and when it was last pressed and sampled, and its taps.
    struct PointerTrack {
        std::uint64_t id = 0;
        std::uint64_t pressTime = 0;  // ticks
        std::uint64_t sampleTime = 0; // ticks
        std::int16_t x = 0, y = 0;    // last position
        std::int16_t pressX = 0, pressY = 0;
        std::int16_t tapCount = 0;
        std::int32_t downKind = 0; // the UIPointerDevice while pressed, 0 once released
        UIPointerPhase phase = UIPointerPhase::None;
        bool used = false;
    };
    static constexpr std::size_t kTrackedPointers = 16;

    UIWindowSDL(SDL_Window* window, void* context, const Options& options);
    void dispatch(UIEvent& event);
    void dispatchWithRepeat(UIEvent event, EventType unhandledType);
    bool handleWindowEvent(const SDL_Event& event);
    void handleMouseButton(const SDL_Event& event);
    void handleMouseMotion(const SDL_Event& event);
    void handleFinger(const SDL_Event& event);
    void handleWheel(const SDL_Event& event);
    void handleKey(const SDL_Event& event);
    void handleText(const SDL_Event& event);
    void handleDrop(SDL_Event& event);
    void deliverDroppedFiles();
    // The record of one pointer sample at (x, y) pixels, its taps counted against the tracked pointers.
    UIPointerEntry trackPointer(std::uint64_t id, UIPointerPhase phase, float x, float y, std::uint32_t ms,
                                UIPointerDevice kind, std::int16_t contactSize);
    void trackTap(UIPointerEntry& entry, UIPointerDevice kind);
    // A pointer of another kind is pressed: this one's events are swallowed meanwhile.
    bool anotherKindIsDown(UIPointerDevice kind) const;
    void layoutRootToClient();
    void onDisplayChanged(int display);
    bool isCaptionDoubleTap(int x, int y, std::uint32_t ms) const;
    bool tabletPresentation() const;
    void leaveFullScreen();
    void drawFrame(float width, float height);
    void noteServerSize();
    gfx::RHIPresentRegion presentRegion() const;
    // Whether the frame just drawn left every pixel of the last one as the window shows it.
    bool showsNothingNew() const;
    void updateMetrics();
    void applyCursor(std::uint32_t cursor);
    void createCursors();
    void createCaption();
    void createCaptionButtons();
    bool isWindowed() const;
    void noteNormalFrame();
    std::shared_ptr<UIButton> makeCaptionButton(float x, std::uint32_t icon);
    void updateMaximiseGlyph();
    void startTextServices();
    void stopTextServices();
    void noteInteractionMode(std::int32_t mouseMode);
    void noteInputForIdle(const UIEvent& event);
    void updateInputIdleTiming(std::uint32_t elapsedMs);

    SDL_Window* window_ = nullptr;
    void* glContext_ = nullptr;
    float captionHeight_ = 32;
    float scale_ = 1.0f;
    app::DisplayScales displayScales_;
    std::function<app::DisplayScales(int display)> scalesOfDisplay_;
    std::int32_t minimumWidth_ = 0; // points
    std::int32_t minimumHeight_ = 0;
    std::int32_t presentation_ = 0;
    std::int32_t returnMode_ = 0; // the view mode that leaving full screen returns to
    bool tabletMode_ = false;
    bool active_ = false;
    bool focusHighlight_ = false;
    std::function<std::uint32_t()> clock_;
    int lastHitX_ = 0; // pixels of the latest hit test
    int lastHitY_ = 0;
    bool captionPressed_ = false; // a press in the caption band began moving the window
    bool swallowRelease_ = false; // the release of a double click's second press
    std::uint32_t captionPressMs_ = 0;
    int captionPressX_ = 0;
    int captionPressY_ = 0;
    // The last frame seen in windowed mode; width 0 until there is one.
    UIWindowFrame normalFrame_{};
    UIColor clearColor_{1, 1, 1, 1};
    UIRunLoop runLoop_;
    std::shared_ptr<UIView> root_;
    std::unique_ptr<UIViewManagerImpl> viewManager_;
    vg_rs::Renderer* renderer_ = nullptr;
    std::unique_ptr<UIDrawContextImpl> drawContext_;
    std::uint32_t swapChain_ = 0;
    float frameSeconds_ = 0;
    bool forceRedraw_ = true;
    // The next frame is shown whole, not only its damage: the window was exposed, shown or resized, or a
    // whole redraw was asked for.
    bool presentWhole_ = true;
    // A size was asked of the X server: the window draws again once the server's window has it.
    bool sizePending_ = false;
    bool closeRequested_ = false;
    bool captionVisible_ = true;
    std::uint64_t framesDrawn_ = 0;
    bool primed_ = false; // the pipelines of every paint were built (in the frame after the first)
    std::array<PointerTrack, kTrackedPointers> pointers_{};
    math::vec2 lastPointer_{0, 0};
    std::uint32_t mouseButtonsDown_ = 0; // SDL button masks of the mouse buttons held now
    std::int64_t idleCountdown_ = 1;     // ms; see notifyInputIdle
    std::int64_t idleNotified_ = 1;
    bool inputIdle_ = false;
    std::vector<std::string> droppedFiles_;
    bool dropping_ = false;
    std::int32_t interactionMode_ = -1; // 1 mouse or pen, 0 touch; unknown until the first pointer event
    void* cursors_[kCursorKinds] = {};  // SDL cursors by kind, made at creation; none for "no cursor"
    std::uint32_t cursorKind_ = 0;
    std::shared_ptr<UICaptionContainer> caption_;
    std::shared_ptr<UIButton> captionButtons_[3];
    float captionBand_ = 32; // points from the top that move the window: the style's bar height or the option
    app::SdlClipboard clipboard_;
    app::SdlTextInput textInput_;
    UITextContext* textContext_ = nullptr;
    bool textServicesProcessing_ = true;
};

} // namespace ui
