#pragma once

#include "ui/password_policy.h"
#include "ui/scroll_view.h"
#include "ui/ui_fwd.h"
#include "utils/fixed_function.h"

#include <cstdint>
#include <memory>
#include <vector>

// The scrolling form: a vertical list of rows built by a screen with add operations, each row holding one
// control or several side by side, laid out in a centred column. Rows belong to nested logical groups that
// can be hidden (with an animated relayout) or disabled as a whole; a checkbox can own a group whose
// visibility it switches. Focusable controls are linked into one keyboard focus chain in the order they were
// added. Every change only requests a layout, so many additions cost one layout pass.
//
// Ownership: the form must live in a shared pointer (makeSharedView). Row containers are children of the
// scroll content; item views are children of their row's container.
//
// Thread: main thread only.

namespace ui {

// What a field validator answers: whether the text is valid and the address it parsed (0 when none).
struct UIFormValidatorResult {
    bool valid = false;
    std::uint32_t address = 0;
};

struct UIFormTextFieldEntry {
    std::shared_ptr<UITextField> textField;
    std::shared_ptr<UILabel> messageLabel;
    std::shared_ptr<UIFormView> form;
    utils::FixedFunction<UIFormValidatorResult(const UIFormTextFieldEntry&), 8> validator;

    // Without a validator: all zero.
    UIFormValidatorResult validate() const;
    bool isEmpty() const;
};

class UIFormView : public UIScrollView {
public:
    static constexpr float kAnimationSeconds = 0.3f;
    static constexpr std::uint32_t kGroupDisabled = 1;
    static constexpr std::uint32_t kGroupHidden = 2;

    struct GroupHandle {
        int data = 0;
    };
    // Left, top, right, bottom.
    struct Insets {
        float left = 0;
        float top = 0;
        float right = 0;
        float bottom = 0;
        bool operator==(const Insets&) const = default;
    };
    struct RowMetrics {
        float minimumHeight = 48;
        Insets insets;
    };
    using LayoutFunction = utils::FixedFunction<UIRect(UIView*, float), 64>;
    enum class Sizing : int { ContentBounds = 0, Stretched = 1, Custom = 2 };

    struct Group {
        int parent = -1;
        int index = 0;
        std::uint32_t flags = 0;
        std::uint32_t effectiveFlags = 0;
        utils::FixedFunction<void(const Group&)> changed;
    };
    struct Item {
        UIView* view = nullptr;
        Sizing sizing = Sizing::Stretched;
        float preferredWidth = 0;
        LayoutFunction layout;
        float x = 0, y = 0, width = 0, height = 0;
    };
    struct Row {
        std::shared_ptr<UIView> container;
        int group = 0;
        float minimumHeight = 48;
        Insets insets;
        bool floats = false;
        bool fullWidth = false;
        int compositionMode = 0;
        std::vector<Item> items;
        float x = 0, y = 0, width = 0, height = 0;
        bool hidden = false;
        std::uint32_t effectiveFlags = 0;
    };

    UIFormView(math::vec2 position, UISize size);
    ~UIFormView() override;

    void onLayout(const UILayoutRecord& record) override;

    // ---- add operations (each requests a layout)
    std::shared_ptr<UIButton> addButton(const char16_t* text);
    std::shared_ptr<UICallout> addCallout(float reservedHeight);
    std::shared_ptr<UICheckbox> addCheckbox(const char16_t* text);
    // Kinds: 0 plain, 1 full width, 2 message label (floats into the row above).
    std::shared_ptr<UILabel> addLabel(const char16_t* text, int kind);
    void addSeparator(float spaceAbove, float spaceBelow);
    std::shared_ptr<UIDropDownList> addDropDownList(const char16_t* title, const char16_t* const* options,
                                                    int count, int selected);
    std::shared_ptr<UIToggleButton> addToggle(const char16_t* text);
    std::shared_ptr<UITextField> addTextField(const char16_t* title, const char16_t* text, int contentType);
    PasswordPolicyCheck addPasswordField(const char16_t* title, const char16_t* text);
    UIFormTextFieldEntry addTextFieldWithMessage(const char16_t* title, const char16_t* text);
    std::shared_ptr<UILabel> addSectionTitle(const char16_t* text);
    std::shared_ptr<UILabel> addDescription(const char16_t* text, const RowMetrics* metrics);
    void addView(const std::shared_ptr<UIView>& view, const Insets& insets);
    void addCustomView(const std::shared_ptr<UIView>& view, LayoutFunction layout, const RowMetrics* metrics);
    void addSpacing(float height);

    // ---- groups
    GroupHandle addCheckboxGroup(const char16_t* text, const char16_t* description, int inverted);
    GroupHandle pushGroup();
    void pushGroup(GroupHandle handle);
    void popGroup();
    void setGroupEnabled(GroupHandle handle, bool enabled);
    void setGroupVisible(GroupHandle handle, bool visible, bool animated);
    bool isGroupVisible(GroupHandle handle) const;

    // ---- row composition
    int beginRowComposition(int mode);
    void endRowComposition();
    void setRowCompositionMode(int row, int mode);

    // ---- properties
    const Insets& getContentInsets() const { return contentInsets_; }
    void setContentInsets(const Insets& insets);
    float getItemWidth() const;
    void setItemWidth(float width);
    void setMaxContentWidth(float width);
    void setRowSpacing(float value);
    void setVerticalAlignment(int alignment);
    void animateNextLayout() { animateNextLayout_ = true; }
    using UIView::setNeedsLayout;
    void setNeedsLayout() { UIView::setNeedsLayout(false); }

    // ---- results of the layout pass
    const std::vector<Row>& getRows() const { return rows_; }
    const std::vector<Group>& getGroups() const { return groups_; }
    float getFormContentHeight() const { return contentHeight_; }

    utils::FixedFunction<void(int, bool), 64> onCheckboxGroupToggled;

private:
    struct Columns {
        float wa = 0, wc = 0, wi = 0, xc = 0, xi = 0;
    };
    Row& currentRow();
    Row& appendRow();
    Item& addItem(Row& row, const std::shared_ptr<UIView>& view, Sizing sizing);
    void linkFocusChain(const std::shared_ptr<UIView>& view);
    void requestLayout() { UIView::setNeedsLayout(false); }
    void setGroupFlag(int group, std::uint32_t flag, bool set);
    float layoutRow(Row& row, float y, const Columns& c);
    void applyRowFrames(Row& row);
    void resignHiddenFocus();

    Insets contentInsets_{32, 10, 32, 10};
    float itemWidth_ = 0;
    float maxContentWidth_ = 0;
    int verticalAlignment_ = 0;
    float rowSpacing_ = 20;
    std::vector<int> groupStack_;
    std::vector<Group> groups_;
    std::vector<Row> rows_;
    bool isRowComposition_ = false;
    bool animateNextLayout_ = false;
    unsigned sectionTitleCount_ = 0;
    std::shared_ptr<UIView> focusTail_;
    float contentHeight_ = 0;
};

} // namespace ui
