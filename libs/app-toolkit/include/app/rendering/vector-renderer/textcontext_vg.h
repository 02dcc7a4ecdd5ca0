#pragma once

#include "app/rendering/vector-renderer/font_table.h"
#include "app/rendering/vector-renderer/vector_text_target.h"
#include "io/io_fwd.h"
#include "sys/thread_checker.h"
#include "ui/text_context.h"
#include "utils/array.h"
#include "utils/utils_fwd.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The UTF-8 text of a layout, terminated: up to 63 bytes inside the layout, longer texts on the heap.
class TextLayoutText {
public:
    explicit TextLayoutText(utils::IHeap* heap) : bytes_(heap) { bytes_.pushBack('\0'); }
    // Room for `size` bytes (and the terminator); false, unchanged, when the heap refuses.
    [[nodiscard]] bool resize(std::size_t size);
    std::size_t size() const { return bytes_.size() - 1; }
    char* data() { return bytes_.data(); }
    const char* c_str() const { return bytes_.data(); }
    std::string_view view() const { return {bytes_.data(), size()}; }
    bool isInline() const { return bytes_.capacity() <= kInlineBytes; }

    static constexpr std::size_t kInlineBytes = 64;

private:
    utils::InlineArray<char, kInlineBytes> bytes_;
};

// One text layout: rows of a UTF-8 copy of the text, laid out in logical units relative to the draw
// position. Made in place on the text context's heap; short texts and up to six rows need nothing more.
struct TextLayout {
    struct Row {
        StringHandle string = kInvalidStringHandle; // prepared on first draw
        std::uint32_t start = 0;                    // byte range in `text`
        std::uint32_t end = 0;
        float x = 0, y = 0; // top-left inside the layout
        float width = 0;    // ink width
        float advance = 0;
    };
    static constexpr std::size_t kInlineRows = 6;
    static constexpr std::size_t kInlineSourceUnits = 64;

    explicit TextLayout(utils::IHeap* heap) : text(heap), rows(heap), source(heap) {}

    std::int32_t refCount = 0;
    bool cached = false;
    std::int32_t fontClass = 0;
    float size = 0;
    UIFont font;
    float x = 0, y = 0, width = 0, height = 0;
    float lineHeight = 0;
    TextLayoutText text;
    utils::InlineArray<Row, kInlineRows * sizeof(Row)> rows;
    // The request, kept so that a cache hit is confirmed by comparing it, not only its hash.
    utils::InlineArray<char16_t, kInlineSourceUnits * sizeof(char16_t)> source;
    const UIFont* requestedFont = nullptr;
    TextLayoutParams params;
};

// The text context on the vector renderer: fonts from the data folder, font classes, custom sizes and
// fallbacks, and the cached text layouts.
//
// Thread: main UI thread only. Call initialize once, then the UITextContext operations; call
// destroyAllTextLayouts before destroying it.
class UITextContextImpl final : public UITextContext {
public:
    static constexpr int kMaxCustomFonts = 20;
    static constexpr int kLayoutCacheSize = 128;
    static constexpr int kMaxFacesPerEntry = 4;

    // Replaces built-in font file `fontFile` by a file at an absolute path, with the size scale of every
    // class that uses it.
    struct FontOverride {
        std::int32_t fontFile = 0;
        const char* name = nullptr;
        const char* absolutePath = nullptr;
        float sizeScale = 1.0f;
    };

    // Live layouts by the length of their UTF-8 text, and the bytes of all their texts.
    struct LayoutStatistics {
        std::int32_t upTo64 = 0;
        std::int32_t upTo128 = 0;
        std::int32_t over128 = 0;
        std::int64_t totalBytes = 0;
    };

    // extraPaths: null-terminated list of paths relative to the data folder, with parallel names. Text
    // layouts are allocated from `heap` (the default heap when null); when it refuses, createTextLayout
    // returns null. A layout's text and rows that outgrow their inline room live on the default heap.
    UITextContextImpl(const char* const* extraPaths, const char* const* extraNames,
                      const FontOverride* overrides, int overrideCount, utils::IHeap* heap = nullptr);
    ~UITextContextImpl() override;
    // The context made in memory of `heap` (the default heap when null), as the application creates it;
    // null when the heap refuses. Give it back with destroy.
    static UITextContextImpl* create(utils::IHeap* heap, const char* const* extraPaths,
                                     const char* const* extraNames, const FontOverride* overrides,
                                     int overrideCount);
    static void destroy(UITextContextImpl* context);
    UITextContextImpl(const UITextContextImpl&) = delete;
    UITextContextImpl& operator=(const UITextContextImpl&) = delete;

