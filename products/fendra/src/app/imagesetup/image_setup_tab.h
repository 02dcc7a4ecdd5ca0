#pragma once
// What the picture set-up's tabs are made with, and what they share: the main task queue to which
// protocol replies are posted, and the run loop that paces their camera control (null: the owner calls
// onRunLoopUpdate itself each frame).
//
// Thread: main thread only.

#include "sys/sys_fwd.h"
#include "ui/localized_strings.h"
#include "ui/ui_fwd.h"

#include <cstdint>

struct ImageSetupTabServices {
    sys::TaskQueueManaged* mainQueue = nullptr;
    ui::UIRunLoop* runLoop = nullptr;
};

// The text of a string id in the current language.
inline const char16_t* imageSetupText(int id) {
    return ui::getLocalizedString(ui::getCurrentLanguage(), id);
}

// Texts of the tabs.
inline constexpr int kTextSelectSlot = 7;
inline constexpr int kTextSlot = 8;
inline constexpr int kTextCommissioningControls = 9;
inline constexpr int kTextTools = 13;
inline constexpr int kTextGrid = 14;
inline constexpr int kTextGoToPreset = 15;
inline constexpr int kTextSavePreset = 16;
inline constexpr int kTextDeletePreset = 17;
inline constexpr int kTextEditTitle = 18;
inline constexpr int kTextPositioning = 258;
inline constexpr int kTextOrientation = 259;
inline constexpr int kTextMountPosition = 260;
inline constexpr int kTextPanDeg = 261;
inline constexpr int kTextTiltDeg = 262;
inline constexpr int kTextRollDeg = 263;
inline constexpr int kTextHeightAboveGround = 264;
inline constexpr int kTextNotSet = 265;
inline constexpr int kTextNormal = 266;
inline constexpr int kTextInverted = 267;
inline constexpr int kTextWall = 302;
inline constexpr int kTextCeiling = 303;
inline constexpr int kTextCanted = 304;
inline constexpr int kTextOff = 609;
inline constexpr int kTextSetup = 1140;
inline constexpr int kTextCustom = 1164;
inline constexpr int kTextFocusPeaking = 1835;
inline constexpr int kTextOpticalZoom = 1836;
inline constexpr int kTextFocus = 1837;
inline constexpr int kTextIrCorrectedLens = 1838;
inline constexpr int kTextIrCorrectedHelp = 1839;
inline constexpr int kTextAutofocus = 1840;
inline constexpr int kTextAdjustRectangle = 1841;
inline constexpr int kTextPtzControls = 1844;
inline constexpr int kTextPtzPresets = 1845;
inline constexpr int kTextMeter = 1846;
inline constexpr int kTextFeet = 1847;
inline constexpr int kTextCommissioningHelp = 1848;
inline constexpr int kTextZoom = 1849;
inline constexpr int kTextManualControls = 1850;
inline constexpr int kTextPan = 1851;
inline constexpr int kTextTilt = 1852;
inline constexpr int kTextRoll = 1853;
inline constexpr int kTextStopMotors = 1854;
inline constexpr int kTextReinitialiseAutofocus = 1855;
inline constexpr int kTextResetPtr = 1856;
inline constexpr int kTextResetPtrHelp = 1857;
inline constexpr int kTextPtzHint = 1858;
