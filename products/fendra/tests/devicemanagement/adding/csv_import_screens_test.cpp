// The "Import from file" workflow in its modal frame: choosing a local file, the validation step's
// summary, the frame's action button and messages for each outcome, and Import handing the entries on.

#include "devicemanagement/adding/import_csv_file_controller.h"

#include "support/fake_view_manager.h"
#include "support/temp_folder.h"
#include "support/view_golden_fixture.h"
#include "ui/animation.h"
#include "ui/event.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/table_view.h"
#include "ui/text_context_provider.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

namespace devicemanagement {
namespace {

class CsvImportTarget final : public ICsvImportTarget {
public:
    std::size_t remainingDeviceCapacity() const override { return 500; }
    bool hasDeviceWithMac(const std::uint8_t*) const override { return false; }
};

std::u16string csvScreenText(const ui::UILabel* label) {
    return label != nullptr ? std::u16string(label->getText().c_str()) : u"<none>";
}

class CsvImportScreens : public testing_support::ViewGoldenTest {
protected:
    virtual const char* language() const { return "en-US"; }
    void SetUp() override {
        ViewGoldenTest::SetUp();
        ui::chooseUiLanguage(language(), false);
        ui::setUITextContext(&textContext());
        ui::UIAnimation::manager().stopAllAnimations();
        host_ = ui::makeSharedUIView("csvscr-1#UIView", {0, 0}, {800, 600});
        step_ = createImportCsvFileController(
            std::make_shared<CsvImportTarget>(),
            [this](std::function<void(const std::string&)> done) {
                ++choices_;
                if (!nextFile_.empty()) {
                    done(nextFile_);
                }
            },
            [this](const std::vector<CsvDeviceEntry>& entries) { imported_ = entries; });
        frame_ = std::make_shared<ModalWorkflowBaseDialog>(step_, 3, 1);
        frame_->showInView(*host_, nullptr);
        frame_->getView()->setSize({800, 600});
        frame_->getView()->updateLayout(false);
    }
    void TearDown() override {
        frame_->hideAndUnload();
        frame_.reset();
        step_.reset();
        host_.reset();
        ui::UIAnimation::manager().stopAllAnimations();
        ui::setUITextContext(nullptr);
        ui::chooseUiLanguage("en-US", false);
        ViewGoldenTest::TearDown();
    }

    std::string file(const std::string& name, const std::string& bytes) {
        const std::string path = folder_ / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Presses the frame's action button, as the user does.
    void pressAction() {
        ui::UIButton* button = frame_->getBarButton(2);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isEnabled());
        button->onClicked(button, ui::UIEvent{});
        ui::UIAnimation::manager().stopAllAnimations();
    }
    void back() {
        frame_->popViewController(0);
        ui::UIAnimation::manager().stopAllAnimations();
    }

