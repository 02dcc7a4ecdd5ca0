#pragma once

#include "ui/clipboard.h"

#include <string>

namespace testing_support {

// A clipboard in memory; installs itself as the clipboard owner for its lifetime. `locked` makes every
// operation fail as when another program holds the clipboard.
class FakeClipboard final : public ui::IUIClipboard {
public:
    FakeClipboard() { ui::setClipboardOwner(this); }
    ~FakeClipboard() override { ui::setClipboardOwner(nullptr); }

    bool readText(utils::WString& out) override {
        if (locked || !hasText) {
            return false;
        }
        out.assign(text.c_str(), static_cast<int>(text.size()));
        return true;
    }
    bool writeText(const char16_t* units, std::int32_t count) override {
        if (locked) {
            return false;
        }
        text.assign(units, static_cast<std::size_t>(count));
        hasText = true;
        ++writes;
        return true;
    }

    std::u16string text;
    bool hasText = false;
    bool locked = false;
    int writes = 0;
};

} // namespace testing_support
