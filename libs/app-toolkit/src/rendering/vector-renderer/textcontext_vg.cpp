// Fonts of the text context: files, classes, custom sizes and fallbacks. The layouts are in
// textcontext_vg_layouts.cpp.

#include "app/rendering/vector-renderer/textcontext_vg.h"

#include "app/rendering/vector-renderer/font_collection.h"
#include "app/rendering/vector-renderer/font_table.h"
#include "io/io_manager.h"
#include "ui/localized_strings.h"
#include "utils/assert.h"
#include "utils/memory.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <new>

namespace {

constexpr std::uint32_t kIconFirst = 0xE000;
constexpr std::uint32_t kIconLast = 0xEFFF;
constexpr float kIconVerticalOffset = 141.0f;
// CJK glyphs take the text fonts' em and baseline: sizes are ascender-to-descender spans, 1.448 em in the
// CJK faces and 1.172 em in the text fonts.
constexpr float kCjkScale = 1.448f / 1.171875f;
constexpr float kCjkVerticalOffset = 0.0f;

// The family name ending of the collection face that draws the interface language's ideographs in their
// regional forms; null where the collection's own order serves.
const char* textCjkFamilySuffix(const char* languageCode) {
    struct Pair {
        const char* prefix;
        const char* suffix;
    };
    static constexpr Pair kPairs[] = {{"zh-TW", " TC"}, {"zh-HK", " HK"}, {"zh-MO", " HK"},
                                      {"zh", " SC"},    {"ja", " JP"},    {"ko", " KR"}};
    if (languageCode == nullptr) {
        return nullptr;
    }
    for (const Pair& pair : kPairs) {
        if (std::strncmp(languageCode, pair.prefix, std::strlen(pair.prefix)) == 0) {
            return pair.suffix;
        }
    }
    return nullptr;
}

bool textEndsWith(const std::string& name, const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    return name.size() >= n && name.compare(name.size() - n, n, suffix) == 0;
}

int slotIndex(std::int32_t fontClass) {
    return fontClass < EFontClass::BuiltInCount ? fontClass : fontClass - 1;
}

bool isCustomClass(std::int32_t fontClass) {
    return fontClass >= EFontClass::CustomStart && fontClass < EFontClass::CustomEnd;
}

} // namespace

UITextContextImpl* UITextContextImpl::create(utils::IHeap* heap, const char* const* extraPaths,
                                             const char* const* extraNames, const FontOverride* overrides,
                                             int overrideCount) {
    utils::IHeap* from = heap != nullptr ? heap : utils::defaultHeap();
    void* memory = from->allocate(sizeof(UITextContextImpl), alignof(UITextContextImpl));
    if (memory == nullptr) {
        return nullptr;
    }
    return new (memory) UITextContextImpl(extraPaths, extraNames, overrides, overrideCount, from);
}

void UITextContextImpl::destroy(UITextContextImpl* context) {
    if (context == nullptr) {
        return;
    }
    utils::IHeap* heap = context->heap_;
    context->~UITextContextImpl();
    heap->dealloc(context);
}

UITextContextImpl::UITextContextImpl(const char* const* extraPaths, const char* const* extraNames,
                                     const FontOverride* overrides, int overrideCount, utils::IHeap* heap)
    : heap_(heap != nullptr ? heap : utils::defaultHeap()) {
    for (int i = 0; i < app::kFontFileCount; ++i) {
        fonts_.push_back({app::fontFile(i).path, false, app::fontFile(i).name});
    }
    for (int i = 0; extraPaths != nullptr && extraPaths[i] != nullptr; ++i) {
        fonts_.push_back({extraPaths[i], false, extraNames != nullptr ? extraNames[i] : ""});
    }
    for (int c = 0; c < EFontClass::BuiltInCount; ++c) {
        sizeScales_[static_cast<std::size_t>(c)] = app::fontClassInfo(c).sizeScale;
    }
    for (int i = 0; i < overrideCount; ++i) {
        const FontOverride& o = overrides[i];
        KV_CHECK(o.fontFile >= 0 && o.fontFile < app::kFontFileCount && o.absolutePath != nullptr);
        FontEntry& entry = fonts_[static_cast<std::size_t>(o.fontFile)];
        entry.path = o.absolutePath;
        entry.name = o.name != nullptr ? o.name : "";
        entry.custom = true;
        for (int c = 0; c < EFontClass::BuiltInCount; ++c) {
            if (app::fontClassInfo(c).fontFile == o.fontFile) {
                sizeScales_[static_cast<std::size_t>(c)] = o.sizeScale;
            }
        }
    }
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        slots_[i].fontClass = static_cast<std::int32_t>(i < EFontClass::BuiltInCount ? i : i + 1);
    }
}

UITextContextImpl::~UITextContextImpl() {
    KV_CHECK(cnt_ == 0);
    KV_CHECK(data_.empty());
}