    testing_support::FakeViewManager manager_;
    testing_support::TempFolder folder_;
    std::shared_ptr<ui::UIView> host_;
    std::shared_ptr<ImportCsvFileController> step_;
    std::shared_ptr<ModalWorkflowBaseDialog> frame_;
    std::string nextFile_;
    int choices_ = 0;
    std::vector<CsvDeviceEntry> imported_;
};

TEST_F(CsvImportScreens, OutcomesOfLocalFilesAndImport) {
    EXPECT_EQ(step_->primaryActionKind(), 2);
    EXPECT_EQ(std::u16string(frame_->getBarButton(2)->getText().c_str()),
              std::u16string(ui::localized(ui::TextId::NextCsvImport)));
    EXPECT_EQ(step_->messageTitle(),
              std::u16string(ui::localized(ui::TextId::ImportTabDelimitedTextFileUtf16)));

    // A cancelled chooser changes nothing.
    pressAction();
    EXPECT_EQ(choices_, 1);
    EXPECT_EQ(frame_->getTopViewController(), step_.get());

    // A file with mark and clean rows: Import, no warning.
    const std::string title = "[name]\t[mac]\r\n";
    nextFile_ =
        file("clean.txt", "\xEF\xBB\xBF" + title + "A\t00:11:22:33:44:01\r\nB\t00:11:22:33:44:02\r\n");
    pressAction();
    CsvFileValidationController& validation = step_->validation();
    EXPECT_EQ(frame_->getTopViewController(), &validation);
    EXPECT_EQ(step_->primaryActionKind(), 0);
    EXPECT_EQ(std::u16string(frame_->getBarButton(2)->getText().c_str()),
              std::u16string(ui::localized(ui::TextId::ImportCsvImport)));
    EXPECT_EQ(step_->messageTitle(),
              std::u16string(ui::localized(ui::TextId::VerifyFileContentBeforeFinally)));
    EXPECT_EQ(step_->messageText(), u"");
    EXPECT_EQ(csvScreenText(validation.encodingLabel()), std::u16string(ui::localized(ui::TextId::Utf8)));
    EXPECT_EQ(csvScreenText(validation.columnsLabel()), u"2");
    EXPECT_EQ(csvScreenText(validation.cameraCountLabel()), u"2");
    EXPECT_EQ(csvScreenText(validation.invalidCountLabel()), u"0");
    EXPECT_TRUE(validation.columnsButton()->isEnabled());
    EXPECT_FALSE(validation.invalidButton()->isEnabled());
    pressAction();
    ASSERT_EQ(imported_.size(), 2u);
    EXPECT_EQ(std::u16string(imported_[1].configuration.cameraName), u"B");

    // Without a mark, with a byte that is not UTF-8 and an invalid value: Import with a warning, the encoding
    // shown as unknown.
    back();
    nextFile_ = file("plain.txt", title + "A\xE9\tzz\r\n");
    pressAction();
    EXPECT_EQ(step_->primaryActionKind(), 0);
    EXPECT_EQ(step_->messageText(), std::u16string(ui::localized(ui::TextId::ThereAreWarnings)));
    EXPECT_EQ(step_->messageKind(), 4);
    EXPECT_EQ(csvScreenText(validation.encodingLabel()),
              std::u16string(ui::localized(ui::TextId::UnknownCsvImport)) + u" \uEB0C");
    EXPECT_EQ(csvScreenText(validation.encodingInfoLabel()),
              std::u16string(ui::localized(ui::TextId::NonAsciiCharactersMayImported)));
    EXPECT_EQ(csvScreenText(validation.invalidCountLabel()), u"1 \uEB0C");
    EXPECT_TRUE(validation.invalidButton()->isEnabled());

    // Too many lines: a disabled Next and the limits in the message.
    back();
    std::string many = "\xEF\xBB\xBF" + title;
    for (int i = 0; i < 600; ++i) {
        many += "x\t\r\n";
    }
    nextFile_ = file("many.txt", many);
    pressAction();
    EXPECT_EQ(step_->primaryActionKind(), 2);
    EXPECT_FALSE(frame_->getBarButton(2)->isEnabled());
    EXPECT_FLOAT_EQ(frame_->getBarButton(2)->getAlpha(), 0.4f);
    EXPECT_EQ(step_->messageTitle(), std::u16string(ui::localized(ui::TextId::InvalidFileFormat)));
    EXPECT_NE(step_->messageText().find(u"2 MB"), std::u16string::npos);
    EXPECT_NE(step_->messageText().find(u"600"), std::u16string::npos);
    EXPECT_NE(step_->messageText().find(u"64"), std::u16string::npos);
    EXPECT_EQ(step_->messageText().find(u"%d"), std::u16string::npos);
    EXPECT_FALSE(validation.columnsButton()->isEnabled());

    // A comment a spreadsheet wrote over two lines: the message names the line and what is wrong there.
    back();
    nextFile_ = file("multiline.txt", "\xEF\xBB\xBF" + title + "A\tok\r\nB\t\"first\nsecond\"\r\n");
    pressAction();
    EXPECT_EQ(step_->primaryActionKind(), 2);
    EXPECT_EQ(step_->messageTitle(), std::u16string(ui::localized(ui::TextId::InvalidFileFormat)));
    std::u16string expected(ui::localized(ui::TextId::LineTextQuotesRunsPastEndLine));
    expected.replace(expected.find(u"%d"), 2, u"3");
    EXPECT_EQ(step_->messageText(), expected);

    // No title row: the missing columns can still be looked at.
    back();
    nextFile_ = file("untitled.txt", "\xEF\xBB\xBFName\tMAC\r\n");
    pressAction();
    EXPECT_EQ(step_->messageTitle(), std::u16string(ui::localized(ui::TextId::NoValidColumnsFoundTitleRow)));
    EXPECT_EQ(step_->messageText().find(u"%s"), std::u16string::npos);
    EXPECT_NE(step_->messageText().find(std::u16string(ui::localized(ui::TextId::MissingColumns))),
              std::u16string::npos);
    EXPECT_TRUE(validation.columnsButton()->isEnabled());

    // A UTF-16 big-endian file.
    back();
    nextFile_ = file("be.txt", "\xFE\xFF" + title);
    pressAction();
    EXPECT_EQ(step_->messageTitle(), std::u16string(ui::localized(ui::TextId::UnsupportedFileEncoding)));
    EXPECT_EQ(csvScreenText(validation.encodingLabel()),
              std::u16string(ui::localized(ui::TextId::Unsupported)));
}

TEST_F(CsvImportScreens, DetailScreensOpenTheirGroups) {
    // Line 2 has a 40-character name and an invalid DHCP value, line 3 repeats line 2's address.
    nextFile_ = file("details.txt", "\xEF\xBB\xBF"
                                    "Camera [Name]\t[MAC]\tnotes\t[dhcp]\r\n" +
                                        std::string(40, 'n') +
                                        "\t00:11:22:33:44:01\tx\tyes\r\nB\t00:11:22:33:44:01\ty\ttrue\r\n");
    pressAction();
    CsvFileValidationController& validation = step_->validation();

    validation.columnsButton()->onClicked(validation.columnsButton(), ui::UIEvent{});
    ui::UIAnimation::manager().stopAllAnimations();
    CsvImportDetailController* columns = step_->detail();
    ASSERT_NE(columns, nullptr);
    EXPECT_EQ(frame_->getTopViewController(), columns);
    EXPECT_EQ(step_->messageTitle(),
              std::u16string(ui::localized(ui::TextId::TheseColumnsWereFoundTextFile)));
    ASSERT_EQ(columns->groups().size(), 3u);
    EXPECT_EQ(columns->groups()[0].title, std::u16string(ui::localized(ui::TextId::FoundColumns)));
    EXPECT_EQ(columns->groups()[0].items.size(), 3u);
    EXPECT_EQ(columns->groups()[1].items.size(), 13u);
    EXPECT_EQ(columns->groups()[2].items[0].lines[0], u"notes");
    EXPECT_EQ(columns->tableView()->numberOfRows(), 3) << "every group starts closed";
    columns->didSelectRow(0);
    ui::UIAnimation::manager().stopAllAnimations();
    EXPECT_EQ(columns->tableView()->numberOfRows(), 6);
    EXPECT_EQ(columns->groups()[0].items[0].lines[0], u"[name]");
    columns->didSelectRow(0);
    ui::UIAnimation::manager().stopAllAnimations();
    EXPECT_EQ(columns->tableView()->numberOfRows(), 3);
    back();
    EXPECT_EQ(step_->messageTitle(),
              std::u16string(ui::localized(ui::TextId::VerifyFileContentBeforeFinally)))
        << "the validation step reports its status again";

    validation.invalidButton()->onClicked(validation.invalidButton(), ui::UIEvent{});
    ui::UIAnimation::manager().stopAllAnimations();
    CsvImportDetailController* invalid = step_->detail();
    ASSERT_EQ(invalid->groups().size(), 1u);
    EXPECT_EQ(invalid->groups()[0].title, u"Line number 2");
    ASSERT_EQ(invalid->groups()[0].items.size(), 2u);
    EXPECT_EQ(invalid->groups()[0].items[0].lines[0], u"[name]");
    EXPECT_EQ(invalid->groups()[0].items[0].lines[2], u"Too many characters (maximum: 31)");
    EXPECT_EQ(invalid->groups()[0].items[1].lines[1], u"yes");
    EXPECT_EQ(invalid->groups()[0].items[1].lines[2],
              std::u16string(ui::localized(ui::TextId::OnlyValueTrueFalseOffAllowedDhcp)));
    back();

    validation.ignoredButton()->onClicked(validation.ignoredButton(), ui::UIEvent{});
    ui::UIAnimation::manager().stopAllAnimations();
    CsvImportDetailController* ignored = step_->detail();
    ASSERT_EQ(ignored->groups().size(), 1u);
    EXPECT_EQ(ignored->groups()[0].title, std::u16string(ui::localized(ui::TextId::MacAddressDuplicate)));
    EXPECT_EQ(ignored->groups()[0].items[0].lines[0], u"Line number 3");
    EXPECT_EQ(ignored->groups()[0].items[0].lines[1], u"00:11:22:33:44:01");
}

TEST(CsvImportDetail, CameraLimitGroupStartsOpenWithOneOrTwoLineNumbers) {
    CsvImportDetailController screen(CsvImportDetailController::Kind::IgnoredRows);
    CsvIgnoredRows one;
    one.firstLimitLine = 4;
    one.lastLimitLine = 4;
    screen.showIgnoredRows(one);
    ASSERT_EQ(screen.groups().size(), 1u);
    EXPECT_TRUE(screen.groups()[0].expanded);
    EXPECT_EQ(screen.rows().size(), 2u);
    EXPECT_EQ(screen.groups()[0].items[0].lines[0], u"Line number 4");
    CsvIgnoredRows range = one;
    range.lastLimitLine = 6;
    screen.showIgnoredRows(range);
    EXPECT_EQ(screen.groups()[0].items[0].lines[0], u"Line numbers 4 - 6");
    screen.showIgnoredRows(CsvIgnoredRows{});
    EXPECT_TRUE(screen.groups().empty());
}

struct CsvImportGoldenCase {
    const char* language;
    const char* golden;
};

class CsvImportScreenGoldens : public CsvImportScreens,
                               public ::testing::WithParamInterface<CsvImportGoldenCase> {
protected:
    const char* language() const override { return GetParam().language; }
};

TEST_P(CsvImportScreenGoldens, SummaryOfAFileWithWarnings) {
    nextFile_ = file("warnings.txt",
                     "[name]\t[mac]\t[dhcp]\r\nA\t00:11:22:33:44:01\tyes\r\nB\t00:11:22:33:44:01\ttrue\r\n");
    pressAction();
    frame_->getView()->updateLayout(false);
    expectViewGolden(*host_, {800, 600}, 1, GetParam().golden);
}

TEST_P(CsvImportScreenGoldens, InvalidValuesWithTheirLineOpen) {
    nextFile_ =
        file("invalid.txt", "[name]\t[ip]\t[dhcp]\r\n" + std::string(40, 'n') + "\t10.0.0.256\tyes\r\n");
    pressAction();
    step_->validation().invalidButton()->onClicked(step_->validation().invalidButton(), ui::UIEvent{});
    ui::UIAnimation::manager().stopAllAnimations();
    ASSERT_NE(step_->detail(), nullptr);
    step_->detail()->didSelectRow(0);
    ui::UIAnimation::manager().stopAllAnimations();
    frame_->getView()->updateLayout(false);
    expectViewGolden(*host_, {800, 600}, 1, (std::string(GetParam().golden) + "_invalid").c_str());
}

INSTANTIATE_TEST_SUITE_P(Languages, CsvImportScreenGoldens,
                         ::testing::Values(CsvImportGoldenCase{"en-US", "csv_import_summary_en"},
                                           CsvImportGoldenCase{"xx-XX", "csv_import_summary_xx"}));

} // namespace
} // namespace devicemanagement
