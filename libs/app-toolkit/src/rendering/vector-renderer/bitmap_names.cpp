#include "rendering/vector-renderer/bitmap_names.h"

#include <algorithm>
#include <cmath>

namespace app {
namespace {

constexpr int kPercentages[] = {100, 125, 150, 175, 200, 300, 400};

} // namespace

SharedBitmapName splitSharedBitmapName(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    const std::size_t at = name.rfind('@');
    SharedBitmapName result;
    if (at != std::string_view::npos && dot != std::string_view::npos && at < dot) {
        result.base = name.substr(0, at);
    } else if (dot == std::string_view::npos) {
        result.base = name;
    } else {
        result.base = name.substr(0, dot);
    }
    result.extension = dot == std::string_view::npos ? std::string(".png") : std::string(name.substr(dot));
    return result;
}

int scalePercentageFor(float scale) {
    const float scaled = std::trunc(scale * 100.0f);
    const int p = scaled >= 400.0f ? 400 : scaled <= 100.0f ? 100 : static_cast<int>(scaled);
    for (int percentage : kPercentages) {
        if (percentage >= p) {
            return percentage;
        }
    }
    return 400;
}

const char* scaleSuffix(int percentage) {
    switch (percentage) {
    case 125:
        return "@125";
    case 150:
        return "@150";
    case 175:
        return "@175";
    case 200:
        return "@200";
    case 300:
        return "@300";
    case 400:
        return "@400";
    default:
        return "@100";
    }
}

std::string sharedBitmapPath(const SharedBitmapName& name, bool scaleAware, int percentage) {
    std::string path = name.base;
    if (scaleAware) {
        path += scaleSuffix(percentage);
    }
    return path + name.extension;
}

} // namespace app
