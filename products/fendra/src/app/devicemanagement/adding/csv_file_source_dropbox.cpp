#include "devicemanagement/adding/csv_file_source_dropbox.h"

#include "cloud/cloud_error_dialog.h"
#include "cloud/cloud_error_manager.h"
#include "cloud/cloud_error_rows.h"
#include "cloud/dropbox_account_manager.h"
#include "cloud/dropbox_manager.h"
#include "io/atomic_file_rw_stream.h"
#include "io/io_manager.h"
#include "sys/task_queue.h"
#include "ui/activity_indicator.h"
#include "ui/button.h"
#include "ui/font_styles.h"
#include "ui/icon_glyphs.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/style.h"
#include "ui/table_view.h"
#include "utils/string.h"
#include "utils/unicode.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace devicemanagement {

namespace {

constexpr int kCsvDropboxCellReuse = 1;
constexpr float kCsvDropboxRowHeight = 75;
constexpr float kCsvDropboxBarHeight = 50;
constexpr int kCsvDropboxRefreshGlyph = 14;
// Where a name is taken, the copy is called "name (2).txt", "name (3).txt" and so on up to this number.
constexpr int kCsvDropboxMaxNameTries = 99;
constexpr std::int32_t kCsvDropboxAccountAuthorized = DAS_Connected;
constexpr std::int32_t kCsvDropboxAccountSignedOut = DAS_Disconnected;

std::string csvDropboxFileName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folding of a text for the filter, as UTF-8.
std::string csvDropboxFold(const std::string& utf8) {
    std::string out(utf8.size() + 1, '\0');
    const int bytes = utils::utf8CaseFold(utf8.c_str(), out.data(), static_cast<int>(out.size()));
    out.resize(static_cast<std::size_t>(std::max(bytes, 0)));
    return out;
}

bool csvDropboxNameIsPlain(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

} // namespace

std::u16string csvSourceText(const std::string& utf8, std::size_t maxUnits) {
    std::u16string out(utf8.size() + 1, u'\0');
    const std::size_t bytes =
        utils::convertUtf8ToUtf16(utf8.data(), utf8.size(), out.data(), out.size() * sizeof(char16_t));
    out.resize(std::min(bytes / sizeof(char16_t), maxUnits));
    return out;
}

// ---- cell

CsvFileCell::CsvFileCell() : ui::UITableViewCell({0, 0}, {300, kCsvDropboxRowHeight}, UIRect{0, 0, 0, 0}) {
    const float width = getSize().width - 40;
    setBackgroundColor(ui::UIStyle::getColor(6));
    setSelectedBackgroundColor(ui::UIStyle::getColor(22));
    setOutline({0, 0, 1, 0}, ui::UIStyle::getColor(17));
    name_ = ui::makeSharedView<ui::UILabel>("csvfil0-1#UILabel", math::vec2{20, 10}, UISize{width, 25}, u"");
    name_->setFont(ui::kFontHeading, 0);
    name_->setTextAlignment(0);
    name_->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepTop);
    addChild(name_);
    path_ = ui::makeSharedView<ui::UILabel>("csvfil0-3#UILabel", math::vec2{20, 35}, UISize{width, 30}, u"");
    path_->setFont(ui::kFontRegularSmall, 0);
    path_->setMultiline(true);
    path_->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepTop);
    addChild(path_);
    onSelectionStateChanged();
}

CsvFileCell::~CsvFileCell() = default;

void CsvFileCell::configure(const std::string& dropboxPath) {
    name_->setText(csvSourceText(csvDropboxFileName(dropboxPath)).c_str());
    path_->setText(csvSourceText(dropboxPath).c_str());
}

void CsvFileCell::onSelectionStateChanged() {
    const int state = getSelectionState();
    const UIColor color = state == 1   ? ui::UIStyle::getColor(1)
                          : state == 2 ? ui::UIStyle::getColor(6)
                                       : ui::UIStyle::getColor(18);
    name_->setTextColor(color);
    path_->setTextColor(color);
}

// ---- records posted from the Dropbox threads

struct CsvFileSourceControllerDropbox::Download {
    std::string dropboxPath;
    std::vector<std::uint8_t> bytes;
};

struct CsvFileSourceControllerDropbox::JobError {
    std::int32_t errorKind = 0;
    std::int32_t jobType = 0;
    sys::uuid_t itemUUID{};
    std::string detail;
};

// ---- step

