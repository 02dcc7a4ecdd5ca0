#pragma once

#include "ui/graphics_types.h"
#include "ui/text_id.h"
#include "ui/ui_fwd.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// The texts, sizes and building blocks that the project settings screen and its two tabs share.
//
// Thread: main thread only.

namespace project_settings {

inline constexpr ui::TextId kPcTextLevelNames[3] = {
    ui::TextId::ServiceQuoted, ui::TextId::UserQuoted,
    ui::TextId::LiveQuoted}; // "'service'", "'user'", "'live'"
inline constexpr std::uint8_t kPcSharedWithMe = 3;
inline constexpr UIColor kPcAmber{0xFC / 255.0f, 0xAF / 255.0f, 0x17 / 255.0f, 1};
inline constexpr float kPcButtonHeight = 48;
inline constexpr float kPcMargin = 32;
inline constexpr float kPcRow = 32;
inline constexpr float kPcGap = 16;
// The general tab's header text box and form, until the header height places the form.
inline constexpr float kPcHeaderTop = 8;
inline constexpr float kPcFormTop = 66;
inline constexpr UISize kPcPopoverSize{500, 800};
inline constexpr UIColor kPcRed{0.9176f, 0, 0.0863f, 1};

std::shared_ptr<ui::UITextBox> pcHeader(const char* identifier, ui::TextId text);
std::u16string pcUtf16(const char* text, std::size_t length);
float pcHeaderHeight(const ui::UITextBox* header, float width);
std::shared_ptr<ui::UIButton> pcActionButton(const char* identifier, ui::TextId text, int kind);
// As wide as the text needs with 16 on each side, at least 100.
float pcButtonWidth(const ui::UIButton& button);
std::size_t pcLength(const char16_t* text);

} // namespace project_settings
