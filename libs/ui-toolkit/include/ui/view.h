#pragma once

#include "math/types.h"
#include "sys/thread_checker.h"
#include "ui/animatable.h"
#include "ui/event_target.h"
#include "ui/graphics_types.h"
#include "ui/help_annotation.h"
#include "ui/ui_fwd.h"
#include "ui/ui_insets.h"
#include "ui/ui_rect.h"
#include "utils/array.h"
#include "utils/fixed_function.h"

#include <cstdint>
#include <memory>

// The base of every element on screen: a rectangle in its parent's coordinates with an ordered list of
// children, animatable position, size, opacity and background colour, decorations, an optional surface
// cache, input settings and a link into the keyboard-focus chain.
//
// Call flow per frame (from the window): updateLayout(false) on the root, then, when needsDisplay(true) or an
// animation runs, updateSurfaceCaches and renderRoot on the prepared drawing context. Input arrives through
// dispatchEvent from the view manager.
//
// Ownership: every view lives in a shared pointer (create views with makeSharedUIView or makeSharedView);
// a parent owns its children through its child entries, the parent pointer is not an owner. Removing a
// child only marks its entry dead; the entry keeps the child alive until the next layout pass or
// compactChildren, so removing views (even the one being dispatched to or drawn) while the tree is walked
// is safe.
//
// Thread: main thread only.

namespace ui {

// Autoresizing mask bits: how a parent's change of size (dw, dh) moves and stretches a child. Each axis
// takes one or both of its edge bits (both: the child stretches with the parent); a centring bit moves the
// child by half the change instead and cancels the stretch on its axis. A value that names neither bit of
// an axis leaves that axis alone.
inline constexpr std::uint8_t kResizeNone = 0;
inline constexpr std::uint8_t kResizeKeepLeft = 0x01;
inline constexpr std::uint8_t kResizeKeepRight = 0x02; // x += dw
inline constexpr std::uint8_t kResizeKeepTop = 0x04;
inline constexpr std::uint8_t kResizeKeepBottom = 0x08;                                  // y += dh
inline constexpr std::uint8_t kResizeCentreVertically = 0x10;                            // y += dh / 2
inline constexpr std::uint8_t kResizeCentreHorizontally = 0x20;                          // x += dw / 2
inline constexpr std::uint8_t kResizeKeepLeftRight = kResizeKeepLeft | kResizeKeepRight; // width += dw
inline constexpr std::uint8_t kResizeKeepTopBottom = kResizeKeepTop | kResizeKeepBottom; // height += dh
inline constexpr std::uint8_t kResizeKeepTopLeft = kResizeKeepLeft | kResizeKeepTop;     // a new view's mask
inline constexpr std::uint8_t kResizeStretch = kResizeKeepLeftRight | kResizeKeepTopBottom;

struct UIViewDrawAttributes {
    UIColor background;
    UIColor border;
};

// Handed to onLayout: the dirty bits that caused the call and the size before it.
struct UILayoutRecord {
    std::uint32_t mask = 0;
    float previousWidth = 0;
    float previousHeight = 0;
};

// Told when a child is added to or removed from the view it observes.
class UIChildObserver {
public:
    virtual ~UIChildObserver() = default;
    virtual void onChildRemoved(UIView* child) = 0;
    virtual void onChildAdded(UIView* child) = 0;
};

// User interaction modes (UIView::setUserInteractionMode).
enum UIUserInteractionMode : std::uint8_t {
    UIM_ChildrenOnly = 0,
    UIM_UserInteractionEnabled = 1,
    UIM_UserInteractionBlocking = 3,
    UIM_EvenWhenDisabled = 4, // added to another mode
    UIM_UserInteractionDisabled = 16,
    UIM_UserInteractionDisabledForViewOnly = 48,
};

// Cache render modes: the mode in bits 16 to 23, the content placement in bits 0 to 15.
inline constexpr std::uint32_t CRM_None = 0;
inline constexpr std::uint32_t CRM_Bitmap = 0x30000;
inline constexpr std::uint32_t CRM_BitmapRedrawOnResize = 0x40000;
inline constexpr std::uint32_t CRM_ModeMask = 0xff0000;

// Layout dirty bits.
inline constexpr unsigned kLayoutDirtySize = 1;
inline constexpr unsigned kLayoutDirtyPosition = 2;
inline constexpr unsigned kLayoutDirtySafeArea = 4;

// Dispatch results.
enum UIDispatchResult : std::uint32_t { DR_NotHandled = 0, DR_Handled = 1, DR_Blocked = 2 };

class UIView : public std::enable_shared_from_this<UIView>, public IUIEventTarget {
public:
    struct ChildEntry {
        std::int32_t sort_index;
        std::shared_ptr<UIView> view;
    };
    struct SurfaceCacheRecord {
        std::shared_ptr<UISurfaceCache> renderTarget;
        UISize viewSize;
        UISize surfaceSize;
        UISize bitmapSize;
    };
    enum SurfaceState : std::uint32_t { SS_Clean = 0, SS_Self = 1, SS_Descendant = 2 };
    enum HierarchyChange : int { HC_Attached = 0, HC_Detached = 1 };

