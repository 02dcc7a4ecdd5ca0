#pragma once

#include "sys/thread_checker.h"
#include "ui/graphics_types.h"
#include "ui/help_annotation.h"
#include "ui/label.h"
#include "ui/ui_fwd.h"
#include "ui/view.h"
#include "utils/fixed_function.h"

#include <cstdint>
#include <memory>
#include <vector>

// Builds form-like screens as a tree of panels inside a scroll view: columns stack their children, rows put
// a title column beside (or, when narrow, above) one or more controls with an optional help button and an
// info line below, self-sizing labels re-wrap, spacers and wrappers fit other views. The panels measure
// their content at any width without moving anything (getContentBounds) and lay themselves out
// (onLayout), so a form re-flows whenever its width changes; the scroll view's content height follows the
// root column. Rows and columns can be shown and hidden with a 0.3 s animation.
//
// The builder keeps a stack of open columns and each column's open row; misuse of the begin and end order
// is a fatal check. The panels live on as views after the builder is gone.
//
// Thread: main thread only.

namespace ui {

// Alignments of a column's children and a row's elements.
inline constexpr int CL_Left = 0;
inline constexpr int CL_Center = 1;
inline constexpr int CL_Right = 2;
inline constexpr int CL_Fill = 3;

struct UIFormStyle {
    int headerFontStyle = 8;
    float headerFontSize = 0;
    UIColor headerTextColor;
    int headerBorderEdges = 8;
    UIColor headerBorderColor;
    int rowTitleFontStyle = 7;
    UIColor textColor;
    UIColor separatorColor;
    bool spacerStretches = true;
    bool spacerBeforeHeaders = false;
};

// The info line below a row and its help annotation (given when it has a title or a body).
struct UIFormRowInfo {
    const char16_t* infoText = nullptr;
    UIHelpAnnotation help;
};

// A multi-line label whose height is always the height of its text at its width.
class SelfLayoutingFormLabel : public UILabel {
public:
    SelfLayoutingFormLabel(math::vec2 position, UISize size, const char16_t* text, UIView* layoutRoot);
    void onLayout(const UILayoutRecord& record) override;
    UIRect getContentBounds() const override;
    void onTextLayoutChanged() override;
    void onTextChanged() override;

private:
    void relayoutAncestors();
    UIView* layoutRoot_;
};

// A spacer of a fixed height.
class UIFormLayouterFixedHeightView : public UIView {
public:
    UIFormLayouterFixedHeightView(math::vec2 position, UISize size, float height)
        : UIView(position, size), fixedHeight_(height) {}
    UIRect getContentBounds() const override;

private:
    float fixedHeight_;
};

class UIFormLayouter {
public:
    static constexpr float kAnimationSeconds = 0.3f;
    using ViewLayoutFunction = utils::FixedFunction<UIRect(UIView*, float), 64>;

    class UIColumnPanel;

    class UIRowPanel : public UIView {
    public:
        struct Element {
            std::shared_ptr<UIView> view;
            float minimumWidth = 0;
            float naturalWidth = 0;
            float naturalHeight = 0;
            int alignment = 0;
        };
        UIRowPanel(math::vec2 position, UISize size, const UIRect& insets, float spacing,
                   UIColumnPanel* rootColumn);
        ~UIRowPanel() override;
        void onLayout(const UILayoutRecord& record) override;
        bool removeChild(const std::shared_ptr<UIView>& child, int mode) override;
        bool onPointerDown(const UIEvent&) override { return false; }
        void addChild(const std::shared_ptr<UIView>& child) override;
        UIRect getContentBounds() const override;

        void setTitle(const char16_t* text, int alignment, float fraction);
        void setInfo(const UIFormRowInfo& info, bool withHelpButton);
        void addElement(const std::shared_ptr<UIView>& view, float minimumWidth, UISize naturalSize,
                        int alignment);
        void setDefaultElementAlignment(int alignment);
        void setAlwaysShow(bool show) { alwaysShow_ = show; }
        // The element area width when the row was set up (its width less the insets and the title column).
        float getElementAreaWidth() const { return elementAreaAtSetup_; }
        float getTitleColumnWidth() const { return titleColumnAtSetup_; }
        UILabel* getTitleLabel() const { return titleLabel_.get(); }
        UILabel* getInfoLabel() const { return infoLabel_.get(); }
        UIButton* getHelpButton() const { return helpButton_.get(); }
        const std::vector<Element>& getElements() const { return elements_; }
        UIColumnPanel* getRootColumn() const { return rootColumn_; }

    private:
        // Measures (laying out too when `apply`); answers the row's height.
        float pass(bool apply);
        float placeLine(std::size_t first, std::size_t last, float x, float y, float freeSpace,
                        float lineWidth, bool apply);
        void recomputeTotals();
        void requestRelayout();
        int effectiveAlignment(const Element& e) const {
            return e.alignment != 0 ? e.alignment : defaultAlignment_;
        }

        float elementsTotal_ = 0;
        float tallest_ = 0;
        float widestNeed_ = 0;
        float elementAreaAtSetup_ = 0;
        bool alwaysShow_ = false;
        std::vector<Element> elements_;
        std::shared_ptr<UILabel> infoLabel_;
        std::shared_ptr<UIButton> helpButton_;
        std::shared_ptr<UILabel> titleLabel_;
        int titleAlignment_ = 0;
        float titleColumnAtSetup_ = 0;
        float titleFraction_ = 1;
        UIRect insets_;
        float spacing_;
        int defaultAlignment_ = 0;
        UIColumnPanel* rootColumn_;
    };

