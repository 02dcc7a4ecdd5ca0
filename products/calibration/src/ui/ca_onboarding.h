#pragma once
// The calibration's help documents: a fixed table of help topics (one per calibration stage, and two on
// taking pictures) and of help for evaluation tasks. Showing a topic loads its Markdown documents from the
// program's data folder, one file per document in the interface language (or its fallback), and shows them
// as pages of a lightbox. Onboarding shows a stage's topic automatically only the first time; which topics
// were shown is kept by the seen-topics store (the calibration user data file).
//
// Document files lie directly in the topic folder, UTF-16 with a byte-order mark. Their names are a base
// name, optionally "@" and a language code ("de-DE"), and ".md": the file without a language serves every
// language without a file of its own; without it the "en-US" file does. Documents show in the byte order
// of their base names.
//
// Main thread only.

#include "io/io_manager.h"
#include "sys/thread_checker.h"
#include "ui/ui_fwd.h"
#include "utils/fixed_function.h"
#include "utils/memory.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Which help topics were shown, by their 16-byte keys.
class CaSeenTopics {
public:
    virtual ~CaSeenTopics() = default;
    virtual bool isTopicSeen(const uint8_t key[16]) const = 0;
    // Records the key and saves at once.
    virtual void markTopicSeen(const uint8_t key[16]) = 0;
};

enum CaHelpTopicId : int32_t {
    HT_StageScenario = 1,
    HT_StageRectification = 2,
    HT_StagePerspective = 3,
    HT_StagePerspectiveAlt = 4,
    HT_StageFinish = 5,
    HT_CaptureOblique = 6,
    HT_CaptureBirdsEye = 7,
};

struct CaHelpTopic {
    int32_t id = 0;
    uint8_t key[16] = {};
    const char* folder = nullptr; // below the data folder, starting and ending with "/"
};

struct CaErrorHelp {
    uint32_t taskCode = 0;
    const char* folder = nullptr;
};

// The documents of one base name while a folder is read.
struct CaHelpDocumentEntry {
    std::string baseName;
    std::vector<std::string> languages; // at most 5 characters each; empty: the file without a language
    int32_t fallback = -1;
};

using CaHelpDocuments = std::vector<std::shared_ptr<ui::UIDocumentView>>;

class CaOnboarding final : public utils::HeapObject {
public:
    // Modes of showHelpTopic.
    static constexpr int32_t kShowAlways = 0;
    static constexpr int32_t kShowFirstTimeOnly = 1;

    // Null without memory. `seen` may be null: every topic then counts as unseen.
    static CaOnboarding* create(utils::IHeap* heap, io::IOManager* io, CaSeenTopics* seen);
    static void destroy(CaOnboarding* onboarding);

    bool hasHelpTopic(int32_t id) const;
    bool hasErrorHelp(uint32_t taskCode) const;
    void showHelpTopic(int32_t id, int32_t mode);
    void showErrorHelp(uint32_t taskCode);
    // The document views of a topic folder in display order, for the current interface language.
    static CaHelpDocuments loadDocuments(io::IOManager* io, const char* folder);
    // The records of the ".md" files in `folderPath` (a full path), sorted by base name.
    static std::vector<CaHelpDocumentEntry> readDocumentEntries(io::IOManager* io, const char* folderPath);
    // The file of an entry shown in `language` (its first 5 characters count): the language's own file, else
    // the fallback; empty when the entry has neither.
    static std::string documentPath(const std::string& folderPath, const CaHelpDocumentEntry& entry,
                                    const char* language);

    // The lightbox of the last documents shown, while it exists.
    std::shared_ptr<ui::Lightbox> getLightbox() const { return lightbox_.lock(); }

    // Replaces the lightbox that shows the documents (tests, other hosts); empty: the lightbox.
    utils::FixedFunction<void(CaHelpDocuments&&), 32> presentDocuments;

    CaOnboarding(utils::IHeap* heap, io::IOManager* io, CaSeenTopics* seen);

private:
    const CaHelpTopic* findTopic(int32_t id) const;
    void show(const char* folder);

    io::IOManager* io_;
    CaSeenTopics* seen_;
    std::weak_ptr<ui::Lightbox> lightbox_;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};
