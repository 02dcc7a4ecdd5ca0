#include "app/platform/file_picker.h"

#include "app/platform/file_path_dialog.h"

#include "app/platform/application_common.h"
#include "sys/task_queue.h"
#include "ui/popover_controller.h"
#include "ui/popover_options.h"
#include "utils/string.h"
#include "utils/unicode.h"

#include <chrono>
#include <cstring>
#include <pthread.h>
#include <systemd/sd-bus.h>

namespace app {

namespace {

constexpr char kPickerPortalService[] = "org.freedesktop.portal.Desktop";
constexpr char kPickerPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kPickerPortalInterface[] = "org.freedesktop.portal.FileChooser";
constexpr char kPickerRequestInterface[] = "org.freedesktop.portal.Request";
constexpr std::uint64_t kPickerCallTimeoutUs = 10'000'000;
constexpr std::uint64_t kPickerWaitSliceUs = 100'000;
constexpr std::uint32_t kPickerPortalCancelled = 1;

struct PickerAnswer {
    std::string handle;
    std::string portal; // unique name of the portal that answered the call
    bool done = false;
    std::uint32_t response = 2;
    std::vector<std::string> uris;
};

// A local file URI as a path; empty for anything else (another host, a NUL, bad escapes).
std::string pickerPathFromUri(const std::string& uri) {
    constexpr char kPrefix[] = "file://";
    if (uri.compare(0, sizeof kPrefix - 1, kPrefix) != 0) {
        return {};
    }
    std::size_t at = sizeof kPrefix - 1;
    if (uri.compare(at, 9, "localhost") == 0) {
        at += 9;
    }
    if (at >= uri.size() || uri[at] != '/') {
        return {};
    }
    std::string path;
    for (; at < uri.size(); ++at) {
        char c = uri[at];
        if (c == '%') {
            const int high = at + 2 < uri.size() ? utils::hexDigitValue(uri[at + 1]) : -1;
            const int low = at + 2 < uri.size() ? utils::hexDigitValue(uri[at + 2]) : -1;
            if (high < 0 || low < 0) {
                return {};
            }
            c = static_cast<char>(high * 16 + low);
            at += 2;
        }
        if (c == 0) {
            return {};
        }
        path += c;
    }
    return path;
}

int pickerOnSignal(sd_bus_message* message, void* userData, sd_bus_error*) {
    auto* answer = static_cast<PickerAnswer*>(userData);
    const char* path = sd_bus_message_get_path(message);
    const char* sender = sd_bus_message_get_sender(message);
    // Only the portal that took the call may answer it, on the request it made.
    if (answer->done || answer->handle.empty() || path == nullptr || answer->handle != path ||
        sender == nullptr || answer->portal != sender) {
        return 0;
    }
    std::uint32_t response = 2;
    if (sd_bus_message_read(message, "u", &response) < 0 ||
        sd_bus_message_enter_container(message, 'a', "{sv}") < 0) {
        answer->done = true;
        return 0;
    }
    while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
        const char* key = nullptr;
        if (sd_bus_message_read(message, "s", &key) < 0) {
            break;
        }
        if (key != nullptr && std::strcmp(key, "uris") == 0 &&
            sd_bus_message_enter_container(message, 'v', "as") > 0) {
            if (sd_bus_message_enter_container(message, 'a', "s") > 0) {
                const char* uri = nullptr;
                while (sd_bus_message_read(message, "s", &uri) > 0) {
                    answer->uris.emplace_back(uri);
                }
                sd_bus_message_exit_container(message);
            }
            sd_bus_message_exit_container(message);
        } else {
            sd_bus_message_skip(message, "v");
        }
        sd_bus_message_exit_container(message);
    }
    answer->response = response;
    answer->done = true;
    return 0;
}

sd_bus* pickerOpenBus(const std::string& address) {
    sd_bus* bus = nullptr;
    if (address.empty()) {
        return sd_bus_open_user(&bus) >= 0 ? bus : nullptr;
    }
    if (sd_bus_new(&bus) < 0) {
        return nullptr;
    }
    if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
        sd_bus_start(bus) < 0) {
        sd_bus_unref(bus);
        return nullptr;
    }
    return bus;
}

