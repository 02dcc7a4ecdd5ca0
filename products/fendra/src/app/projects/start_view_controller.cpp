#include "projects/start_view_controller.h"

#include "projectconfiguration/project_workspace_controller.h"
#include "projects/project_text.h"
#include "projects/projects_manager.h"
#include "ui/event.h"
#include "ui/navigation_controller.h"
#include "ui/view_manager.h"

#include "ui/button.h"
#include "ui/drag_and_drop.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/style.h"
#include "ui/text_field.h"
#include "ui/view_controller_root_view.h"
#include "utils/unicode.h"

#include <algorithm>

namespace {

constexpr int kStartTitleText = 1226;      // "Projects"
constexpr int kStartCreateText = 391;      // "Create new project"
constexpr int kStartProjectNameText = 390; // "Project name"
constexpr int kStartImportText = 122;      // "Import"
constexpr int kStartSettingsText = 132;    // "Settings"

constexpr std::uint32_t kStartBackgroundColor = 3; // palette: dark blue
constexpr std::uint32_t kStartTitleColor = 6;      // palette: white
constexpr std::int32_t kStartTitleFont = 6;
constexpr float kStartTitleSize = 32;
constexpr float kStartColumnWidth = 360;
constexpr float kStartRowHeight = 40;
constexpr float kStartGap = 16;

const char16_t* startText(int id) {
    return ui::getLocalizedString(ui::getCurrentLanguage(), id);
}

std::u16string startWide(const std::string& utf8) {
    std::u16string out(utf8.size(), u'\0');
    const std::size_t bytes = utils::convertUtf8ToUtf16(utf8.data(), utf8.size(), out.data(), out.size() * 2);
    out.resize(bytes / 2);
    return out;
}

} // namespace

StartViewController::StartViewController() = default;
StartViewController::~StartViewController() = default;

std::shared_ptr<ui::UIView> StartViewController::onLoadView() {
    std::shared_ptr<ui::UIView> root = UIViewController::onLoadView();
    // A dark ground, on which the window's light caption glyphs show.
    root->setBackgroundColor(ui::UIStyle::getColor(kStartBackgroundColor));
    title_ = ui::makeSharedView<ui::UILabel>("startv0-1#UILabel", math::vec2{0, 0},
                                             UISize{kStartColumnWidth, 48}, startText(kStartTitleText));
    title_->setFont(kStartTitleFont, kStartTitleSize);
    title_->setTextColor(ui::UIStyle::getColor(kStartTitleColor));
    root->addChild(title_);
    create_ = ui::makeSharedView<ui::UIButton>("startv0-2#UIButton", math::vec2{0, 0},
                                               UISize{kStartColumnWidth, kStartRowHeight},
                                               startText(kStartCreateText));
    create_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) { showNameField(); };
    root->addChild(create_);
    settings_ = ui::makeSharedView<ui::UIButton>("startv0-5#UIButton", math::vec2{0, 0},
                                                 UISize{kStartColumnWidth, kStartRowHeight},
                                                 startText(kStartSettingsText));
    settings_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) {
        if (settingsAction) {
            settingsAction();
        }
    };
    root->addChild(settings_);
    name_ = ui::makeSharedView<ui::UITextField>("startv0-3#UITextField", math::vec2{0, 0},
                                                UISize{kStartColumnWidth, kStartRowHeight},
                                                ui::UITextField::Plain, ui::UITextField::kClearButton);
    name_->setPlaceholder(startText(kStartProjectNameText));
    name_->shouldReturn = [this](ui::UITextField& field, const ui::UIEvent& event, bool) {
        if (event.type == ui::UET_KeyDown && event.key.keyCode == ui::UIKeyCode::Enter) {
            (void)createProject(field.getText());
        }
        return event.key.keyCode == ui::UIKeyCode::Enter;
    };
    name_->setHidden(true);
    root->addChild(name_);
    import_ = ui::makeSharedView<ui::UILabel>("startv0-4#UILabel", math::vec2{0, 0},
                                              UISize{kStartColumnWidth, kStartRowHeight}, u"");
    import_->setHidden(true);
    root->addChild(import_);
    // Project files dropped anywhere on the screen are imported.
    root->setDropHandler([this](void* data) { return acceptDrop(data); });
    return root;
}

void StartViewController::viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) {
    UIViewController::viewWillAppear(replaced, transitionData);
    if (auto* import = dynamic_cast<ImportTransitionData*>(transitionData)) {
        openImport(import->path());
    }
}

void StartViewController::onViewLayout(UISize size, UISize previousSize) {
    UIViewController::onViewLayout(size, previousSize);
    if (!title_) {
        return;
    }
    const float x = std::max(0.0f, (size.width - kStartColumnWidth) / 2);
    float y = std::max(kStartGap, size.height / 4);
    for (const std::shared_ptr<ui::UIView>& view :
         {std::static_pointer_cast<ui::UIView>(title_), std::static_pointer_cast<ui::UIView>(create_),
          std::static_pointer_cast<ui::UIView>(name_), std::static_pointer_cast<ui::UIView>(import_),
          std::static_pointer_cast<ui::UIView>(settings_)}) {
        view->setPosition({x, y});
        y += view->getSize().height + kStartGap;
    }
}

void StartViewController::showNameField() {
    name_->setHidden(false);
}

bool StartViewController::createProject(const char16_t* name) {
    ProjectsManager* manager = getProjectsManager();
    ui::UIViewManager* viewManager = ui::getUIViewManager();
    auto* navigation = viewManager != nullptr
                           ? dynamic_cast<ui::UINavigationController*>(viewManager->getRootViewController())
                           : nullptr;
    if (manager == nullptr || navigation == nullptr || name == nullptr || name[0] == 0) {
        return false;
    }
    std::unique_ptr<project::Project> project = manager->createProject(project::Project::kOrdinary);
    if (!project) {
        return false;
    }
    project::copyText(project->info_.label, name);
    project->keyFileOutdated = 1;
    if (!manager->saveProject(*project, 0)) {
        return false;
    }
    name_->setText(u"", false);
    name_->setHidden(true);
    ProjectWorkspaceController::openProject(*navigation, std::move(project), true, services);
    return true;
}

void StartViewController::openImport(const std::string& path) {
    lastImport_ = path;
    if (!import_) {
        return;
    }
    const std::u16string text = std::u16string(startText(kStartImportText)) + u": " + startWide(path);
    import_->setText(text.c_str());
    import_->setHidden(false);
}

bool StartViewController::acceptDrop(void* data) {
    auto* drag = static_cast<ui::UIDragAndDropData*>(data);
    auto* files = drag != nullptr ? dynamic_cast<ui::UIDragAndDropDataURI*>(drag->payload.get()) : nullptr;
    if (files == nullptr || files->paths.empty()) {
        return false;
    }
    openImport(files->paths.front());
    return true;
}