    // Maps and registers the fonts. Files that cannot be mapped or that the renderer refuses leave their
    // fonts without a handle (their classes draw nothing).
    void initialize(VectorTextTarget* target, io::IOManager* ioManager);

    void destroyAllTextLayouts() override;
    void purgeTextLayouts() override;
    bool findCustomFont(const char* name, const std::int32_t* classes, const float* sizes,
                        int count) override;
    const UIFont* getFont(std::int32_t fontClass, float size) override;
    float getFontSize(const UIFont* font) const override;
    void setFallbackFont(const UIFont* base, std::int32_t fallbackClass, std::uint32_t firstCodePoint,
                         std::uint32_t lastCodePoint) override;
    TextLayout* createTextLayout(const char16_t* text, std::uint32_t length, const UIFont* font,
                                 const TextLayoutParams& params) override;
    void destroyTextLayout(TextLayout* layout) override;
    TextLayoutMetrics getTextLayoutMetrics(const TextLayout* layout) const override;
    void drawTextLayout(TextLayout* layout, float x, float y, const float color[4],
                        UIDrawContext* drawContext) override;
    int getGlyphPositions(TextLayout* layout, int firstCodePoint, int count, UIRect* rects,
                          int maxRects) override;
    int hitTestTextLayout(TextLayout* layout, float x, float y, UIRect* caret) override;

    int liveLayoutCount() const { return cnt_; }
    const LayoutStatistics& layoutStatistics() const { return layoutStatistics_; }
    int cachedLayoutCount() const { return static_cast<int>(cache_.size()); }
    // Registered face handles of a font entry (a collection has up to four).
    int entryFaceCount(int entry) const;

private:
    struct FontEntry {
        std::string path;
        bool custom = false;
        std::string name;
        vg_rs::FontHandle handle = vg_rs::kInvalidFontHandle;
        int faceCount = 0;
        std::array<vg_rs::FontHandle, kMaxFacesPerEntry> faces{};
    };
    struct CacheEntry {
        std::uint64_t hash = 0;
        std::int32_t age = 0;
        TextLayout* layout = nullptr;
    };

    void mapFonts();
    void registerFonts();
    void registerCollection(FontEntry& entry, const std::uint8_t* data, std::size_t size);
    void setUpClassSlots();
    void addDefaultFallbacks();
    vg_rs::FontHandle entryHandle(int entry) const;
    float classScale(std::int32_t fontClass) const;
    float drawingSize(const TextLayout& layout) const;
    void refreshFont(TextLayout& layout);

    TextLayout* findCachedLayout(std::uint64_t hash, const char16_t* text, std::uint32_t length,
                                 const UIFont* font, const TextLayoutParams& params);
    [[nodiscard]] bool convertText(TextLayout& layout, const char16_t* text, std::uint32_t length);
    void layOutSingleLine(TextLayout& layout, float s);
    void layOutRows(TextLayout& layout, float s);
    void placeEllipsis(TextLayout& layout, float s, TextLayout::Row& row, std::uint32_t rowEnd);
    void destroyLayoutInternal(TextLayout* layout);
    void reportCounts();
    void countLayout(const TextLayout& layout, int delta);

    utils::IHeap* heap_;
    VectorTextTarget* target_ = nullptr;
    io::IOManager* ioManager_ = nullptr;
    std::int32_t cnt_ = 0;
    std::int32_t generation_ = 0;
    std::array<UIFont, 32> slots_{};
    std::array<UIFont, kMaxCustomFonts> customFonts_{};
    int numCustomFonts_ = 0;
    std::vector<FontEntry> fonts_;
    std::vector<std::unique_ptr<io::MappedFile>> data_;
    utils::InlineArray<CacheEntry, kLayoutCacheSize * sizeof(CacheEntry)> cache_;
    std::int32_t createdSincePurge_ = 0;
    LayoutStatistics layoutStatistics_;
    std::array<float, EFontClass::BuiltInCount> sizeScales_{};
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

// The application's font files opened by file name from a folder (the build's or an installation's font
// folder), each with the size scale of the font classes that use it (1.0 for a file no class uses): the
// overrides to create a text context with. A file listed in `missing` is looked for under a name that does
// not exist.
class UIFontFolderOverrides {
public:
    explicit UIFontFolderOverrides(const std::string& folder, std::initializer_list<int> missing = {});
    UIFontFolderOverrides(const UIFontFolderOverrides&) = delete;
    UIFontFolderOverrides& operator=(const UIFontFolderOverrides&) = delete;

    const UITextContextImpl::FontOverride* overrides() const { return overrides_; }

private:
    std::string paths_[app::kFontFileCount];
    UITextContextImpl::FontOverride overrides_[app::kFontFileCount];
};