void UITextContextImpl::initialize(VectorTextTarget* target, io::IOManager* ioManager) {
    KV_ASSERT_OWNER_THREAD(thread_);
    KV_CHECK(target != nullptr && ioManager != nullptr);
    target_ = target;
    ioManager_ = ioManager;
    mapFonts();
    registerFonts();
    setUpClassSlots();
    addDefaultFallbacks();
}

void UITextContextImpl::mapFonts() {
    for (const FontEntry& entry : fonts_) {
        auto mapped = std::make_unique<io::MappedFile>();
        *mapped = entry.custom ? ioManager_->mapFile(entry.path.c_str(), io::kIOFlagRead, 0, 0)
                               : ioManager_->mapFileInLocation(io::kLocationResources, entry.path.c_str(),
                                                               io::kIOFlagRead, 0, 0);
        data_.push_back(std::move(mapped));
    }
}

void UITextContextImpl::registerFonts() {
    for (std::size_t i = 0; i < fonts_.size(); ++i) {
        FontEntry& entry = fonts_[i];
        const io::MappedFile& file = *data_[i];
        // The renderer takes 32-bit sizes; a larger file is refused like any file it cannot read.
        if (file.data == nullptr || file.length == 0 || file.length > INT32_MAX) {
            continue;
        }
        if (app::isFontCollection(file.data, file.length)) {
            registerCollection(entry, file.data, file.length);
        } else {
            // FreeType reads a text font's whole kerning table (most of the file) when it opens the face,
            // so a weight opens when text first needs it: a screen in one weight keeps the other four out
            // of memory. A face FreeType refuses then stays absent, as for the CJK faces.
            entry.handle = target_->createFont(entry.name.c_str(), file.data,
                                               static_cast<std::int32_t>(file.length), 0, true);
        }
    }
}

void UITextContextImpl::registerCollection(FontEntry& entry, const std::uint8_t* data, std::size_t size) {
    entry.handle = vg_rs::kInvalidFontHandle;
    std::array<std::string, kMaxFacesPerEntry> names;
    const int faces = app::collectionFaceCount(data, size);
    for (int k = 0; k < faces && entry.faceCount < kMaxFacesPerEntry; ++k) {
        std::uint32_t offset = 0;
        if (!app::collectionFaceOffset(data, size, k, &offset)) {
            continue;
        }
        char name[app::kFamilyNameCapacity] = "???";
        const bool named = app::readFamilyName(data, size, offset, name);
        if (named && std::strstr(name, "Mono") != nullptr) {
            continue;
        }
        // The collections' faces (the CJK fallbacks) are read only when text first needs a glyph that the
        // text fonts lack: an interface without such text keeps none of their tables in memory.
        const vg_rs::FontHandle handle =
            target_->createFont(name, data, static_cast<std::int32_t>(size), k, true);
        // A face the renderer refuses is skipped: the file is outside input, not a programming error.
        if (handle != vg_rs::kInvalidFontHandle) {
            names[static_cast<std::size_t>(entry.faceCount)] = name;
            entry.faces[static_cast<std::size_t>(entry.faceCount++)] = handle;
        }
    }
    // The face of the interface language's region is tried first.
    const char* suffix = textCjkFamilySuffix(ui::getCurrentLanguageCode());
    for (int k = 1; suffix != nullptr && k < entry.faceCount; ++k) {
        if (textEndsWith(names[static_cast<std::size_t>(k)], suffix)) {
            std::rotate(entry.faces.begin(), entry.faces.begin() + k, entry.faces.begin() + k + 1);
            break;
        }
    }
}

void UITextContextImpl::setUpClassSlots() {
    for (int c = 0; c < EFontClass::BuiltInCount; ++c) {
        const app::FontClassInfo& info = app::fontClassInfo(c);
        slots_[static_cast<std::size_t>(c)] = {c, info.defaultSize, entryHandle(info.fontFile), generation_};
    }
}

vg_rs::FontHandle UITextContextImpl::entryHandle(int entry) const {
    return fonts_[static_cast<std::size_t>(entry)].handle;
}

int UITextContextImpl::entryFaceCount(int entry) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return fonts_[static_cast<std::size_t>(entry)].faceCount;
}

