// The snapshot strip below the player bar: one thumbnail per snapshot and free places up to eight, the add
// button on the first free place only, taps selecting snapshots, the bar on the selected one, dropped image
// files imported, the add button following the project's online state, and goldens of the whole panel.

#include "ui/ca_source_control_snapshots.h"

#include "data/ca_source_control.h"
#include "project/ca_project.h"
#include "ui/ca_source_control_view.h"
#include "ui/ca_thumbnail_strip_view.h"

#include "io/io_manager_linux.h"
#include "support/ca_test_pictures.h"
#include "support/event_fixtures.h"
#include "support/managed_view_golden_fixture.h"
#include "support/temp_folder.h"
#include "ui/button.h"
#include "ui/drag_and_drop.h"
#include "ui/image_view.h"
#include "ui/localized_strings.h"
#include "ui/scroll_view.h"

#include <stb/stb_image_write.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A still-image project's source: no connection, display mode 1.
class CsssStillSource final : public CaImageSource {
public:
    CsssStillSource() : CaImageSource(nullptr) {}
    int32_t getFrame(CaFrame*) override { return 0; }
    int32_t getType() const override { return TypeStill; }
    void getInfo(CaImageSourceInfo* info) const override {
        *info = {};
        info->kind = TypeStill;
    }
    CaImageSourceState getState() const override {
        CaImageSourceState state;
        state.displayMode = CaImageSourceState::DisplayStill;
        return state;
    }
};

// Selected snapshots become pictures the test can read back; the file choice is counted.
struct CsssPictures : testing_support::CaTestPictures {
    int picks = 0;
};

struct CsssGoldenCase {
    const char* language;
    const char* golden;
};

class SourceControlSnapshotsTest : public testing_support::ManagedViewGoldenTest {
protected:
    UISize rootSize() const override { return {420, 110}; }
    bool loadsBitmaps() const override { return true; }

    void SetUp() override {
        ManagedViewGoldenTest::SetUp();
        io_ = std::make_unique<io::IOManagerLinux>(nullptr, "Kelvara", "Kelvara");
        project.directory = folder_ / "project";
        project.image_source = &source;
        services = pictures_.services(io_.get());
        services.pickImages = [](void* self, CaSourceControl*) {
            ++static_cast<CsssPictures*>(static_cast<testing_support::CaTestPictures*>(self))->picks;
        };
        control = CaSourceControl::create(nullptr, services);
        view = getSourceControlView(control, {});
        view->setPosition({10, 5});
        view->setSize({400, CaSourceControlView::kHeight});
        root->addChild(view);
    }
    void TearDown() override {
        view->removeFromParent(true);
        view.reset();
        CaSourceControl::destroy(control);
        project.image_source = nullptr;
        io_.reset();
        ManagedViewGoldenTest::TearDown();
    }

