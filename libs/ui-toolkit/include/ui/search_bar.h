#pragma once
// UISearchBar: the filter field above lists, a search glyph and a borderless text field with a bottom
// line. Every change of its text goes to the delegate; Enter and Escape report a final value. It can catch
// typing that no other view handled, so that the user starts filtering a list just by typing.
//
// Thread: main thread only; the delegate is called synchronously and is not owned.

#include "ui/search_bar_delegate.h"
#include "ui/ui_fwd.h"
#include "ui/view.h"
#include "utils/string.h"

#include <cstdint>
#include <memory>

namespace ui {

class UISearchBar : public UIView {
public:
    UISearchBar(math::vec2 position, UISize size);
    ~UISearchBar() override;

    void setDelegate(IUISearchBarDelegate* delegate) { delegate_ = delegate; }
    void setColor(const UIColor& color);
    void setEditingTextColor(const UIColor& color);
    void setTypingCaptureDisabled(bool disabled) { typingCaptureOff_ = disabled ? 1 : 0; }
    void notifyDelegate();

    UITextField& textField() const { return *textField_; }
    UILabel& glyphLabel() const { return *glyphLabel_; }
    const utils::WString& getSearchText() const { return searchText_; }

    void onDraw(UIDrawContext&) override {}
    bool onEvent(const UIEvent& event) override;
    bool onKeyDown(const UIEvent& event) override;

private:
    void textChanged();
    bool returnPressed(const UIEvent& event);

    std::shared_ptr<UITextField> textField_;
    std::shared_ptr<UILabel> glyphLabel_;
    IUISearchBarDelegate* delegate_ = nullptr;
    utils::InlineWString<64> searchText_;
    UIColor color_{0, 0, 0, 1};
    std::int32_t typingCaptureOff_ = 0;
};

} // namespace ui
