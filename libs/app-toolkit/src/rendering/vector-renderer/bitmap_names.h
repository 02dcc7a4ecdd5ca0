#pragma once

#include <string>
#include <string_view>

// Names of the shared user-interface bitmaps: a resource name ("button.png", "button@200.png", "button")
// splits into a base and an extension, and a scale-aware bitmap is loaded from base + scale suffix +
// extension ("button@150.png") in the variant of the current UI scale.

namespace app {

struct SharedBitmapName {
    std::string base;      // without scale suffix and extension
    std::string extension; // with its dot; ".png" when the name has none
};

SharedBitmapName splitSharedBitmapName(std::string_view name);

// The scale percentages with files of their own: 100, 125, 150, 175, 200, 300, 400. A scale selects the
// first that is at least trunc(scale * 100) clamped to [100, 400] (1.1 selects 125, 2.5 selects 300).
int scalePercentageFor(float scale);

// "@125" ... "@400"; "@100" for any other percentage.
const char* scaleSuffix(int percentage);

// The data-folder path of a shared bitmap: base, the suffix when scale-aware, extension.
std::string sharedBitmapPath(const SharedBitmapName& name, bool scaleAware, int percentage);

} // namespace app
