#pragma once

#include "cloud/cloud_error_rows.h"

#include <string>

// The title and description that the error lists show for a cloud error, in the current language.

struct CloudErrorRowTexts {
    std::u16string title;
    std::u16string description;
};

// `filter` decides the wording of a conflict (project or camera; one camera or the whole project).
CloudErrorRowTexts cloudErrorRowTexts(const CloudErrorEntry& entry, const CloudErrorFilter& filter);
