// The language codes, the locale matcher, the start-up choice of the language from the option or the
// environment, and the string table's access.

#include "support/glibc_locales.h"
#include "ui/date_format.h"
#include "ui/localized_format.h"
#include "ui/localized_strings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

TEST(LocaleMatchTest, PicksTheBestCode) {
    const char* const* languages = nullptr;
    ASSERT_EQ(ui::getLanguageCodes(&languages), 12);
    const char* const twoLevels[] = {"en", "en-US", "pt-BR", "pt", "zh-TW", "zh-Hant-TW"};
    const struct Case {
        const char* name;
        const char* const* codes;
        int count;
        int expected;
    } cases[] = {
        {"de-DE", languages, 12, 0},     {"de-AT", languages, 12, 0}, // same language
        {"de", languages, 12, 0},        {"pt-PT", languages, 12, 7},
        {"zh-CN", languages, 12, 10},    {"sv-SE", languages, 12, -1},
        {"xx-XX", languages, 12, 11},    {"en", languages, 12, 1},
        {"EN-us", languages, 12, -1}, // case-sensitive
        {"", languages, 12, -1},         {nullptr, languages, 12, -1},
        {"en-GB", twoLevels, 6, 0}, // a code that is the whole language subtag beats a sibling region
        {"en-US", twoLevels, 6, 1}, // an exact code beats both
        {"pt-PT", twoLevels, 6, 3},      {"zh-Hant-TW", twoLevels, 6, 5},
        {"zh-Hant-HK", twoLevels, 6, 4}, {"de-DE", languages, 0, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ui::matchLocaleName(c.name, c.codes, c.count), c.expected) << (c.name ? c.name : "null");
    }
}

TEST(StringTableTest, RefusesIdsAndLanguagesOutsideTheTable) {
    EXPECT_NE(std::u16string(ui::getLocalizedString(1, 1600)), u"");
    EXPECT_NE(std::u16string(ui::getLocalizedString(11, 0)), u"");
    EXPECT_EQ(std::u16string(ui::getLocalizedString(1, ui::kLocalizedStringCount)), u"");
    EXPECT_EQ(std::u16string(ui::getLocalizedString(1, -1)), u"");
    EXPECT_EQ(std::u16string(ui::getLocalizedString(12, 0)), u"");
    EXPECT_EQ(std::u16string(ui::getLocalizedString(-1, 0)), u"");
    EXPECT_STREQ(ui::getLanguageCode(1), "en-US");
    EXPECT_STREQ(ui::getLanguageCode(11), "xx-XX");
    EXPECT_EQ(ui::getLanguageCode(12), nullptr);
    EXPECT_EQ(ui::getLanguageCodes(nullptr), 12);
}

TEST(StringTableTest, ReferenceTextsAreTheQuotedOnes) {
    const struct Case {
        ui::TextId id;
        const char16_t* text;
    } cases[] = {
        {ui::TextId::Connect, u"Connect"},
        {ui::TextId::RemoveThisItem, u"Remove this item"},
        {ui::TextId::DragItemToReorderTheList, u"Drag item to reorder the list"},
        {ui::TextId::DigitMissing, u"Digit missing"},
        {ui::TextId::PasswordContainsLeastOneInvalid, u"Password contains at least one invalid character"},
        {ui::TextId::DateAndTimeSynchronizedTo, u"Date and time synchronized to %s %s"},
        {ui::TextId::SnapshotOfLineWasCreated, u"Snapshot of line %d was created."},
        {ui::TextId::SelectAll, u"Select all"},
        {ui::TextId::DirectCameraConnectionLan, u"Direct camera connection (LAN)"},
        {ui::TextId::CapturesOnlyTemporaryNotStored,
         u"Captures are only temporary and not stored!\n\nUse this feature to capture short live video "
         u"footage and pick individual frames that you want to use for calibration."},
        {ui::TextId::ConfigurationDoesNotMatchCurrent,
         u"The configuration does not match the current settings on the camera. Click \"Write configuration "
         u"to "
         u"camera\" to "
         u"update the camera."},
        {ui::TextId::OnlyValueTrueFalseOffAllowedDhcp,
         u"Only the value \"true\" (on) or \"false\" (off) is allowed for the DHCP parameter"},
        {ui::TextId::ProjectCouldNotImportedDropbox,
         u"Project \"%s\" could not be imported from Dropbox because it already exists in your app. "
         u"Delete the "
         u"local project and restart the app to import the version from Dropbox."},
        {ui::TextId::CannotDetermineCameraPerspective,
         u"Cannot determine camera perspective from drawn elements.\n\n\u2022 Check if the elements "
         u"correspond to "
         u"the real-world conditions in the view.\n\u2022 Place elements further apart from each other and "
         u"closer to the borders."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::u16string(ui::localized(c.id, ui::kReferenceLanguage)), c.text)
            << static_cast<int>(c.id);
    }
}