    UIView(math::vec2 position, UISize size);
    virtual ~UIView();
    UIView(const UIView&) = delete;
    UIView& operator=(const UIView&) = delete;

    // ---- virtual operations, in slot order
    virtual UIRect onDrawBackground(UIDrawContext& context, const UIViewDrawAttributes& attributes,
                                    const UIRect& innerWidths);
    virtual void onDrawShadow(UIDrawContext& context, math::vec2 offset, UISize size);
    virtual void onDraw(UIDrawContext& context);
    virtual void onDrawOverlay(UIDrawContext& context, const UIViewDrawAttributes& attributes,
                               const UIRect& innerWidths);
    virtual void onLayout(const UILayoutRecord& record);
    virtual void onWindowResized() {}
    virtual bool removeChild(const std::shared_ptr<UIView>& child, int mode);
    virtual void onHierarchyChanged(HierarchyChange, UIView*) {}
    virtual void onChildOrderChanged(UIView*, int) {}
    virtual bool pointInside(math::vec2 local, const UIEvent* event, int pointerIndex) const;
    virtual bool onEvent(const UIEvent&) { return false; }
    virtual bool onPointerDown(const UIEvent&) { return false; }
    virtual void onPointerMove(const UIEvent&) {}
    virtual void onPointerUp(const UIEvent&) {}
    virtual bool onPointerHover(const UIEvent&) { return false; }
    virtual void onPointerCancel(const UIEvent&) {}
    virtual bool onCharacter(const UIEvent&) { return false; }
    virtual bool onKeyDown(const UIEvent&) { return false; }
    virtual bool onKeyUp(const UIEvent&) { return false; }
    virtual bool onDrop(const UIEvent& event);
    virtual void onEnabledChanged(bool) {}
    virtual void releaseGraphicsResources() {}
    virtual void addChild(const std::shared_ptr<UIView>& child);
    virtual void onRootNotification() {}
    virtual UIRect getContentBounds() const;
    virtual bool onBecomeFirstResponder(UIView* previous);
    virtual void onResignFirstResponder() {}
    virtual void onDescendantBecameFirstResponder(UIView*) {}

    // ---- identity
    const char* getIdentifier() const { return identifier_; }
    void setIdentifier(const char* identifier) { identifier_ = identifier; }
    std::uint32_t getOptions() const { return options_; }
    void setOptions(std::uint32_t options) { options_ = options; }
    // An integer the owner chooses (list items carry their value in it).
    void setViewTag(std::int32_t tag) { viewTag_ = tag; }
    std::int32_t getViewTag() const { return viewTag_; }

