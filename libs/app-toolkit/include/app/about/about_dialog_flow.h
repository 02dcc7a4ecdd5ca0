#pragma once
// The about dialog's decisions, apart from its views: which of the offered documents are listed, which one
// is shown, the OK button's title and what a press of OK does in information mode (close) and in acceptance
// mode (page through the documents with "Next", then "Accept" only with the acceptance toggle on). The
// dialog maps these onto its drop-down, document view, toggle row and buttons. Main thread only.

#include "app/about/legal_documents.h"
#include "sys/thread_checker.h"
#include "ui/text_id.h"

#include <optional>
#include <string>
#include <vector>

namespace app {

enum class AboutDialogMode : std::int32_t { Information = 0, Acceptance = 1 };

// What a press of OK asks the dialog to do.
enum class AboutOkAction : std::int32_t {
    Close,           // information mode: the owner's OK handler or close
    ShowNext,        // the next document is shown; the dialog stays
    ShowNextAndHint, // as ShowNext, and the toggle is off: the interaction hint is shown as well
    HintAtToggle,    // the toggle must be switched on first: show the interaction hint, stay
    Accept,          // the owner's OK handler accepts
};

class AboutDialogFlow {
public:
    explicit AboutDialogFlow(AboutDialogMode mode) : mode_(mode) {}

    void setDocumentOffered(std::int32_t kind, bool offered);
    int countOfferedDocuments() const;
    // The drop-down of documents is shown from two offered documents on.
    bool showsDocumentList() const { return countOfferedDocuments() >= 2; }

    // Lists the offered kinds that have a file for the language (in kind order) and shows the first.
    void lookUp(const LegalDocuments& documents, const char* language);
    const std::vector<std::int32_t>& getListedKinds() const { return listed_; }
    // -1 before a document was shown.
    std::int32_t getShownKind() const { return shown_; }
    // The text of the OK title: none keeps "OK" (nothing shown), else "Close", "Next" or "Accept".
    std::optional<ui::TextId> getOkTitleId() const;
    // The acceptance row slides in with the last document of acceptance mode.
    bool showsAcceptanceRow() const { return rowShown_; }
    // `toggleOn`: the acceptance toggle exists, is enabled and is on.
    AboutOkAction pressOk(bool toggleOn);
    bool showKind(std::int32_t kind);

private:
    bool isLastShown() const;

    AboutDialogMode mode_;
    bool offered_[kLegalDocumentKindCount] = {};
    std::vector<std::int32_t> listed_;
    std::int32_t shown_ = -1;
    bool rowShown_ = false;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

// "<title>\n<Version> major.minor.third.fourth" of the about information.
std::u16string makeAboutVersionText(const AboutInfo& about);
// The title of a document kind in the current language.
const char16_t* getLegalDocumentTitle(std::int32_t kind);

} // namespace app
