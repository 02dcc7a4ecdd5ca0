#pragma once
// Told about the text of a search bar: each change (committed false) and the end of the input with Enter or
// Escape (committed true). Held by the search bar as a raw pointer it does not own. Main thread only.

#include "utils/string.h"

namespace ui {

class IUISearchBarDelegate {
public:
    virtual ~IUISearchBarDelegate() = default;
    // committed: the user pressed Enter or Escape.
    virtual void searchTextChanged(const utils::WString& text, bool committed) = 0;
};

} // namespace ui
