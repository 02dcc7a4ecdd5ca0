#include "common/destination_picker_view.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(DestinationPickerView, SelectionWithAndWithoutLocal) {
    auto picker =
        ui::makeSharedView<DestinationPickerView>("dstpickt-1#DestinationPickerView", UISize{600, 400}, true);
    std::vector<std::int32_t> reported;
    picker->onSelectionChanged = [&reported](std::int32_t selection) { reported.push_back(selection); };
    EXPECT_EQ(picker->getSelection(), DestinationPickerView::kLocal);
    EXPECT_TRUE(picker->getLocalTile()->isSelected());
    EXPECT_FALSE(picker->getDropboxTile()->isSelected());
    EXPECT_EQ(picker->getLocalTile()->getTitle(), u"  Local");
    EXPECT_EQ(picker->getDropboxTile()->getTitle(), u"  Dropbox");

    picker->getDropboxTile()->setSelected(true, true);
    EXPECT_EQ(picker->getSelection(), DestinationPickerView::kDropbox);
    EXPECT_FALSE(picker->getLocalTile()->isSelected());
    EXPECT_EQ(reported, std::vector<std::int32_t>{DestinationPickerView::kDropbox});

    picker->setButtonContent(1, u"Cloud", u"\uE0F3");
    EXPECT_EQ(picker->getDropboxTile()->getTitle(), u"  Cloud");
    EXPECT_EQ(picker->getDropboxTile()->getIconSize(), 20);

    auto dropboxOnly = ui::makeSharedView<DestinationPickerView>("dstpickt-2#DestinationPickerView",
                                                                 UISize{600, 400}, false);
    EXPECT_EQ(dropboxOnly->getLocalTile(), nullptr);
    EXPECT_EQ(dropboxOnly->getSelection(), DestinationPickerView::kDropbox);
    EXPECT_TRUE(dropboxOnly->getDropboxTile()->isSelected());
    EXPECT_FALSE(dropboxOnly->getDropboxTile()->isEnabled());
    // Index 0 without a Local tile is ignored.
    dropboxOnly->setButtonContent(0, u"Local", u"\uE251");
}

TEST(DestinationPickerView, NarrowAndWideArrangements) {
    struct Case {
        float width;
        float height;
        bool withLocal;
        float tile;
        math::vec2 local;
        math::vec2 dropbox;
        math::vec2 scroll;
    };
    const Case cases[] = {
        // 399 stacks the tiles at 175, centred; the scroll view sits below the 16 px empty title.
        {399, 500, true, 175, {112, 0}, {112, 175}, {0, 16}},
        // 400: side by side at min(200, 179), centred vertically in what is left below 60.
        {400, 500, true, 179, {0, 0}, {179, 0}, {21, 160.5f}},
        {800, 300, true, 200, {0, 0}, {200, 0}, {200, 50}},
        // No room below 60 to centre in: the tiles stay at 60.
        {800, 250, true, 200, {0, 0}, {200, 0}, {200, 60}},
        {800, 500, false, 200, {0, 0}, {0, 0}, {300, 150}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        auto picker = ui::makeSharedView<DestinationPickerView>("dstpickt-3#DestinationPickerView",
                                                                UISize{c.width, c.height}, c.withLocal);
        picker->layoutForWidth({c.width, c.height});
        const auto& dropbox = picker->getDropboxTile();
        EXPECT_EQ(dropbox->getSize().width, c.tile);
        EXPECT_EQ(dropbox->getPosition().x, c.dropbox.x);
        EXPECT_EQ(dropbox->getPosition().y, c.dropbox.y);
        if (c.withLocal) {
            EXPECT_EQ(picker->getLocalTile()->getPosition().x, c.local.x);
            EXPECT_EQ(picker->getLocalTile()->getPosition().y, c.local.y);
        }
        EXPECT_EQ(picker->getScrollView()->getPosition().x, c.scroll.x);
        EXPECT_EQ(picker->getScrollView()->getPosition().y, c.scroll.y);
        // The picker covers what it was laid out for, so that its tiles lie inside it and are drawn.
        EXPECT_EQ(picker->getSize().width, c.width);
        EXPECT_EQ(picker->getSize().height, c.height);
        EXPECT_LE(picker->getScrollView()->getPosition().x + picker->getScrollView()->getSize().width,
                  c.width);
    }
    const UIRect square = ExtendedToggleButton::iconSquare({200, 200});
    EXPECT_EQ(square.left, 20);
    EXPECT_EQ(square.bottom, 160);
    EXPECT_EQ(square.right, 180);
    // The title below the square: from 0.8 h to the bottom inset, between the side insets.
    const UIRect title = ExtendedToggleButton::titleRect({200, 180}, UIRect{3, 4, 6, 5});
    EXPECT_EQ(title.top, 144);
    EXPECT_EQ(title.left, 4);
    EXPECT_EQ(title.bottom, 174);
    EXPECT_EQ(title.right, 195);
    // The tiles carry no button text of their own: they draw their titles there.
    auto picker =
        ui::makeSharedView<DestinationPickerView>("dstpickt-5#DestinationPickerView", UISize{600, 400}, true);
    EXPECT_TRUE(picker->getLocalTile()->getText().empty());
    EXPECT_TRUE(picker->getDropboxTile()->getText().empty());
}

TEST(DestinationPickerViewDeathTest, ContentIndexAboveOneIsAFailedCheck) {
    auto picker =
        ui::makeSharedView<DestinationPickerView>("dstpickt-4#DestinationPickerView", UISize{600, 400}, true);
    EXPECT_DEATH(picker->setButtonContent(2, u"x", u"y"), "idx < 2|index < 2");
}

} // namespace
