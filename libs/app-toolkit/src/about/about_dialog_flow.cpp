#include "app/about/about_dialog_flow.h"

#include "ui/localized_strings.h"

#include <algorithm>
#include <string>

namespace app {

namespace {

constexpr ui::TextId kAboutDocumentTitles[kLegalDocumentKindCount] = {
    ui::TextId::WhatsNew, ui::TextId::CorporateInformation, ui::TextId::EndUserLicenseAgreementEula,
    ui::TextId::DataProtectionNotice, ui::TextId::OpenSourceLicenses};

} // namespace

void AboutDialogFlow::setDocumentOffered(std::int32_t kind, bool offered) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (kind >= 0 && kind < kLegalDocumentKindCount) {
        offered_[kind] = offered;
    }
}

int AboutDialogFlow::countOfferedDocuments() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return static_cast<int>(std::count(std::begin(offered_), std::end(offered_), true));
}

void AboutDialogFlow::lookUp(const LegalDocuments& documents, const char* language) {
    KV_ASSERT_OWNER_THREAD(thread_);
    listed_.clear();
    shown_ = -1;
    rowShown_ = false;
    for (std::int32_t kind = 0; kind < kLegalDocumentKindCount; ++kind) {
        if (offered_[kind] && documents.findDocumentIndex(kind, language) >= 0) {
            listed_.push_back(kind);
        }
    }
    if (!listed_.empty()) {
        showKind(listed_.front());
    }
}

bool AboutDialogFlow::showKind(std::int32_t kind) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (std::find(listed_.begin(), listed_.end(), kind) == listed_.end()) {
        return false;
    }
    shown_ = kind;
    if (mode_ == AboutDialogMode::Acceptance && isLastShown()) {
        rowShown_ = true;
    }
    return true;
}

bool AboutDialogFlow::isLastShown() const {
    return !listed_.empty() && shown_ == listed_.back();
}

std::optional<ui::TextId> AboutDialogFlow::getOkTitleId() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (shown_ < 0) {
        return std::nullopt;
    }
    if (mode_ == AboutDialogMode::Information) {
        return ui::TextId::Close;
    }
    return isLastShown() ? ui::TextId::Accept : ui::TextId::Next;
}

AboutOkAction AboutDialogFlow::pressOk(bool toggleOn) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (mode_ == AboutDialogMode::Information) {
        return AboutOkAction::Close;
    }
    if (shown_ >= 0 && !isLastShown()) {
        const auto next = std::find(listed_.begin(), listed_.end(), shown_) + 1;
        showKind(*next);
        // With the toggle off the hint comes at once, while the row slides in.
        return toggleOn ? AboutOkAction::ShowNext : AboutOkAction::ShowNextAndHint;
    }
    return toggleOn ? AboutOkAction::Accept : AboutOkAction::HintAtToggle;
}

std::u16string makeAboutVersionText(const AboutInfo& about) {
    std::u16string text = about.title;
    text += u'\n';
    text += ui::localized(ui::TextId::Version);
    // Stored as major, minor, fourth, third; shown as major.minor.third.fourth.
    const std::uint32_t shown[4] = {about.version[0], about.version[1], about.version[3], about.version[2]};
    for (int i = 0; i < 4; ++i) {
        text += i == 0 ? u' ' : u'.';
        for (char c : std::to_string(shown[i])) {
            text += static_cast<char16_t>(c);
        }
    }
    return text;
}

const char16_t* getLegalDocumentTitle(std::int32_t kind) {
    if (kind < 0 || kind >= kLegalDocumentKindCount) {
        return u"";
    }
    return ui::localized(kAboutDocumentTitles[kind]);
}

} // namespace app
