#pragma once
// "Import from Dropbox": the step of the device list import that finds the text files in the user's
// Dropbox, lists them under a search field and downloads the one the user taps into the project's folder.
// It reports its state to the import workflow as a CsvSourceStatus; the report with kDownloaded carries the
// local path of the copy, which the workflow reads as it would a local file.
//
// A copy never replaces a file that is already there: it takes a free name beside it. The copies written
// are deleted when the step goes, and nothing else is. Dropbox errors and failed writes become entries of
// the cloud error list, shown with "Show errors".
//
// Main thread only. Job events arrive on the Dropbox threads and are posted to the main task queue; the
// step's queued tasks are withdrawn when it goes.

#include "common/modalworkflowbasedialog.h"
#include "fendra_fwd.h"
#include "io/io_fwd.h"
#include "sys/uuid.h"
#include "ui/search_bar.h"
#include "ui/table_view_cell.h"
#include "ui/table_view_data_source.h"
#include "ui/ui_fwd.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace devicemanagement {

struct CsvSourceStatus {
    std::uint32_t flags = 0;
    // kDownloading: the copy's file name; kDownloaded: its full local path; otherwise empty.
    std::string text;
    // 2 (Dropbox) with kDownloaded, else 0.
    std::int32_t sourceKind = 0;
};

// UTF-8 (a Dropbox path, a local path) as UTF-16, cut after `maxUnits` units.
std::u16string csvSourceText(const std::string& utf8, std::size_t maxUnits = std::u16string::npos);

// What the step needs of the program; without all four managers it cannot be offered.
struct CsvDropboxServices {
    DropboxAccountManager* accounts = nullptr;
    DropboxManager* jobs = nullptr;
    CloudErrorManager* errors = nullptr;
    io::IOManager* io = nullptr;
    // Shows the Dropbox sign-in dialog.
    std::function<void()> openAccountSettings;

    bool isComplete() const {
        return accounts != nullptr && jobs != nullptr && errors != nullptr && io != nullptr;
    }
};

// One Dropbox text file: its name above its full path.
class CsvFileCell final : public ui::UITableViewCell {
public:
    CsvFileCell();
    ~CsvFileCell() override;

    void configure(const std::string& dropboxPath);
    void onSelectionStateChanged() override;

    const ui::UILabel& nameLabel() const { return *name_; }
    const ui::UILabel& pathLabel() const { return *path_; }

private:
    std::shared_ptr<ui::UILabel> name_;
    std::shared_ptr<ui::UILabel> path_;
};

class CsvFileSourceControllerDropbox final : public ModalWorkflowController,
                                             public ui::IUITableViewDataSource,
                                             public ui::IUITableViewDelegate,
                                             public ui::IUISearchBarDelegate {
public:
    enum Flag : std::uint32_t {
        kAuthorized = 0x1,
        kNoFiles = 0x2,
        kFilesFound = 0x4,
        kDownloading = 0x8,
        kDownloaded = 0x10,
        kGone = 0x20,
        kError = 0x200,
        kSearching = 0x400,
    };
    static constexpr std::int32_t kSourceDropbox = 2;
    // The cloud error of a copy that could not be written.
    static constexpr std::int32_t kWriteFailedCode = 7;

    // `downloadFolder`: the project's folder (ending in '/'); empty when the project was never saved.
    CsvFileSourceControllerDropbox(const sys::uuid_t& projectId, std::string downloadFolder,
                                   CsvDropboxServices services);
    ~CsvFileSourceControllerDropbox() override;

    // ---- UIViewController
    std::shared_ptr<ui::UIView> onLoadView() override;
    void viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) override;
    void viewWillDisappear(ui::UIViewController* replacing) override;

    // ---- IUITableViewDataSource, IUITableViewDelegate
    int numberOfRowsInSection(int section) override;
    std::shared_ptr<ui::UITableViewCell> cellForRow(ui::UITableView& table, int row,
                                                    bool heightChanged) override;
    std::shared_ptr<ui::UITableViewCell> createCell(int reuseType) override;
    float heightForRow(int row) override;
    void didSelectRow(int row) override;

    // ---- IUISearchBarDelegate
    void searchTextChanged(const utils::WString& text, bool committed) override;

    // Searches the whole Dropbox for text files (only while the account is authorised).
    void startSearch();
    // The cloud errors of the import in a dialog ("Show errors").
    void showErrors();

    std::function<void(const CsvSourceStatus& status)> onStatus;
    // (kind 0 Import, 1 Show errors, 2 Next; enabled)
    std::function<void(int kind, bool enabled)> onPrimaryAction;

    // ---- inspection
    std::uint32_t flags() const { return flags_; }
    const std::vector<std::string>& files() const { return files_; }
    const std::vector<std::int32_t>& visibleIndices() const { return visibleIndices_; }
    const std::vector<std::string>& downloadedFiles() const { return downloadedFiles_; }
    const std::string& pendingTarget() const { return pendingLocalPath_; }
    ui::UITableView* table() const { return table_.get(); }
    ui::UISearchBar* searchBar() const { return searchBar_.get(); }
    ui::UIButton* refreshButton() const { return refreshButton_.get(); }

private:
    struct Download;
    struct JobError;

    static void accountListener(void* context, const DropboxAccountEvent* event);
    static void jobListener(void* context, const DropboxEvent* event);
    static void searchResultsTask(void* context, void* payload, std::uint64_t size);
    static void downloadTask(void* context, void* payload, std::uint64_t size);
    static void jobErrorTask(void* context, void* payload, std::uint64_t size);
    static void releaseDownloadTask(void* context, void* payload, std::uint64_t size);
    static void releaseJobErrorTask(void* context, void* payload, std::uint64_t size);

    void onAccountStateChanged(std::int32_t state);
    void onSearchResults();
    void onDownloadCompleted(const Download& download);
    void onJobError(const JobError& error);
    void reportStatus();
    void applyFilter();
    void clearLists();
    void setSearching(bool searching);
    void reloadTable();
    // The file's place in the download folder under a name that nothing has yet; empty when none is free.
    std::string freeTarget(const std::string& fileName) const;
    void addError(std::int32_t code, std::int32_t category, const sys::uuid_t& project, const char* detail);

    sys::uuid_t projectId_{};
    std::string downloadFolder_;
    CsvDropboxServices services_;
    std::vector<std::string> files_;
    // The size the search gave each of files_.
    std::vector<std::int64_t> fileSizes_;
    std::vector<std::int32_t> foundIndices_;
    std::vector<std::int32_t> visibleIndices_;
    std::vector<std::string> downloadedFiles_;
    std::string pendingDropboxPath_;
    std::string pendingLocalPath_;
    std::u16string filter_;
    std::uint32_t flags_ = 0;
    bool listening_ = false;
    std::shared_ptr<ui::UITableView> table_;
    std::shared_ptr<ui::UIView> topBar_;
    std::shared_ptr<ui::UISearchBar> searchBar_;
    std::shared_ptr<ui::UIButton> refreshButton_;
    std::shared_ptr<ui::UIActivityIndicatorView> activity_;
};

} // namespace devicemanagement