bool pickerAppendOptions(sd_bus_message* call, const FilePickerServicePortal::Job& job,
                         const std::string& token) {
    bool ok = sd_bus_message_open_container(call, 'a', "{sv}") >= 0 &&
              sd_bus_message_append(call, "{sv}", "handle_token", "s", token.c_str()) >= 0 &&
              sd_bus_message_append(call, "{sv}", "modal", "b", 1) >= 0;
    if (ok && job.kind == FilePickerRequest::kOpen) {
        ok = sd_bus_message_append(call, "{sv}", "multiple", "b", job.multipleSelection ? 1 : 0) >= 0;
    }
    if (ok && job.kind == FilePickerRequest::kFolder) {
        ok = sd_bus_message_append(call, "{sv}", "directory", "b", 1) >= 0;
    }
    if (ok && job.kind != FilePickerRequest::kFolder && !job.patterns.empty()) {
        // One filter {name, [(0, glob)...]} holding every pattern.
        ok = sd_bus_message_open_container(call, 'e', "sv") >= 0 &&
             sd_bus_message_append(call, "s", "filters") >= 0 &&
             sd_bus_message_open_container(call, 'v', "a(sa(us))") >= 0 &&
             sd_bus_message_open_container(call, 'a', "(sa(us))") >= 0 &&
             sd_bus_message_open_container(call, 'r', "sa(us)") >= 0 &&
             sd_bus_message_append(call, "s", job.filterName.c_str()) >= 0 &&
             sd_bus_message_open_container(call, 'a', "(us)") >= 0;
        for (std::size_t i = 0; ok && i < job.patterns.size(); ++i) {
            ok = sd_bus_message_append(call, "(us)", 0u, job.patterns[i].c_str()) >= 0;
        }
        ok = ok && sd_bus_message_close_container(call) >= 0 && sd_bus_message_close_container(call) >= 0 &&
             sd_bus_message_close_container(call) >= 0 && sd_bus_message_close_container(call) >= 0 &&
             sd_bus_message_close_container(call) >= 0;
    }
    if (ok && !job.defaultFolder.empty()) {
        // A byte array with its NUL, as the portal takes paths.
        ok = sd_bus_message_open_container(call, 'e', "sv") >= 0 &&
             sd_bus_message_append(call, "s", "current_folder") >= 0 &&
             sd_bus_message_open_container(call, 'v', "ay") >= 0 &&
             sd_bus_message_append_array(call, 'y', job.defaultFolder.c_str(),
                                         job.defaultFolder.size() + 1) >= 0 &&
             sd_bus_message_close_container(call) >= 0 && sd_bus_message_close_container(call) >= 0;
    }
    if (ok && job.kind == FilePickerRequest::kSave) {
        ok = sd_bus_message_append(call, "{sv}", "current_name", "s", job.defaultFileName.c_str()) >= 0;
    }
    return ok && sd_bus_message_close_container(call) >= 0;
}

std::vector<std::uint8_t> pickerBuildResponse(std::uint32_t status, const std::vector<std::string>& paths) {
    FilePickerResponse header{status, 16, 0, 0};
    std::vector<std::uint8_t> block(sizeof header);
    if (status == FilePickerResponse::kChosen) {
        for (const std::string& path : paths) {
            block.insert(block.end(), path.begin(), path.end());
            block.push_back(0);
        }
        header.count = static_cast<std::uint32_t>(paths.size());
        header.firstLength = static_cast<std::uint32_t>(paths.front().size());
        header.size = static_cast<std::uint32_t>(block.size());
    }
    std::memcpy(block.data(), &header, sizeof header);
    return block;
}

} // namespace

std::vector<std::string> FilePickerResponse::paths() const {
    std::vector<std::string> out;
    const char* at = reinterpret_cast<const char*>(this + 1);
    const char* end = reinterpret_cast<const char*>(this) + size;
    for (std::uint32_t i = 0; i < count && at < end; ++i) {
        const std::size_t length = strnlen(at, static_cast<std::size_t>(end - at));
        out.emplace_back(at, length);
        at += length + 1;
    }
    return out;
}

FilePickerServicePortal::FilePickerServicePortal(sys::TaskQueueManaged* mainQueue, std::string busAddress,
                                                 std::uint32_t timeoutMs)
    : mainQueue_(mainQueue), busAddress_(std::move(busAddress)), timeoutMs_(timeoutMs) {}

FilePickerServicePortal::~FilePickerServicePortal() {
    stopping_ = true;
    if (worker_.joinable()) {
        worker_.join();
    }
    mainQueue_->invalidateContext(this, nullptr);
    if (pending_ != 0 && completion_ != nullptr) {
        completion_(userData_, nullptr);
    }
}

