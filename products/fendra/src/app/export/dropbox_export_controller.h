#pragma once
// "Dropbox export": the local export's form and report job without a target folder, after which the
// generated folder is uploaded into a new folder below "/VarnethKelvara/Export". The bar shows the upload's
// progress; upload errors become entries of the cloud error list (one per code, for the project or for the
// account), the remote folder is removed and "Show errors" lists them. An upload that an earlier export
// left unfinished is offered for resumption, and quitting a running upload asks first. Main thread only.

#include "cloud/cloud_export_manager.h"
#include "export/local_export_controller.h"
#include "fendra_fwd.h"

#include <cstdint>
#include <vector>

class DropboxExportController final : public LocalExportController {
public:
    enum State : std::uint32_t {
        kLinked = 2,
        kUploading = 4,
        kFinished = 8,
        kFailed = 16,
        kUnfinished = 32,
    };

    DropboxExportController(ExportScreenContext context, DropboxAccountManager* accounts,
                            CloudExportManager* uploads, CloudErrorManager* errors);
    ~DropboxExportController() override;

    void viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) override;
    void viewWillDisappear(ui::UIViewController* replacing) override;
    void onReportJobFinished(std::int32_t result) override;

    bool resumeExport();
    void showErrors();

    // ---- inspection
    std::uint32_t state() const { return state_; }
    const CloudExportBatchJob& job() const { return job_; }
    std::size_t addedErrorCount() const { return addedErrors_.size(); }

private:
    struct AddedError {
        sys::uuid_t projectId{};
        std::int32_t code = 0;
    };

    static void onAccountEvent(void* self, const DropboxAccountEvent* event);
    static void onUploadEvent(void* self, const CloudExportEvent* event);
    void handleUpload(const CloudExportEvent& event);
    void addUploadError(const CloudErrorEntry& entry);
    void startExport() override;
    void openAccountSettings();
    void updateState();
    void showStateMessage();
    void cancelUpload();
    void confirmQuit();
    void setCancelAsks(bool asks);

    DropboxAccountManager* accounts_;
    CloudExportManager* uploads_;
    CloudErrorManager* errors_;
    std::uint32_t state_ = 0;
    CloudExportBatchJob job_;
    std::vector<AddedError> addedErrors_;
    bool uploadListening_ = false;
    bool asking_ = false;
    ModalWorkflowBaseDialog::CancelHandler savedCancel_;
};
