// The help documents: the shipped documents in every language (UTF-16 with a byte-order mark, English as
// the fallback), the choice of one file per document by language, entries that cannot be read, and the
// seen state that shows onboarding once.

#include "ui/ca_onboarding.h"

#include "io/io_manager_linux.h"
#include "support/temp_folder.h"
#include "support/view_manager_fixture.h"
#include "ui/document_view.h"
#include "ui/lightbox.h"
#include "ui/localized_strings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

// A folder listing in a given order; an entry may fail to give its information.
struct ScriptedEntry {
    std::string name;
    bool directory = false;
    bool infoFails = false;
};

class ScriptedEnumerator final : public io::IOPathEnumerator {
public:
    explicit ScriptedEnumerator(std::vector<ScriptedEntry> entries) : entries_(std::move(entries)) {}
    bool next() override { return ++index_ < entries_.size(); }
    const char* name() const override {
        return index_ < entries_.size() ? entries_[index_].name.c_str() : "";
    }
    bool hasExtension(const char*) const override { return false; }
    bool getInfo(io::DirectoryEntryInfo* info) const override {
        if (index_ >= entries_.size() || entries_[index_].infoFails) {
            return false;
        }
        info->isDirectory = entries_[index_].directory;
        return true;
    }

private:
    std::vector<ScriptedEntry> entries_;
    size_t index_ = static_cast<size_t>(-1);
};

// The data folder is `root`; a folder with a script lists it in the script's order, any other folder as the
// file system does (through the real manager's enumerator).
class HelpTestIOManager final : public io::IOManager {
public:
    explicit HelpTestIOManager(std::string root)
        : root_(std::move(root)), inner_(utils::defaultHeap(), "kelvaratest", "Kelvara Test") {}

    const char16_t* getLocationPathW(std::int32_t) const override { return nullptr; }
    const char* getLocationPath(std::int32_t kind) const override {
        return kind == io::kLocationResources ? root_.c_str() : nullptr;
    }
    bool pathInLocationW(std::int32_t, const char16_t*, utils::WString&) const override { return false; }
    bool pathInLocation(std::int32_t, const char*, utils::String&) const override { return false; }
    io::IOPathEnumerator* createPathEnumerator(const char* folderPath) override {
        if (script.empty()) {
            return inner_.createPathEnumerator(folderPath);
        }
        return new ScriptedEnumerator(script);
    }
    void destroyPathEnumerator(io::IOPathEnumerator* enumerator) override {
        if (script.empty()) {
            inner_.destroyPathEnumerator(enumerator);
            return;
        }
        delete enumerator;
    }
    bool deleteFileAtPath(const char*) override { return false; }
    bool copyFileAtPath(const char*, const char*) override { return false; }
    bool moveFileAtPath(const char*, const char*) override { return false; }
    std::int32_t createDirectory(const char*) override { return io::IOR_Failed; }
    bool isDirectory(const char* path) override { return std::filesystem::is_directory(path); }
    bool removeDirectory(const char*) override { return false; }
    bool deleteDirectory(const char*) override { return false; }
    bool copyDirectory(const char*, const char*) override { return false; }
    bool moveDirectory(const char*, const char*) override { return false; }
    std::int64_t freeDiskSpace(const char*) override { return -1; }

    std::vector<ScriptedEntry> script;

private:
    std::string root_;
    io::IOManagerLinux inner_;
};

class RecordingSeenTopics final : public CaSeenTopics {
public:
    bool isTopicSeen(const uint8_t key[16]) const override {
        return keys.count(std::string(reinterpret_cast<const char*>(key), 16)) != 0;
    }
    void markTopicSeen(const uint8_t key[16]) override {
        keys.insert(std::string(reinterpret_cast<const char*>(key), 16));
        ++saves;
    }
    std::set<std::string> keys;
    int saves = 0;
};

std::string readHelpFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeHelpFile(const std::string& path, const std::u16string& text) {
    std::ofstream out(path, std::ios::binary);
    out.put(static_cast<char>(0xFF));
    out.put(static_cast<char>(0xFE));
    for (char16_t unit : text) {
        out.put(static_cast<char>(unit & 0xFF));
        out.put(static_cast<char>(unit >> 8));
    }
}

class CaOnboardingTest : public ::testing::Test {
protected:
    void TearDown() override { ui::chooseUiLanguage("en-US", false); }
};

constexpr const char* kShippedFolders[] = {
    "/onboarding/stage_scenario/",
    "/onboarding/stage_rectification/",
    "/onboarding/stage_perspective/",
    "/onboarding/stage_finish/",
    "/guidance/capture_image_oblique/",
    "/guidance/capture_image_bev/",
    "/guidance/e_perspective_solver_failure/",
};

