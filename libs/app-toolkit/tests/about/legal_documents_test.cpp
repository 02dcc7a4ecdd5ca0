#include "app/about/legal_documents.h"

#include "app/about/about_dialog_flow.h"

#include "io/io_manager_linux.h"
#include "support/temp_folder.h"
#include "ui/localized_strings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

// The resources location is a temporary folder; everything else is the real manager's.
class LegalTestIOManager final : public io::IOManager {
public:
    explicit LegalTestIOManager(std::string root)
        : root_(std::move(root)), inner_(utils::defaultHeap(), "kelvaratest", "Kelvara Test") {}

    const char16_t* getLocationPathW(std::int32_t) const override { return nullptr; }
    const char* getLocationPath(std::int32_t kind) const override {
        return kind == io::kLocationResources ? root_.c_str() : nullptr;
    }
    bool pathInLocationW(std::int32_t, const char16_t*, utils::WString&) const override { return false; }
    bool pathInLocation(std::int32_t kind, const char* relativePath, utils::String& out) const override {
        if (kind != io::kLocationResources) {
            return false;
        }
        out = (root_ + "/" + relativePath).c_str();
        return true;
    }
    io::IOPathEnumerator* createPathEnumerator(const char* folderPath) override {
        return inner_.createPathEnumerator(folderPath);
    }
    void destroyPathEnumerator(io::IOPathEnumerator* enumerator) override {
        inner_.destroyPathEnumerator(enumerator);
    }
    bool deleteFileAtPath(const char*) override { return false; }
    bool copyFileAtPath(const char*, const char*) override { return false; }
    bool moveFileAtPath(const char*, const char*) override { return false; }
    std::int32_t createDirectory(const char*) override { return io::IOR_Failed; }
    bool isDirectory(const char*) override { return false; }
    bool removeDirectory(const char*) override { return false; }
    bool deleteDirectory(const char*) override { return false; }
    bool copyDirectory(const char*, const char*) override { return false; }
    bool moveDirectory(const char*, const char*) override { return false; }
    std::int64_t freeDiskSpace(const char*) override { return -1; }

private:
    std::string root_;
    io::IOManagerLinux inner_;
};

class LegalDocumentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(folder_ / "legal-common");
        std::filesystem::create_directories(folder_ / "legal-linux");
        io_ = std::make_unique<LegalTestIOManager>(folder_.path());
        makeLegalDocumentsConfig(&config_, "legal-linux");
    }

    // A UTF-16LE document with a byte-order mark.
    void write(const std::string& relative, const std::u16string& text) {
        std::ofstream out(folder_ / relative, std::ios::binary);
        out.put(static_cast<char>(0xFF));
        out.put(static_cast<char>(0xFE));
        for (char16_t unit : text) {
            out.put(static_cast<char>(unit & 0xFF));
            out.put(static_cast<char>(unit >> 8));
        }
    }

    std::string pathOf(std::int32_t kind, const char* language) {
        std::string path;
        std::int32_t location = -1;
        if (!documents_.findDocument(kind, language, &location, &path)) {
            return "(none)";
        }
        EXPECT_EQ(location, io::kLocationResources);
        return path;
    }

    bool init() { return documents_.init(io_.get(), nullptr, config_); }

    testing_support::TempFolder folder_;
    std::unique_ptr<LegalTestIOManager> io_;
    LegalDocumentsConfig config_;
    LegalDocuments documents_;
};

TEST_F(LegalDocumentsTest, LanguageChoiceAndFallbacks) {
    write("legal-common/eula.md", u"[rev]: # (1)\n");
    write("legal-linux/eula@de-DE.md", u"[rev]: # (2)\n");
    write("legal-linux/data_policy.md", u"[rev]: # (1)\n");
    write("legal-common/data_policy.md", u"[rev]: # (3)\n");
    write("legal-common/whats_new@en-US.md", u"[rev]: # (4)\n");
    write("legal-common/whats_new@fr-FR.md", u"[rev]: # (5)\n");
    write("legal-common/imprint.txt", u"[rev]: # (6)\n");
    write("legal-common/eula_draft.md", u"[rev]: # (99)\n");
    write("legal-common/readme.md", u"[rev]: # (99)\n");
    ASSERT_TRUE(init());

    struct Case {
        std::int32_t kind;
        const char* language;
        const char* path;
        std::int32_t revision;
    };
    const Case cases[] = {
        {LDK_Eula, "de-DE", "legal-linux/eula@de-DE.md", 2},
        {LDK_Eula, "de-AT", "legal-linux/eula@de-DE.md", 2},
        {LDK_Eula, "fr-FR", "legal-common/eula.md", 1},
        // A neutral file in both folders: the common one.
        {LDK_DataPolicy, "en-US", "legal-common/data_policy.md", 3},
        // Only English and French: Spanish falls back to English, Canadian French gets French.
        {LDK_WhatsNew, "es-ES", "legal-common/whats_new@en-US.md", 4},
        {LDK_WhatsNew, "fr-CA", "legal-common/whats_new@fr-FR.md", 5},
        // Listed, but not Markdown: no revision.
        {LDK_Imprint, "en-US", "legal-common/imprint.txt", -1},
        {LDK_OpenSourceLicenses, "en-US", "(none)", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + c.language);
        EXPECT_EQ(pathOf(c.kind, c.language), c.path);
        EXPECT_EQ(readDocumentRevision(documents_, c.kind, c.language), c.revision);
    }
    EXPECT_EQ(documents_.getEntries().size(), 7u);
}

