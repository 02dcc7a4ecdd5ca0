#pragma once

// Opening a file, folder or URL with the desktop's default handler.

namespace sys {

// Starts "xdg-open" with the text as its only argument (never through a shell) and does not wait for it.
// True when the opener was started. False for an empty text and for a text beginning with '-', which the
// opener would take as an option.
bool shellOpen(const char* utf8PathOrUrl);
bool shellOpenW(const char16_t* utf16PathOrUrl);

} // namespace sys
