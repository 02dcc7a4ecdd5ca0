// The installation tool configuration views without their screen: the settings view draws the tool list it
// is given and hands a pick, the chosen mode and "Show installation tools" to its delegate; the action panel
// hands the codes of its main and drawer buttons to it.

#include "devicemanagement/configuration/device_action_panel_parent.h"
#include "devicemanagement/installtool/configure_poe_device_controller.h"
#include "devicemanagement/installtool/poe_action_panel.h"
#include "devicemanagement/installtool/poe_configuration_menu.h"
#include "devicemanagement/installtool/poe_settings_delegate.h"
#include "devicemanagement/installtool/poe_settings_view.h"
#include "devicemanagement/installtool/poe_tool_list_values.h"
#include "support/view_manager_fixture.h"
#include "ui/button.h"
#include "ui/drop_down_list.h"
#include "ui/event.h"
#include "ui/toggle_button.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace devicemanagement;

namespace {

// Writes down each report as text.
class PoeViewsTestDelegate final : public IPoeSettingsDelegate {
public:
    void poeModeChosen(PoeConfigMode mode) override {
        log.push_back("mode " + std::to_string(static_cast<int>(mode)));
    }
    void poeToolChosen(std::int32_t index) override { log.push_back("tool " + std::to_string(index)); }
    void poeShowInstallationToolsChosen() override { log.emplace_back("show tools"); }
    void poeApplyChosen() override { log.emplace_back("apply"); }
    void poeActionChosen(PoeActionState code) override {
        log.push_back("action " + std::to_string(static_cast<int>(code)));
    }
    std::vector<std::string> log;
};

class PoeSettingsViewsTest : public testing_support::ViewManagerFixture {
protected:
    void TearDown() override {
        ui::UIAnimation::manager().stopAllAnimations();
        root->removeAllChildren(true);
        ViewManagerFixture::TearDown();
    }
    static void click(ui::UIButton& button) { button.onClicked(&button, ui::UIEvent()); }

    PoeViewsTestDelegate delegate;
};

} // namespace

TEST_F(PoeSettingsViewsTest, TheSettingsViewDrawsTheGivenToolsAndHandsPicksToItsDelegate) {
    auto view = ui::makeSharedView<PoeSettingsView>("poevwt-1#PoeSettingsView", math::vec2{0, 0},
                                                    UISize{600, 600}, &delegate, true);
    root->addChild(view);
    PoeToolListValues tools;
    tools.names = {u"Tool A", u"Tool B"};
    tools.selected = 1;
    view->showTools(tools);
    ui::UIDropDownList& list = *view->toolList();
    ASSERT_EQ(list.getItemCount(), 2);
    EXPECT_EQ(list.getSelectedIndex(), 1);
    EXPECT_TRUE(delegate.log.empty()) << "showing the selection reports nothing";

    (void)list.selectIndex(0);
    click(*view->showToolsButton());
    view->menu()->selectMode(PoeConfigMode::Custom, true);
    view->menu()->selectMode(PoeConfigMode::Project, false);
    EXPECT_EQ(delegate.log, (std::vector<std::string>{"tool 0", "show tools", "mode 2"}));

    view->showTools(PoeToolListValues{});
    EXPECT_EQ(list.getItemCount(), 0);
    EXPECT_EQ(view->menu()->entryCount(), 3);
}

TEST_F(PoeSettingsViewsTest, TheActionPanelHandsItsButtonsCodesToItsDelegate) {
    auto parent = ui::makeSharedView<DeviceActionPanelParent>("poevwt-2#DeviceActionPanelParent",
                                                              math::vec2{0, 0}, UISize{600, 500});
    root->addChild(parent);
    auto panel = ui::makeSharedView<PoeActionPanel>("poevwt-3#PoeActionPanel", math::vec2{0, 500},
                                                    UISize{600, PoeActionPanel::kPanelHeight}, &delegate,
                                                    parent.get());
    root->addChild(panel);
    click(*panel->mainButton());
    panel->setState(PoeActionState::Apply, PoeActionState::Revert);
    click(*panel->mainButton());
    ASSERT_TRUE(panel->drawerShown());
    click(*panel->drawerButton());
    EXPECT_EQ(delegate.log, (std::vector<std::string>{"apply", "action 6", "action 7"}));
    panel->removeFromParent(true);
}