TEST_F(LegalDocumentsTest, EveryLanguageOfTheTableFindsItsOwnFileOrEnglish) {
    const char* const* codes = nullptr;
    const int count = ui::getLanguageCodes(&codes);
    write("legal-common/eula@en-US.md", u"[rev]: # (1)\n");
    for (int i = 0; i < count; i += 2) {
        const std::string code = codes[i];
        write("legal-common/eula@" + code + ".md", u"[rev]: # (" + std::u16string(1, u'0' + i % 10) + u")\n");
    }
    ASSERT_TRUE(init());
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(codes[i]);
        const std::string own = std::string("legal-common/eula@") + codes[i] + ".md";
        EXPECT_EQ(pathOf(LDK_Eula, codes[i]),
                  i % 2 == 0 || std::string(codes[i]) == "en-US" ? own : "legal-common/eula@en-US.md");
    }
}

TEST_F(LegalDocumentsTest, RevisionLines) {
    struct Case {
        std::u16string text;
        std::int32_t revision;
    };
    const Case cases[] = {
        {u"[rev]: # (12)\n# Licence", 12},
        {u"[rev]: # (+7)", 7},
        {u"[rev]: # (-1)", -1},
        {u"[rev]: # ()", 0},
        {u"# No revision here", -1},
        // The line must lie within the first 64 bytes: the mark and 31 units.
        {std::u16string(20, u' ') + u"[rev]: # (5)", -1},
        {std::u16string(18, u' ') + u"[rev]: #(5)", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        write("legal-common/imprint.md", c.text);
        ASSERT_TRUE(init());
        EXPECT_EQ(readDocumentRevision(documents_, LDK_Imprint, "en-US"), c.revision);
        // The same answer again (cached, or read again when negative).
        EXPECT_EQ(readDocumentRevision(documents_, LDK_Imprint, "en-US"), c.revision);
    }
}

TEST_F(LegalDocumentsTest, MissingFoldersAndConfiguration) {
    std::filesystem::remove_all(folder_ / "legal-linux");
    std::filesystem::remove_all(folder_ / "legal-common");
    EXPECT_FALSE(init());
    EXPECT_EQ(readDocumentRevision(documents_, LDK_Eula, "en-US"), -1);

    LegalDocumentsConfig config;
    makeLegalDocumentsConfig(&config, "a-platform-folder-name-longer-than-31");
    EXPECT_EQ(std::string(config.platformFolder), "a-platform-folder-name-longer-t");
    EXPECT_STREQ(config.commonFolder, "legal-common");
    EXPECT_STREQ(config.baseNames[LDK_OpenSourceLicenses], "open_source_licenses");
    EXPECT_EQ(config.location, io::kLocationResources);
}

TEST_F(LegalDocumentsTest, AboutDialogPagesThroughTheOfferedDocuments) {
    write("legal-common/eula.md", u"[rev]: # (1)");
    write("legal-common/data_policy.md", u"[rev]: # (1)");
    write("legal-common/imprint.md", u"[rev]: # (1)");
    ASSERT_TRUE(init());

    app::AboutDialogFlow acceptance(app::AboutDialogMode::Acceptance);
    acceptance.setDocumentOffered(LDK_Eula, true);
    acceptance.setDocumentOffered(LDK_DataPolicy, true);
    // Offered but without a file: not listed.
    acceptance.setDocumentOffered(LDK_OpenSourceLicenses, true);
    acceptance.lookUp(documents_, "de-DE");
    EXPECT_EQ(acceptance.getListedKinds(), (std::vector<std::int32_t>{LDK_Eula, LDK_DataPolicy}));
    EXPECT_EQ(acceptance.getShownKind(), LDK_Eula);
    EXPECT_EQ(acceptance.getOkTitleId(), ui::TextId::Next);
    EXPECT_FALSE(acceptance.showsAcceptanceRow());
    EXPECT_EQ(acceptance.pressOk(false), app::AboutOkAction::ShowNextAndHint);
    EXPECT_EQ(acceptance.getShownKind(), LDK_DataPolicy);
    EXPECT_EQ(acceptance.getOkTitleId(), ui::TextId::Accept);
    EXPECT_TRUE(acceptance.showsAcceptanceRow());
    EXPECT_EQ(acceptance.pressOk(false), app::AboutOkAction::HintAtToggle);
    EXPECT_EQ(acceptance.pressOk(true), app::AboutOkAction::Accept);

    app::AboutDialogFlow information(app::AboutDialogMode::Information);
    information.setDocumentOffered(LDK_Imprint, true);
    EXPECT_FALSE(information.showsDocumentList());
    information.lookUp(documents_, "en-US");
    EXPECT_EQ(information.getOkTitleId(), ui::TextId::Close);
    EXPECT_EQ(information.pressOk(false), app::AboutOkAction::Close);

    app::AboutDialogFlow nothing(app::AboutDialogMode::Information);
    nothing.setDocumentOffered(LDK_WhatsNew, true);
    nothing.lookUp(documents_, "en-US");
    EXPECT_EQ(nothing.getShownKind(), -1);
    EXPECT_EQ(nothing.getOkTitleId(), std::nullopt);

    AboutInfo about;
    std::u16string title = u"Kelvara";
    title.copy(about.title, title.size());
    const std::uint32_t version[4] = {2, 1, 48, 1};
    std::copy(std::begin(version), std::end(version), about.version);
    EXPECT_EQ(app::makeAboutVersionText(about), u"Kelvara\nVersion 2.1.1.48");
    EXPECT_EQ(std::u16string(app::getLegalDocumentTitle(LDK_Eula)), u"End User License Agreement (EULA)");
}

} // namespace
