#pragma once
// What the screens show for a camera's status code: its title, description, colour, action text and
// message, in the current language. Any thread (the texts are static).

#include "ui/graphics_types.h"

#include <cstdint>
#include <string>

// Variant 0 is the long description, variant 1 the short one where a code has two.
std::u16string getDeviceStatusTitle(std::uint32_t code);
std::u16string getDeviceStatusDescription(std::uint32_t code, int variant);
UIColor getDeviceStatusColor(std::uint32_t code);
std::u16string getDeviceStatusActionText(std::uint32_t code);
std::u16string getDeviceStatusMessage(std::uint32_t code);
