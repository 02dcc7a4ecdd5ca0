// The device summary of a concluded camera: the stored values with "-" for what is not set, DHCP as a single
// row, the seal row only for a created or broken seal, the WLAN option only before "Done" on a camera whose
// WLAN is on; the stored snapshots by line with their capture times; and goldens in English and the
// layout-test language.

#include "devicemanagement/configuration/overlay_view_device_summary.h"
#include "devicemanagement/configuration/seal_view.h"

#include "common/device_parameters.h"
#include "support/project_model_fixture.h"
#include "support/view_golden_fixture.h"
#include "ui/animation.h"
#include "ui/image_view.h"
#include "ui/label.h"
#include "ui/legacy_toggle_button.h"
#include "ui/localized_strings.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace testing_support::fendra;

std::uint32_t summaryTestAddress(const char* text) {
    in_addr address{};
    inet_pton(AF_INET, text, &address);
    return address.s_addr;
}

class OverlayViewDeviceSummaryTest : public testing_support::WidgetViewGoldenTest {
protected:
    void SetUp() override {
        WidgetViewGoldenTest::SetUp();
        auto record = std::make_unique<project::Project>(project::Project::kOrdinary);
        projectModel = std::make_unique<model::ProjectModel>(record, env.services, &host, nullptr);
        device = projectModel->createDevice(model::ProjectModel::DK_Active, false);
        ASSERT_NE(device, nullptr);
    }
    void TearDown() override {
        projectModel.reset();
        WidgetViewGoldenTest::TearDown();
        ui::chooseUiLanguage("en-US", false);
    }
    std::shared_ptr<OverlayViewDeviceSummary>
    make(std::int32_t detail, UISize size = {480, 700},
         const std::vector<project::SnapshotEntry>& snapshots = {}) {
        return ui::makeSharedView<OverlayViewDeviceSummary>("sumtst-1#OverlayViewDeviceSummary",
                                                            math::vec2{0, 0}, size, detail,
                                                            readDeviceSummary(*device), snapshots);
    }
    static std::u16string value(const OverlayViewDeviceSummary& summary, std::uint32_t parameter) {
        const ui::UILabel* label = summary.valueLabel(parameter);
        return label != nullptr ? std::u16string(label->getText().c_str()) : u"(no row)";
    }
    void fill() {
        const std::uint32_t stored = model::DCV_StoredValue;
        device->setCameraName(u"Loading bay", stored);
        const std::uint8_t mac[6] = {0x00, 0x07, 0x5F, 0x12, 0x34, 0x56};
        device->setMacAddress(mac, stored);
        device->setIpAddress(summaryTestAddress("192.168.1.40"), stored);
        device->setSubnetMask(summaryTestAddress("255.255.255.0"), stored);
    }

    ModelServices env;
    RecordingHost host;
    std::unique_ptr<model::ProjectModel> projectModel;
    model::DeviceData* device = nullptr;
};

TEST_F(OverlayViewDeviceSummaryTest, StoredValuesAndDashesForWhatIsNotSet) {
    {
        auto summary = make(2);
        EXPECT_EQ(value(*summary, DP_Name), u"-");
        EXPECT_EQ(value(*summary, DP_ID), u"-");
        EXPECT_EQ(value(*summary, DP_Comment), u"-");
        EXPECT_EQ(value(*summary, DP_SerialNumber), u"-");
        EXPECT_EQ(value(*summary, DP_IPAddress), u"-");
        EXPECT_EQ(value(*summary, DP_DHCP), u"(no row)");
    }
    fill();
    {
        auto summary = make(2);
        EXPECT_EQ(value(*summary, DP_Name), u"Loading bay");
        EXPECT_EQ(value(*summary, DP_ID), u"00-07-5F-12-34-56");
        EXPECT_EQ(value(*summary, DP_IPAddress), u"192.168.1.40");
        EXPECT_EQ(value(*summary, DP_Subnet), u"255.255.255.0");
        EXPECT_EQ(value(*summary, DP_Gateway), u"-");
    }
    // With DHCP on, the network section is the one row "DHCP:" "On".
    device->setDhcpEnabled(true, model::DCV_StoredValue);
    auto summary = make(2);
    EXPECT_EQ(value(*summary, DP_DHCP), ui::localized(ui::TextId::On));
    EXPECT_EQ(value(*summary, DP_IPAddress), u"(no row)");
}

project::SnapshotEntry summarySnapshot(std::int32_t line, std::uint32_t width, std::uint32_t height) {
    project::SnapshotEntry entry;
    entry.line = line;
    entry.image.width = width;
    entry.image.height = height;
    entry.image.rgba.assign(std::size_t{width} * height * 4, 0x80);
    return entry;
}

