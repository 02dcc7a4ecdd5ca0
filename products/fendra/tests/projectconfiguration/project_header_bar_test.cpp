// The project header bar: its menu entries and their action codes, where the title and the second line go,
// the title width limit, and the cloud badges that follow the project's sync state.

#include "projectconfiguration/project_header_bar.h"

#include "ui/button.h"
#include "ui/event.h"
#include "ui/icon_button.h"
#include "ui/label.h"
#include "ui/more_control.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class ProjectHeaderBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        info.id = sys::uuid_t{{0x42, 0x17}};
        bar = ui::makeSharedView<ProjectHeaderBar>("header-test", math::vec2{0, 0}, UISize{600, 60}, info,
                                                   nullptr);
        bar->build();
        bar->actionHandler = [this](int code) { actions.push_back(code); };
    }
    void layout() { bar->updateLayout(false); }

    project::ProjectInfo info;
    std::shared_ptr<ProjectHeaderBar> bar;
    std::vector<int> actions;
};

TEST_F(ProjectHeaderBarTest, MenuEntriesReportTheirCodes) {
    EXPECT_TRUE(bar->getMoreControl()->isHidden()) << "an empty menu hides the control";
    for (int code = 0; code < 3; ++code) {
        bar->setMenuItemVisible(code, true);
    }
    EXPECT_FALSE(bar->getMoreControl()->isHidden());
    EXPECT_EQ(bar->getMoreControl()->getItemSlotCount(), 3);
    bar->setMenuItemVisible(7, true);
    EXPECT_EQ(bar->getMoreControl()->getItemSlotCount(), 3) << "an unknown entry is ignored";
    for (int code : {2, 0, 1}) {
        ui::UIButton* entry = bar->getMenuItem(code);
        ASSERT_NE(entry, nullptr);
        entry->onClicked(entry, ui::UIEvent{});
    }
    EXPECT_EQ(actions, (std::vector<int>{2, 0, 1}));
}

TEST_F(ProjectHeaderBarTest, TitleAloneIsCentredAndSharesItsHeightWithASecondLine) {
    bar->setTitle(u"");
    EXPECT_TRUE(bar->getTitleLabel()->isHidden());
    bar->setTitle(u"Harbour Gate");
    layout();
    const ui::UILabel& title = *bar->getTitleLabel();
    EXPECT_FALSE(title.isHidden());
    EXPECT_TRUE(bar->getSubtitleLabel()->isHidden());
    EXPECT_EQ(title.getVerticalAlignment(), 2) << "centred";
    EXPECT_FLOAT_EQ(title.getSize().height, 60);
    // Without menu entries the title may use the width up to W - 30 - 48; a larger limit changes nothing.
    EXPECT_FLOAT_EQ(title.getSize().width, 600 - 30 - 48);
    bar->setMaxTitleWidth(1000);
    layout();
    EXPECT_FLOAT_EQ(title.getSize().width, 600 - 30 - 48);
    bar->setMaxTitleWidth(200);
    layout();
    EXPECT_FLOAT_EQ(title.getSize().width, 200);

    bar->setSubtitle(u"North quay");
    layout();
    const ui::UILabel& subtitle = *bar->getSubtitleLabel();
    EXPECT_FALSE(subtitle.isHidden());
    EXPECT_EQ(title.getVerticalAlignment(), 1) << "on the bottom of the upper half";
    EXPECT_EQ(subtitle.getVerticalAlignment(), 0) << "on the top of the lower half";
    EXPECT_FLOAT_EQ(title.getSize().height, 30);
    EXPECT_FLOAT_EQ(subtitle.getPosition().y, title.getPosition().y + 30);
}

TEST_F(ProjectHeaderBarTest, BadgesFollowTheSyncStateOfThisProjectOnly) {
    auto* cloud =
        dynamic_cast<ui::UIBatchedIconButton*>(bar->getMenuItem(ProjectHeaderBar::kActionCloudStatus));
    ASSERT_NE(cloud, nullptr);
    const std::uint32_t none = cloud->getBatchIconId();
    project::ProjectInfo other = info;
    other.id = sys::uuid_t{{0x99}};
    other.syncStatus = 4;
    bar->onProjectSyncStateChanged(&other);
    bar->onProjectSyncStateChanged(nullptr);
    EXPECT_EQ(bar->getLastSyncState(), 0);
    EXPECT_EQ(cloud->getBatchIconId(), none);

    project::ProjectInfo mine = info;
    mine.syncStatus = 4;
    bar->onProjectSyncStateChanged(&mine);
    EXPECT_EQ(bar->getLastSyncState(), 4);
    EXPECT_EQ(cloud->getBatchIconId(), 48u);
    EXPECT_EQ(bar->getMoreControl()->getButton()->getBatchIconId(), 48u);
    mine.syncStatus = 1;
    bar->onProjectSyncStateChanged(&mine);
    EXPECT_EQ(cloud->getBatchIconId(), 48u) << "scanning keeps both";
    mine.syncStatus = 0;
    bar->onProjectSyncStateChanged(&mine);
    EXPECT_EQ(cloud->getBatchIconId(), none);
    EXPECT_EQ(bar->getMoreControl()->getButton()->getBatchIconId(), none);
    mine.syncStatus = 3;
    bar->onProjectSyncStateChanged(&mine);
    EXPECT_EQ(cloud->getBatchIconId(), 5u);
    EXPECT_EQ(bar->getMoreControl()->getButton()->getBatchIconId(), none);
}

} // namespace