    // `count` snapshots of `width` x `height` pictures, each of its own grey.
    void addSnapshots(int count, uint32_t width = 160, uint32_t height = 90) {
        for (int i = 0; i < count; ++i) {
            std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4, 0xFF);
            for (size_t p = 0; p < pixels.size(); p += 4) {
                const auto shade = static_cast<uint8_t>(40 + 25 * i + (p / 4 % width) * 60 / width);
                pixels[p] = shade;
                pixels[p + 1] = static_cast<uint8_t>(shade / 2);
                pixels[p + 2] = static_cast<uint8_t>(255 - shade);
            }
            control->saveSnapshot(pixels.data(), width, height, width * 4, CaFrameSensorData{});
        }
    }

    std::string writePng(const char* name) {
        std::vector<uint8_t> pixels(64 * 48 * 3, 0x60);
        const std::string path = folder_ / name;
        stbi_write_png(path.c_str(), 64, 48, 3, pixels.data(), 64 * 3);
        return path;
    }

    template<typename T>
    std::vector<T*> placesOf() const {
        std::vector<T*> out;
        for (const auto& entry : strip().getArrangedViews()) {
            if (auto* place = dynamic_cast<T*>(entry.view.get())) {
                out.push_back(place);
            }
        }
        return out;
    }

    // A press and a release in the middle of the view, through the view manager as the window sends them.
    void tap(ui::UIView& target) {
        root->updateLayout(false);
        const UIRect frame = target.getWindowFrame();
        const auto x = static_cast<int16_t>((frame.left + frame.right) / 2);
        const auto y = static_cast<int16_t>((frame.top + frame.bottom) / 2);
        for (ui::UIEvent event : {testing_support::mouseEvent(ui::UIPointerPhase::Down, x, y, x, y, 10),
                                  testing_support::mouseEvent(ui::UIPointerPhase::Up, x, y, x, y, 60)}) {
            ui::UIEventDispatch dispatch(&event);
            manager->handleEvent(dispatch);
        }
    }

    UIThumbnailStripView& strip() const { return *view->snapshots()->strip(); }
    void pass() {
        control->onProjectStateChanged();
        root->updateLayout(false);
    }

    testing_support::TempFolder folder_;
    std::unique_ptr<io::IOManagerLinux> io_;
    CsssPictures pictures_;
    CsssStillSource source;
    CaProject project;
    CaSourceControlServices services;
    CaSourceControl* control = nullptr;
    std::shared_ptr<CaSourceControlView> view;
};

TEST_F(SourceControlSnapshotsTest, ThumbnailsComeFirstThenFreePlacesAndOnlyTheFirstFreePlaceAdds) {
    control->setProject(&project);
    const float spacing = strip().getSpacing();
    const struct { int total; } cases[] = {{0}, {3}, {8}};
    int added = 0;
    for (const auto& c : cases) {
        addSnapshots(c.total - added);
        added = c.total;
        SCOPED_TRACE(c.total);
        ASSERT_EQ(strip().getArrangedViews().size(), 8u);
        EXPECT_EQ(placesOf<CaThumbnailView>().size(), static_cast<size_t>(c.total));
        const std::vector<ThumbPlaceholderView*> free = placesOf<ThumbPlaceholderView>();
        EXPECT_EQ(free.size(), static_cast<size_t>(8 - c.total));
        for (size_t i = 0; i < free.size(); ++i) {
            EXPECT_EQ(free[i]->getChildren().size(), i == 0 ? 1u : 0u)
                << "the add button sits on the first only";
        }
        EXPECT_EQ(strip().addButton() != nullptr, c.total < 8);
        const UIRect content = strip().getContentBounds();
        EXPECT_FLOAT_EQ(content.right - content.left, 8 * 80 + 7 * spacing);
        EXPECT_FLOAT_EQ(content.bottom - content.top, 50);
    }
    EXPECT_FLOAT_EQ(view->snapshots()->scrollView()->getContentSize().width, 8 * 80 + 7 * spacing)
        << "the strip scrolls across all eight places";
}

TEST_F(SourceControlSnapshotsTest, ATapSelectsItsSnapshotAndTheBarFollowsTheSelection) {
    control->setProject(&project);
    addSnapshots(3);
    pass();
    tap(*placesOf<CaThumbnailView>()[1]);
    EXPECT_EQ(control->getSelectedSnapshot(), 1);
    EXPECT_NE(project.captured_frame.image, 0u) << "the snapshot became the project's picture";
    pass();
    std::vector<CaThumbnailView*> thumbnails = placesOf<CaThumbnailView>();
    ASSERT_EQ(thumbnails.size(), 3u);
    EXPECT_FALSE(thumbnails[0]->isSelected());
    EXPECT_TRUE(thumbnails[1]->isSelected());
    EXPECT_FALSE(thumbnails[2]->isSelected());

    control->selectSnapshot(-1);
    pass();
    for (CaThumbnailView* thumbnail : placesOf<CaThumbnailView>()) {
        EXPECT_FALSE(thumbnail->isSelected());
    }
}