CsvFileSourceControllerDropbox::CsvFileSourceControllerDropbox(const sys::uuid_t& projectId,
                                                               std::string downloadFolder,
                                                               CsvDropboxServices services)
    : projectId_(projectId), downloadFolder_(std::move(downloadFolder)), services_(std::move(services)) {
    setTitle(ui::localized(ui::TextId::ImportFromDropbox));
    if (services_.accounts != nullptr) {
        services_.accounts->addListener(&CsvFileSourceControllerDropbox::accountListener, this);
    }
}

CsvFileSourceControllerDropbox::~CsvFileSourceControllerDropbox() {
    if (services_.accounts != nullptr) {
        services_.accounts->removeListener(&CsvFileSourceControllerDropbox::accountListener, this);
    }
    if (services_.jobs != nullptr) {
        services_.jobs->cancelSearch(this);
        services_.jobs->cancelDownloads(this, nullptr);
        if (listening_) {
            services_.jobs->removeListener(&CsvFileSourceControllerDropbox::jobListener, this);
        }
    }
    if (sys::TaskQueueManaged* queue = sys::mainTaskQueue()) {
        queue->invalidate(this, &CsvFileSourceControllerDropbox::downloadTask,
                          &CsvFileSourceControllerDropbox::releaseDownloadTask);
        queue->invalidate(this, &CsvFileSourceControllerDropbox::jobErrorTask,
                          &CsvFileSourceControllerDropbox::releaseJobErrorTask);
        queue->invalidateContext(this, nullptr);
    }
    for (const std::string& path : downloadedFiles_) {
        if (services_.io != nullptr) {
            services_.io->deleteFileAtPath(path.c_str());
        }
    }
    if (table_) {
        table_->setDataSource(nullptr);
        table_->setDelegate(nullptr);
    }
    if (searchBar_) {
        searchBar_->setDelegate(nullptr);
    }
}

std::shared_ptr<ui::UIView> CsvFileSourceControllerDropbox::onLoadView() {
    std::shared_ptr<ui::UIView> root = ModalWorkflowController::onLoadView();
    root->setIdentifier("csvfil0-4#UIView");
    root->setSize({800, 600});
    root->setBackgroundColor(ui::UIStyle::getColor(6));
    root->setAutoresizingMask(ui::kResizeStretch);
    table_ = ui::makeSharedView<ui::UITableView>("csvfil0-5#UITableView", math::vec2{0, kCsvDropboxBarHeight},
                                                 UISize{800, 600 - kCsvDropboxBarHeight});
    table_->setAutoresizingMask(ui::kResizeStretch);
    table_->setAllowsMultipleSelection(false);
    table_->setDataSource(this);
    table_->setDelegate(this);
    root->addChild(table_);
    topBar_ = ui::makeSharedUIView("csvfil0-6#UIView", {0, 0}, {800, kCsvDropboxBarHeight});
    topBar_->setBackgroundColor(ui::UIStyle::getColor(16));
    topBar_->setOutline({0, 0, 1, 0}, ui::UIStyle::getColor(17));
    topBar_->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepTop);
    root->addChild(topBar_);
    searchBar_ =
        ui::makeSharedView<ui::UISearchBar>("csvfil0-7#UISearchBar", math::vec2{10, 10}, UISize{730, 30});
    searchBar_->setBackgroundColor(ui::UIStyle::getColor(16));
    searchBar_->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepTop);
    searchBar_->setDelegate(this);
    root->addChild(searchBar_);
    refreshButton_ = ui::makeSharedView<ui::UIButton>(
        "csvfil0-8#UIButton", math::vec2{742, 1}, UISize{48, 48}, ui::getIconGlyph(kCsvDropboxRefreshGlyph));
    refreshButton_->setFont(ui::kFontSymbol24, 0, ui::kButtonStateAll);
    refreshButton_->setTextColor(ui::UIStyle::getColor(1), ui::kButtonStateAll);
    refreshButton_->setBackgroundColor({0, 0, 0, 0}, ui::kButtonStateAll);
    refreshButton_->setAutoresizingMask(ui::kResizeKeepLeft);
    refreshButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) { startSearch(); };
    topBar_->addChild(refreshButton_);
    activity_ = ui::makeSharedView<ui::UIActivityIndicatorView>("csvfil0-A#UIActivityIndicatorView",
                                                                math::vec2{752, 11}, UISize{28, 28},
                                                                ui::UIActivityIndicatorView::kEllipseDots);
    activity_->setAutoresizingMask(ui::kResizeKeepLeft);
    topBar_->addChild(activity_);
    table_->reloadData();
    return root;
}