// Lines 3, 1, 2 come in the order 1, 2, 3, each 360 wide and as high as its picture's shape; a caption
// only where the capture time is known, naming the line on a camera with several; a picture without pixels
// is left out instead of dividing by its zero width.
TEST_F(OverlayViewDeviceSummaryTest, SnapshotsComeByLineWithTheirCaptureTimes) {
    struct Case {
        std::uint32_t lines;
        const char16_t* captionStart;
    };
    const Case cases[] = {{3, u"Line 1 - \uE0C8 "}, {1, u"\uE0C8 "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        device->setLineCount(c.lines, false);
        device->setSnapshotTimes({});
        device->setSnapshotTime(1, 90000ull * 3600 * 24 * 400, false);
        device->setSnapshotTime(3, 90000ull * 3600 * 24 * 500, false);
        const std::vector<project::SnapshotEntry> snapshots = {
            summarySnapshot(3, 64, 16), summarySnapshot(1, 64, 32), summarySnapshot(4, 0, 32),
            summarySnapshot(2, 64, 64), summarySnapshot(5, 64, 0)};
        auto summary = make(OverlayViewDeviceSummary::kBeforeDone, {480, 700}, snapshots);
        const auto& rows = summary->snapshotRows();
        ASSERT_EQ(rows.size(), 3u);
        const float heights[] = {180, 360, 90};
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].line, std::int32_t(i + 1));
            EXPECT_FLOAT_EQ(rows[i].image->getSize().width, 360);
            EXPECT_FLOAT_EQ(rows[i].image->getSize().height, heights[i]);
        }
        EXPECT_EQ(rows[0].caption.rfind(c.captionStart, 0), 0u)
            << std::string(rows[0].caption.begin(), rows[0].caption.end());
        EXPECT_NE(rows[0].caption.find(u'\uE0EF'), std::u16string::npos);
        EXPECT_TRUE(rows[1].caption.empty()) << "no capture time known for line 2";
        EXPECT_FALSE(rows[2].caption.empty());
        EXPECT_NE(rows[0].caption, rows[2].caption);
    }
    EXPECT_TRUE(make(OverlayViewDeviceSummary::kBeforeDone)->snapshotRows().empty());
}

TEST_F(OverlayViewDeviceSummaryTest, OnlyACreatedOrBrokenSealHasARow) {
    struct SealCase {
        std::uint8_t state;
        ui::TextId text;
    };
    for (const SealCase& c : {SealCase{1, ui::TextId::SealCreated}, SealCase{2, ui::TextId::SealBrokenSince},
                              SealCase{0, ui::TextId::Unknown}, SealCase{254, ui::TextId::Unknown},
                              SealCase{255, ui::TextId::Unknown}}) {
        SCOPED_TRACE(static_cast<int>(c.state));
        model::SealState seal;
        seal.state = c.state;
        // 2024-03-01 12:30:00 in seconds since 2000.
        seal.values[1] = 762525000;
        device->setSealState(seal, false);
        auto summary = make(2);
        if (c.text == ui::TextId::Unknown) {
            EXPECT_EQ(summary->sealView(), nullptr);
            continue;
        }
        ASSERT_NE(summary->sealView(), nullptr);
        EXPECT_EQ(std::u16string(summary->sealView()->statusLabel().getText().c_str()),
                  ui::localized(c.text));
        const std::u16string when = summary->sealView()->dateLabel().getText().c_str();
        EXPECT_NE(when.find(u"2024"), std::u16string::npos);
        EXPECT_NE(when.find(u"12:30:00"), std::u16string::npos);
    }
}

TEST_F(OverlayViewDeviceSummaryTest, TheWlanOptionComesOnlyBeforeDoneWithTheWlanOn) {
    EXPECT_EQ(make(12)->wlanToggle(), nullptr);
    device->setFeature(0, 2);
    device->setFeature(1, 2);
    ASSERT_TRUE(device->isWlanActive());
    EXPECT_EQ(make(2)->wlanToggle(), nullptr);
    auto summary = make(12);
    ASSERT_NE(summary->wlanToggle(), nullptr);
    EXPECT_FALSE(summary->isDisableWlanSelected());
    summary->wlanToggle()->setOn(true, true);
    EXPECT_TRUE(summary->isDisableWlanSelected());
}

struct SummaryGoldenCase {
    const char* language;
    const char* golden;
};

class OverlayViewDeviceSummaryGoldenTest : public OverlayViewDeviceSummaryTest,
                                           public ::testing::WithParamInterface<SummaryGoldenCase> {};

TEST_P(OverlayViewDeviceSummaryGoldenTest, ASealedCameraBeforeDone) {
    ui::chooseUiLanguage(GetParam().language, false);
    fill();
    model::SealState seal;
    seal.state = 1;
    seal.values[1] = 762525000;
    device->setSealState(seal, false);
    device->setFeature(0, 2);
    device->setFeature(1, 2);
    constexpr UISize kSize{480, 700};
    auto summary = make(12, kSize);
    ui::UIAnimation::manager().stopAllAnimations();
    expectViewGolden(*summary, kSize, 1, GetParam().golden);
}

INSTANTIATE_TEST_SUITE_P(Languages, OverlayViewDeviceSummaryGoldenTest,
                         ::testing::Values(SummaryGoldenCase{"en-US", "overlay_device_summary_en"},
                                           SummaryGoldenCase{"xx-XX", "overlay_device_summary_xx"}));

} // namespace