// Values a user types into a file stay as typed in every language, quotes and all: the text names what the
// reader accepts.
TEST(StringTableTest, TypedValuesStayWholeInEveryLanguage) {
    const struct Case {
        ui::TextId id;
        std::u16string_view values[2];
    } cases[] = {
        {ui::TextId::OnlyValueTrueFalseOffAllowedDhcp, {u"\"true\"", u"\"false\""}},
    };
    for (const Case& c : cases) {
        for (int language = 0; language < ui::kLanguageCount; ++language) {
            const std::u16string_view text = ui::localized(c.id, language);
            for (const std::u16string_view value : c.values) {
                EXPECT_NE(text.find(value), std::u16string_view::npos)
                    << ui::getLanguageCode(language) << " " << static_cast<int>(c.id);
            }
        }
    }
}

// Each language names the camera head's pre-positions and its pan, tilt and roll with one term in every text
// that speaks of them (a roll is the angle about the view axis, not scrolling; a pre-position is a stored
// position, not the grammar word). Terms are matched without the case of their first letter.
TEST(StringTableTest, EachLanguageKeepsOneTermForPrePositionsPanTiltAndRoll) {
    const std::vector<int> prePositionIds = {15, 17, 22, 180, 181, 1845};
    const std::vector<int> panIds = {261, 1851, 1857};
    const std::vector<int> tiltIds = {110, 212, 262, 269, 270, 271, 1852, 1857};
    const std::vector<int> rollIds = {110, 213, 263, 269, 270, 271, 1853, 1857};
    const struct Terms {
        const char* language;
        std::u16string_view prePosition, pan, tilt, roll;
    } glossary[] = {
        {"en-US", u"re-position", u"an", u"ilt", u"oll"},
        {"de-DE", u"orposition", u"chwenk", u"eig", u"oll"},
        {"es-ES", u"predefinid", u"iro horizontal", u"nclinación", u"otación"},
        {"fr-FR", u"prédéfini", u"anoramique", u"nclinaison", u"oulis"},
        {"it-IT", u"preimpostat", u"randeggio", u"nclinazione", u"ollio"},
        {"nl-NL", u"oorpositie", u"annen", u"antel", u"ol"},
        {"pl-PL", u"predefiniowan", u"oziom", u"ochyleni", u"rzechył"},
        {"pt-BR", u"predefinid", u"iro horizontal", u"nclinação", u"otação"},
        {"ru-RU", u"редустановк", u"оворот", u"аклон", u"рен"},
        {"tr-TR", u"n konum", u"atay çevirme", u"ğim", u"atma"},
        {"zh-TW", u"預設位置", u"水平旋轉", u"傾斜", u"滾轉"},
    };
    for (const Terms& terms : glossary) {
        int language = -1;
        for (int i = 0; i < ui::kLanguageCount; ++i) {
            language = std::string(ui::getLanguageCode(i)) == terms.language ? i : language;
        }
        ASSERT_GE(language, 0) << terms.language;
        const std::pair<const std::vector<int>*, std::u16string_view> uses[] = {
            {&prePositionIds, terms.prePosition},
            {&panIds, terms.pan},
            {&tiltIds, terms.tilt},
            {&rollIds, terms.roll},
        };
        for (const auto& [ids, term] : uses) {
            for (int id : *ids) {
                const std::u16string_view text = ui::getLocalizedString(language, id);
                EXPECT_NE(text.find(term), std::u16string_view::npos)
                    << terms.language << " " << id << " lacks its term";
            }
        }
    }
    // The wrong words the last round found.
    for (const auto& [language, id, wrong] :
         {std::tuple{"fr-FR", 1845, u"Prépositions"}, std::tuple{"it-IT", 1845, u"Preposizioni"},
          std::tuple{"pt-BR", 1853, u"Rolagem"}}) {
        for (int i = 0; i < ui::kLanguageCount; ++i) {
            if (std::string(ui::getLanguageCode(i)) == language) {
                EXPECT_EQ(std::u16string_view(ui::getLocalizedString(i, id)).find(wrong),
                          std::u16string_view::npos)
                    << language << " " << id;
            }
        }
    }
}

size_t utf16Length(const char16_t* text) {
    return std::u16string_view(text).size();
}