TEST_F(SourceControlSnapshotsTest, PortraitPicturesAreShownWholeAndLandscapeOnesFillTheirPlace) {
    control->setProject(&project);
    addSnapshots(1, 160, 90);
    addSnapshots(1, 90, 160);
    const std::vector<CaThumbnailView*> thumbnails = placesOf<CaThumbnailView>();
    ASSERT_EQ(thumbnails.size(), 2u);
    EXPECT_EQ(thumbnails[0]->imageView()->getContentMode(), ui::UIImageView::kModeAspectFill);
    EXPECT_EQ(thumbnails[1]->imageView()->getContentMode(), ui::UIImageView::kModeAspectFit);
}

// The add button of a still-image project opens the file choice; image files dropped onto the area are
// imported in order, anything else is not taken.
TEST_F(SourceControlSnapshotsTest, TheAddButtonPicksFilesAndDroppedFilesAreImported) {
    control->setProject(&project);
    pass();
    tap(*strip().addButton());
    EXPECT_EQ(pictures_.picks, 1);

    ui::UIDragAndDropData drop;
    auto files = std::make_shared<ui::UIDragAndDropDataURI>();
    files->paths = {writePng("a.png"), folder_ / "missing.png", writePng("b.png")};
    drop.payload = files;
    EXPECT_TRUE(view->snapshots()->callDropHandler(&drop));
    EXPECT_EQ(control->getSnapshots().size(), 2u) << "the unreadable file adds nothing";
    EXPECT_EQ(placesOf<CaThumbnailView>().size(), 2u);

    ui::UIDragAndDropData other;
    other.payload = std::make_shared<ui::AnyData>();
    EXPECT_FALSE(view->snapshots()->callDropHandler(&other));
}

TEST_F(SourceControlSnapshotsTest, TheAreaNeedsAProjectAndTheAddButtonAnOnlineProject) {
    EXPECT_FALSE(view->snapshots()->isEnabled()) << "no project yet";
    control->setProject(&project);
    EXPECT_TRUE(view->snapshots()->isEnabled());
    addSnapshots(2);
    pass();
    EXPECT_TRUE(strip().addButton()->isEnabled());

    setProjectOnline(&project, 0);
    pass();
    EXPECT_FALSE(strip().addButton()->isEnabled());
    EXPECT_FALSE(strip().isAddEnabled());
    tap(*placesOf<CaThumbnailView>()[1]);
    EXPECT_EQ(control->getSelectedSnapshot(), 1) << "the thumbnails stay usable offline";

    control->setProject(nullptr);
    EXPECT_FALSE(view->snapshots()->isEnabled());
    EXPECT_TRUE(placesOf<CaThumbnailView>().empty());
}

// The panel's texts are taken when it is made: the language is chosen first.
class SourceControlSnapshotsGoldenTest : public SourceControlSnapshotsTest,
                                         public ::testing::WithParamInterface<CsssGoldenCase> {
protected:
    void SetUp() override {
        ui::chooseUiLanguage(GetParam().language, false);
        SourceControlSnapshotsTest::SetUp();
    }
};

// The whole panel of a still-image project: the snapshot mode's bar over three thumbnails, the second
// selected, and the free places with the add button on the first.
TEST_P(SourceControlSnapshotsGoldenTest, PanelWithThreeSnapshotsTheSecondSelected) {
    control->setProject(&project);
    addSnapshots(2);
    addSnapshots(1, 90, 160);
    control->selectSnapshot(1);
    pass();
    expectViewGolden(*root, rootSize(), 1, GetParam().golden);
}

INSTANTIATE_TEST_SUITE_P(Languages, SourceControlSnapshotsGoldenTest,
                         ::testing::Values(CsssGoldenCase{"en-US", "ca_source_control_snapshots_en"},
                                           CsssGoldenCase{"xx-XX", "ca_source_control_snapshots_xx"}));

} // namespace
