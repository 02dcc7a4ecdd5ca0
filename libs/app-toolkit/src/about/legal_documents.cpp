#include "app/about/legal_documents.h"

#include "io/io_manager.h"
#include "utils/string.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kLegalBaseNames[kLegalDocumentKindCount] = {"whats_new", "imprint", "eula",
                                                                  "data_policy", "open_source_licenses"};
constexpr std::size_t kLegalRevisionScanBytes = 64;

// The language of a code: the text before its first '-'.
std::string legalLanguageSubtag(const char* code) {
    const char* dash = std::strchr(code, '-');
    return dash != nullptr ? std::string(code, static_cast<std::size_t>(dash - code)) : std::string(code);
}

bool legalEndsWith(const std::string& text, const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

} // namespace

void makeLegalDocumentsConfig(LegalDocumentsConfig* config, const char* platformFolder) {
    *config = LegalDocumentsConfig{};
    config->location = io::kLocationResources;
    std::snprintf(config->commonFolder, sizeof config->commonFolder, "%s", "legal-common");
    std::snprintf(config->platformFolder, sizeof config->platformFolder, "%s",
                  platformFolder != nullptr ? platformFolder : "");
    for (int kind = 0; kind < kLegalDocumentKindCount; ++kind) {
        std::snprintf(config->baseNames[kind], sizeof config->baseNames[kind], "%s", kLegalBaseNames[kind]);
    }
    config->separator = '@';
}

void LegalDocumentsConfig::buildPath(const LegalDocumentEntry& entry, std::string& out) const {
    out = entry.folder != nullptr ? entry.folder : "";
    out += '/';
    out += baseNames[entry.kind];
    if (entry.language[0] != 0) {
        out += separator;
        out += entry.language;
    }
    out += '.';
    out += entry.extension;
}

bool LegalDocuments::init(io::IOManager* io, const AboutInfo* about, const LegalDocumentsConfig& config) {
    KV_ASSERT_OWNER_THREAD(thread_);
    entries_.clear();
    entries_.reserve(16);
    config_ = config;
    about_ = about != nullptr ? *about : AboutInfo{};
    io_ = io;
    bool listed = false;
    // The platform folder first: a neutral file of the common folder, found later, wins.
    for (const char* folder : {config_.platformFolder, config_.commonFolder}) {
        if (folder[0] != 0 && scanFolder(folder)) {
            listed = true;
        }
    }
    return listed;
}

bool LegalDocuments::scanFolder(const char* folder) {
    utils::InlineString<512> path;
    if (io_ == nullptr || !io_->pathInLocation(config_.location, folder, path)) {
        return false;
    }
    io::IOPathEnumerator* listing = io_->createPathEnumerator(path.c_str());
    if (listing == nullptr) {
        return false;
    }
    const bool opened = listing->next();
    if (opened) {
        do {
            addEntry(listing->name(), folder);
        } while (listing->next());
    }
    io_->destroyPathEnumerator(listing);
    return opened;
}

void LegalDocuments::addEntry(const char* name, const char* folder) {
    for (std::int32_t kind = 0; kind < kLegalDocumentKindCount; ++kind) {
        const char* base = config_.baseNames[kind];
        const std::size_t baseLength = std::strlen(base);
        if (baseLength == 0 || std::strncmp(name, base, baseLength) != 0) {
            continue;
        }
        const char* rest = name + baseLength;
        // Only the base name itself, not a longer name that starts with it ("eula_draft.md").
        if (rest[0] != config_.separator && rest[0] != '.') {
            continue;
        }
        LegalDocumentEntry entry;
        entry.kind = kind;
        entry.folder = folder;
        const char* dot = std::strrchr(rest, '.');
        if (rest[0] == config_.separator) {
            const char* start = rest + 1;
            const std::size_t length =
                dot != nullptr && dot >= start ? static_cast<std::size_t>(dot - start) : std::strlen(start);
            std::snprintf(entry.language, sizeof entry.language, "%.*s", static_cast<int>(length), start);
        }
        std::snprintf(entry.extension, sizeof entry.extension, "%s", dot != nullptr ? dot + 1 : rest);
        entries_.push_back(entry);
    }
}