std::uint64_t FilePickerServicePortal::pickFiles(const FilePickerRequest& request,
                                                 FilePickerCompletion completion, void* userData) {
    if (pending_ != 0) {
        return 0;
    }
    if (worker_.joinable()) {
        worker_.join();
    }
    if (++counter_ == 0) {
        counter_ = 1;
    }
    Job job;
    job.kind = request.kind;
    job.multipleSelection = request.multipleSelection;
    for (int i = 0; i < request.filterCount && i < FilePickerRequest::kMaxFilters; ++i) {
        if (request.filters[i].pattern == nullptr) {
            continue;
        }
        // "*.jpg;*.jpeg" holds several patterns.
        std::string patterns = request.filters[i].pattern;
        std::size_t start = 0;
        while (start <= patterns.size()) {
            const std::size_t end = patterns.find(';', start);
            const std::string one = patterns.substr(start, end - start);
            if (!one.empty()) {
                job.patterns.push_back(one);
            }
            if (end == std::string::npos) {
                break;
            }
            start = end + 1;
        }
    }
    job.filterName = request.filterName != nullptr ? utils::toUtf8(request.filterName) : std::string("Files");
    job.defaultFolder = request.defaultFolder != nullptr ? request.defaultFolder : "";
    job.defaultFileName = request.defaultFileName != nullptr ? request.defaultFileName : "";
    job.id = counter_;
    completion_ = completion;
    userData_ = userData;
    pending_ = counter_;
    worker_ = std::thread([this, job = std::move(job)]() mutable { work(std::move(job)); });
    return pending_;
}

void FilePickerServicePortal::work(Job job) {
    pthread_setname_np(pthread_self(), "file_picker");
    PickerAnswer answer;
    std::uint32_t status = FilePickerResponse::kFailed;
    std::vector<std::string> paths;
    sd_bus* bus = pickerOpenBus(busAddress_);
    sd_bus_slot* match = nullptr;
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const std::string token = "kelvara" + std::to_string(job.id);
    // The match goes in before the call, so that an answer cannot come before it.
    if (bus != nullptr &&
        sd_bus_match_signal(bus, &match, nullptr, nullptr, kPickerRequestInterface, "Response",
                            pickerOnSignal, &answer) >= 0 &&
        sd_bus_message_new_method_call(bus, &call, kPickerPortalService, kPickerPortalPath,
                                       kPickerPortalInterface,
                                       job.kind == FilePickerRequest::kSave ? "SaveFile" : "OpenFile") >= 0 &&
        sd_bus_message_append(call, "ss", "",
                              job.kind == FilePickerRequest::kFolder ? "Kelvara" : "Kelvara") >= 0 &&
        pickerAppendOptions(call, job, token) &&
        sd_bus_call(bus, call, kPickerCallTimeoutUs, &error, &reply) >= 0) {
        const char* handle = nullptr;
        const char* portal = sd_bus_message_get_sender(reply);
        if (sd_bus_message_read(reply, "o", &handle) >= 0 && handle != nullptr && portal != nullptr) {
            answer.handle = handle;
            answer.portal = portal;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs_);
            while (!answer.done && !stopping_ && std::chrono::steady_clock::now() < deadline) {
                const int processed = sd_bus_process(bus, nullptr);
                if (processed < 0) {
                    break;
                }
                if (processed == 0) {
                    sd_bus_wait(bus, kPickerWaitSliceUs);
                }
            }
            if (!answer.done) {
                // Given up: the portal's dialog is closed, the request ends as failed.
                sd_bus_call_method(bus, kPickerPortalService, answer.handle.c_str(), kPickerRequestInterface,
                                   "Close", nullptr, nullptr, "");
            }
        }
    }
    if (answer.done && answer.response == 0) {
        for (const std::string& uri : answer.uris) {
            std::string path = pickerPathFromUri(uri);
            if (!path.empty()) {
                paths.push_back(std::move(path));
            }
        }
        status = paths.empty() ? FilePickerResponse::kFailed : FilePickerResponse::kChosen;
    } else if (answer.done && answer.response == kPickerPortalCancelled) {
        status = FilePickerResponse::kCancelled;
    }
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
    sd_bus_slot_unref(match);
    if (bus != nullptr) {
        sd_bus_flush_close_unref(bus);
    }
    const std::vector<std::uint8_t> block = pickerBuildResponse(status, paths);
    mainQueue_->dispatch(&FilePickerServicePortal::onResponse, this, block.data(), block.size(),
                         "app::FilePickerServicePortal::onFilePickerResponse");
}

