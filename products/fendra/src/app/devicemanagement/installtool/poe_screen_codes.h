#pragma once
// The codes the installation tool configuration screen and its views hand each other: the reference the
// tool's settings are compared with (the Camera / Project / Custom menu) and what the action panel offers
// (its main and drawer buttons give the code back to the screen).

#include <cstddef>
#include <cstdint>

namespace devicemanagement {

// The menu's entries. The value is the entry button's tag and the index of the screen's record of it.
enum class PoeConfigMode : std::int32_t { Camera = 0, Project = 1, Custom = 2 };
inline constexpr std::size_t kPoeConfigModeCount = 3;

constexpr std::size_t poeConfigModeIndex(PoeConfigMode mode) {
    return static_cast<std::size_t>(mode);
}

// A mode from a menu button's tag; false for a tag that is no mode.
constexpr bool poeConfigModeFromTag(std::int32_t tag, PoeConfigMode& mode) {
    if (tag < static_cast<std::int32_t>(PoeConfigMode::Camera) ||
        tag > static_cast<std::int32_t>(PoeConfigMode::Custom)) {
        return false;
    }
    mode = static_cast<PoeConfigMode>(tag);
    return true;
}

// What the action panel offers. The order counts: every state after Connect but SignIn works on the tool's
// network, and the screen's status line says so.
enum class PoeActionState : std::int32_t {
    None = 0,
    NotFound = 1,
    Connect = 2,
    Disconnect = 3,
    SignIn = 4,
    NoCamera = 5,
    Apply = 6,
    Revert = 7,
    ShowCameraInProject = 8,
    ShowCamera = 9,
    AddCamera = 10,
    ConnectToCamera = 11,
    ShowProjectSettings = 12
};

} // namespace devicemanagement
