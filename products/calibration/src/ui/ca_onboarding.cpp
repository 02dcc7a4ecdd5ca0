#include "ui/ca_onboarding.h"

#include "ui/document_view.h"
#include "ui/lightbox.h"
#include "ui/localized_strings.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr CaHelpTopic kOnboardingTopics[] = {
    {HT_StageScenario,
     {0x88, 0x5A, 0x07, 0x6E, 0xD8, 0xCE, 0x43, 0x43, 0xB8, 0x8D, 0xF3, 0x58, 0x53, 0x66, 0xFA, 0x73},
     "/onboarding/stage_scenario/"},
    {HT_StageRectification,
     {0xA3, 0xD8, 0x86, 0x4D, 0xA1, 0x2A, 0xF6, 0x49, 0x9B, 0x65, 0x4E, 0x37, 0x7C, 0xEB, 0xF4, 0x1F},
     "/onboarding/stage_rectification/"},
    {HT_StagePerspective,
     {0x94, 0x2B, 0x4B, 0x2A, 0xF9, 0x5F, 0xF0, 0x4D, 0xB1, 0xD9, 0x3B, 0x0F, 0x69, 0x3E, 0x9D, 0x66},
     "/onboarding/stage_perspective/"},
    // The perspective stage's second mode shares the documents and the seen state.
    {HT_StagePerspectiveAlt,
     {0x94, 0x2B, 0x4B, 0x2A, 0xF9, 0x5F, 0xF0, 0x4D, 0xB1, 0xD9, 0x3B, 0x0F, 0x69, 0x3E, 0x9D, 0x66},
     "/onboarding/stage_perspective/"},
    {HT_StageFinish,
     {0x58, 0x2B, 0x06, 0x5D, 0x2B, 0x3D, 0x05, 0x4E, 0xB2, 0x84, 0xCA, 0x64, 0x99, 0xA9, 0x34, 0xCF},
     "/onboarding/stage_finish/"},
    {HT_CaptureOblique,
     {0x4F, 0x57, 0x9F, 0xDD, 0x82, 0x57, 0xF6, 0x4A, 0x8E, 0x71, 0x13, 0xA6, 0x46, 0x44, 0xCF, 0xFA},
     "/guidance/capture_image_oblique/"},
    {HT_CaptureBirdsEye,
     {0x8D, 0x8C, 0xCA, 0xE8, 0x8D, 0x63, 0xC3, 0x44, 0x8A, 0xF2, 0xEE, 0x91, 0x76, 0x6F, 0xBD, 0xC0},
     "/guidance/capture_image_bev/"},
};

// The perspective stage's "Cannot determine camera perspective from drawn elements".
constexpr CaErrorHelp kOnboardingErrorHelp[] = {
    {0x30001, "/guidance/e_perspective_solver_failure/"},
};

constexpr size_t kOnboardingLanguageLength = 5;
constexpr UISize kOnboardingDocumentSize{300, 300};

// What a file name tells: kind 2 the file without a language, 1 the "en-US" file, 0 any other.
struct OnboardingFileName {
    std::string baseName;
    std::string language;
    int kind = 0;
};

bool onboardingParseName(const char* name, OnboardingFileName& parsed) {
    const size_t length = std::strlen(name);
    if (length < 3 || std::strcmp(name + length - 3, ".md") != 0) {
        return false;
    }
    const std::string text(name, length);
    const size_t m = text.rfind('.');
    const size_t h = text.rfind('@');
    if (h == std::string::npos || h == 0) {
        parsed.baseName = text.substr(0, m);
        parsed.language.clear();
        parsed.kind = h == std::string::npos ? 2 : 0;
        return true;
    }
    parsed.baseName = text.substr(0, h);
    parsed.language = text.substr(h + 1, std::min(m - h - 1, kOnboardingLanguageLength));
    parsed.kind = parsed.language == "en-US" ? 1 : 0;
    return true;
}

std::string onboardingLanguage(const char* code) {
    std::string language = code != nullptr ? code : "";
    if (language.size() > kOnboardingLanguageLength) {
        language.resize(kOnboardingLanguageLength);
    }
    return language;
}

// The view of one mapped UTF-16 document; a leading byte-order mark is skipped.
std::shared_ptr<ui::UIDocumentView> onboardingDocumentView(const io::MappedFile& mapped, const char* folder) {
    const uint8_t* bytes = mapped.data;
    uint64_t length = mapped.length & ~uint64_t{1};
    if (length >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        bytes += 2;
        length -= 2;
    }
    std::u16string text(length / 2, u'\0');
    std::memcpy(text.data(), bytes, text.size() * 2);
    auto view = ui::makeSharedView<ui::UIDocumentView>("onboar0-1#UIDocumentView", utils::defaultHeap(),
                                                       math::vec2{0, 0}, kOnboardingDocumentSize);
    view->setEdgeShadows(0);
    view->loadMarkdown(text.data(), static_cast<int64_t>(text.size() * 2), true, folder);
    return view;
}

} // namespace

CaOnboarding* CaOnboarding::create(utils::IHeap* heap, io::IOManager* io, CaSeenTopics* seen) {
    return utils::createHeapObject<CaOnboarding>(heap, io, seen);
}

void CaOnboarding::destroy(CaOnboarding* onboarding) {
    utils::destroyHeapObject(onboarding);
}

CaOnboarding::CaOnboarding(utils::IHeap* heap, io::IOManager* io, CaSeenTopics* seen)
    : utils::HeapObject(heap), io_(io), seen_(seen) {}