TEST_F(CaOnboardingTest, ShippedDocumentsCoverEveryLanguage) {
    const std::string data = std::string(KV_CALIBRATION_DATA_DIR);
    HelpTestIOManager io(data);
    const char* const* codes = nullptr;
    const int languageCount = ui::getLanguageCodes(&codes);
    for (const char* folder : kShippedFolders) {
        SCOPED_TRACE(folder);
        const std::string folderPath = data + folder;
        const std::vector<CaHelpDocumentEntry> entries =
            CaOnboarding::readDocumentEntries(&io, folderPath.c_str());
        ASSERT_FALSE(entries.empty());
        for (const CaHelpDocumentEntry& entry : entries) {
            ASSERT_GE(entry.fallback, 0) << entry.baseName << ": no English fallback";
            EXPECT_EQ(entry.languages[static_cast<size_t>(entry.fallback)], "");
            for (int language = 0; language < languageCount; ++language) {
                const std::string code = codes[language];
                SCOPED_TRACE(code);
                const std::string path = CaOnboarding::documentPath(folderPath, entry, code.c_str());
                // English and the layout-test language read the file without a language.
                const bool ownFile = code != "en-US" && code != "xx-XX";
                EXPECT_EQ(path, folderPath + entry.baseName + (ownFile ? "@" + code : "") + ".md");
                const std::string bytes = readHelpFile(path);
                ASSERT_GE(bytes.size(), 6u);
                EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE")) << "UTF-16 with a byte-order mark";
                EXPECT_EQ(bytes.size() % 2, 0u);
                EXPECT_EQ(bytes.substr(2, 4), std::string("#\0 \0", 4))
                    << "a document starts with its heading";
            }
        }
        for (int language = 0; language < languageCount; ++language) {
            SCOPED_TRACE(codes[language]);
            ui::chooseUiLanguage(codes[language], false);
            const CaHelpDocuments documents = CaOnboarding::loadDocuments(&io, folder);
            ASSERT_EQ(documents.size(), entries.size());
            for (size_t i = 0; i < documents.size(); ++i) {
                // The heading of the language's own file (or of the fallback), the byte-order mark skipped.
                const std::string bytes =
                    readHelpFile(CaOnboarding::documentPath(folderPath, entries[i], codes[language]));
                std::u16string text(bytes.size() / 2 - 1, u'\0');
                std::memcpy(text.data(), bytes.data() + 2, text.size() * 2);
                const std::u16string heading = text.substr(2, text.find(u'\n') - 2);
                ASSERT_GE(documents[i]->nodeCount(), 2u);
                EXPECT_EQ(documents[i]->node(0).kind, ui::UIDocumentView::Heading);
                EXPECT_EQ(documents[i]->nodeText(0), heading);
            }
        }
    }
}

struct ChoiceCase {
    const char* name;
    std::vector<const char*> files; // in listing order
    const char* language;
    std::vector<std::string> shown; // file names, in display order
};

TEST_F(CaOnboardingTest, OneFilePerDocumentByLanguage) {
    const ChoiceCase cases[] = {
        {"own file, else the fallback",
         {"A.md", "A@de-DE.md", "B@en-US.md"},
         "de-DE",
         {"A@de-DE.md", "B@en-US.md"}},
        {"the default file serves other languages",
         {"A.md", "A@de-DE.md", "B@en-US.md"},
         "fr-FR",
         {"A.md", "B@en-US.md"}},
        {"the default file is the fallback even when read second", {"A@en-US.md", "A.md"}, "fr-FR", {"A.md"}},
        {"a default file read first stays the fallback", {"A.md", "A@en-US.md"}, "fr-FR", {"A.md"}},
        {"languages compare on 5 characters; the second is skipped",
         {"A@de-DE.md", "A@de-DEX.md"},
         "de-DE",
         {"A@de-DE.md"}},
        {"a name starting with @ is never shown", {"@first.md"}, "en-US", {}},
        {"@ before the suffix is no fallback and hides a later default", {"A@.md", "A.md"}, "fr-FR", {}},
        {"capital suffix is no document; folders are skipped", {"A.MD", "B.md"}, "en-US", {"B.md"}},
        {"documents show in byte order of their names",
         {"b.md", "B.md", "a.md"},
         "en-US",
         {"B.md", "a.md", "b.md"}},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::TempFolder folder;
        HelpTestIOManager io(folder.path());
        for (const char* name : c.files) {
            io.script.push_back({name});
        }
        io.script.push_back({"C.md", true});
        const std::string folderPath = folder.path() + "/";
        std::vector<std::string> shown;
        for (const CaHelpDocumentEntry& entry : CaOnboarding::readDocumentEntries(&io, folderPath.c_str())) {
            const std::string path = CaOnboarding::documentPath(folderPath, entry, c.language);
            if (!path.empty()) {
                shown.push_back(path.substr(folderPath.size()));
            }
        }
        EXPECT_EQ(shown, c.shown);
    }
}