    // ---- tree
    bool removeFromParent(bool releaseCaches);
    void removeAllChildren(bool recursive);
    UIView* getParent() const { return parent_; }
    bool isDescendantOf(const UIView* view) const;
    void compactChildren(bool recursive);
    void notifyWindowResized();
    const utils::Array<ChildEntry>& getChildren() const { return children_; }
    // The live children in drawing order, whatever the state of compaction; for tests and tools.
    std::size_t liveChildCount() const;
    void setChildObserver(UIChildObserver* observer) { childObserver_ = observer; }

    void bringToFront();
    void sendToBack();
    void sendChildToBack(const std::shared_ptr<UIView>& child);
    void moveAbove(const std::shared_ptr<UIView>& sibling);
    void moveBelow(const std::shared_ptr<UIView>& sibling);
    void placeChildAbove(const std::shared_ptr<UIView>& child, const std::shared_ptr<UIView>& sibling);
    void placeChildBelow(const std::shared_ptr<UIView>& child, const std::shared_ptr<UIView>& sibling);
    // The child's sort index, -1 when it is not a live child.
    int sortIndexOf(const UIView* child) const;

    // ---- geometry (target values unless named presentation)
    math::vec2 getPosition() const { return position_.target(); }
    math::vec2 getPresentationPosition() const { return position_.get(); }
    UISize getSize() const { return size_.target(); }
    UISize getPresentationSize() const { return size_.get(); }
    math::vec2 getCenter() const;
    UIRect getFrame() const;
    UIRect getWindowFrame() const;
    math::vec2 getAbsoluteOrigin() const { return absoluteOrigin_; }
    math::vec2 convertToWindow(math::vec2 point) const;
    math::vec2 convertFromWindow(const math::vec2& point) const override;
    math::vec2 convertFromView(math::vec2 point, const UIView* view) const;

    // ---- layout
    void setPosition(math::vec2 position);
    void setCenter(math::vec2 center);
    void setSize(UISize size);
    void setSizeValue(UISize size);
    void setAutoresizingMask(std::uint8_t mask) { autoresizingMask_ = mask; }
    std::uint8_t getAutoresizingMask() const { return autoresizingMask_; }
    void fitToContent(bool runLayout, const UIRect& margins);
    bool setSafeAreaInsets(const UIInsets& insets);
    const UIInsets& getSafeAreaInsets() const { return safeAreaInsets_; }
    void setInheritsSafeAreaInsets(bool inherits) { inheritsSafeAreaInsets_ = inherits; }
    bool getInheritsSafeAreaInsets() const { return inheritsSafeAreaInsets_; }
    void setNeedsLayout(bool allAncestors);
    bool updateLayout(bool force);
    bool hasLayoutDirtyBits(unsigned bits) const { return (layoutDirtyMask_.get() & bits) != 0; }
    bool needsLayout() const { return needsLayout_; }
    bool subtreeNeedsLayout() const { return subtreeNeedsLayout_; }
    static void markLayoutDirty(UIView* view, unsigned bits, bool markAll);

    // ---- properties
    void setAlpha(float alpha);
    float getAlpha() const { return alpha_.target(); }
    float getPresentationAlpha() const { return alpha_.get(); }
    void setHidden(bool hidden);
    bool isHidden() const { return hidden_; }
    void setEnabled(bool enabled);
    bool isEnabled() const { return enabled_; }
    void setClipsToBounds(bool clips) { clipsToBounds_ = clips; }
    bool getClipsToBounds() const { return clipsToBounds_; }
    void setCursor(std::uint32_t cursor) { cursor_ = cursor; }
    std::uint32_t getCursor() const { return cursor_; }
    bool isVisible(bool withAncestors) const;
    bool isRenderable() const;