    class UIColumnPanel : public UIView {
    public:
        UIColumnPanel(math::vec2 position, UISize size, const UIRect& insets, int alignment,
                      UIColumnPanel* rootColumn);
        ~UIColumnPanel() override;
        void onLayout(const UILayoutRecord& record) override;
        void onEnabledChanged(bool enabled) override;
        UIRect getContentBounds() const override;

        void setMaxChildWidth(float width) { maxChildWidth_ = width; }
        const UIRect& getInsets() const { return insets_; }
        UIColumnPanel* getRootColumn() const { return rootColumn_; }
        void setLinkedSwitch(const std::shared_ptr<UIToggleButtonLegacy>& toggle) { linkedSwitch_ = toggle; }

        utils::FixedFunction<void(UIColumnPanel*, bool)> onVisibilityChanged;
        utils::FixedFunction<void(UIColumnPanel*, UISize)> onContentSizeChanged;

    private:
        friend class UIFormLayouter;
        float pass(bool apply);

        UIRect insets_;
        float spacing_ = 10;
        UIColumnPanel* rootColumn_;
        std::weak_ptr<UIToggleButtonLegacy> linkedSwitch_;
        float maxChildWidth_ = 0;
        int alignment_;
    };

    explicit UIFormLayouter(int rootAlignment);
    virtual ~UIFormLayouter();
    UIFormLayouter(const UIFormLayouter&) = delete;
    UIFormLayouter& operator=(const UIFormLayouter&) = delete;

    void setAlignment(int alignment);
    // Insets {top, left, bottom, right}.
    std::shared_ptr<UIScrollView> begin(math::vec2 position, UISize size, const UIRect& insets,
                                        float titleFraction, float maxWidth);
    std::shared_ptr<UIScrollView> beginForm(math::vec2 position, UISize size, float titleWidth,
                                            float maxWidth, const UIRect& insets);
    void end();
    std::shared_ptr<UIColumnPanel> beginColumn(const UIRect& insets);
    void endColumn();
    std::shared_ptr<UIRowPanel> beginRow(const char16_t* title, int titleAlignment, const UIFormRowInfo& info,
                                         const UIRect& insets);
    void addRowElement(const std::shared_ptr<UIView>& view, float minimumWidth, int alignment,
                       bool alwaysShow);
    void endRow();

    std::shared_ptr<UIRowPanel> addRow(const char16_t* title, int titleAlignment, const UIFormRowInfo& info,
                                       const std::shared_ptr<UIView>& view);
    std::shared_ptr<UIButton> addButtonRow(const char16_t* text, int titleAlignment,
                                           const UIFormRowInfo& info, const char16_t* buttonText);
    std::shared_ptr<UIDropDownList> addDropDownRow(const char16_t* title, int titleAlignment,
                                                   const UIFormRowInfo& info, const char16_t* const* options,
                                                   int count, int selected);
    std::shared_ptr<UIToggleButton> addToggleRow(const char16_t* text, const UIFormRowInfo& info);
    std::shared_ptr<UITextField> addTextFieldRow(const char16_t* title, int titleAlignment,
                                                 const UIFormRowInfo& info, int contentType,
                                                 std::uint32_t accessoryFlags);
    std::shared_ptr<UIToggleButtonLegacy> addLegacyToggleRow(const char16_t* title, int titleAlignment,
                                                             const UIFormRowInfo& info);
    std::shared_ptr<SelfLayoutingFormLabel> addHeader(const char16_t* text);
    std::shared_ptr<SelfLayoutingFormLabel> addText(const char16_t* text, bool secondary);
    void addSpacer(float height);
    void addView(const std::shared_ptr<UIView>& view, float aspectRatio);
    void addView(const std::shared_ptr<UIView>& view, ViewLayoutFunction layout);

    float getWidth() const { return width_; }
    float getRowHeight() const { return rowHeight_; }
    float getSpacing() const { return spacing_; }
    UISize getRowElementSize() const;
    const std::shared_ptr<UIScrollView>& getView() const { return view_; }

    static const UIFormStyle& getStyle();
    static void setStyle(const UIFormStyle& style);

    static void setPanelHidden(const std::shared_ptr<UIRowPanel>& row, bool hidden, bool animated);
    static void setColumnVisible(const std::shared_ptr<UIColumnPanel>& column, bool visible, bool animated,
                                 bool notify);

private:
    struct ColumnEntry {
        UIColumnPanel* column = nullptr;
        float savedWidth = 0;
        std::shared_ptr<UIRowPanel> element;
    };
    ColumnEntry& currentColumn();
    void addToColumn(const std::shared_ptr<UIView>& view);
    void linkFocusChain(const std::shared_ptr<UIView>& view);
    // beginRow + one control at the full element area + endRow.
    std::shared_ptr<UIRowPanel> addSingleControlRow(const char16_t* title, int titleAlignment,
                                                    const UIFormRowInfo& info,
                                                    const std::shared_ptr<UIView>& control,
                                                    float minimumWidth);

    std::shared_ptr<UIScrollView> view_;
    std::shared_ptr<UIView> focusTail_;
    float rowHeight_ = 48;
    float spacing_ = 10;
    std::vector<ColumnEntry> panelStack_;
    UIColumnPanel* rootColumn_ = nullptr;
    std::shared_ptr<UIRowPanel> lastRow_;
    UIRect insets_;
    float width_ = 0;
    float titleFraction_ = 0;
    unsigned headerCount_ = 0;
    int rootAlignment_;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

} // namespace ui
