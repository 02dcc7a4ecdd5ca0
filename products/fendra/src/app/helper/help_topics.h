#pragma once
// The content of the numbered help topics that screens hand to the help overlay: one localised text, or a
// short Markdown document built from localised texts (some with a link to a support article). Documents are
// built at the first request of their topic in the current language and kept for the run, so the returned
// pointers stay valid. Main thread.

#include <cstdint>
#include <string>

namespace helper {

struct HelpContent {
    const char16_t* text = nullptr;
    const char16_t* title = nullptr; // null when the topic has none
    uint32_t presentation = 0;       // 1 for topics 6 and 19
};

HelpContent helpTopicContent(int32_t topic);

// The support link of one article, in UTF-16.
std::u16string supportArticleUrl(uint32_t articleNumber);
// The HTTPS host that redirects support article requests (a setting).
void setSupportHost(const char* host);

} // namespace helper