const CaHelpTopic* CaOnboarding::findTopic(int32_t id) const {
    for (const CaHelpTopic& topic : kOnboardingTopics) {
        if (topic.id == id) {
            return &topic;
        }
    }
    return nullptr;
}

bool CaOnboarding::hasHelpTopic(int32_t id) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return findTopic(id) != nullptr;
}

bool CaOnboarding::hasErrorHelp(uint32_t taskCode) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return std::any_of(std::begin(kOnboardingErrorHelp), std::end(kOnboardingErrorHelp),
                       [&](const CaErrorHelp& help) { return help.taskCode == taskCode; });
}

void CaOnboarding::showHelpTopic(int32_t id, int32_t mode) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const CaHelpTopic* topic = findTopic(id);
    if (topic == nullptr) {
        return;
    }
    const bool keyed =
        std::any_of(std::begin(topic->key), std::end(topic->key), [](uint8_t b) { return b != 0; });
    if (keyed && seen_ != nullptr) {
        if (!seen_->isTopicSeen(topic->key)) {
            // Seen from now on, even when no document turns up.
            seen_->markTopicSeen(topic->key);
        } else if (mode == kShowFirstTimeOnly) {
            return;
        }
    }
    show(topic->folder);
}

void CaOnboarding::showErrorHelp(uint32_t taskCode) {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (const CaErrorHelp& help : kOnboardingErrorHelp) {
        if (help.taskCode == taskCode) {
            show(help.folder);
            return;
        }
    }
}

void CaOnboarding::show(const char* folder) {
    CaHelpDocuments documents = loadDocuments(io_, folder);
    if (documents.empty()) {
        return;
    }
    if (presentDocuments) {
        presentDocuments(std::move(documents));
        return;
    }
    auto lightbox = std::make_shared<ui::Lightbox>();
    lightbox->setInsetMode(0);
    for (std::shared_ptr<ui::UIDocumentView>& document : documents) {
        lightbox->addPage(std::move(document));
    }
    lightbox->present();
    lightbox_ = lightbox;
}

std::vector<CaHelpDocumentEntry> CaOnboarding::readDocumentEntries(io::IOManager* io,
                                                                   const char* folderPath) {
    std::vector<CaHelpDocumentEntry> entries;
    io::IOPathEnumerator* enumerator = io->createPathEnumerator(folderPath);
    if (enumerator == nullptr) {
        return entries;
    }
    OnboardingFileName parsed;
    while (enumerator->next()) {
        io::DirectoryEntryInfo info;
        // An entry that cannot be read (removed meanwhile, no access) is no document.
        if (!enumerator->getInfo(&info) || info.isDirectory) {
            continue;
        }
        if (!onboardingParseName(enumerator->name(), parsed)) {
            continue;
        }
        auto entry = std::find_if(entries.begin(), entries.end(), [&](const CaHelpDocumentEntry& e) {
            return e.baseName == parsed.baseName;
        });
        if (entry == entries.end()) {
            entries.push_back({parsed.baseName, {}, -1});
            entry = entries.end() - 1;
        }
        if (std::find(entry->languages.begin(), entry->languages.end(), parsed.language) !=
            entry->languages.end()) {
            continue;
        }
        entry->languages.push_back(parsed.language);
        const int32_t index = static_cast<int32_t>(entry->languages.size()) - 1;
        if (parsed.kind == 2 || (parsed.kind == 1 && entry->fallback == -1)) {
            entry->fallback = index;
        }
    }
    io->destroyPathEnumerator(enumerator);
    std::sort(entries.begin(), entries.end(), [](const CaHelpDocumentEntry& a, const CaHelpDocumentEntry& b) {
        return a.baseName < b.baseName;
    });
    return entries;
}

CaHelpDocuments CaOnboarding::loadDocuments(io::IOManager* io, const char* folder) {
    CaHelpDocuments documents;
    const char* base = io != nullptr ? io->getLocationPath(io::kLocationResources) : nullptr;
    if (base == nullptr || folder == nullptr) {
        return documents;
    }
    const std::string folderPath = std::string(base) + folder;
    if (!io->isDirectory(folderPath.c_str())) {
        return documents;
    }
    const std::string language = onboardingLanguage(ui::getCurrentLanguageCode());
    for (const CaHelpDocumentEntry& entry : readDocumentEntries(io, folderPath.c_str())) {
        const std::string path = documentPath(folderPath, entry, language.c_str());
        if (path.empty()) {
            continue;
        }
        io::MappedFile mapped = io->mapFile(path.c_str(), io::kIOFlagRead, 0, 0);
        if (mapped.data == nullptr) {
            continue;
        }
        documents.push_back(onboardingDocumentView(mapped, folder));
        io->unmapFile(&mapped);
    }
    return documents;
}

std::string CaOnboarding::documentPath(const std::string& folderPath, const CaHelpDocumentEntry& entry,
                                       const char* language) {
    const auto found =
        std::find(entry.languages.begin(), entry.languages.end(), onboardingLanguage(language));
    const int32_t chosen = found != entry.languages.end()
                               ? static_cast<int32_t>(found - entry.languages.begin())
                               : entry.fallback;
    if (chosen < 0) {
        return {};
    }
    const std::string& code = entry.languages[static_cast<size_t>(chosen)];
    std::string path = folderPath + entry.baseName;
    if (!code.empty()) {
        path += "@" + code;
    }
    return path + ".md";
}
