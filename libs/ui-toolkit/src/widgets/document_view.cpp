#include "ui/document_view.h"

#include "sys/shell.h"
#include "ui/button.h"
#include "ui/draw_context.h"
#include "ui/font_styles.h"
#include "ui/style.h"
#include "ui/text_context.h"
#include "ui/text_context_provider.h"
#include "widgets/widget_log.h"

#include <algorithm>
#include <cstring>

namespace ui {

namespace {

constexpr float kDocumentLinkHeight = 44.0f;
constexpr float kDocumentEmptyHeight = 14.0f;
constexpr float kDocumentFirstSpacing = 5.0f;
constexpr float kDocumentSpacingAfter = 5.0f;
constexpr float kDocumentRuleSpacing = 5.0f;
constexpr float kDocumentImageSpacing = 9.0f;
constexpr uint32_t kDocumentAllStates = 63;
const UIColor kDocumentLinkColor{0.0f, 142.0f / 255, 207.0f / 255, 1};
const UIColor kDocumentRuleColor{34.0f / 255, 34.0f / 255, 34.0f / 255, 1};

uint32_t documentLength(const char16_t* text) {
    uint32_t n = 0;
    if (text != nullptr) {
        while (text[n] != 0 && n <= UIDocumentView::kMaxTextLength) {
            ++n;
        }
    }
    return n;
}

bool documentHasPrefix(const std::u16string& text, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    if (text.size() < n) {
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
        if (c != static_cast<char16_t>(prefix[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

UIDocumentView::UIDocumentView(utils::IHeap* heap, math::vec2 position, UISize size)
    : UIScrollView(position, size), heap_(heap != nullptr ? heap : utils::defaultHeap()),
      textContext_(getUITextContext()), nodes_(heap_, 8), layouts_(heap_, 8), lists_(heap_, 8),
      fonts_(getDefaultFonts()) {
    setVerticalScrollEnabled(true);
    setHorizontalScrollEnabled(false);
    UIView::setBackgroundColor({1, 1, 1, 1});
    getContentView()->setHidden(true);
}

UIDocumentView::~UIDocumentView() {
    clear();
    nodes_.freeStorage();
    layouts_.freeStorage();
    lists_.freeStorage();
}

const UIDocumentView::FontTable& UIDocumentView::getDefaultFonts() {
    static const FontTable fonts{{ui::kFontRegularLarge, 0}, {ui::kFontRegular, 0}, {ui::kFontRegular, 0}};
    return fonts;
}

// ---- text buffer

bool UIDocumentView::growBuffer(uint32_t required, bool copy) {
    if (required < textCapacity_) {
        return true;
    }
    const uint32_t needed = required - textCapacity_ + 1;
    const uint32_t capacity = textCapacity_ + std::max(needed, copy ? 1024u : 64u);
    auto* grown = static_cast<char16_t*>(heap_->allocate(uint64_t{capacity} * 2, 8));
    if (grown == nullptr) {
        return false;
    }
    if (textBuffer_ != nullptr) {
        std::memcpy(grown, textBuffer_, std::size_t{textLength_} * 2);
        heap_->dealloc(textBuffer_);
    }
    grown[textLength_] = 0;
    textBuffer_ = grown;
    textCapacity_ = capacity;
    return true;
}

void UIDocumentView::freeBuffer() {
    if (textBuffer_ != nullptr) {
        heap_->dealloc(textBuffer_);
    }
    textBuffer_ = nullptr;
    textCapacity_ = 0;
    textLength_ = 0;
}

const char16_t* UIDocumentView::textOf(const Node& n, uint32_t& length) const {
    length = textBuffer_ != nullptr ? textBuffer_[n.textOffset] : 0;
    if (n.externalText != nullptr) {
        return n.externalText;
    }
    return textBuffer_ != nullptr ? textBuffer_ + n.textOffset + 1 : u"";
}

std::u16string UIDocumentView::nodeText(std::size_t index) const {
    uint32_t length = 0;
    const char16_t* text = textOf(nodes_[index], length);
    return std::u16string(text, length);
}

const UIDocumentView::ListRecord* UIDocumentView::listRecord(const Node& n) const {
    return n.listIndex >= 0 ? &lists_[static_cast<std::size_t>(n.listIndex)] : nullptr;
}

// ---- appending

int UIDocumentView::addNode(int32_t kind, const char16_t* text, uint32_t length, int32_t extra, bool copy) {
    if (text == nullptr) {
        length = 0;
    }
    if (length > kMaxTextLength) {
        logWidgetWarning("UIDocumentView: a node text longer than 65534 units was cut");
        length = kMaxTextLength;
    }
    const uint32_t position = textLength_ + (textLength_ != 0 ? 1 : 0);
    const uint32_t required = position + 1 + (copy ? length : 0);
    if (!growBuffer(required, copy)) {
        logWidgetWarning("UIDocumentView: no memory for a node text; the node is left out");
        return -1;
    }
    Node node;
    node.kind = kind;
    node.extra = extra;
    node.textOffset = position;
    textBuffer_[position] = static_cast<char16_t>(length);
    if (copy) {
        if (length > 0) {
            std::memcpy(textBuffer_ + position + 1, text, std::size_t{length} * 2);
        }
    } else {
        node.externalText = text != nullptr ? text : u"";
    }
    textLength_ = required;
    textBuffer_[textLength_] = 0;
    if (nodes_.pushBack(node) == nullptr) {
        return -1;
    }
    dirty_ = true;
    setNeedsLayout(false);
    return static_cast<int>(nodes_.size()) - 1;
}

int UIDocumentView::addHeading(const char16_t* text, bool copy) {
    return addNode(Heading, text, documentLength(text), -1, copy);
}

int UIDocumentView::addSubheading(const char16_t* text, bool copy) {
    return addNode(Subheading, text, documentLength(text), -1, copy);
}

int UIDocumentView::addParagraph(const char16_t* text, bool copy) {
    return addNode(Paragraph, text, documentLength(text), -1, copy);
}

int UIDocumentView::addListItem(const char16_t* text, int level, const char16_t* label, bool copy) {
    const int index = addParagraph(text, copy);
    if (index >= 0 && level > 0) {
        ListRecord record;
        record.level = level;
        for (int i = 0; label != nullptr && i < 8 && label[i] != 0; ++i) {
            record.label[i] = label[i];
        }
        if (lists_.pushBack(record) != nullptr) {
            nodes_[static_cast<std::size_t>(index)].listIndex = static_cast<int32_t>(lists_.size()) - 1;
        }
    }
    return index;
}

int UIDocumentView::addImage(const UIImage& image, const char16_t* caption, uint32_t captionLength,
                             bool copy) {
    int32_t extra = -1;
    if (image.isValid()) {
        images_.push_back(image);
        extra = static_cast<int32_t>(images_.size()) - 1;
    }
    return addNode(Image, caption, captionLength, extra, copy);
}

int UIDocumentView::addLink(const char16_t* url, const char16_t* title, bool copy) {
    auto button = makeSharedView<UIButton>("docume0-1#UIButton", math::vec2{0, 0},
                                           UISize{100, kDocumentLinkHeight}, title);
    button->setCacheRenderMode(CRM_None);
    button->setMultiline(true);
    const std::size_t linkIndex = links_.size();
    button->onClicked = [this, linkIndex](UIButton*, const UIEvent&) {
        if (linkIndex < links_.size()) {
            openLink(links_[linkIndex].url.c_str());
        }
    };
    UIStyle::applyButtonStyle(button.get(), 0, 1);
    button->setTextColor(kDocumentLinkColor, kDocumentAllStates);
    links_.push_back({button, url != nullptr ? std::u16string(url) : std::u16string()});
    getContentView()->setHidden(false);
    UIScrollView::addChild(button);
    return addNode(Link, title, documentLength(title), static_cast<int32_t>(linkIndex), copy);
}

// ---- links and image paths

bool UIDocumentView::openLink(const char16_t* url) {
    if (url == nullptr) {
        return false;
    }
    const std::u16string text(url);
    if (!documentHasPrefix(text, "http://") && !documentHasPrefix(text, "https://") &&
        !documentHasPrefix(text, "mailto:")) {
        logWidgetWarning(
            "UIDocumentView: a link with another scheme than http, https or mailto was not opened");
        return false;
    }
    for (const char16_t c : text) {
        if (c < 0x20 || c == 0x7f) {
            logWidgetWarning("UIDocumentView: a link with control characters was not opened");
            return false;
        }
    }
    return sys::shellOpenW(url);
}

bool UIDocumentView::isSafeImagePath(const std::u16string& path) {
    if (path.empty() || path[0] == u'/' || path.find(u'\\') != std::u16string::npos ||
        path.find(u':') != std::u16string::npos) {
        return false;
    }
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(u'/', start);
        if (end == std::u16string::npos) {
            end = path.size();
        }
        if (path.compare(start, end - start, u"..") == 0) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

// ---- clearing and resources

void UIDocumentView::releaseGraphicsResources() {
    if (textContext_ != nullptr) {
        for (TextLayout* layout : layouts_) {
            if (layout != nullptr) {
                textContext_->destroyTextLayout(layout);
            }
        }
    }
    layouts_.clear();
    for (Node& n : nodes_) {
        n.layoutIndex = -1;
    }
    for (ListRecord& r : lists_) {
        r.labelLayoutIndex = -1;
    }
    dirty_ = true;
    setNeedsLayout(false);
}

void UIDocumentView::clear() {
    images_.clear();
    for (LinkEntry& link : links_) {
        link.button->removeFromParent(true);
    }
    links_.clear();
    getContentView()->setHidden(true);
    releaseGraphicsResources();
    nodes_.clear();
    lists_.clear();
    documentHeight_ = 0;
    freeBuffer();
    setContentOffset({0, 0}, false, true);
}

void UIDocumentView::setContentInsets(const UIRect& insets) {
    insets_ = insets;
    dirty_ = true;
    setNeedsLayout(false);
}

void UIDocumentView::setLineSpacing(float factor) {
    if (factor == lineSpacing_) {
        return;
    }
    lineSpacing_ = factor;
    dirty_ = true;
    setNeedsLayout(false);
}

float UIDocumentView::getContentHeight(bool withInsets) {
    layoutNodes(false);
    return documentHeight_ + (withInsets ? insets_.top + insets_.bottom : 0.0f);
}

// ---- layout

void UIDocumentView::storeLayout(int32_t& slot, TextLayout* layout) {
    if (slot >= 0 && static_cast<std::size_t>(slot) < layouts_.size()) {
        if (layouts_[static_cast<std::size_t>(slot)] != nullptr && textContext_ != nullptr) {
            textContext_->destroyTextLayout(layouts_[static_cast<std::size_t>(slot)]);
        }
        layouts_[static_cast<std::size_t>(slot)] = layout;
        return;
    }
    if (layouts_.pushBack(layout) != nullptr) {
        slot = static_cast<int32_t>(layouts_.size()) - 1;
    } else if (layout != nullptr && textContext_ != nullptr) {
        textContext_->destroyTextLayout(layout);
    }
}

int UIDocumentView::nextLevel(std::size_t index) const {
    if (index + 1 >= nodes_.size()) {
        return -2;
    }
    const Node& next = nodes_[index + 1];
    const ListRecord* record = next.kind == Paragraph ? listRecord(next) : nullptr;
    return record != nullptr ? record->level : -1;
}

float UIDocumentView::layoutNode(std::size_t index, float y, float width) {
    Node& n = nodes_[index];
    if (n.kind == Link) {
        if (n.extra >= 0 && static_cast<std::size_t>(n.extra) < links_.size()) {
            UIButton& button = *links_[static_cast<std::size_t>(n.extra)].button;
            button.setSize({width - insets_.left - insets_.right, kDocumentLinkHeight});
            button.setPosition({insets_.left, y + insets_.top});
        }
        n.height = kDocumentLinkHeight;
        return n.height;
    }
    const UIFont* font = textContext_->getFont(ui::kFontBody, 0);
    float before = index == 0 ? kDocumentFirstSpacing : 0.0f;
    float after = kDocumentSpacingAfter;
    TextLayoutParams params;
    if (n.kind == Heading || n.kind == Subheading || n.kind == Paragraph) {
        const Font& f = n.kind == Heading      ? fonts_.heading
                        : n.kind == Subheading ? fonts_.subheading
                                               : fonts_.body;
        font = textContext_->getFont(f.style, f.size);
    } else if (n.kind == Rule) {
        before = kDocumentRuleSpacing;
    } else if (n.kind == Image) {
        font = textContext_->getFont(ui::kFontRegularSmall, 0);
        before = kDocumentImageSpacing;
        params.horizontalAlign = TextLayoutAlign::Center;
    }
    uint32_t length = 0;
    const char16_t* text = textOf(n, length);
    n.indent = 0;
    if (length == 0) {
        n.height = kDocumentEmptyHeight;
    } else {
        int level = 0;
        if (n.listIndex >= 0) {
            ListRecord& record = lists_[static_cast<std::size_t>(n.listIndex)];
            level = record.level;
            n.indent = static_cast<float>(level) * indentStep_ * lineSpacing_;
            if (record.label[0] != 0 && record.labelLayoutIndex < 0) {
                const UIFont* labelFont = textContext_->getFont(ui::kFontHeading, 0);
                TextLayout* labelLayout = textContext_->createTextLayout(
                    record.label, documentLength(record.label), labelFont, TextLayoutParams{});
                storeLayout(record.labelLayoutIndex, labelLayout);
                record.labelWidth =
                    labelLayout != nullptr ? textContext_->getTextLayoutMetrics(labelLayout).width : 0;
            }
        }
        const int next = nextLevel(index);
        if (next != -2) {
            after = next < level ? 12.0f : next > level ? 6.0f : 2.0f;
        }
        params.maxWidth = std::max(0.0f, width - insets_.left - insets_.right - n.indent);
        TextLayout* layout = textContext_->createTextLayout(text, length, font, params);
        const float textHeight = layout != nullptr ? textContext_->getTextLayoutMetrics(layout).height : 0.0f;
        storeLayout(n.layoutIndex, layout);
        n.height = (after + before) * lineSpacing_ + textHeight;
    }
    n.topSpacing = before * lineSpacing_;
    if (n.kind == Image && n.extra >= 0 && static_cast<std::size_t>(n.extra) < images_.size()) {
        const UIRect p = images_[static_cast<std::size_t>(n.extra)].getPixelRect();
        const float w = p.right - p.left;
        const float h = p.bottom - p.top;
        const float x = (width - w) / 2;
        n.imageRect = {0, x, h, x + w};
        n.height += h;
    }
    return n.height;
}

void UIDocumentView::layoutNodes(bool force) {
    if ((!force && !dirty_) || textContext_ == nullptr) {
        return;
    }
    const float width = getSize().width;
    float y = 0;
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        y += layoutNode(i, y, width);
    }
    documentHeight_ = y;
    const float previous = getContentViewSize().height;
    const float total = y + insets_.top + insets_.bottom;
    setContentSize({width, total});
    if (total != previous) {
        setNeedsDisplay(false);
    }
    laidOutWidth_ = width;
    dirty_ = false;
}

void UIDocumentView::onLayout(const UILayoutRecord& record) {
    layoutNodes(getSize().width != laidOutWidth_);
    UIScrollView::onLayout(record);
}

void UIDocumentView::onScrolled(math::vec2, math::vec2) {
    setNeedsDisplay(false);
}

// ---- drawing

void UIDocumentView::onDraw(UIDrawContext& context) {
    if (textContext_ == nullptr) {
        return;
    }
    const math::vec2 offset = getContentOffset();
    const UISize size = getSize();
    context.pushClipRect(
        {insets_.top, insets_.left, size.height - insets_.bottom, size.width - insets_.right});
    float y = offset.y + insets_.top;
    for (std::size_t i = 0; i < nodes_.size() && y <= size.height - insets_.bottom; ++i) {
        const Node& n = nodes_[i];
        if (y + n.height > insets_.top) {
            float textTop = y;
            if (n.kind == Image && n.extra >= 0 && static_cast<std::size_t>(n.extra) < images_.size()) {
                const UIImage& image = images_[static_cast<std::size_t>(n.extra)];
                const UIRect r{n.imageRect.top + y, n.imageRect.left, n.imageRect.bottom + y,
                               n.imageRect.right};
                const float placement[4] = {r.top, r.left, r.bottom, r.right};
                context.setPaint(UIPaint::makeImagePattern(image.handle(), 1.0f, placement, 1.0f));
                context.fillRect(r);
                textTop += n.imageRect.height();
            }
            const float x = n.indent + insets_.left;
            const float top = textTop + n.topSpacing;
            if (n.layoutIndex >= 0 && static_cast<std::size_t>(n.layoutIndex) < layouts_.size()) {
                const UIColor& c = (n.kind == Heading || n.kind == Subheading) ? headingColor_ : textColor_;
                const float rgba[4] = {c.r, c.g, c.b, c.a};
                textContext_->drawTextLayout(layouts_[static_cast<std::size_t>(n.layoutIndex)], x, top, rgba,
                                             &context);
            }
            if (const ListRecord* record = listRecord(n);
                record != nullptr && record->labelLayoutIndex >= 0 &&
                static_cast<std::size_t>(record->labelLayoutIndex) < layouts_.size()) {
                const float rgba[4] = {textColor_.r, textColor_.g, textColor_.b, textColor_.a};
                textContext_->drawTextLayout(layouts_[static_cast<std::size_t>(record->labelLayoutIndex)],
                                             x - record->labelWidth - labelGap_, top, rgba, &context);
            }
            if (n.kind == Rule) {
                context.drawLine({x, top}, {size.width - insets_.right, top}, kDocumentRuleColor, 1.0f);
            }
        }
        y += n.height;
    }
    context.popClip();
}

} // namespace ui
