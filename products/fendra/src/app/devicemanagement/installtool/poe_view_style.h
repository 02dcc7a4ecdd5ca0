#pragma once
// Colours and button states shared by the views of the installation tool configuration screen.

#include "ui/style.h"
#include "ui/style_targets.h"

#include <cstdint>

namespace devicemanagement {

inline constexpr std::uint32_t kPoeViewsAllStates = ui::kButtonStateAll;
inline constexpr UIColor kPoeViewsDarkText{0.220f, 0.231f, 0.251f, 1}; // #383B40

} // namespace devicemanagement