void CsvFileSourceControllerDropbox::viewWillAppear(ui::UIViewController* replaced,
                                                    ui::AnyData* transitionData) {
    ModalWorkflowController::viewWillAppear(replaced, transitionData);
    clearLists();
    flags_ = 0;
    if (services_.accounts != nullptr && services_.accounts->getState() == kCsvDropboxAccountAuthorized) {
        flags_ |= kAuthorized;
    } else {
        if (activity_) {
            activity_->stopAnimating();
        }
        if (services_.openAccountSettings) {
            services_.openAccountSettings();
        }
    }
    if (!listening_ && services_.jobs != nullptr) {
        listening_ = services_.jobs->addListener(&CsvFileSourceControllerDropbox::jobListener, this);
    }
    startSearch();
    reportStatus();
}

void CsvFileSourceControllerDropbox::viewWillDisappear(ui::UIViewController* replacing) {
    ModalWorkflowController::viewWillDisappear(replacing);
    if (services_.errors != nullptr && services_.errors->hasProjectErrorWithCode(projectId_, 17)) {
        services_.errors->removeProjectErrorsWithCode(projectId_, 17);
    }
    if (listening_ && services_.jobs != nullptr) {
        services_.jobs->cancelSearch(this);
        services_.jobs->removeListener(&CsvFileSourceControllerDropbox::jobListener, this);
        listening_ = false;
    }
    flags_ = 0;
    reportStatus();
    flags_ = kGone;
}

// ---- list

int CsvFileSourceControllerDropbox::numberOfRowsInSection(int) {
    return static_cast<int>(visibleIndices_.size());
}

std::shared_ptr<ui::UITableViewCell> CsvFileSourceControllerDropbox::createCell(int) {
    return ui::makeSharedView<CsvFileCell>("csvfil0-F#CsvFileCell");
}

std::shared_ptr<ui::UITableViewCell> CsvFileSourceControllerDropbox::cellForRow(ui::UITableView& table,
                                                                                int row, bool) {
    std::shared_ptr<ui::UITableViewCell> cell = table.dequeueReusableCell(kCsvDropboxCellReuse);
    auto* fileCell = dynamic_cast<CsvFileCell*>(cell.get());
    if (fileCell != nullptr && row >= 0 && static_cast<std::size_t>(row) < visibleIndices_.size()) {
        fileCell->configure(files_[static_cast<std::size_t>(visibleIndices_[static_cast<std::size_t>(row)])]);
    }
    return cell;
}

float CsvFileSourceControllerDropbox::heightForRow(int) {
    return kCsvDropboxRowHeight;
}

void CsvFileSourceControllerDropbox::searchTextChanged(const utils::WString& text, bool) {
    filter_.assign(text.c_str());
    applyFilter();
    reloadTable();
}

void CsvFileSourceControllerDropbox::applyFilter() {
    if (filter_.empty()) {
        visibleIndices_ = foundIndices_;
        return;
    }
    std::string folded(filter_.size() * 3 + 1, '\0');
    const int bytes =
        utils::utf16CaseFoldToUtf8(filter_.c_str(), folded.data(), static_cast<int>(folded.size()));
    folded.resize(static_cast<std::size_t>(std::max(bytes, 0)));
    visibleIndices_.clear();
    for (const std::int32_t index : foundIndices_) {
        if (csvDropboxFold(files_[static_cast<std::size_t>(index)]).find(folded) != std::string::npos) {
            visibleIndices_.push_back(index);
        }
    }
}

void CsvFileSourceControllerDropbox::clearLists() {
    files_.clear();
    fileSizes_.clear();
    foundIndices_.clear();
    visibleIndices_.clear();
    reloadTable();
}

void CsvFileSourceControllerDropbox::reloadTable() {
    if (table_) {
        table_->reloadData();
    }
}

void CsvFileSourceControllerDropbox::setSearching(bool searching) {
    if (refreshButton_) {
        refreshButton_->setHidden(searching);
        refreshButton_->setEnabled(!searching);
    }
    if (activity_) {
        if (searching) {
            activity_->startAnimating();
        } else {
            activity_->stopAnimating();
        }
    }
}

