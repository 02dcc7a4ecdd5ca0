#pragma once

#include "ui/button.h"
#include "ui/stack_view.h"
#include "ui/toolbar_configuration.h"
#include "ui/ui_fwd.h"

#include <map>
#include <memory>
#include <vector>

// A strip of tool controls along one axis built from a UIToolbarConfiguration: push buttons, toggles
// (alone, in exclusive groups, optionally drawn as one segmented group view), labels, separators, spaces
// and views of the owner. The toolbar rebuilds all item views whenever its configuration reports a change;
// the owner hears the user only through the items' actions and keyboard shortcuts. A non-empty tooltip text
// of an item becomes its view's help annotation.
//
// Thread: main thread only.

namespace ui {

// A rounded push button of a toolbar (button style 1).
class UIToolbarButton : public UIButton {
public:
    using UIButton::UIButton;
    ~UIToolbarButton() override;

    UIRect onDrawBackground(UIDrawContext& context, const UIViewDrawAttributes& attributes,
                            const UIRect& innerWidths) override;
    UIRect getContentBounds() const override;
};

// The members of a style-1 toggle group side by side on one rounded background.
class UIToolbarGroupView : public UIView {
public:
    static constexpr float kPadding = 8;

    UIToolbarGroupView(math::vec2 position, UISize size, std::uint32_t groupId);
    ~UIToolbarGroupView() override;

    UIRect onDrawBackground(UIDrawContext& context, const UIViewDrawAttributes& attributes,
                            const UIRect& innerWidths) override;
    void onLayout(const UILayoutRecord& record) override;

    void addMember(const std::shared_ptr<UIView>& view);
    bool isMember(const UIView* view) const;
    std::uint32_t getGroupId() const { return groupId_; }
    const std::vector<std::shared_ptr<UIView>>& getMembers() const { return members_; }

private:
    std::uint32_t groupId_;
    std::vector<std::shared_ptr<UIView>> members_;
};

class UIToolbarSeparator : public UIView {
public:
    UIToolbarSeparator(math::vec2 position, UISize size, std::int32_t axis);
    ~UIToolbarSeparator() override;

    void onDraw(UIDrawContext& context) override;
    void setColor(const UIColor& color) { color_ = color; }
    const UIColor& getColor() const { return color_; }
    float getThickness() const { return thickness_; }

private:
    std::int32_t axis_;
    float thickness_ = 2.0f;
    UIColor color_{82.0f / 255, 95.0f / 255, 107.0f / 255, 1};
};

class UIToolbar : public UIStackView, public IUIToolbarConfigurationDelegate {
public:
    enum ColorStyle : std::int32_t { kLight = 0, kDark = 1 };
    enum ColorIndex : int { kBackground = 0, kSeparators = 1, kAccent = 2, kDisabled = 3 };

    UIToolbar(math::vec2 position, UISize size, std::int32_t colorStyle);
    ~UIToolbar() override;

    // Attaches (replacing the previous configuration) and builds one view per item.
    void setConfiguration(UIToolbarConfiguration* configuration);
    // Removes every item view and detaches from the configuration.
    void clear();

    void configurationChanged() override;
    bool onEvent(const UIEvent& event) override;
    UIRect getContentBounds() const override;

    UIToolbarConfiguration* getConfiguration() const { return configuration_; }
    UISize getToolbarContentSize() const { return contentSize_; }
    const UIColor& getColor(int index) const { return colors_[index]; }

private:
    struct BuildState;

    std::shared_ptr<UIView> makeItemView(std::size_t index, UISize content);
    std::shared_ptr<UIView> makeButton(const UIToolbarItem& item, std::size_t index, UISize content);
    std::shared_ptr<UIView> makeToggle(const UIToolbarItem& item, std::size_t index, UISize content);
    std::shared_ptr<UIView> makeLabel(const UIToolbarItem& item, UISize content);
    void styleToggleButton(UIToggleButton& button, const UIToolbarItem& item, UISize content);
    void addToToggleGroup(const std::shared_ptr<UIToggleButton>& button, std::uint32_t groupId);
    void appendView(const std::shared_ptr<UIView>& view, std::int32_t type, BuildState& build);
    void closeGroup(std::int32_t type, BuildState& build);
    void onToggleGroupSelection(UIButton* button);
    void runItemAction(std::uint32_t itemId, bool off);
    void setFonts(UIButton& button, const UIToolbarItem& item);

    std::int32_t colorStyle_;
    UIColor colors_[4];
    std::map<std::uint32_t, std::unique_ptr<UIToggleButtonGroup>> groups_;
    UIToolbarConfiguration* configuration_ = nullptr;
    UISize contentSize_{48, 0};
};

} // namespace ui
