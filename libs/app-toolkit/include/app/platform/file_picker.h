#pragma once

#include "app/app_fwd.h"
#include "sys/sys_fwd.h"
#include "sys/thread_checker.h"
#include "ui/navigation_controller.h"
#include "ui/ui_fwd.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Choosing files or a folder without blocking the main loop: the file picker service asks the desktop
// portal's file chooser (org.freedesktop.portal.FileChooser on the session bus) on a worker thread named
// "file_picker" and posts the chosen paths to the main task queue, where the caller's completion runs. One
// request at a time; a request while one is open is refused. A portal that does not answer within the
// service's time limit is closed and the request ends as failed, so the application never waits on it.
//
// UIFilePicker is the controller screens use: it hands the request to the service and meanwhile shows a
// transparent modal popover that blocks the application, removed when the answer arrives.
//
// Threads: everything but the worker runs on the main thread; the worker touches only its copy of the
// request and its own bus connection.

namespace app {

struct FilePickerFilter {
    const char* pattern = nullptr;  // "*.txt", or several joined with ';' ("*.jpg;*.jpeg")
    const char* mimeType = nullptr; // carried along
    const char* typeIdentifier = nullptr;
};

struct FilePickerRequest {
    static constexpr int kOpen = 0;
    static constexpr int kSave = 1;
    static constexpr int kFolder = 2;
    static constexpr int kMaxFilters = 8;

    int kind = kOpen;
    FilePickerFilter filters[kMaxFilters];
    int filterCount = 0;
    const char16_t* filterName = nullptr; // the one combined filter's display name
    const char* defaultFolder = nullptr;
    const char* defaultFileName = nullptr;
    bool multipleSelection = false;
};

// One packed block: the header and `count` NUL-terminated UTF-8 paths after it.
struct FilePickerResponse {
    static constexpr std::uint32_t kChosen = 0;
    static constexpr std::uint32_t kFailed = 1;
    static constexpr std::uint32_t kCancelled = 2;

    std::uint32_t status;
    std::uint32_t size; // 16 + the sum of (path length + 1)
    std::uint32_t count;
    std::uint32_t firstLength;

    // The paths that follow the header.
    std::vector<std::string> paths() const;
};
static_assert(sizeof(FilePickerResponse) == 16);

using FilePickerCompletion = void (*)(void* userData, const FilePickerResponse* response);

class FilePickerService {
public:
    virtual ~FilePickerService() = default;
    // 0 when a request is still open (refused); otherwise the request's id, never 0. The completion runs
    // exactly once per accepted request: with the answer, or with null when the service ends first.
    virtual std::uint64_t pickFiles(const FilePickerRequest& request, FilePickerCompletion completion,
                                    void* userData) = 0;
};

class FilePickerServicePortal final : public FilePickerService {
public:
    static constexpr std::uint32_t kDefaultTimeoutMs = 30 * 60 * 1000;

    // busAddress empty: the session bus of the environment.
    FilePickerServicePortal(sys::TaskQueueManaged* mainQueue, std::string busAddress,
                            std::uint32_t timeoutMs = kDefaultTimeoutMs);
    ~FilePickerServicePortal() override;

    std::uint64_t pickFiles(const FilePickerRequest& request, FilePickerCompletion completion,
                            void* userData) override;
    bool isBusy() const { return pending_ != 0; }

    // The worker's copy of a request.
    struct Job {
        int kind = 0;
        std::vector<std::string> patterns;
        std::string filterName;
        std::string defaultFolder;
        std::string defaultFileName;
        bool multipleSelection = false;
        std::uint64_t id = 0;
    };

private:
    static void onResponse(void* context, void* payload, std::uint64_t size);
    void work(Job job);

    sys::TaskQueueManaged* mainQueue_;
    std::string busAddress_;
    std::uint32_t timeoutMs_;
    std::thread worker_;
    std::atomic<bool> stopping_{false};
    std::uint64_t counter_ = 0;
    std::uint64_t pending_ = 0;
    FilePickerCompletion completion_ = nullptr;
    void* userData_ = nullptr;
    sys::ThreadChecker thread_; // the main thread, where its posted tasks arrive
};

FilePickerService* createFilePickerService(sys::TaskQueueManaged* mainQueue);
void destroyFilePickerService(FilePickerService* service);

class UIFilePicker final : public ui::UINavigationController {
public:
    explicit UIFilePicker(ApplicationServices& services);
    ~UIFilePicker() override;

    // True when the service took the request; the blocking popover is shown until the answer arrives. A
    // desktop without a file chooser (no service, or the service failed) gets the path typed instead: the
    // dialog says so, and its OK answers with the typed path as chosen, its Cancel as cancelled.
    bool present(const FilePickerRequest& request);

    std::function<void(UIFilePicker& picker, const FilePickerResponse& response)> onCompletion;

private:
    static void onServiceResponse(void* userData, const FilePickerResponse* response);
    void askForPath();
    void complete(const FilePickerResponse& response);

    ApplicationServices& services_;
    std::weak_ptr<ui::UIPopoverController_Deprecated> popover_;
    // What the path dialog starts with: the request's folder and file name.
    std::string presetPath_;
    // Shared with the open request, which outlives a picker that goes away first.
    std::shared_ptr<UIFilePicker*> self_;
};

} // namespace app