    // ---- drawing and decorations
    void setBackgroundColor(const UIColor& color);
    UIColor getBackgroundColor(bool resolve) const;
    UIColor getPresentationBackgroundColor() const { return backgroundColor_.get(); }
    void setBorder(const UIColor& color, std::uint32_t edgeMask, float width);
    void setBorderWidths(const UIRect& widths, const UIColor& color);
    void setBorderInsets(const UIInsets& insets);
    void setOutline(const UIRect& widths, const UIColor& color);
    void setShadow(math::vec2 offset, float radius, float spread, const UIColor& color);
    void setRenderFlags(std::uint8_t bits, bool set, int scope);
    std::uint8_t getRenderFlags() const { return renderFlags_; }
    const UIColor& getBorderColor() const { return borderColor_; }
    const UIColor& getShadowColor() const { return shadowColor_; }
    math::vec2 getShadowOffset() const { return shadowOffset_; }
    float getShadowRadius() const { return shadowRadius_; }
    float getShadowSpread() const { return shadowSpread_; }
    std::uint8_t getDecorationFlags() const { return decorationFlags_; }
    std::uint8_t getOuterDecoration() const { return outerDecoration_; }
    const UIRect& getInnerWidths() const { return innerWidths_; }
    const UIRect& getOuterExtents() const { return outerExtents_; }
    bool hasInnerDecoration() const;
    bool hasOuterDecoration() const;

    void setCacheRenderMode(std::uint32_t mode);
    std::uint32_t getCacheRenderModeRaw() const { return cacheRenderMode_; }
    bool isCacheModeOne() const { return ((cacheRenderMode_ & CRM_ModeMask) >> 16) == 1; }
    bool hasBitmapCacheMode() const { return ((cacheRenderMode_ & CRM_ModeMask) >> 16) >= 2; }
    const SurfaceCacheRecord& getSurfaceCache() const { return drawSurfaceCache_; }
    std::uint32_t getSurfaceState() const { return surfaceState_; }
    void invalidateSurfaceCache(bool itself, bool recursive);
    void setNeedsDisplay(bool recursive) { invalidateSurfaceCache(true, recursive); }
    void releaseSurfaceCache(bool recursive);
    static UIRect computeContentRect(UISize bitmap, UISize box, std::uint32_t placement);

    bool needsDisplay(bool withDescendants) const;
    void updateSurfaceCaches(UIDrawContext& context);
    void renderRoot(UIDrawContext& context, math::vec2 windowOffset);
    void renderView(UIDrawContext& context, math::vec2 parentOrigin, std::uint32_t flags);
    bool display(UIDrawContext& context, math::vec2 origin, int mode);
    void drawView(math::vec2 origin, UISize size, const UIViewDrawAttributes& attributes,
                  UIDrawContext& context);

    // ---- events, hit testing and focus
    std::uint32_t dispatchEvent(UIEventDispatch& dispatch, bool toChildren);
    bool handleBroadcastEvent(const UIEvent& event);
    // Flags: bit 0 leaves the ancestors' event handlers alone (they were told already), bit 1 reaches the
    // descendants and the recogniser chain too.
    void cancelPointer(const UIEvent* event, std::uint32_t flags) override;
    bool containsWindowPoint(const math::vec2& point) const override;
    bool isPointerInside(const UIEvent& event, math::vec2* local, int pointerIndex) const;
    bool isEventInside(const UIEvent& event, bool fallback) const;
    bool toLocalEvent(const UIEvent& event, UIEvent& out) const;
    void setUserInteractionMode(std::uint8_t mode) { userInteractionMode_ = mode; }
    std::uint8_t getUserInteractionMode() const { return userInteractionMode_; }
    bool handlesOwnEvents() const { return (userInteractionMode_ & 1) != 0; }
    void setReceivesRawPointerEvents(bool raw) { receivesRawPointerEvents_ = raw; }
    void setEventHandler(UIEventHandler* handler);
    UIEventHandler* getEventHandler() const { return eventHandler_; }
    void addEventRecognizer(const std::shared_ptr<UIEventRecognizer>& recognizer);
    void removeAllEventRecognizers();
    UIEventRecognizer* getEventRecognizer() const { return eventRecognizer_.get(); }
    void setDropHandler(utils::FixedFunction<bool(void*)> handler) { dropHandler_ = handler; }
    bool hasDropHandler() const { return static_cast<bool>(dropHandler_); }
    // The drop handler's answer for the payload; false without a handler.
    bool callDropHandler(void* payload) const { return dropHandler_ ? dropHandler_(payload) : false; }
    // The view's help: a provider writes at most `capacity` annotations and answers how many it wrote. Read
    // by the help overlay and the tooltip.
    using HelpProvider = utils::FixedFunction<int(UIHelpAnnotation*, int)>;
    void setHelpProvider(HelpProvider provider) { helpProvider_ = provider; }
    bool hasHelpProvider() const { return static_cast<bool>(helpProvider_); }
    int getHelpAnnotations(UIHelpAnnotation* out, int capacity) const {
        return helpProvider_ && capacity > 0 ? helpProvider_(out, capacity) : 0;
    }
    // A provider of one fixed annotation; installed only when the annotation has a title or a body.
    void setHelpAnnotation(const UIHelpAnnotation& annotation);
    // The topmost visible view with a help provider under the window point among this view's descendants,
    // unless a view that swallows input (interaction mode 3) lies above it; `excluded` and its subtree are
    // not searched.
    UIView* findToolTipView(math::vec2 windowPoint, const UIView* excluded);

