#pragma once

#include "fendra_fwd.h"
#include "projects/project_device.h"
#include "ui/dialog.h"
#include "ui/ui_fwd.h"
#include "utils/fixed_function.h"

#include <cstdint>
#include <memory>
#include <string>

// The dialog that shows a camera whose local record and cloud record differ, field by field with every
// differing value marked, and lets the user keep one of the two. It only reports the choice to its opener
// (the files are handled by the model and the storage connector): 2 keep the local file, 1 keep the cloud
// file. A choice that touches a finished camera is confirmed in a warning first; Cancel or the warning's
// Cancel leave everything as it is.
//
// Main thread only.

class CloudFileConflictDialog final : public ui::UIDialog {
public:
    // Resolution codes handed to the opener.
    static constexpr int kResolutionNone = 0;
    static constexpr int kResolutionKeepCloud = 1;
    static constexpr int kResolutionKeepLocal = 2;
    // Choices of the options.
    static constexpr int kChoiceLocal = 0;
    static constexpr int kChoiceCloud = 1;

    // A conflict between the local and the cloud version of a project file, by kind.
    struct FileConflict {
        static constexpr std::int32_t kDeviceFile = 1;
        explicit FileConflict(std::int32_t conflictKind) : kind(conflictKind) {}
        virtual ~FileConflict() = default;
        std::int32_t kind;
    };
    // The two versions of a camera's device file.
    struct DeviceFileConflict final : FileConflict {
        DeviceFileConflict(const project::Device& localRecord, const project::Device& cloudRecord)
            : FileConflict(kDeviceFile), local(localRecord), cloud(cloudRecord) {}
        project::Device local;
        project::Device cloud;
    };

    // `conflict` must be a device file conflict (fatal otherwise); the dialog keeps copies of both records.
    CloudFileConflictDialog(UISize size, const FileConflict& conflict);
    ~CloudFileConflictDialog() override;

    std::shared_ptr<ui::UIView> createContentView(UISize containerSize) override;
    void prepareToShow() override;

    // OK: shows the two options at the OK button.
    void showOptions();
    // What a press of an option does: closes the options, then resolves or asks for confirmation.
    void choose(int choice);
    const std::shared_ptr<FileConflictViewController>& getComparison() const { return comparison_; }
    const std::shared_ptr<ConflictSolutionOptionsController>& getOptions() const { return options_; }
    const std::shared_ptr<ui::UIDialog>& getWarning() const { return warning_; }
    const std::u16string& getMessage() const { return message_; }

    // Called at most once, with kResolutionKeepLocal or kResolutionKeepCloud.
    utils::FixedFunction<void(int)> onResolved;

private:
    void resolve(int code);

    project::Device local_;
    project::Device cloud_;
    std::shared_ptr<FileConflictViewController> comparison_;
    std::shared_ptr<ConflictSolutionOptionsController> options_;
    std::shared_ptr<ui::UIPopoverController_Deprecated> optionsPopover_;
    std::shared_ptr<ui::UIDialog> warning_;
    std::shared_ptr<ui::UITextBox> header_;
    std::u16string message_;
    bool resolved_ = false;
};
