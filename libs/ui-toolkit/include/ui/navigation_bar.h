#pragma once

#include "ui/graphics_types.h"
#include "ui/ui_fwd.h"
#include "ui/view.h"
#include "utils/fixed_function.h"

#include <cstdint>
#include <memory>

// The bar above a navigation controller's content (also used on its own by screens): a back button, a
// title, an icon (glyph label and image), an optional help button at the right and an optional 8 px brand
// strip along the bottom. Which children exist follows the component bits; the bar lays them out in one
// content row of the bar height.
//
// Ownership: the bar owns its children; the owner pointer (a navigation controller, or null for a bar on
// its own) is not an owner and is cleared by the controller before it goes.
//
// Thread: main thread only.

namespace ui {

struct UITextStyle {
    UIColor color{0, 0, 0, 1};
    std::int32_t fontStyle = 0;
    float fontSize = 0; // 0: the style's own size
};

class UINavigationBar : public UIView {
public:
    struct Components {
        static constexpr std::uint32_t None = 0;
        static constexpr std::uint32_t BackButton = 1;
        static constexpr std::uint32_t Title = 2;
        static constexpr std::uint32_t Icon = 4;
        static constexpr std::uint32_t BottomStrip = 8;
    };
    static constexpr float kStripHeight = 8;
    static constexpr char16_t kBackGlyph[2] = {u'\uE0A0', 0};

    UINavigationBar(math::vec2 position, UISize size, UINavigationController* owner);
    ~UINavigationBar() override;

    void onDraw(UIDrawContext& context) override;
    void onLayout(const UILayoutRecord& record) override;
    // Shows or hides the help button for `view` (see the file comment); compact places it at the right
    // edge of the bar's free area instead of in the content row.
    virtual void setHelpButtonVisible(bool visible, const std::shared_ptr<UIView>& view, bool compact);
    // Creates the close button at the right end of the bar (the help button then sits left of it) or
    // removes it. A tap calls `handler`, or asks the window to close when it is empty; showing the button
    // again replaces the handler. Normal placement fills the content row (46 wide); compact keeps the
    // button's 46 x 32 in the bar's top-right corner.
    virtual void setCloseButtonVisible(bool visible, utils::FixedFunction<void()> handler, bool compact);

    void setComponents(std::uint32_t components);
    std::uint32_t getComponents() const { return components_; }
    UISize setBarHeight(UISize size);
    void setFrameHeight(UISize size);
    float getBarHeight() const { return barHeight_; }
    void setBackgroundColor(const UIColor& color);
    void setTopBandColor(const UIColor& color);
    void setTitle(const char16_t* title);
    void setTitleStyle(const UITextStyle& style);
    void setIconText(const char16_t* text);
    void setIconStyle(const UITextStyle& style);
    void setIconImage(const UIImage& image);
    void setBackButtonStyle(std::uint32_t elements, const UITextStyle& style);
    // The function may restyle the back button but must not move or resize it (fatal otherwise).
    void configureBackButton(const utils::FixedFunction<void(UIButton*)>& configure);
    void setBackButtonEnabled(bool enabled);
    void setBackButtonDisabled(bool disabled) { backButtonDisabled_ = disabled; }
    bool isBackButtonDisabled() const { return backButtonDisabled_; }
    // Needs the back-button component (fatal otherwise); shows the button at once when set.
    void setBackButtonAlwaysVisible(bool alwaysVisible);
    bool isBackButtonAlwaysVisible() const { return backButtonAlwaysVisible_; }
    void updateBackButtonVisibility(bool show);
    void setOwner(UINavigationController* owner) { owner_ = owner; }

    const std::shared_ptr<UIButton>& getBackButton() const { return backBtn_; }
    const std::shared_ptr<UILabel>& getTitleLabel() const { return titleLbl_; }
    const std::shared_ptr<UILabel>& getIconLabel() const { return iconLbl_; }
    const std::shared_ptr<UIImageView>& getIconImageView() const { return iconImg_; }
    const std::shared_ptr<UIImageView>& getStrip() const { return strip_; }
    const std::shared_ptr<UIButton>& getHelpButton() const { return helpButton_; }
    const std::shared_ptr<UIButton>& getCloseButton() const { return closeButton_; }

    // Replaces the owner's handling of a back press when set.
    utils::FixedFunction<void(UINavigationBar*)> onBackPressed;

private:
    void pressBack();
    float topPadding() const;
    float horizontalMargin() const;
    void placeCloseButton();

    std::shared_ptr<UIButton> helpButton_;
    std::shared_ptr<UIButton> closeButton_;
    // What the close button calls; it holds no function while the window's closing is wanted.
    std::shared_ptr<utils::FixedFunction<void()>> closeHandler_;
    bool closeCompact_ = false;
    UINavigationController* owner_;
    float barHeight_;
    std::shared_ptr<UIButton> backBtn_;
    std::shared_ptr<UILabel> titleLbl_;
    std::shared_ptr<UILabel> iconLbl_;
    std::shared_ptr<UIImageView> iconImg_;
    std::shared_ptr<UIImageView> strip_;
    UIColor topBandColor_{0, 0, 0, 0};
    std::uint32_t components_ = Components::None;
    bool backButtonAlwaysVisible_ = false;
    bool backButtonDisabled_ = false;
};

} // namespace ui
