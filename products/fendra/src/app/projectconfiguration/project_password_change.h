#pragma once

#include "projects/project.h"
#include "sys/sys_fwd.h"

#include <cstdint>

// Changing the password of a project: what the change-password dialog shows for the texts typed so far,
// and carrying out a confirmed change (the new password protects the project's key file from the next
// save on; the cameras' passwords, which the project key protects, stay as they are).

enum class PasswordChangeState : std::int32_t {
    EnterCurrent = 1,
    CurrentMismatch = 3,
    EnterNew = 4,
    NewInvalid = 5,
    RepeatNew = 6,
    RepeatDiffers = 7,
    HintInvalid = 8,
    Valid = 9,
};

struct PasswordChangeInput {
    const char* stored = "";       // the project's password (UTF-8)
    const char16_t* current = u""; // as typed
    const char16_t* newPassword = u"";
    const char16_t* repeat = u"";
    const char16_t* hint = u"";
};

// The first state that applies, in the order of the enumeration.
PasswordChangeState evaluatePasswordChange(const PasswordChangeInput& input);

// Sets the new password and hint, saves the project and keeps the remembered password for automatic
// sign-in in step (removed, then written again when `autoSignIn`). When the project could not be saved the
// record gets its previous password and hint back, the keychain is left alone and the answer is false.
bool applyPasswordChange(project::Project& project, const char16_t* newPassword, const char16_t* hint,
                         bool autoSignIn, sys::Keychain* keychain);

// Whether the keychain remembers the project's password.
bool hasRememberedPassword(const project::Project& project, sys::Keychain* keychain);
