#pragma once
// The system clipboard through SDL2 (plain text only), as the owner of the text fields' clipboard
// (ui/clipboard.h). SDL exchanges UTF-8; the text fields exchange UTF-16.
//
// Thread: the thread that owns the SDL video subsystem (the main thread). SDL's video subsystem must be
// initialised.

#include "sys/thread_checker.h"
#include "ui/clipboard.h"

namespace app {

class SdlClipboard final : public ui::IUIClipboard {
public:
    bool readText(utils::WString& text) override;
    bool writeText(const char16_t* text, std::int32_t units) override;

private:
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

} // namespace app
