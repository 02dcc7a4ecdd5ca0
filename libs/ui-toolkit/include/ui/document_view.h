#pragma once
// A scrolling, read-only rich-text document: headings, paragraphs, bulleted and numbered items with
// indentation, horizontal rules, images with centred captions and link buttons. Screens fill it node by
// node or from a small Markdown-like UTF-16 text (loadMarkdown) with an optional leading "[rev]:(n)"
// revision marker. It draws its texts and images itself, shifted by the scroll offset; the link buttons are
// its only child views and scroll with the content view.
//
// Safety: a link opens only for the schemes http, https and mailto, through the desktop's opener with the
// URL as its only argument; an image path is used only when it is relative and has no ".." component, so
// documents never reach outside their image folder; a node text longer than 65534 units is cut (and logged).
//
// Thread: main thread only.

#include "ui/image.h"
#include "ui/scroll_view.h"
#include "ui/ui_fwd.h"
#include "utils/array.h"
#include "utils/memory.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TextLayout;

namespace ui {

class UIDocumentView : public UIScrollView {
public:
    enum NodeKind : int32_t { Heading = 1, Subheading = 2, Paragraph = 3, Rule = 4, Image = 5, Link = 6 };

    struct Font {
        int32_t style;
        float size;
    };
    struct FontTable {
        Font heading;
        Font subheading;
        Font body;
    };

    struct Node {
        int32_t kind = Paragraph;
        uint32_t textOffset = 0;
        const char16_t* externalText = nullptr;
        int32_t extra = -1;
        UIRect imageRect;
        int32_t layoutIndex = -1;
        float indent = 0;
        float topSpacing = 0;
        int32_t listIndex = -1;
        float height = 0;
    };
    struct ListRecord {
        int32_t level = 1;
        char16_t label[10] = {};
        int32_t labelLayoutIndex = -1;
        float labelWidth = 0;
    };

    // The longest node text; longer texts are cut.
    static constexpr uint32_t kMaxTextLength = 0xfffe;

    UIDocumentView(utils::IHeap* heap, math::vec2 position, UISize size);
    ~UIDocumentView() override;

    void onDraw(UIDrawContext& context) override;
    void onLayout(const UILayoutRecord& record) override;
    void releaseGraphicsResources() override;
    void onScrolled(math::vec2 change, math::vec2 velocity) override;

    int addHeading(const char16_t* text, bool copy);
    int addSubheading(const char16_t* text, bool copy);
    int addParagraph(const char16_t* text, bool copy);
    int addListItem(const char16_t* text, int level, const char16_t* label, bool copy);
    int addImage(const UIImage& image, const char16_t* caption, uint32_t captionLength, bool copy);
    int addLink(const char16_t* url, const char16_t* title, bool copy);
    int addNode(int32_t kind, const char16_t* text, uint32_t length, int32_t extra, bool copy);

    // length: in bytes, or negative for a NUL-terminated text. Answers the revision, -1 without a marker.
    int loadMarkdown(const char16_t* text, int64_t lengthBytes, bool copy, const char* imageFolder);
    // The position after a leading "[rev]:(n)" marker, or null without one; revision -1 then.
    static const char16_t* parseRevisionMarker(const char16_t* text, const char16_t* end, int* revision);
    void clear();

    float getContentHeight(bool withInsets);
    void setContentInsets(const UIRect& insets);
    void setContentInset(float inset) { setContentInsets({inset, inset, inset, inset}); }
    void setLineSpacing(float factor);
    void setHeadingColor(const UIColor& color) { headingColor_ = color; }
    void setTextColor(const UIColor& color) { textColor_ = color; }
    static const FontTable& getDefaultFonts();
    void setFonts(const FontTable& fonts) { fonts_ = fonts; }

    // Opens the link's URL when its scheme is http, https or mailto; false otherwise or when no opener
    // started.
    static bool openLink(const char16_t* url);
    // Whether a document's image path may be used: relative, no ".." component, no drive or backslash.
    static bool isSafeImagePath(const std::u16string& path);

    // ---- inspection
    std::size_t nodeCount() const { return nodes_.size(); }
    const Node& node(std::size_t index) const { return nodes_[index]; }
    std::u16string nodeText(std::size_t index) const;
    const ListRecord* listRecord(const Node& n) const;
    std::size_t linkCount() const { return links_.size(); }
    UIButton* linkButton(std::size_t index) const { return links_[index].button.get(); }
    const std::u16string& linkUrl(std::size_t index) const { return links_[index].url; }
    float documentHeight() const { return documentHeight_; }

private:
    struct LinkEntry {
        std::shared_ptr<UIButton> button;
        std::u16string url;
    };

    void layoutNodes(bool force);
    float layoutNode(std::size_t index, float y, float width);
    int nextLevel(std::size_t index) const;
    void storeLayout(int32_t& slot, TextLayout* layout);
    const char16_t* textOf(const Node& n, uint32_t& length) const;
    bool growBuffer(uint32_t needed, bool copy);
    void freeBuffer();
    void parseLine(const char16_t* line, const char16_t* end, const char* imageFolder, bool copy);
    void parseImageLine(const char16_t* p, const char16_t* end, const char* imageFolder);
    void parseLinkLine(const char16_t* p, const char16_t* end);

    utils::IHeap* heap_;
    UITextContext* textContext_;
    char16_t* textBuffer_ = nullptr;
    uint32_t textCapacity_ = 0;
    uint32_t textLength_ = 0;
    std::vector<UIImage> images_;
    std::vector<LinkEntry> links_;
    utils::Array<Node> nodes_;
    utils::Array<TextLayout*> layouts_;
    utils::Array<ListRecord> lists_;
    UIRect insets_{20, 20, 20, 20};
    UIColor headingColor_{34.0f / 255, 34.0f / 255, 34.0f / 255, 1};
    UIColor textColor_{34.0f / 255, 34.0f / 255, 34.0f / 255, 1};
    float documentHeight_ = 0;
    bool dirty_ = false;
    float lineSpacing_ = 1.0f;
    float labelGap_ = 5;
    float indentStep_ = 40;
    FontTable fonts_;
    float laidOutWidth_ = -1;
    // Parser state across lines: the list level and whether the last line was an item.
    int parseLevel_ = -1;
    int parseItem_ = 0;
};

} // namespace ui