    void setNextFirstResponder(const std::shared_ptr<UIView>& view);
    std::shared_ptr<UIView> getNextFirstResponder() const;
    void setSelfAsNextResponder();
    bool isResponderChainHead() const;
    bool hasPreviousResponder() const { return hasPreviousResponder_; }
    bool becomeFirstResponder();
    void resignFirstResponder();
    bool isFirstResponder() const;
    // A view that takes the keyboard focus on its own, outside any responder chain (buttons, checkboxes):
    // Tab reaches it while it is enabled, and a ring around it shows the focus.
    void setTakesKeyboardFocus(bool takes) { takesKeyboardFocus_ = takes; }
    bool takesKeyboardFocus() const { return takesKeyboardFocus_; }
    // Views that show the focus themselves (a text field's caret) draw no ring.
    void setShowsFocusRing(bool shows) { showsFocusRing_ = shows; }
    // What Enter or Escape does where no focused view took the key: Enter presses the screen's default
    // view, Escape its cancel view (the topmost visible, enabled one in the top modal controller, else in
    // the window) through `onKeyboardActivate`.
    enum class KeyRole : std::uint8_t { None = 0, Default = 1, Cancel = 2 };
    void setKeyRole(KeyRole role) { keyRole_ = role; }
    KeyRole getKeyRole() const { return keyRole_; }
    // Space or Enter on the focused view, and the key roles: does what a tap on the view does. The base
    // does nothing and answers false.
    virtual bool onKeyboardActivate(const UIEvent&) { return false; }

    // A view lives on the thread that made it (the main thread): the tree, layout, redraws and events
    // are asserted to arrive there.
    void assertOnOwnerThread() const { KV_ASSERT_OWNER_THREAD(thread_); }

protected:
    // "Marked for redrawing": tells the parent, then the view's own drawing is out of date.
    void markForRedraw();
    // The ring around a view that holds the keyboard focus; the base overlay draws it.
    void drawFocusRing(UIDrawContext& context, const UIViewDrawAttributes& attributes);

private:
    ChildEntry* findLiveEntry(const UIView* child);
    const ChildEntry* findLiveEntry(const UIView* child) const;
    void attachChild(const std::shared_ptr<UIView>& child, bool fresh);
    void notifyDetached(UIView& top);
    void reorder(UIView& child, int newIndex);
    void raiseLayoutDirty(unsigned bits);
    void flagParent();
    void recomputeAbsoluteOrigin();
    UIInsets overlapWithParent(bool zeroWhenParentPlain) const;
    void updateInheritedSafeArea(unsigned& mask);
    void autoresizeChild(UIView& child, float dw, float dh);
    void runOwnLayout(const UILayoutRecord& record);
    void compact(bool removeDead, bool needsSort, bool recursive);
    void dropSurfaceCache();
    void setInnerDecoration(std::uint8_t bit, std::uint8_t partner);
    bool isSeparateLayer() const { return (renderFlags_ & 2) != 0; }
    float dimFactor() const;
    void drawOuterShadow(UIDrawContext& context, math::vec2 origin, UISize size);
    void drawOverlayAt(UIDrawContext& context, math::vec2 drawOrigin, UISize size,
                       const UIViewDrawAttributes& attributes);
    bool drawFromBitmap(UIDrawContext& context, math::vec2 origin, UISize size, UISize box);
    void drawOutlineBands(UIDrawContext& context, float t, float l, float b, float r, UISize box);
    bool createBitmap(UIDrawContext& context, UISize box);
    bool displayChildren(UIDrawContext& context, math::vec2 origin, int childMode);
    std::uint32_t dispatchToChildren(UIEventDispatch& dispatch, const UIEvent& event);
    std::uint32_t runOwnHandlers(UIEventDispatch& dispatch, const UIEvent& event);
    void capture(UIEventDispatch& dispatch);

