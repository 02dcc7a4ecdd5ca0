#include "export/export_screen_context.h"

#include "app/platform/application_common.h"
#include "app/platform/file_picker.h"
#include "io/io_manager.h"
#include "projects/projects_manager.h"
#include "sys/shell.h"
#include "ui/alert_dialog.h"
#include "ui/button.h"
#include "ui/localized_strings.h"
#include "ui/navigation_bar.h"
#include "utils/string.h"
#include "utils/wformat.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

constexpr char16_t kExportForbidden[] = {u'/', u'\\', u',', u'\'', u';', u':',
                                         u'.', u'<',  u'>', u'*',  u'|', u'?'};

} // namespace

ExportScreenContext makeExportScreenContext(project::Project& project, const AppServices& services,
                                            CloudErrorManager* cloudErrors) {
    ExportScreenContext context;
    context.project = &project;
    context.manager = services.importExport;
    context.io = services.io;
    context.settings = services.userSettings;
    context.accounts = services.dropboxAccounts;
    context.uploads = services.cloudExports;
    context.cloudErrors = cloudErrors;
    app::ApplicationServices* shared = services.application;
    context.choosePath = [shared](const app::FilePickerRequest& request,
                                  ExportScreenContext::PathChosen chosen) {
        if (shared == nullptr) {
            chosen({});
            return;
        }
        auto picker = std::make_shared<app::UIFilePicker>(*shared);
        picker->onCompletion = [chosen](app::UIFilePicker&, const app::FilePickerResponse& response) {
            const std::vector<std::string> paths = response.status == app::FilePickerResponse::kChosen
                                                       ? response.paths()
                                                       : std::vector<std::string>{};
            chosen(paths.empty() ? std::string() : paths.front());
        };
        if (!picker->present(request)) {
            chosen({});
        }
    };
    context.openPath = [](const std::string& path) { return sys::shellOpen(path.c_str()); };
    return context;
}

std::u16string exportFormat(ui::TextId id, int value) {
    char16_t buffer[1024]{};
    const int length =
        utils::formatWideString(buffer, static_cast<int>(std::size(buffer)), ui::localized(id), value);
    return std::u16string(buffer, static_cast<std::size_t>(std::clamp(length, 0, 1023)));
}

std::u16string exportFormat(ui::TextId id, const char16_t* value) {
    char16_t buffer[1024]{};
    const int length =
        utils::formatWideString(buffer, static_cast<int>(std::size(buffer)), ui::localized(id), value);
    return std::u16string(buffer, static_cast<std::size_t>(std::clamp(length, 0, 1023)));
}

std::u16string exportWide(const std::string& utf8) {
    std::vector<char16_t> buffer(utf8.size() + 1);
    const int length = utils::utf8ToUtf16N(utf8.c_str(), static_cast<int>(utf8.size()), buffer.data(),
                                           static_cast<int>(buffer.size()));
    return std::u16string(buffer.data(), static_cast<std::size_t>(std::max(length, 0)));
}

std::string exportUtf8(const std::u16string& text) {
    std::vector<char> buffer(text.size() * 3 + 1);
    const int length = utils::utf16ToUtf8(text.c_str(), buffer.data(), static_cast<int>(buffer.size()));
    return std::string(buffer.data(), static_cast<std::size_t>(std::max(length, 0)));
}

bool isForbiddenFileNameCharacter(char16_t c) {
    return std::find(std::begin(kExportForbidden), std::end(kExportForbidden), c) !=
           std::end(kExportForbidden);
}

void makeFileNameSafe(std::u16string& text) {
    std::replace_if(text.begin(), text.end(), &isForbiddenFileNameCharacter, u'-');
}

std::string exportWorkFolder(io::IOManager& io, const project::Project& project) {
    const std::string& folder = project.info_.projectDirectoryPathAbs;
    if (folder.empty()) {
        return {};
    }
    const std::string tmp = folder + (folder.back() == '/' ? "" : "/") + ".tmp/";
    (void)io.createDirectory(tmp.c_str());
    const std::string work = tmp + "export/";
    (void)io.createDirectory(work.c_str());
    return work;
}

int exportDropboxSyncFlags(const project::Project& project, const ProjectsManager* projects) {
    if (project.info_.storageType != project::PST_Dropbox) {
        return 0;
    }
    const project::ProjectInfo* listed =
        projects != nullptr ? projects->findProject(project.info_.id) : nullptr;
    const project::ProjectInfo& info = listed != nullptr ? *listed : project.info_;
    int flags = 0;
    if (info.syncPendingCount > 0) {
        flags |= 2;
    }
    if (info.syncStatus == 4) {
        flags |= 4;
    }
    return flags;
}

std::shared_ptr<ui::UIAlertDialog> makeDropboxSyncWarning(int flags, const char16_t* okText,
                                                          std::function<void()> confirmed) {
    KV_CHECK((flags & 6) != 0);
    const ui::TextId message = (flags & 6) == 6   ? ui::TextId::ProjectCurrentlySynchronizingDropboxRelated
                               : (flags & 2) != 0 ? ui::TextId::ProjectCurrentlySynchronizingDoWish
                                                  : ui::TextId::ProjectDropboxRelatedErrorsDo;
    auto alert =
        std::make_shared<ui::UIAlertDialog>(ui::localized(ui::TextId::Attention), ui::localized(message),
                                            ui::UIDialog::kButtonOk | ui::UIDialog::kButtonCancel,
                                            ui::UIAlertDialog::kWarning, ui::UIDialog::kCheckboxNone);
    alert->setButtonTitle(ui::UIDialog::DDB_OK, okText);
    alert->okHandler = [confirmed](ui::UIDialog* dialog, const ui::UIEvent&) {
        dialog->dismiss([confirmed] {
            if (confirmed) {
                confirmed();
            }
        });
    };
    return alert;
}

void exportShowMessage(ModalWorkflowBaseDialog* frame, const char16_t* title, const char16_t* text,
                       int kind) {
    if (frame != nullptr) {
        frame->showMessage(title, text, kind, nullptr);
    }
}

void exportSetAction(ModalWorkflowBaseDialog* frame, const char16_t* text, std::function<void()> handler,
                     bool enabled) {
    ui::UIButton* button = frame != nullptr ? frame->getBarButton(2) : nullptr;
    if (button == nullptr) {
        return;
    }
    button->setText(text);
    button->onClicked = [handler](ui::UIButton*, const ui::UIEvent&) {
        if (handler) {
            handler();
        }
    };
    frame->layoutBarButtons();
    button->setEnabled(enabled);
    button->setAlpha(enabled ? 1.0f : 0.4f);
}

void exportSetCancel(ModalWorkflowBaseDialog* frame, const char16_t* text, bool enabled) {
    ui::UIButton* button = frame != nullptr ? frame->getBarButton(1) : nullptr;
    if (button == nullptr) {
        return;
    }
    if (text != nullptr) {
        button->setText(text);
        frame->layoutBarButtons();
    }
    button->setEnabled(enabled);
    button->setAlpha(enabled ? 1.0f : 0.4f);
}
