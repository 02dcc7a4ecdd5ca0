#include "projectconfiguration/project_password_change.h"

#include "projects/project_text.h"
#include "sys/keychain.h"
#include "ui/password_policy.h"
#include "utils/unicode.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace {

std::u16string pwWide(const char* utf8) {
    const std::size_t bytes = std::strlen(utf8);
    std::u16string out(bytes + 1, u'\0');
    const std::size_t written = utils::convertUtf8ToUtf16(utf8, bytes, out.data(), out.size() * 2);
    out.resize(written / 2);
    return out;
}

// Both texts are read to their end so that the time taken does not tell where they first differ.
bool pwEqual(std::u16string_view a, std::u16string_view b) {
    char16_t difference = a.size() == b.size() ? 0 : 1;
    const std::size_t n = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t x = i < a.size() ? a[i] : 0;
        const char16_t y = i < b.size() ? b[i] : 0;
        difference = static_cast<char16_t>(difference | (x ^ y));
    }
    return difference == 0;
}

void pwWipe(std::u16string& text) {
    std::fill(text.begin(), text.end(), u'\0');
}

} // namespace

PasswordChangeState evaluatePasswordChange(const PasswordChangeInput& input) {
    const std::u16string_view current = input.current != nullptr ? input.current : u"";
    const std::u16string_view fresh = input.newPassword != nullptr ? input.newPassword : u"";
    const std::u16string_view repeat = input.repeat != nullptr ? input.repeat : u"";
    const std::u16string_view hint = input.hint != nullptr ? input.hint : u"";
    if (current.empty()) {
        return PasswordChangeState::EnterCurrent;
    }
    std::u16string stored = pwWide(input.stored != nullptr ? input.stored : "");
    const bool matches = pwEqual(current, stored);
    pwWipe(stored);
    if (!matches) {
        return PasswordChangeState::CurrentMismatch;
    }
    const std::u16string terminated(fresh);
    if (ui::checkPasswordPolicy(terminated.c_str(), nullptr, ui::kPasswordFieldSize) != 0) {
        return fresh.empty() ? PasswordChangeState::EnterNew : PasswordChangeState::NewInvalid;
    }
    if (repeat.empty()) {
        return PasswordChangeState::RepeatNew;
    }
    if (!pwEqual(repeat, fresh)) {
        return PasswordChangeState::RepeatDiffers;
    }
    if (!hint.empty() && hint.find(fresh) != std::u16string_view::npos) {
        return PasswordChangeState::HintInvalid;
    }
    return PasswordChangeState::Valid;
}

bool applyPasswordChange(project::Project& project, const char16_t* newPassword, const char16_t* hint,
                         bool autoSignIn, sys::Keychain* keychain) {
    const std::size_t units = newPassword != nullptr ? std::char_traits<char16_t>::length(newPassword) : 0;
    char utf8[sizeof project.password] = {};
    const std::size_t bytes =
        units == 0 ? 0 : utils::convertUtf16ToUtf8(newPassword, units * 2, utf8, sizeof utf8 - 1);
    if (bytes == 0) {
        return false;
    }
    char oldPassword[sizeof project.password];
    char16_t oldHint[512];
    std::memcpy(oldPassword, project.password, sizeof oldPassword);
    std::memcpy(oldHint, project.passwordHint, sizeof oldHint);
    const std::uint8_t oldKeyFlag = project.keyFileOutdated;
    std::memcpy(project.password, utf8, sizeof project.password);
    project::copyText(project.passwordHint, hint != nullptr ? hint : u"");
    project.keyFileOutdated = 1;
    const bool saved = project.saveThroughManager();
    if (!saved) {
        std::memcpy(project.password, oldPassword, sizeof oldPassword);
        std::memcpy(project.passwordHint, oldHint, sizeof oldHint);
        project.keyFileOutdated = oldKeyFlag;
    }
    explicit_bzero(oldPassword, sizeof oldPassword);
    explicit_bzero(utf8, sizeof utf8);
    if (!saved) {
        return false;
    }
    if (keychain != nullptr) {
        const sys::uuid_t& id = project.info_.id;
        (void)keychain->remove(&id, sizeof id);
        if (autoSignIn) {
            (void)keychain->write(&id, sizeof id, newPassword,
                                  static_cast<std::uint32_t>((units + 1) * sizeof(char16_t)), nullptr);
        }
    }
    return true;
}

bool hasRememberedPassword(const project::Project& project, sys::Keychain* keychain) {
    if (keychain == nullptr) {
        return false;
    }
    char16_t value[sys::MAX_VALUE_LENGTH / 2] = {};
    const sys::KeychainReadResult result =
        keychain->read(&project.info_.id, sizeof project.info_.id, value, sizeof value, nullptr, 0);
    explicit_bzero(value, sizeof value);
    return result.found != 0;
}
