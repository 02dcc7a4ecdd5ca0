#pragma once
// The texts by which the device list finds a camera: the search text and the camera's texts folded the same
// way (full Unicode case folding to UTF-8, never cut), and the match of a folded search text against the
// stored name, the stored and the retrieved IPv4 address, the stored comment, the stored MAC address and the
// serial number, in that order. Any thread.

#include "fendra_fwd.h"

#include <cstdint>
#include <string>
#include <string_view>

// The text folded to lower case with the process case-mapping locale; null gives the empty text.
std::string deviceListFold(const char16_t* text);
// "00-07-5F-12-AB-CD"; 17 characters.
std::string deviceListMacText(const std::uint8_t* mac);
// Dotted decimal of an address stored in text byte order.
std::string deviceListIpv4Text(std::uint32_t address);
// True for an empty search text, else when the folded text occurs in one of the camera's folded texts.
bool deviceListMatches(const model::DeviceData& device, std::string_view foldedSearch);
