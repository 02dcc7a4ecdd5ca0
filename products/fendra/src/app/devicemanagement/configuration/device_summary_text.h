#pragma once
// Text helpers shared by the rows of the device summary.
//
// Main thread only.

#include "ui/ui_fwd.h"

#include <cstdint>
#include <memory>
#include <string>

// A time (in kTime64Rate units) in the local pattern of a date skeleton such as u"MM/dd/yyyy".
std::u16string summaryFormat(std::uint64_t time, const char16_t* skeleton);

// A label in the form's text colour that keeps its place when its parent resizes.
std::shared_ptr<ui::UILabel> summaryLabel(const char* identifier, const char16_t* text, bool multiLine);
