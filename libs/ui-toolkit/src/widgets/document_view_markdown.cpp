// The Markdown-like document format of UIDocumentView: one node per line; "#" headings, "![caption](path)"
// images, "[title](url)" links, "*", "+", "-" bullets, numbered items, rules of "*", "-" and "_", and plain
// paragraphs whose indentation (four spaces or one tab per level) continues the item above.
#include "ui/document_view.h"

#include "ui/image.h"
#include "utils/unicode.h"
#include "widgets/widget_log.h"

#include <cstring>
#include <string>

namespace ui {

namespace {

// Longest image path, link URL and link title the format holds; longer ones drop their line.
constexpr std::size_t kMarkdownMaxPath = 127;
constexpr std::size_t kMarkdownMaxUrl = 255;
constexpr std::size_t kMarkdownMaxTitle = 63;
constexpr std::size_t kMarkdownMaxLabel = 8;
constexpr char16_t kMarkdownBullet = u'\u2022';

bool markdownBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

const char16_t* markdownSkipBlanks(const char16_t* p, const char16_t* end) {
    while (p < end && markdownBlank(*p)) {
        ++p;
    }
    return p;
}

const char16_t* markdownFind(const char16_t* p, const char16_t* end, char16_t c) {
    while (p < end && *p != c) {
        ++p;
    }
    return p;
}

// A caption, title, path or URL: quoted by a leading " or ' up to the same mark, else up to `close`.
// Answers false when the closing mark is not on the line. [begin, stop) is the text; `after` follows it.
bool markdownReadDelimited(const char16_t* p, const char16_t* end, char16_t close, bool trimTrailing,
                           const char16_t*& begin, const char16_t*& stop, const char16_t*& after) {
    if (p < end && (*p == u'"' || *p == u'\'')) {
        const char16_t mark = *p;
        begin = p + 1;
        stop = markdownFind(begin, end, mark);
        if (stop >= end) {
            return false;
        }
        after = markdownFind(stop + 1, end, close);
        if (after >= end) {
            return false;
        }
        ++after;
        return true;
    }
    begin = p;
    stop = markdownFind(p, end, close);
    if (stop >= end) {
        return false;
    }
    after = stop + 1;
    if (trimTrailing) {
        while (stop > begin && markdownBlank(stop[-1])) {
            --stop;
        }
    }
    return true;
}

std::string markdownToUtf8(const std::u16string& text) {
    std::string out(text.size() * 3 + 1, '\0');
    const std::size_t written =
        utils::convertUtf16ToUtf8(text.data(), text.size() * 2, out.data(), out.size());
    out.resize(written);
    return out;
}

} // namespace

const char16_t* UIDocumentView::parseRevisionMarker(const char16_t* text, const char16_t* end,
                                                    int* revision) {
    if (revision != nullptr) {
        *revision = -1;
    }
    const char16_t* p = text;
    while (p < end && (*p == u'\uFEFF' || *p == u' ' || *p == u'\t' || *p == u'\n' || *p == u'\r')) {
        ++p;
    }
    static constexpr char16_t kMarker[] = u"[rev]:";
    constexpr std::size_t kMarkerLength = sizeof(kMarker) / sizeof(kMarker[0]) - 1;
    if (static_cast<std::size_t>(end - p) < kMarkerLength ||
        std::memcmp(p, kMarker, kMarkerLength * sizeof(char16_t)) != 0) {
        return nullptr;
    }
    p += kMarkerLength;
    // A marker without its parenthesised value is not a marker.
    if (p >= end || *p != u'(') {
        return nullptr;
    }
    ++p;
    bool negative = false;
    if (p < end && (*p == u'-' || *p == u'+')) {
        negative = *p == u'-';
        ++p;
    }
    long long value = 0;
    while (p < end && *p >= u'0' && *p <= u'9') {
        if (value < 0x7fffffff) {
            value = value * 10 + (*p - u'0');
        }
        ++p;
    }
    const char16_t* close = markdownFind(p, end, u')');
    if (close >= end) {
        return nullptr;
    }
    if (value > 0x7fffffff) {
        value = 0x7fffffff;
    }
    if (revision != nullptr) {
        *revision = static_cast<int>(negative ? -value : value);
    }
    return close + 1;
}

int UIDocumentView::loadMarkdown(const char16_t* text, int64_t lengthBytes, bool copy,
                                 const char* imageFolder) {
    clear();
    if (text == nullptr) {
        return -1;
    }
    const char16_t* end = text;
    if (lengthBytes < 0) {
        while (*end != 0) {
            ++end;
        }
    } else {
        end = text + lengthBytes / 2;
        // A NUL inside a counted text still ends it.
        const char16_t* nul = markdownFind(text, end, u'\0');
        end = nul;
    }
    int revision = -1;
    const char16_t* p = parseRevisionMarker(text, end, &revision);
    if (p == nullptr) {
        p = text;
        while (p < end && *p == u'\uFEFF') {
            ++p;
        }
    }
    while (p < end && (*p == u'\t' || *p == u'\n' || *p == u'\r' || *p == u' ')) {
        ++p;
    }
    parseLevel_ = -1;
    parseItem_ = 0;
    while (p < end) {
        const char16_t* lineEnd = p;
        while (lineEnd < end && *lineEnd != u'\r' && *lineEnd != u'\n') {
            ++lineEnd;
        }
        parseLine(p, lineEnd, imageFolder, copy);
        p = lineEnd;
        while (p < end && *p == u'\r') {
            ++p;
        }
        // One line feed ends the line; a lone carriage return already did.
        if (p < end && *p == u'\n') {
            ++p;
        }
    }
    return revision;
}

void UIDocumentView::parseImageLine(const char16_t* p, const char16_t* end, const char* imageFolder) {
    p = markdownSkipBlanks(p + 2, end);
    const char16_t *captionBegin = nullptr, *captionEnd = nullptr, *after = nullptr;
    if (!markdownReadDelimited(p, end, u']', false, captionBegin, captionEnd, after)) {
        return;
    }
    p = markdownFind(after, end, u'(');
    if (p >= end) {
        return;
    }
    p = markdownSkipBlanks(p + 1, end);
    const char16_t *pathBegin = nullptr, *pathEnd = nullptr;
    if (!markdownReadDelimited(p, end, u')', true, pathBegin, pathEnd, after)) {
        return;
    }
    const std::u16string path(pathBegin, pathEnd);
    if (path.size() > kMarkdownMaxPath) {
        logWidgetWarning("UIDocumentView: an image path longer than 127 units was dropped");
        return;
    }
    UIImage image;
    if (!isSafeImagePath(path)) {
        logWidgetWarning("UIDocumentView: an image path outside the documents folder was refused");
    } else {
        const std::string relative = markdownToUtf8(path);
        bool loaded = false;
        if (imageFolder != nullptr) {
            loaded = image.loadNamed((std::string(imageFolder) + relative).c_str(), 1) && image.isValid();
        }
        if (!loaded) {
            image.loadNamed(relative.c_str(), 1);
        }
    }
    addImage(image, captionBegin, static_cast<uint32_t>(captionEnd - captionBegin), true);
}

void UIDocumentView::parseLinkLine(const char16_t* p, const char16_t* end) {
    const char16_t *titleBegin = nullptr, *titleEnd = nullptr, *after = nullptr;
    if (!markdownReadDelimited(p + 1, end, u']', false, titleBegin, titleEnd, after)) {
        return;
    }
    const char16_t* open = markdownFind(after, end, u'(');
    if (open >= end || markdownFind(after, open, u'#') < open) {
        return;
    }
    const char16_t *urlBegin = nullptr, *urlEnd = nullptr;
    if (!markdownReadDelimited(markdownSkipBlanks(open + 1, end), end, u')', true, urlBegin, urlEnd, after)) {
        return;
    }
    if (urlBegin < urlEnd && *urlBegin == u'#') {
        return; // in-page anchors are not shown
    }
    const std::u16string url(urlBegin, urlEnd);
    const std::u16string title(titleBegin, titleEnd);
    if (url.size() > kMarkdownMaxUrl || title.size() > kMarkdownMaxTitle) {
        logWidgetWarning("UIDocumentView: a link with an overlong URL or title was dropped");
        return;
    }
    addLink(url.c_str(), title.c_str(), true);
}

void UIDocumentView::parseLine(const char16_t* line, const char16_t* end, const char* imageFolder,
                               bool copy) {
    int spaces = 0;
    int tabs = 0;
    const char16_t* p = line;
    for (; p < end && markdownBlank(*p); ++p) {
        (*p == u' ' ? spaces : tabs) += 1;
    }
    const int indent = spaces / 4 + tabs;
    if (p < end && *p == u'#') {
        const char16_t* q = p;
        while (q < end && *q == u'#') {
            ++q;
        }
        const bool heading = q - p == 1;
        q = markdownSkipBlanks(q, end);
        addNode(heading ? Heading : Subheading, q, static_cast<uint32_t>(end - q), -1, copy);
        parseLevel_ = -1;
        parseItem_ = 0;
        return;
    }
    if (end - p >= 2 && p[0] == u'!' && p[1] == u'[') {
        parseImageLine(p, end, imageFolder);
        return;
    }
    if (p < end && *p == u'[') {
        parseLinkLine(p, end);
        return;
    }
    char16_t label[kMarkdownMaxLabel + 1] = {};
    const char16_t* text = p;
    bool isItem = false;
    if (p < end && (*p == u'*' || *p == u'+' || *p == u'-') && p + 1 < end && markdownBlank(p[1])) {
        const char16_t* after = markdownSkipBlanks(p + 1, end);
        if (after < end) {
            label[0] = *p == u'*' ? kMarkdownBullet : *p == u'-' ? u'-' : u'\0';
            isItem = true;
            parseItem_ = 1;
            parseLevel_ = indent;
            text = after;
        }
    }
    if (!isItem && p < end && *p >= u'0' && *p <= u'9') {
        const char16_t* run = p;
        while (run < end && ((*run >= u'0' && *run <= u'9') || *run == u'.')) {
            ++run;
        }
        if (run < end) {
            parseLevel_ = indent + 1;
            parseItem_ = 0;
            const char16_t* after = markdownSkipBlanks(run, end);
            if (after > run && after < end) {
                for (std::size_t i = 0; i < kMarkdownMaxLabel && p + i < run; ++i) {
                    label[i] = p[i];
                }
                text = after;
            }
        }
    }
    if (label[0] == 0 && !isItem && parseItem_ == 0) {
        int marks = 0;
        bool onlyMarks = true;
        for (const char16_t* q = p; q < end; ++q) {
            if (*q == u'*' || *q == u'-' || *q == u'_' || markdownBlank(*q)) {
                ++marks;
            } else {
                onlyMarks = false;
                break;
            }
        }
        if (onlyMarks && p < end && marks + (p - line) >= 3) {
            addNode(Rule, nullptr, 0, -1, true);
            parseLevel_ = -1;
            return;
        }
    }
    const uint32_t length = static_cast<uint32_t>(end - text);
    if (p == end) {
        addNode(Paragraph, nullptr, 0, -1, true);
        parseLevel_ = -1;
        parseItem_ = 0;
        return;
    }
    const int level = parseItem_ + parseLevel_;
    const int index = addNode(Paragraph, text, length, -1, copy);
    if (index >= 0 && level > 0) {
        ListRecord record;
        record.level = level;
        for (std::size_t i = 0; i < kMarkdownMaxLabel && label[i] != 0; ++i) {
            record.label[i] = label[i];
        }
        if (lists_.pushBack(record) != nullptr) {
            nodes_[static_cast<std::size_t>(index)].listIndex = static_cast<int32_t>(lists_.size()) - 1;
        }
    }
}

} // namespace ui
