#include "projectconfiguration/file_conflict_view_controller.h"

#include "helper/conversion_helpers.h"
#include "projectconfiguration/file_conflict_rows.h"
#include "projectconfiguration/label_with_icon_view.h"
#include "ui/font_styles.h"
#include "ui/form_layouter.h"
#include "ui/icon_glyphs.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/scroll_view.h"
#include "ui/style.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kFileConflictCellWidth = 200;
constexpr float kFileConflictCellHeight = 48;

} // namespace

FileConflictViewController::FileConflictViewController(const project::Device& local,
                                                       const project::Device& cloud)
    : local_(local), cloud_(cloud) {
    setTitle(ui::localized(ui::TextId::FileConflict));
}

std::shared_ptr<ui::UIView> FileConflictViewController::onLoadView() {
    std::shared_ptr<ui::UIView> root = UIViewController::onLoadView();
    const UISize size = root->getSize();
    ui::UIFormLayouter layouter(0);
    std::shared_ptr<ui::UIScrollView> form =
        layouter.begin({0, 0}, {700, std::max(size.height, 100.0f)}, UIRect{10, 20, 20, 20}, 0.382f, -1);
    const char16_t* localGlyph = ui::getIconGlyph(kLocalIcon);
    const char16_t* cloudGlyph = ui::getIconGlyph(kCloudIcon);
    rows_.clear();
    for (const FileConflictRow& row : buildFileConflictRows(local_, cloud_)) {
        if (!row.header.empty()) {
            layouter.addHeader(row.header.c_str());
            continue;
        }
        auto local = ui::makeSharedView<LabelWithIconView>("cloudf0-4#LabelWithIconView", math::vec2{0, 0},
                                                           UISize{400, kFileConflictCellHeight}, row.local,
                                                           localGlyph, row.differs);
        auto cloud = ui::makeSharedView<LabelWithIconView>("cloudf0-5#LabelWithIconView", math::vec2{0, 0},
                                                           UISize{400, kFileConflictCellHeight}, row.cloud,
                                                           cloudGlyph, row.differs);
        // A long value wraps; both cells of the row take the taller height.
        const float textWidth = kFileConflictCellWidth - LabelWithIconView::kIconWidth;
        const float height =
            std::max({kFileConflictCellHeight,
                      std::ceil(local->getTextLabel()->measureContent(true, textWidth).height()),
                      std::ceil(cloud->getTextLabel()->measureContent(true, textWidth).height())});
        local->setSize({400, height});
        cloud->setSize({400, height});
        layouter.beginRow(row.title.c_str(), 1, {}, UIRect{0, 0, 0, 0});
        layouter.addRowElement(local, kFileConflictCellWidth, 0, false);
        layouter.addRowElement(cloud, kFileConflictCellWidth, 0, false);
        layouter.endRow();
        rows_.push_back({row.title, local, cloud});
    }
    layouter.end();
    form->setAutoresizingMask(ui::kResizeStretch);
    form->setSize(size);
    root->addChild(form);
    return root;
}

LabelWithIconView* FileConflictViewController::findCell(const std::u16string& title, bool cloudSide) const {
    for (const ShownRow& row : rows_) {
        if (row.title == title) {
            return cloudSide ? row.cloud.get() : row.local.get();
        }
    }
    return nullptr;
}