// Every entry of every language is present (or, for a reserved id, empty in every language) and well-formed
// UTF-16, and the layout-test language holds the longest of the other languages' texts. (Placeholders and
// line breaks are checked when the table is built.)
TEST(StringTableTest, EveryColumnIsCompleteAndTheLayoutColumnIsTheLongest) {
    for (int id = 0; id < ui::kLocalizedStringCount; ++id) {
        size_t longest = 0;
        const bool reserved = std::u16string_view(ui::getLocalizedString(ui::kReferenceLanguage, id)).empty();
        for (int language = 0; language < ui::kLanguageCount; ++language) {
            const std::u16string_view text = ui::getLocalizedString(language, id);
            ASSERT_EQ(text.empty(), reserved) << ui::getLanguageCode(language) << " " << id;
            for (size_t i = 0; i < text.size(); ++i) {
                const char16_t unit = text[i];
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    ASSERT_TRUE(i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) << id;
                    ++i;
                } else {
                    ASSERT_FALSE(unit >= 0xDC00 && unit <= 0xDFFF) << id;
                }
            }
            if (language != ui::kLayoutTestLanguage) {
                longest = std::max(longest, text.size());
            }
        }
        ASSERT_EQ(utf16Length(ui::getLocalizedString(ui::kLayoutTestLanguage, id)), longest) << id;
    }
}

class UiLanguageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        localesInstalled_ = testing_support::installGlibcLocales({"fr_CA", "pl_PL"});
    }

    void SetUp() override {
        ASSERT_TRUE(localesInstalled_);
        for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LC_TIME", "LANG"}) {
            unsetenv(variable);
        }
        ui::chooseUiLanguage("en-US", false);
    }

    void TearDown() override {
        ui::chooseUiLanguage("en-US", false);
        std::setlocale(LC_ALL, "C");
    }

    static bool localesInstalled_;
};

bool UiLanguageTest::localesInstalled_ = false;

TEST_F(UiLanguageTest, ChoosesTheLanguageFromTheOptionOrTheEnvironment) {
    const struct Case {
        const char* label;
        const char* option;
        const char* lang;
        const char* lcMessages;
        const char* lcTime;
        bool force24Hour;
        const char* language;
        const char* dateLocale;
        bool use24Hour;
    } cases[] = {
        {"layout-test option", "xx-XX", nullptr, nullptr, nullptr, false, "xx-XX", "en-US", false},
        // "en" keeps its own name for dates, where the first English locale is en-GB.
        {"language-only option", "en", nullptr, nullptr, nullptr, false, "en-US", "en-GB", true},
        {"option in the wrong case", "EN-us", "de_DE.UTF-8", nullptr, nullptr, false, "en-US", "en-US",
         false},
        {"option over the environment", "pt-PT", "de_DE.UTF-8", nullptr, nullptr, false, "pt-BR", "pt-PT",
         true},
        {"environment with another region", nullptr, "fr_CA.UTF-8", nullptr, nullptr, false, "fr-FR", "fr-FR",
         true},
        {"messages before LANG", nullptr, "de_DE.UTF-8", "pl_PL.UTF-8", nullptr, false, "pl-PL", "pl-PL",
         true},
        {"unknown language", nullptr, "ja_JP.UTF-8", nullptr, nullptr, false, "en-US", "en-US", false},
        {"C locale", nullptr, "C.UTF-8", nullptr, nullptr, false, "en-US", "en-US", false},
        {"24-hour time locale", nullptr, "en_US.UTF-8", nullptr, "pl_PL.UTF-8", false, "en-US", "en-US",
         true},
        {"forced 24-hour", "en-US", nullptr, nullptr, nullptr, true, "en-US", "en-US", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SetUp();
        const auto set = [](const char* variable, const char* value) {
            if (value != nullptr) {
                setenv(variable, value, 1);
            }
        };
        set("LANG", c.lang);
        set("LC_MESSAGES", c.lcMessages);
        set("LC_TIME", c.lcTime);
        ui::chooseUiLanguage(c.option, c.force24Hour);
        EXPECT_STREQ(ui::getCurrentLanguageCode(), c.language);
        EXPECT_EQ(ui::getLanguageCode(ui::getCurrentLanguage()), std::string(c.language));
        EXPECT_STREQ(ui::getDateLocaleCode(ui::getDateLocale()), c.dateLocale);
        EXPECT_EQ(ui::getUse24Hour(), c.use24Hour);
    }
}

TEST_F(UiLanguageTest, NumbersStayInTheCLocale) {
    setenv("LANG", "fr_CA.UTF-8", 1);
    ui::chooseUiLanguage(nullptr, false);
    EXPECT_STREQ(std::localeconv()->decimal_point, ".");
    EXPECT_STRNE(std::setlocale(LC_TIME, nullptr), "C");
}

} // namespace

// Only the first placeholder takes the value, and the value is inserted as it stands: a "%s" in a name typed
// by the user is not read as a format.
TEST_F(UiLanguageTest, AFormattedTextTakesTheValueAsTextInItsFirstPlaceholder) {
    EXPECT_EQ(ui::formatLocalizedString(ui::TextId::LatestSnapshotTakenOnAt, u"Monday %s"),
              u"Latest snapshot taken on Monday %s at %s");
    EXPECT_EQ(ui::formatLocalizedString(ui::TextId::ConnectToCamera, u"x"),
              std::u16string(ui::localized(ui::TextId::ConnectToCamera)))
        << "a text without a placeholder stays as it is";
}
