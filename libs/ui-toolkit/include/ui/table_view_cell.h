#pragma once
// One row of a UITableView: a view with a content view that holds the row's content (anything added to the
// cell goes there), state colours for normal, highlighted (pressed) and selected, editing controls (a
// remove button on the left and a reorder handle on the right) and an optional separator line.
//
// The table creates, reuses and places cells and installs its handlers in them; screens subclass the cell
// for their rows. Main thread only.

#include "ui/table_view_data_source.h"
#include "ui/ui_fwd.h"
#include "ui/view.h"
#include "utils/fixed_function.h"

#include <memory>

namespace ui {

class UITableViewCellContentView final : public UIView {
public:
    using UIView::UIView;
};

class UITableViewCell : public UIView {
public:
    enum SelectionState : int { Normal = 0, Highlighted = 1, Selected = 2 };

    struct Separator {
        UIColor color;
        float thickness = 0;
        float leftInset = 0;
        float rightInset = 0;
        bool fromContent = false;
    };

    using IndexChangedHandler = utils::FixedFunction<void(UITableViewCell*, int)>;
    using EventHandler = utils::FixedFunction<void(UITableViewCell*, const UIEvent&)>;
    using CellHandler = utils::FixedFunction<void(UITableViewCell*)>;

    // insets: {top, left, bottom, right} around the content view.
    UITableViewCell(math::vec2 position, UISize size, const UIRect& insets);
    ~UITableViewCell() override;

    void onDrawOverlay(UIDrawContext& context, const UIViewDrawAttributes& attributes,
                       const UIRect& innerWidths) override;
    bool removeChild(const std::shared_ptr<UIView>& child, int mode) override;
    bool onPointerDown(const UIEvent& event) override;
    void onPointerUp(const UIEvent& event) override;
    void onPointerCancel(const UIEvent& event) override;
    bool onKeyboardActivate(const UIEvent& event) override;
    void addChild(const std::shared_ptr<UIView>& child) override;

    virtual void setBackgroundColor(const UIColor& color);
    virtual void setContentBackgroundColor(const UIColor& color, bool asNormal);
    virtual void onEditingStateChanged() {}
    virtual void onSelectionStateChanged() {}
    virtual float editingControlOffset() const { return 0; }

    void setSelectionState(int state, bool animated);
    int getSelectionState() const { return state_; }
    // Shows the state colour at once, without animation (the table's own updates).
    void showSelectionState(int state);
    void setEditingState(bool editing, int style, bool showsReorder, bool animated);
    bool isEditing() const { return editing_; }
    int getEditingStyle() const { return editingStyle_; }
    void layoutContentView();
    void setSeparatorStyle(const Separator& separator);
    void setSelectedBackgroundColor(const UIColor& color) { selectedColor_ = color; }
    void setRemoveButtonTextColor(const UIColor& color) { removeButtonTextColor_ = color; }
    void setIndentation(float indentation);
    float getIndentation() const { return indentation_; }
    virtual void prepareForReuse();
    int getCurrentIndex() const { return currentIndex_; }
    int getReuseType() const { return reuseType_; }
    int getAnimationKind() const { return animationKind_; }

    UIView* getContentView() const { return contentView_.get(); }
    UIButton* getRemoveButton() const { return removeButton_.get(); }
    UIButton* getReorderHandle() const { return reorderHandle_.get(); }
    const UIColor& getNormalColor() const { return normalColor_; }
    const UIColor& getHighlightedColor() const { return highlightedColor_; }
    const UIColor& getSelectedColor() const { return selectedColor_; }
    const UIColor& colorForState(int state) const;

    // Called by the table with the new index when changes of other rows shift this cell's row.
    IndexChangedHandler indexChangedHandler;

protected:
    std::shared_ptr<UITableViewCellContentView> contentView_;
    std::shared_ptr<UILabel> titleLabel_;
    std::shared_ptr<UILabel> detailLabel_;
    std::shared_ptr<UIView> backgroundView_;

private:
    friend class UITableView;

    void createRemoveButton(float height);
    void createReorderHandle(float width, float height);
    void removeEditingControls(bool all);
    void dropBuiltInLabel(std::shared_ptr<UILabel>& label);

    bool editing_ = false;
    float editingIndent_ = 30;
    int editingStyle_ = 0;
    bool showsReorderControl_ = false;
    EventHandler dragStartHandler_;
    int state_ = Normal;
    int animationKind_ = 7;
    std::shared_ptr<UIButton> removeButton_;
    std::shared_ptr<UIButton> reorderHandle_;
    int currentIndex_ = kInvalidTableIndex;
    bool pressed_ = false;
    UIColor highlightedColor_{162.0f / 255, 186.0f / 255, 210.0f / 255, 1};
    UIColor selectedColor_{98.0f / 255, 140.0f / 255, 178.0f / 255, 1};
    UIColor backgroundColor_{0, 0, 0, 0};
    UIColor normalColor_{0, 0, 0, 0};
    UIColor removeButtonTextColor_;
    UIRect insets_;
    int reuseType_ = 0;
    float indentation_ = 0;
    EventHandler pressHandler_;
    EventHandler clickHandler_;
    CellHandler removeHandler_;
    Separator separator_;
};

} // namespace ui