void FilePickerServicePortal::onResponse(void* context, void* payload, std::uint64_t size) {
    KV_ASSERT_OWNER_THREAD(static_cast<const FilePickerServicePortal*>(context)->thread_);
    auto* self = static_cast<FilePickerServicePortal*>(context);
    if (self->pending_ == 0) {
        return;
    }
    const FilePickerCompletion completion = self->completion_;
    void* userData = self->userData_;
    self->pending_ = 0;
    self->completion_ = nullptr;
    self->userData_ = nullptr;
    const auto* response = static_cast<const FilePickerResponse*>(payload);
    if (completion != nullptr) {
        completion(userData, size >= sizeof(FilePickerResponse) ? response : nullptr);
    }
}

FilePickerService* createFilePickerService(sys::TaskQueueManaged* mainQueue) {
    return new FilePickerServicePortal(mainQueue, std::string());
}

void destroyFilePickerService(FilePickerService* service) {
    delete service;
}

UIFilePicker::UIFilePicker(ApplicationServices& services)
    : ui::UINavigationController(3), services_(services), self_(std::make_shared<UIFilePicker*>(this)) {}

UIFilePicker::~UIFilePicker() {
    *self_ = nullptr;
    onCompletion = nullptr;
}

bool UIFilePicker::present(const FilePickerRequest& request) {
    presetPath_.clear();
    if (request.defaultFolder != nullptr && request.defaultFolder[0] != 0) {
        presetPath_ = request.defaultFolder;
        if (presetPath_.back() != '/') {
            presetPath_ += '/';
        }
    }
    if (request.defaultFileName != nullptr) {
        presetPath_ += request.defaultFileName;
    }
    if (services_.filePicker == nullptr) {
        askForPath();
        return true;
    }
    auto* ticket = new std::shared_ptr<UIFilePicker*>(self_);
    if (services_.filePicker->pickFiles(request, &UIFilePicker::onServiceResponse, ticket) == 0) {
        delete ticket;
        return false;
    }
    ui::UIPopoverOptions options;
    options.contentSize = UISize{500, 500};
    options.backgroundColor = UIColor{0, 0, 0, 0};
    options.shadowInset = 0;
    options.shadowRadius = 0;
    options.modal = true;
    options.permittedArrows = ui::Arrow::None;
    options.appearAnimation = 0;
    options.layoutMode = 0;
    auto popover = std::make_shared<ui::UIPopoverController_Deprecated>();
    std::shared_ptr<ui::UIViewController> self =
        std::static_pointer_cast<ui::UIViewController>(shared_from_this());
    popover->setContentViewController(self, &options);
    popover_ = popover;
    popover->present(false);
    return true;
}

void UIFilePicker::onServiceResponse(void* userData, const FilePickerResponse* response) {
    std::unique_ptr<std::shared_ptr<UIFilePicker*>> ticket(
        static_cast<std::shared_ptr<UIFilePicker*>*>(userData));
    UIFilePicker* picker = **ticket;
    if (picker == nullptr) {
        return;
    }
    if (auto popover = picker->popover_.lock()) {
        picker->popover_.reset();
        popover->dismiss(1);
    }
    if (response == nullptr || response->status == FilePickerResponse::kFailed) {
        picker->askForPath();
        return;
    }
    picker->complete(*response);
}

void UIFilePicker::askForPath() {
    auto dialog = std::make_shared<FilePathDialog>(presetPath_);
    const std::weak_ptr<FilePathDialog> weak = dialog;
    const std::shared_ptr<UIFilePicker*> self = self_;
    // The dialog holds the picker, whose owner may have let it go once it asked.
    std::shared_ptr<UIFilePicker> keep = std::static_pointer_cast<UIFilePicker>(shared_from_this());
    dialog->okHandler = [weak, keep](ui::UIDialog*, const ui::UIEvent&) {
        const std::shared_ptr<FilePathDialog> shown = weak.lock();
        if (shown == nullptr) {
            return;
        }
        const std::string path = shown->path();
        shown->dismiss();
        std::vector<std::uint8_t> block(sizeof(FilePickerResponse) + path.size() + 1, 0);
        const FilePickerResponse header{FilePickerResponse::kChosen, static_cast<std::uint32_t>(block.size()),
                                        1, static_cast<std::uint32_t>(path.size())};
        std::memcpy(block.data(), &header, sizeof header);
        std::memcpy(block.data() + sizeof header, path.data(), path.size());
        keep->complete(*reinterpret_cast<const FilePickerResponse*>(block.data()));
    };
    dialog->cancelHandler = [keep](ui::UIDialog*, const ui::UIEvent&) {
        keep->complete(FilePickerResponse{FilePickerResponse::kCancelled, sizeof(FilePickerResponse), 0, 0});
    };
    dialog->show(true);
}

void UIFilePicker::complete(const FilePickerResponse& response) {
    if (onCompletion) {
        onCompletion(*this, response);
    }
}

} // namespace app
