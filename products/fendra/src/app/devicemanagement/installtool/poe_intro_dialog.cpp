#include "devicemanagement/installtool/poe_intro_dialog.h"

#include "helper/help_topics.h"
#include "model/project_model_host.h"
#include "ui/document_view.h"
#include "ui/localized_strings.h"
#include "utils/memory.h"

#include <string>

namespace devicemanagement {

namespace {

constexpr UISize kPoeIntroSize{500, 600};
constexpr std::uint32_t kPoeIntroArticle = 1735682416;
constexpr std::uint32_t kPoeIntroBarComponents = 15;
constexpr int kPoeIntroPresentation = 2;
constexpr int kPoeIntroAnchorMode = 1;
constexpr UIColor kPoeIntroDarkText{0.220f, 0.231f, 0.251f, 1};

} // namespace

UIInstallToolDialog::UIInstallToolDialog()
    : ui::UIDialog(kPoeIntroSize, kButtonOk, 0, kCheckboxDoNotShowAgain, kPoeIntroAnchorMode) {
    setNavigationBarComponents(kPoeIntroBarComponents);
    setPresentationStyle(kPoeIntroPresentation);
    setTitle(ui::localized(ui::TextId::PortableInstallationToolPoeIntro));
}

UIInstallToolDialog::~UIInstallToolDialog() = default;

void UIInstallToolDialog::buildContent(ui::UIView& container) {
    document_ = ui::makeSharedView<ui::UIDocumentView>("poe_co1-19#UIDocumentView", utils::defaultHeap(),
                                                       math::vec2{0, 0}, container.getSize());
    document_->setAutoresizingMask(ui::kResizeStretch);
    document_->setBackgroundColor({0, 0, 0, 0});
    document_->setContentInset(20);
    document_->setHeadingColor(kPoeIntroDarkText);
    document_->setTextColor(kPoeIntroDarkText);
    document_->addSubheading(ui::localized(ui::TextId::PortableInstallationToolVarnethPoeIntro), true);
    document_->addParagraph(ui::localized(ui::TextId::CaseNetworkSettingsCameraNot), true);
    document_->addParagraph(ui::localized(ui::TextId::UseSupportCommunityLinkFindPoeIntro), true);
    const std::u16string title = std::u16string(ui::localized(ui::TextId::SupportCommunity)) + u" \uE181";
    document_->addLink(helper::supportArticleUrl(kPoeIntroArticle).c_str(), title.c_str(), true);
    container.addChild(document_);
}

sys::uuid_t installToolIntroductionKey() {
    sys::uuid_t key{};
    sys::parseUUID(&key, "D4D4A212-77E6-43E0-8FC6-5B076C8C0CD8");
    return key;
}

std::shared_ptr<UIInstallToolDialog> makeInstallToolIntroduction(model::IUserSettings& settings) {
    if (settings.hasKey(installToolIntroductionKey())) {
        return nullptr;
    }
    auto dialog = std::make_shared<UIInstallToolDialog>();
    model::IUserSettings* store = &settings;
    dialog->decisionHandler = [store](ui::UIDialog*, int button) {
        if (button == ui::UIDialog::DDB_OK) {
            store->storeKey(installToolIntroductionKey());
        }
    };
    return dialog;
}

} // namespace devicemanagement
