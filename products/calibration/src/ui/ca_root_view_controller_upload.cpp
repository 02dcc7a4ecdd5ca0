// Writing the finished calibration of the active view into the camera: the lens and pose of the kernel's
// result with the compact project as private data, so that the camera keeps what the calibration was made
// from. The upload runs in the camera source; the update polls its ticket.
#include "ui/ca_root_view_controller.h"

#include "calibration/ca_kernel.h"
#include "calibration/ca_kernel_result.h"
#include "data/ca_camera_upload.h"
#include "io/stream.h"
#include "project/ca_project.h"
#include "project/ca_project_file.h"

#include <memory>

bool CaRootViewController::uploadCalibration() {
    CaImageSource* source = getProjectImageSource(project_);
    if (source == nullptr || getImageSourceType(source) != CaImageSource::TypeCamera || kernel_ == nullptr ||
        uploadState_ == UploadState::Running) {
        return false;
    }
    // The camera takes the same result an export would write, and nothing when an export is refused.
    CaExportRefusal refusal = CaExportRefusal::None;
    const CaKernelResult& result = resultForCurrentMarks(&refusal);
    if (refusal != CaExportRefusal::None) {
        showUploadRefusal(refusal);
        return false;
    }
    storeCurrentView();
    const auto active = static_cast<size_t>(data_.view_active_idx);
    const uint64_t hash = CaKernelResult::computeParameterHash(result);
    data_.info.views[active].result_hash = hash;
    data_.info.views[active].complete = 1;

    auto request = std::make_unique<CaCalibrationUploadRequest>();
    CaKernelResult::getCameraModelParameters(result, request->intrinsics, request->pose);
    // The copy kept in the camera names the uploaded result in its active view's descriptor.
    CaProjectData compact = data_;
    compact.info.views[active].uploaded_hash = hash;
    CaProjectSaveOptions options;
    options.mode = PSM_Compact;
    io::BufferRWStream stream(request->privateData.data, sizeof(request->privateData.data));
    if (!writeCalProject(compact, &stream, options)) {
        return false;
    }
    request->privateData.size = static_cast<uint32_t>(stream.tell());

    CaImageSourceCommand command(CaImageSourceCommand::UploadCalibration);
    command.pointers.pointerA = request.get();
    const CaImageSourceTicket ticket = sendImageSourceCommand(source, command);
    if (ticket.status != CaImageSourceTicket::Running && ticket.status != CaImageSourceTicket::Done) {
        uploadState_ = UploadState::Failed;
        return false;
    }
    uploadTicket_ = ticket.id;
    uploadHash_ = hash;
    uploadView_ = data_.view_active_idx;
    uploadState_ = UploadState::Running;
    if (ticket.status == CaImageSourceTicket::Done) {
        pollUpload();
    }
    return true;
}

CaRootViewController::UploadState CaRootViewController::getUploadState() const {
    if (uploadState_ != UploadState::Done) {
        return uploadState_;
    }
    const bool holdsCurrent = kernel_ != nullptr && uploadView_ == data_.view_active_idx &&
                              kernel_->current.serial == kernel_->jobSerial &&
                              CaKernelResult::computeParameterHash(kernel_->current) == uploadHash_;
    return holdsCurrent ? UploadState::Done : UploadState::None;
}

void CaRootViewController::pollUpload() {
    if (uploadState_ != UploadState::Running) {
        return;
    }
    CaImageSource* source = getProjectImageSource(project_);
    const CaImageSourceTicket ticket =
        source != nullptr ? pollImageSourceCommand(source, uploadTicket_) : CaImageSourceTicket{};
    if (ticket.status == CaImageSourceTicket::Running) {
        return;
    }
    uploadTicket_ = 0;
    if (ticket.status != CaImageSourceTicket::Done) {
        uploadState_ = UploadState::Failed;
        return;
    }
    uploadState_ = UploadState::Done;
    if (uploadView_ >= 0 && static_cast<size_t>(uploadView_) < data_.info.views.size()) {
        data_.info.views[static_cast<size_t>(uploadView_)].uploaded_hash = uploadHash_;
    }
}