int LegalDocuments::findDocumentIndex(std::int32_t kind, const char* language) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    const char* requested = language != nullptr ? language : "";
    const std::string requestedSubtag = legalLanguageSubtag(requested);
    int fallback = -1;
    int exact = -1;
    int languageOnly = -1;
    int sameLanguage = -1;
    for (int i = 0; i < static_cast<int>(entries_.size()); ++i) {
        const LegalDocumentEntry& entry = entries_[static_cast<std::size_t>(i)];
        if (entry.kind != kind) {
            continue;
        }
        if (entry.language[0] == 0) {
            fallback = i;
            continue;
        }
        if (fallback < 0 && std::strncmp(entry.language, "en", 2) == 0) {
            fallback = i;
        }
        if (exact < 0 && std::strcmp(entry.language, requested) == 0) {
            exact = i;
        }
        if (requestedSubtag == entry.language) {
            languageOnly = i;
        }
        if (sameLanguage < 0 && !requestedSubtag.empty() &&
            legalLanguageSubtag(entry.language) == requestedSubtag) {
            sameLanguage = i;
        }
    }
    for (int choice : {exact, languageOnly, sameLanguage, fallback}) {
        if (choice >= 0) {
            return choice;
        }
    }
    return -1;
}

bool LegalDocuments::findDocument(std::int32_t kind, const char* language, std::int32_t* location,
                                  std::string* path) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    const int index = findDocumentIndex(kind, language);
    if (index < 0) {
        return false;
    }
    if (io_ != nullptr) {
        if (location != nullptr) {
            *location = config_.location;
        }
        if (path != nullptr) {
            config_.buildPath(entries_[static_cast<std::size_t>(index)], *path);
        }
    }
    return true;
}

std::int32_t LegalDocuments::readRevision(std::int32_t kind, const char* language) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const int index = findDocumentIndex(kind, language);
    if (index < 0) {
        return -1;
    }
    LegalDocumentEntry& entry = entries_[static_cast<std::size_t>(index)];
    if (entry.revision >= 0) {
        return entry.revision;
    }
    if (io_ == nullptr) {
        return -1;
    }
    std::string path;
    config_.buildPath(entry, path);
    if (!legalEndsWith(path, ".md")) {
        return -1;
    }
    io::OpenFile file = io_->openFileInLocation(config_.location, path.c_str(), io::kIOFlagRead);
    if (file.file == nullptr) {
        return -1;
    }
    std::uint8_t head[kLegalRevisionScanBytes];
    const std::uint64_t length = io::readOpenedFile(file, head, sizeof head);
    io_->closeFile(&file);
    // A file without a revision line keeps -1, so that every request answers the same.
    entry.revision = parseLegalDocumentRevision(head, static_cast<std::size_t>(length));
    return entry.revision;
}

std::int32_t parseLegalDocumentRevision(const std::uint8_t* bytes, std::size_t length) {
    std::u16string text;
    for (std::size_t i = 0; i + 1 < length; i += 2) {
        text.push_back(static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8));
    }
    const std::size_t tag = text.find(u"[rev]:");
    if (tag == std::u16string::npos) {
        return -1;
    }
    const std::size_t open = text.find(u'(', tag);
    if (open == std::u16string::npos) {
        return -1;
    }
    const std::size_t close = text.find(u')', open);
    if (close == std::u16string::npos) {
        return -1;
    }
    std::size_t at = open + 1;
    bool negative = false;
    if (at < close && (text[at] == u'-' || text[at] == u'+')) {
        negative = text[at] == u'-';
        ++at;
    }
    std::int64_t value = 0;
    for (; at < close && text[at] >= u'0' && text[at] <= u'9' && value < 0x7FFFFFFF; ++at) {
        value = value * 10 + (text[at] - u'0');
    }
    value = value > 0x7FFFFFFF ? 0x7FFFFFFF : value;
    return static_cast<std::int32_t>(negative ? -value : value);
}

LegalDocuments& getLegalDocuments() {
    static LegalDocuments documents;
    return documents;
}

bool initLegalDocuments(io::IOManager* io, const AboutInfo* about, const LegalDocumentsConfig& config) {
    return getLegalDocuments().init(io, about, config);
}

std::int32_t readDocumentRevision(LegalDocuments& documents, std::int32_t kind, const char* language) {
    return documents.readRevision(kind, language);
}
