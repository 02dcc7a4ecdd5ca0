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

inline constexpr int kPcTextSetup = 1140;          // "Setup"
inline constexpr int kPcTextGeneralTab = 791;      // "Project settings"
inline constexpr int kPcTextDefaultsTab = 1502;    // "Camera defaults"
inline constexpr int kPcTextName = 612;            // "Name"
inline constexpr int kPcTextLocation = 1194;       // "Location"
inline constexpr int kPcTextChangePassword = 806;  // "Change password"
inline constexpr int kPcTextForgetPassword = 827;  // "Forget password"
inline constexpr int kPcTextSignInDisabled = 828;  // "Auto-sign-in is disabled"
inline constexpr int kPcTextGeneralSection = 824;  // "General"
inline constexpr int kPcTextSecuritySection = 378; // "Security"
inline constexpr int kPcTextPasswordRemembered =
    825; // "Currently, the project password is stored securely ..."
inline constexpr int kPcTextPasswordNotRemembered =
    826; // "Currently, the project password is not stored ..."
inline constexpr int kPcTextDefaultsHeader =
    818; // "Define default settings for newly added project cameras."
inline constexpr int kPcTextDefaultSettings = 1612;
inline constexpr int kPcTextDefaultsDescription = 1613;
inline constexpr int kPcTextRelvane = 740;
inline constexpr int kPcTextCredentialsStored = 819;
inline constexpr int kPcTextPasswords = 802;
inline constexpr int kPcTextLevelNames[3] = {1601, 1602, 1603}; // "'service'", "'user'", "'live'"
inline constexpr int kPcTextDifferentPasswords = 820;
inline constexpr int kPcTextNetwork = 801;
inline constexpr int kPcTextDhcpHelp = 915;
inline constexpr int kPcTextRangeHelp = 821;
inline constexpr int kPcTextDateTime = 794;
inline constexpr int kPcTextSyncTime = 797;
inline constexpr int kPcTextSyncTimeHelp = 933;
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

const char16_t* pcText(int id);
std::shared_ptr<ui::UITextBox> pcHeader(const char* identifier, ui::TextId text);
std::u16string pcUtf16(const char* text, std::size_t length);
float pcHeaderHeight(const ui::UITextBox* header, float width);
std::shared_ptr<ui::UIButton> pcActionButton(const char* identifier, ui::TextId text, int kind);
// As wide as the text needs with 16 on each side, at least 100.
float pcButtonWidth(const ui::UIButton& button);
std::size_t pcLength(const char16_t* text);

} // namespace project_settings
