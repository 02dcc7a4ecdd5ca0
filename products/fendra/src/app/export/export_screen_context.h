#pragma once
// What the export workflow's screens work with: the open project, the file jobs' manager, the IO manager,
// the user settings with the remembered export folders, and the two platform steps (choosing a path with
// the desktop's file chooser, opening a path with its default handler), which tests replace. Also the
// helpers the screens share: safe file names, the bar's messages and action button, and the question
// before exporting a Dropbox project that is synchronising or has errors.
//
// Main thread only.

#include "app/app_fwd.h"
#include "common/app_services.h"
#include "common/modalworkflowbasedialog.h"
#include "export/local_import_export_manager.h"
#include "fendra_fwd.h"
#include "io/io_fwd.h"
#include "projects/project.h"
#include "ui/text_id.h"
#include "ui/ui_fwd.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct ExportScreenContext {
    project::Project* project = nullptr;
    LocalImportExportManager* manager = nullptr;
    io::IOManager* io = nullptr;
    UserSettings* settings = nullptr; // null: nothing is remembered
    // The Dropbox upload of reports; without an export manager Dropbox is not offered.
    DropboxAccountManager* accounts = nullptr;
    CloudExportManager* uploads = nullptr;
    CloudErrorManager* cloudErrors = nullptr;
    // The projects manager whose list holds the Dropbox state of the project; null: the project's own
    // record is read.
    const ProjectsManager* projects = nullptr;
    // Opens the Dropbox account settings, where the user signs in; empty does nothing.
    std::function<void()> openAccountSettings;
    // The chosen path (UTF-8), or empty when the chooser was cancelled or failed.
    using PathChosen = std::function<void(const std::string& path)>;
    std::function<void(const app::FilePickerRequest& request, PathChosen chosen)> choosePath;
    // Opens a file or folder with the desktop's default handler (xdg-open with an argument vector).
    std::function<bool(const std::string& path)> openPath;
};

// The context of the running program from the services the screens were given: the file jobs' manager,
// the settings, the Dropbox upload (with `cloudErrors` for its failures) and the application's file chooser.
ExportScreenContext makeExportScreenContext(project::Project& project, const AppServices& services,
                                            CloudErrorManager* cloudErrors);

// Bar message kinds.
inline constexpr int kExportMessageInstruction = 1;
inline constexpr int kExportMessageError = 5;
inline constexpr int kExportMessageProgress = 6;
inline constexpr int kExportMessageSuccess = 7;

// The longest path, in UTF-8 bytes, that the export jobs write.
inline constexpr std::size_t kExportMaxPathBytes = 254;

// A localized format with one "%d" or "%s" filled.
std::u16string exportFormat(ui::TextId id, int value);
std::u16string exportFormat(ui::TextId id, const char16_t* value);
std::u16string exportWide(const std::string& utf8);
std::string exportUtf8(const std::u16string& text);

// Replaces each of / \ , ' ; : . < > * | ? by a hyphen-minus.
void makeFileNameSafe(std::u16string& text);
bool isForbiddenFileNameCharacter(char16_t c);

// The project's folder ".tmp/export/" (created when missing); empty for a project never saved.
std::string exportWorkFolder(io::IOManager& io, const project::Project& project);

// Bits of the Dropbox sync warning: 2 items wait for synchronisation, 4 the synchronisation failed. 0 for
// a project that is not stored in Dropbox. The state is the one `projects` lists for the project, or the
// record's own when the manager is null or does not list it.
int exportDropboxSyncFlags(const project::Project& project, const ProjectsManager* projects);
// The question before exporting such a project; `flags` must not be 0. OK reads `okText` and runs
// `confirmed` after the alert has closed.
std::shared_ptr<ui::UIAlertDialog> makeDropboxSyncWarning(int flags, const char16_t* okText,
                                                          std::function<void()> confirmed);

// The bar of the workflow frame: a message (text may be null) and the action button (text, handler,
// enabled with opacity 1, else 0.4). Nothing without a frame.
void exportShowMessage(ModalWorkflowBaseDialog* frame, const char16_t* title, const char16_t* text, int kind);
void exportSetAction(ModalWorkflowBaseDialog* frame, const char16_t* text, std::function<void()> handler,
                     bool enabled);
void exportSetCancel(ModalWorkflowBaseDialog* frame, const char16_t* text, bool enabled);