TEST_F(CaOnboardingTest, AnEntryThatCannotBeReadIsSkipped) {
    testing_support::TempFolder folder;
    std::filesystem::create_directories(folder / "topic");
    for (const char* name : {"01_a.md", "02_b.md", "03_c.md"}) {
        writeHelpFile(folder / (std::string("topic/") + name), u"# Title\nText\n");
    }
    HelpTestIOManager io(folder.path());
    io.script = {{"."}, {"01_a.md"}, {"02_b.md", false, true}, {"03_c.md"}};
    io.script[0].directory = true;
    EXPECT_EQ(CaOnboarding::loadDocuments(&io, "/topic/").size(), 2u);
    io.script.clear();
    EXPECT_EQ(CaOnboarding::loadDocuments(&io, "/topic/").size(), 3u);
    EXPECT_TRUE(CaOnboarding::loadDocuments(&io, "/missing/").empty());
}

TEST_F(CaOnboardingTest, OnboardingShowsATopicOnce) {
    HelpTestIOManager io(KV_CALIBRATION_DATA_DIR);
    RecordingSeenTopics seen;
    CaOnboarding* onboarding = CaOnboarding::create(utils::defaultHeap(), &io, &seen);
    ASSERT_NE(onboarding, nullptr);
    std::vector<size_t> presented;
    onboarding->presentDocuments = [&](CaHelpDocuments&& documents) {
        presented.push_back(documents.size());
    };

    for (int32_t id = HT_StageScenario; id <= HT_CaptureBirdsEye; ++id) {
        EXPECT_TRUE(onboarding->hasHelpTopic(id));
    }
    EXPECT_FALSE(onboarding->hasHelpTopic(0));
    EXPECT_FALSE(onboarding->hasHelpTopic(8));
    EXPECT_TRUE(onboarding->hasErrorHelp(0x30001));
    EXPECT_FALSE(onboarding->hasErrorHelp(0x30002));

    onboarding->showHelpTopic(HT_StageScenario, CaOnboarding::kShowFirstTimeOnly);
    EXPECT_EQ(presented, std::vector<size_t>{1});
    EXPECT_EQ(seen.saves, 1);
    onboarding->showHelpTopic(HT_StageScenario, CaOnboarding::kShowFirstTimeOnly);
    EXPECT_EQ(presented.size(), 1u) << "shown once only";
    onboarding->showHelpTopic(HT_StageScenario, CaOnboarding::kShowAlways);
    EXPECT_EQ(presented.size(), 2u);

    // The perspective stage's two modes share their seen state.
    onboarding->showHelpTopic(HT_StagePerspective, CaOnboarding::kShowFirstTimeOnly);
    onboarding->showHelpTopic(HT_StagePerspectiveAlt, CaOnboarding::kShowFirstTimeOnly);
    EXPECT_EQ(presented.size(), 3u);
    EXPECT_EQ(seen.keys.size(), 2u);

    onboarding->showHelpTopic(99, CaOnboarding::kShowAlways);
    onboarding->showErrorHelp(0x30002);
    EXPECT_EQ(presented.size(), 3u);
    onboarding->showErrorHelp(0x30001);
    EXPECT_EQ(presented.size(), 4u);
    CaOnboarding::destroy(onboarding);
}

TEST_F(CaOnboardingTest, ATopicWithoutDocumentsStillCountsAsSeen) {
    testing_support::TempFolder empty;
    HelpTestIOManager io(empty.path());
    RecordingSeenTopics seen;
    CaOnboarding* onboarding = CaOnboarding::create(utils::defaultHeap(), &io, &seen);
    ASSERT_NE(onboarding, nullptr);
    int presented = 0;
    onboarding->presentDocuments = [&](CaHelpDocuments&&) { ++presented; };
    onboarding->showHelpTopic(HT_StageFinish, CaOnboarding::kShowFirstTimeOnly);
    EXPECT_EQ(presented, 0);
    EXPECT_EQ(seen.keys.size(), 1u);
    CaOnboarding::destroy(onboarding);
}

class CaOnboardingLightboxTest : public testing_support::ViewManagerFixture {};

TEST_F(CaOnboardingLightboxTest, DocumentsShowAsLightboxPages) {
    HelpTestIOManager io(KV_CALIBRATION_DATA_DIR);
    CaOnboarding* onboarding = CaOnboarding::create(utils::defaultHeap(), &io, nullptr);
    ASSERT_NE(onboarding, nullptr);
    onboarding->showHelpTopic(HT_CaptureBirdsEye, CaOnboarding::kShowFirstTimeOnly);
    settleAnimations();
    std::shared_ptr<ui::Lightbox> lightbox = onboarding->getLightbox();
    ASSERT_NE(lightbox, nullptr);
    EXPECT_EQ(lightbox->getPageCount(), 1);
    EXPECT_EQ(lightbox->getCurrentPage(), 0);
    ASSERT_NE(lightbox->getPopover(), nullptr);
    lightbox->close();
    settleAnimations();
    CaOnboarding::destroy(onboarding);
}

} // namespace