    const char* identifier_ = nullptr;
    std::uint32_t options_ = 0;
    std::int32_t viewTag_ = 0;
    utils::FixedFunction<bool(void*)> dropHandler_;
    HelpProvider helpProvider_;
    bool enabled_ = true;
    bool hidden_ = false;
    bool clipsToBounds_ = false;
    bool hasPreviousResponder_ = false;
    bool takesKeyboardFocus_ = false;
    bool showsFocusRing_ = true;
    KeyRole keyRole_ = KeyRole::None;
    bool receivesRawPointerEvents_ = false;
    bool inLayout_ = false;
    bool subtreeNeedsLayout_ = false;
    bool needsLayout_ = false;
    std::uint8_t userInteractionMode_ = UIM_UserInteractionEnabled;
    std::uint8_t decorationFlags_ = 0;
    std::uint8_t outerDecoration_ = 0;
    std::uint8_t renderFlags_ = 0;
    std::uint8_t autoresizingMask_ = kResizeKeepTopLeft;
    std::uint32_t cursor_ = 0;
    utils::Array<ChildEntry> children_{nullptr, 8};
    UIView* parent_ = nullptr;
    math::vec2 absoluteOrigin_{0, 0};
    UIRect innerWidths_;
    UIInsets borderInsets_;
    UIRect outerExtents_;
    UIColor borderColor_;
    UIColor shadowColor_;
    math::vec2 shadowOffset_{0, 0};
    float shadowRadius_ = 0;
    float shadowSpread_ = 0;
    bool inheritsSafeAreaInsets_ = true;
    UIInsets safeAreaInsets_;
    UIAnimatableVec2 position_;
    UIAnimatableSize size_;
    UIAnimatableFloat alpha_{1.0f};
    UIAnimatableColor backgroundColor_{UIColor{0, 0, 0, 0}};
    UIAnimatableDirtyMask layoutDirtyMask_{7u};
    std::uint32_t surfaceState_ = SS_Clean;
    std::uint32_t cacheRenderMode_ = CRM_None;
    SurfaceCacheRecord drawSurfaceCache_;
    std::shared_ptr<void> commandListCache_;
    std::weak_ptr<UIView> nextFirstResponder_;
    std::shared_ptr<UIEventRecognizer> eventRecognizer_;
    UIEventHandler* eventHandler_ = nullptr;
    UIChildObserver* childObserver_ = nullptr;
    sys::ThreadChecker thread_;
};

// Creates a view of class T in one allocation with its control block and stores the creation site's
// identifier literal (file prefix, group, dash, hexadecimal sequence, "#", class name).
template<class T, class... Args>
std::shared_ptr<T> makeSharedView(const char* identifier, Args&&... args) {
    auto view = std::make_shared<T>(std::forward<Args>(args)...);
    view->setIdentifier(identifier);
    return view;
}

inline std::shared_ptr<UIView> makeSharedUIView(const char* identifier, math::vec2 position, UISize size) {
    return makeSharedView<UIView>(identifier, position, size);
}

} // namespace ui
