// The rows of the network-scan step: what a row shows of a scanned camera, where its IP address goes as
// the row narrows and widens, its colours when selected, and the list that makes these rows.

#include "devicemanagement/adding/custom_network_scan_result_cell.h"

#include "siteselection/network_scan_data_provider.h"
#include "siteselection/network_scan_item.h"
#include "ui/icon_glyphs.h"
#include "ui/image_view.h"
#include "ui/label.h"
#include "ui/style.h"
#include "video/device_info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using devicemanagement::CustomNetworkScanResultCell;

std::u16string scanCellText(const ui::UILabel& label) {
    return std::u16string(label.getText().c_str());
}

bool scanCellSameColour(const UIColor& a, const UIColor& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

class CustomNetworkScanResultCellTest : public ::testing::Test {
protected:
    CustomNetworkScanResultCellTest() : mask(siteselection::NetworkScanDataProvider::kMaskPointCount) {}
    std::shared_ptr<CustomNetworkScanResultCell> makeCell() {
        return ui::makeSharedView<CustomNetworkScanResultCell>("scanne0-6#CustomNetworkScanResultCell",
                                                               mask.data());
    }
    std::vector<math::vec2> mask;
};

TEST_F(CustomNetworkScanResultCellTest, ARowShowsTypeMacAddressAndTheGlyphOfItsKind) {
    siteselection::NetworkScanItem item;
    item.typeName = u"SIMCAM 5000 HD";
    item.address = u"192.168.7.21:8443";
    const std::uint8_t mac[6] = {0x00, 0x07, 0x5f, 0x0a, 0xbc, 0x01};
    std::copy(mac, mac + 6, item.device.mac);
    const struct {
        std::uint32_t kind;
        std::uint32_t icon;
    } kinds[] = {{video::kDeviceKindCamera, 42},
                 {video::kDeviceKindPanoramic, 44},
                 {video::kDeviceKindRecorder, 37},
                 {video::kDeviceKindEncoder, 66}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.icon);
        item.device.capabilities.kind = static_cast<decltype(item.device.capabilities.kind)>(k.kind);
        std::shared_ptr<CustomNetworkScanResultCell> cell = makeCell();
        cell->configureWithItem(item);
        EXPECT_EQ(scanCellText(cell->nameLabel()), u"SIMCAM 5000 HD");
        EXPECT_EQ(scanCellText(cell->macLabel()), u"MAC: 00-07-5F-0A-BC-01");
        EXPECT_EQ(scanCellText(cell->ipLabel()), u"IP: 192.168.7.21:8443");
        EXPECT_EQ(scanCellText(cell->iconLabel()), std::u16string(ui::getIconGlyph(k.icon)));
    }
    // A snapshot takes the glyph's place; clearing it brings the glyph back.
    std::shared_ptr<CustomNetworkScanResultCell> cell = makeCell();
    EXPECT_TRUE(cell->thumbnailView().isHidden());
    cell->setThumbnail(ui::UIImage{});
    EXPECT_FALSE(cell->thumbnailView().isHidden());
    EXPECT_TRUE(cell->iconLabel().isHidden());
    cell->clearThumbnail();
    EXPECT_TRUE(cell->thumbnailView().isHidden());
    EXPECT_FALSE(cell->iconLabel().isHidden());
}

TEST_F(CustomNetworkScanResultCellTest, TheIpAddressMovesUnderTheMacAddressWhenTheRowIsTooNarrow) {
    std::shared_ptr<CustomNetworkScanResultCell> cell = makeCell();
    // The name label is 65 narrower than the row; MAC 200 and IP 165 wide with 20 between need 385.
    const struct {
        float width;
        bool below;
    } widths[] = {{800, false}, {450, false}, {449, true}, {320, true}, {600, false}};
    for (const auto& w : widths) {
        SCOPED_TRACE(w.width);
        cell->setSize({w.width, 70});
        cell->updateLayout(false);
        const math::vec2 mac = cell->macLabel().getPosition();
        const math::vec2 ip = cell->ipLabel().getPosition();
        if (w.below) {
            EXPECT_FLOAT_EQ(ip.x, mac.x);
            EXPECT_FLOAT_EQ(ip.y, mac.y + cell->macLabel().getSize().height);
        } else {
            EXPECT_FLOAT_EQ(ip.y, mac.y);
            // Its right edge on the name label's right edge.
            EXPECT_FLOAT_EQ(ip.x + cell->ipLabel().getSize().width,
                            cell->nameLabel().getPosition().x + cell->nameLabel().getSize().width);
        }
    }
}

TEST_F(CustomNetworkScanResultCellTest, ASelectedRowTakesTheSelectionColourAndGivesItBack) {
    std::shared_ptr<CustomNetworkScanResultCell> cell = makeCell();
    const UIColor grey = cell->macLabel().getTextColor();
    const UIColor blue = cell->iconLabel().getTextColor();
    EXPECT_TRUE(scanCellSameColour(grey, UIColor{0.478f, 0.498f, 0.533f, 1}));
    EXPECT_TRUE(scanCellSameColour(blue, UIColor{0, 0.337f, 0.569f, 1}));
    cell->setSelectionState(ui::UITableViewCell::Selected, false);
    const UIColor chosen = ui::UIStyle::getColor(38);
    for (const ui::UILabel* label : {&cell->ipLabel(), &cell->macLabel(), &cell->iconLabel()}) {
        EXPECT_TRUE(scanCellSameColour(label->getTextColor(), chosen));
    }
    cell->setSelectionState(ui::UITableViewCell::Normal, false);
    EXPECT_TRUE(scanCellSameColour(cell->ipLabel().getTextColor(), grey));
    EXPECT_TRUE(scanCellSameColour(cell->iconLabel().getTextColor(), blue));
}

TEST_F(CustomNetworkScanResultCellTest, TheStepsListMakesTheseRows) {
    devicemanagement::CustomNetworkScanViewController list(nullptr, true, 1, 2);
    std::shared_ptr<ui::UITableViewCell> row = list.createCell(mask.data(), 1);
    ASSERT_NE(dynamic_cast<CustomNetworkScanResultCell*>(row.get()), nullptr);
    EXPECT_STREQ(row->getIdentifier(), "scanne0-6#CustomNetworkScanResultCell");
}

} // namespace