void UITextContextImpl::addDefaultFallbacks() {
    const vg_rs::TextQueryContext queries = target_->textQueries();
    const vg_rs::FontHandle icons = entryHandle(app::kIconFontFile);
    for (int f = app::kFirstTextFontFile; f <= app::kLastTextFontFile; ++f) {
        const vg_rs::FontHandle base = entryHandle(f);
        // A font missing from the data folder gets no fallbacks (and draws nothing) instead of stopping.
        if (base == vg_rs::kInvalidFontHandle) {
            continue;
        }
        if (icons != vg_rs::kInvalidFontHandle) {
            vg_rs::addFallbackFont(queries, base, icons, kIconFirst, kIconLast, 1.0f, kIconVerticalOffset);
        }
        const FontEntry& cjk =
            fonts_[f == app::kLastTextFontFile ? app::kCjkBoldFontFile : app::kCjkRegularFontFile];
        if (cjk.handle != vg_rs::kInvalidFontHandle) {
            vg_rs::addFallbackFont(queries, base, cjk.handle, kCjkScale, kCjkVerticalOffset);
        }
        for (int k = 0; k < cjk.faceCount; ++k) {
            vg_rs::addFallbackFont(queries, base, cjk.faces[static_cast<std::size_t>(k)], kCjkScale,
                                   kCjkVerticalOffset);
        }
    }
}

const UIFont* UITextContextImpl::getFont(std::int32_t fontClass, float size) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (isCustomClass(fontClass)) {
        const UIFont& slot = slots_[static_cast<std::size_t>(slotIndex(fontClass))];
        return size == 0 || size == slot.size ? &slot : &slots_[0];
    }
    if (fontClass < 0 || fontClass >= EFontClass::BuiltInCount) {
        return &slots_[0];
    }
    const UIFont& slot = slots_[static_cast<std::size_t>(fontClass)];
    if (size == 0 || size == slot.size) {
        return &slot;
    }
    for (int i = 0; i < numCustomFonts_; ++i) {
        const UIFont& custom = customFonts_[static_cast<std::size_t>(i)];
        if (custom.fontClass == fontClass && custom.size == size) {
            return &custom;
        }
    }
    KV_CHECK_MSG(numCustomFonts_ < kMaxCustomFonts, "numCustomFonts_ < MAX_CUSTOM_FONTS");
    UIFont& added = customFonts_[static_cast<std::size_t>(numCustomFonts_++)];
    added = slot;
    added.size = size;
    return &added;
}

float UITextContextImpl::getFontSize(const UIFont* font) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return font != nullptr ? font->size : 0.0f;
}

bool UITextContextImpl::findCustomFont(const char* name, const std::int32_t* classes, const float* sizes,
                                       int count) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const FontEntry* found = nullptr;
    for (const FontEntry& entry : fonts_) {
        if (entry.name == name) {
            found = &entry;
        }
    }
    if (found == nullptr) {
        return false;
    }
    for (int j = 0; j < count; ++j) {
        KV_CHECK_MSG(isCustomClass(classes[j]),
                     "(classes[i] >= EFontClass::CustomStart) && (classes[i] < EFontClass::CustomEnd)");
        slots_[static_cast<std::size_t>(slotIndex(classes[j]))] = {classes[j], sizes[j], found->handle,
                                                                   generation_};
    }
    return true;
}

void UITextContextImpl::setFallbackFont(const UIFont* base, std::int32_t fallbackClass,
                                        std::uint32_t firstCodePoint, std::uint32_t lastCodePoint) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (base == nullptr) {
        return;
    }
    const UIFont* fallback = getFont(fallbackClass, 0);
    vg_rs::addFallbackFont(target_->textQueries(), base->handle, fallback->handle, firstCodePoint & 0xFFFFu,
                           lastCodePoint & 0xFFFFu, 1.0f, 0.0f);
}

float UITextContextImpl::classScale(std::int32_t fontClass) const {
    return fontClass >= 0 && fontClass < EFontClass::BuiltInCount
               ? sizeScales_[static_cast<std::size_t>(fontClass)]
               : 1.0f;
}

void UITextContextImpl::destroyAllTextLayouts() {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (CacheEntry& entry : cache_) {
        destroyLayoutInternal(entry.layout);
    }
    cache_.clear();
    ++generation_;
    for (int c = 0; c < EFontClass::BuiltInCount; ++c) {
        slots_[static_cast<std::size_t>(c)].handle = vg_rs::kInvalidFontHandle;
    }
    numCustomFonts_ = 0;
    for (auto& mapped : data_) {
        ioManager_->unmapFile(mapped.get());
    }
    data_.clear();
}

UIFontFolderOverrides::UIFontFolderOverrides(const std::string& folder, std::initializer_list<int> missing) {
    for (int i = 0; i < app::kFontFileCount; ++i) {
        paths_[i] = folder + "/" + std::filesystem::path(app::fontFile(i).path).filename().string();
        if (std::find(missing.begin(), missing.end(), i) != missing.end()) {
            paths_[i] += ".missing";
        }
        float scale = 1.0f;
        for (int c = 0; c < app::kBuiltInFontClassCount; ++c) {
            if (app::fontClassInfo(c).fontFile == i) {
                scale = app::fontClassInfo(c).sizeScale;
                break;
            }
        }
        overrides_[i] = {i, app::fontFile(i).name, paths_[i].c_str(), scale};
    }
}