void CsvFileSourceControllerDropbox::startSearch() {
    if ((flags_ & kAuthorized) == 0 || services_.jobs == nullptr) {
        return;
    }
    clearLists();
    setSearching(true);
    DropboxSearchJob job;
    job.path = "";
    job.query = ".txt";
    job.maxResults = 32;
    job.userPtr = this;
    // One search per owner: a new one replaces a search still running.
    services_.jobs->cancelSearch(this);
    if (!services_.jobs->startSearch(job)) {
        // The manager is not signed in yet: the account's authorisation starts the search again.
        setSearching(false);
        flags_ &= ~static_cast<std::uint32_t>(kSearching);
        reportStatus();
        return;
    }
    flags_ |= kSearching;
    reportStatus();
}

void CsvFileSourceControllerDropbox::didSelectRow(int row) {
    if ((flags_ & kAuthorized) == 0 || row < 0 || static_cast<std::size_t>(row) >= visibleIndices_.size() ||
        services_.jobs == nullptr) {
        return;
    }
    flags_ &= ~static_cast<std::uint32_t>(kFilesFound | kSearching);
    const auto index = static_cast<std::size_t>(visibleIndices_[static_cast<std::size_t>(row)]);
    const std::string& chosen = files_[index];
    pendingDropboxPath_ = chosen;
    pendingLocalPath_ = freeTarget(csvDropboxFileName(chosen));
    DropboxDownloadJob job;
    job.dropboxPath = chosen;
    job.localPath = pendingLocalPath_;
    // Nothing of another size than the search found is taken for that file.
    job.expectedSize = fileSizes_[index];
    job.userPtr = this;
    services_.jobs->addDownloadJob(job);
    flags_ |= kDownloading;
    reportStatus();
    if (table_) {
        table_->deselectRow(row, true, false);
    }
}

std::string CsvFileSourceControllerDropbox::freeTarget(const std::string& fileName) const {
    if (downloadFolder_.empty() || !csvDropboxNameIsPlain(fileName)) {
        return {};
    }
    std::string folder = downloadFolder_;
    if (folder.back() != '/') {
        folder.push_back('/');
    }
    const std::size_t dot = fileName.find_last_of('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? fileName : fileName.substr(0, dot);
    const std::string extension = stem.size() == fileName.size() ? std::string() : fileName.substr(dot);
    for (int attempt = 1; attempt <= kCsvDropboxMaxNameTries; ++attempt) {
        const std::string candidate =
            folder + (attempt == 1 ? fileName : stem + " (" + std::to_string(attempt) + ")" + extension);
        std::error_code error;
        const std::filesystem::file_status status = std::filesystem::symlink_status(candidate, error);
        if (status.type() == std::filesystem::file_type::not_found) {
            return candidate;
        }
    }
    return {};
}

// ---- events

void CsvFileSourceControllerDropbox::accountListener(void* context, const DropboxAccountEvent* event) {
    if (context != nullptr && event != nullptr && event->kind == 0) {
        static_cast<CsvFileSourceControllerDropbox*>(context)->onAccountStateChanged(event->state);
    }
}

void CsvFileSourceControllerDropbox::onAccountStateChanged(std::int32_t state) {
    if ((flags_ & kGone) != 0) {
        return;
    }
    if (state == kCsvDropboxAccountSignedOut) {
        flags_ &= ~static_cast<std::uint32_t>(kAuthorized);
        reportStatus();
    } else if (state == kCsvDropboxAccountAuthorized) {
        flags_ |= kAuthorized;
        startSearch();
        reportStatus();
    }
}

void CsvFileSourceControllerDropbox::jobListener(void* context, const DropboxEvent* event) {
    if (context == nullptr || event == nullptr || event->userPtr != context) {
        return;
    }
    sys::TaskQueueManaged* queue = sys::mainTaskQueue();
    if (queue == nullptr) {
        return;
    }
    if (event->kind == EDE_StateChanged && event->state == EDS_SearchResultAvailable) {
        queue->dispatch(&CsvFileSourceControllerDropbox::searchResultsTask, context, nullptr, 0,
                        "CsvFileSourceControllerDropbox::onSearchResults");
    } else if (event->kind == EDE_Error && event->payload != nullptr) {
        const auto* desc = static_cast<const DropboxErrorDesc*>(event->payload);
        auto* error = new JobError;
        error->errorKind = desc->errorKind;
        error->jobType = desc->jobType;
        error->itemUUID = desc->itemUUID;
        error->detail.assign(desc->errorDescription, strnlen(desc->errorDescription, 511));
        if (queue->dispatch(&CsvFileSourceControllerDropbox::jobErrorTask, context, &error, sizeof error,
                            "CsvFileSourceControllerDropbox::onJobError") != sys::DispatchResult::Queued) {
            delete error;
        }
    } else if (event->kind == EDE_FileDownloaded && event->payload != nullptr && event->data != nullptr) {
        const auto* metadata = static_cast<const DropboxMetadata*>(event->payload);
        auto* download = new Download;
        download->dropboxPath = metadata->path;
        download->bytes.swap(*event->data);
        if (queue->dispatch(&CsvFileSourceControllerDropbox::downloadTask, context, &download,
                            sizeof download, "CsvFileSourceControllerDropbox::onDownloadCompleted") !=
            sys::DispatchResult::Queued) {
            delete download;
        }
    }
}

void CsvFileSourceControllerDropbox::searchResultsTask(void* context, void*, std::uint64_t) {
    static_cast<CsvFileSourceControllerDropbox*>(context)->assertOnOwnerThread();
    static_cast<CsvFileSourceControllerDropbox*>(context)->onSearchResults();
}

void CsvFileSourceControllerDropbox::downloadTask(void* context, void* payload, std::uint64_t) {
    static_cast<CsvFileSourceControllerDropbox*>(context)->assertOnOwnerThread();
    Download* download = nullptr;
    std::memcpy(&download, payload, sizeof download);
    static_cast<CsvFileSourceControllerDropbox*>(context)->onDownloadCompleted(*download);
    delete download;
}

void CsvFileSourceControllerDropbox::jobErrorTask(void* context, void* payload, std::uint64_t) {
    static_cast<CsvFileSourceControllerDropbox*>(context)->assertOnOwnerThread();
    JobError* error = nullptr;
    std::memcpy(&error, payload, sizeof error);
    static_cast<CsvFileSourceControllerDropbox*>(context)->onJobError(*error);
    delete error;
}

void CsvFileSourceControllerDropbox::releaseDownloadTask(void*, void* payload, std::uint64_t) {
    Download* download = nullptr;
    std::memcpy(&download, payload, sizeof download);
    delete download;
}

void CsvFileSourceControllerDropbox::releaseJobErrorTask(void*, void* payload, std::uint64_t) {
    JobError* error = nullptr;
    std::memcpy(&error, payload, sizeof error);
    delete error;
}

void CsvFileSourceControllerDropbox::onSearchResults() {
    if (services_.jobs == nullptr) {
        return;
    }
    DropboxSearchResult* result = services_.jobs->acquireSearchResult(this);
    if (result != nullptr && (flags_ & kGone) == 0) {
        if (result->hasMore == 0) {
            setSearching(false);
            flags_ &= ~static_cast<std::uint32_t>(kSearching);
            flags_ |= kFilesFound;
        }
        bool added = false;
        for (const DropboxMetadata& entry : result->entries) {
            if (entry.tag != DET_File) {
                continue;
            }
            const std::size_t slash = entry.path.find_last_of('/');
            const std::string folder =
                slash == std::string::npos ? std::string() : entry.path.substr(0, slash);
            files_.push_back(folder + "/" + entry.displayName);
            fileSizes_.push_back(entry.size);
            foundIndices_.push_back(static_cast<std::int32_t>(files_.size() - 1));
            added = true;
        }
        if (added) {
            flags_ &= ~static_cast<std::uint32_t>(kNoFiles);
            applyFilter();
            reloadTable();
        } else if (files_.empty()) {
            flags_ &= ~static_cast<std::uint32_t>(kFilesFound);
            flags_ |= kNoFiles;
        }
    }
    services_.jobs->releaseSearchResult(this);
    reportStatus();
}

void CsvFileSourceControllerDropbox::onDownloadCompleted(const Download& download) {
    if (download.dropboxPath != pendingDropboxPath_ || (flags_ & kGone) != 0) {
        return;
    }
    bool written = false;
    if (!pendingLocalPath_.empty() && services_.io != nullptr) {
        io::AtomicFileRWStream stream(services_.io, pendingLocalPath_.c_str(), "wb");
        written = stream.isOpen() && stream.write(download.bytes.data(), download.bytes.size()) ==
                                         static_cast<std::uint64_t>(download.bytes.size());
        written = stream.close() && written;
    }
    if (written) {
        downloadedFiles_.push_back(pendingLocalPath_);
        if ((flags_ & kDownloading) != 0) {
            flags_ &= ~static_cast<std::uint32_t>(kDownloading);
            flags_ |= kDownloaded;
            reportStatus();
        }
        return;
    }
    if (services_.errors != nullptr &&
        !services_.errors->hasProjectErrorWithCode(sys::uuid_t{}, kWriteFailedCode)) {
        addError(kWriteFailedCode, 1, sys::uuid_t{}, "");
    }
    flags_ &= ~static_cast<std::uint32_t>(kDownloading);
    flags_ |= kError;
    reportStatus();
}

void CsvFileSourceControllerDropbox::onJobError(const JobError& error) {
    if ((flags_ & kGone) != 0) {
        return;
    }
    flags_ &= ~static_cast<std::uint32_t>(kDownloading);
    flags_ |= kError;
    if (error.jobType == EDJ_Search) {
        setSearching(false);
        flags_ &= ~static_cast<std::uint32_t>(kSearching);
    }
    const std::int32_t code = cloudErrorCodeForDropboxError(error.errorKind);
    const std::int32_t category = cloudErrorCategoryForJob(error.jobType);
    switch (error.errorKind) {
    case DBE_TimedOut:
        break;
    case DBE_Unauthorized:
    case DBE_BadRequest:
    case DBE_NoConnection:
    case DBE_ServerError:
        if (error.errorKind == DBE_Unauthorized && services_.accounts != nullptr) {
            services_.accounts->setState(kCsvDropboxAccountSignedOut);
        }
        if (services_.errors != nullptr && !services_.errors->hasErrorWithCode(code)) {
            addError(code, category, sys::uuid_t{}, error.detail.c_str());
        }
        break;
    default:
        if (services_.errors != nullptr && !services_.errors->hasProjectErrorWithCode(projectId_, code)) {
            addError(code, category, projectId_, error.detail.c_str());
        }
        break;
    }
    reportStatus();
}

void CsvFileSourceControllerDropbox::addError(std::int32_t code, std::int32_t category,
                                              const sys::uuid_t& project, const char* detail) {
    CloudErrorEntry entry;
    entry.code = code;
    entry.category = category;
    entry.projUUID = project;
    std::strncpy(entry.detail, detail, sizeof entry.detail - 1);
    services_.errors->addError(entry);
}

void CsvFileSourceControllerDropbox::reportStatus() {
    if ((flags_ & kGone) != 0 || !isViewLoaded()) {
        return;
    }
    const bool authorized = (flags_ & kAuthorized) != 0;
    searchBar_->setEnabled(authorized);
    table_->setEnabled(authorized);
    refreshButton_->setEnabled((flags_ & kSearching) == 0);
    if (onPrimaryAction) {
        onPrimaryAction(2, false);
    }
    CsvSourceStatus status;
    status.flags = flags_;
    if ((flags_ & kError) != 0) {
        refreshButton_->setEnabled(false);
        searchBar_->setEnabled(false);
        table_->setEnabled(false);
        if (activity_) {
            activity_->stopAnimating();
        }
        if (onPrimaryAction) {
            onPrimaryAction(1, true);
        }
    } else if ((flags_ & kDownloading) != 0) {
        table_->setEnabled(false);
        refreshButton_->setEnabled(false);
        searchBar_->setEnabled(false);
        status.text = csvDropboxFileName(pendingLocalPath_.empty() ? pendingDropboxPath_ : pendingLocalPath_);
    } else if ((flags_ & kDownloaded) != 0) {
        status.text = pendingLocalPath_;
        status.sourceKind = kSourceDropbox;
    }
    if (onStatus) {
        onStatus(status);
    }
}

void CsvFileSourceControllerDropbox::showErrors() {
    if (services_.errors == nullptr) {
        return;
    }
    CloudErrorFilter filter;
    filter.projectUUID = projectId_;
    filter.groups = kCloudErrorGroupGlobal | kCloudErrorGroupProject;
    auto dialog = std::make_shared<CloudErrorDialog>(services_.errors, filter);
    dialog->setListTitle(ui::localized(ui::TextId::DropboxErrors));
    dialog->setMessage(ui::localized(ui::TextId::FollowingErrorsOccurredDuring));
    dialog->show(false);
}

} // namespace devicemanagement
