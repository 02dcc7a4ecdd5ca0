#pragma once

// The automatic updater: asks the download store over HTTPS whether a newer version exists, fetches its
// release notes, downloads the package on request while hashing and checking its signature, and opens it
// with the desktop's installer.
//
// Trust: every request goes over TLS 1.2 or later with the server certificate's chain, host name and
// validity period checked. The answer naming an update and the downloaded package are accepted only with a
// valid signature by the publisher's key (AutoUpdaterDescriptor::signingKeyPem); a checksum that the same
// server publishes proves nothing on its own and is only checked in addition.
//
// Signed answer: the first element of "versions" carries, besides "version", "releasenote", "url" and
// "checksum", a member "signature" (Base64 of a SHA-256 signature over the text
// version "\n" releasenote "\n" url "\n" checksum "\n", the checksum as the hexadecimal text of the answer)
// and a member "package_signature" (Base64 of a SHA-256 signature over the package's bytes).
//
// Threads: the updater is created, used and destroyed on the main thread. The HTTP handlers run on the HTTP
// client's worker thread; they share the update information under the lock "AutoUpdater Mutex" and reach the
// main thread only as tasks on the main task queue ("app::AutoUpdaterImpl::notifyEvent" and
// "app::AutoUpdaterImpl::onDownloadTransfer"). The destructor cancels the requests and those tasks, and
// removes a package that was not verified in this run.
//
// Files: the download is written under the package's name with ".download" appended and takes the package's
// name only once it is verified; install opens only a package verified in this run. An answer that is not a
// JSON object, or whose first release cannot be read, fails the check: only an object without releases means
// "up to date".

#include "app/app_fwd.h"
#include "ui/text_id.h"
#include "utils/fixed_function.h"
#include "utils/utils_fwd.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace app {

inline constexpr std::size_t kAutoUpdaterTextCapacity = 65;
inline constexpr std::size_t kAutoUpdaterURLCapacity = 256;
inline constexpr std::size_t kAutoUpdaterPathCapacity = 512;
inline constexpr std::int32_t kAutoUpdaterRequestTimeoutMs = 10000;
inline constexpr std::uint32_t kAutoUpdaterCheckIntervalSeconds = 86400;
// The server's answers (the version query, the release notes) are small JSON texts.
inline constexpr std::int64_t kAutoUpdaterMaxAnswerBytes = 1 << 20;
inline constexpr std::int32_t kAutoUpdaterAnswerDeadlineMs = 60000;
// No package is larger: a download announced larger, or sent without a length and running past it, fails.
inline constexpr std::int64_t kAutoUpdaterMaxPackageBytes = std::int64_t{512} << 20;
// The program option naming a release-notes file to check instead of asking the server.
inline constexpr char kReleaseNotesFileOption[] = "validateReleaseNoteJSON";

struct AutoUpdaterDescriptor {
    char versionText[kAutoUpdaterTextCapacity] = {};
    std::uint32_t versionNumbers[4] = {};
    char productKey[kAutoUpdaterTextCapacity] = {};
    char installerPath[kAutoUpdaterTextCapacity] = {};
    // The user's settings for automatic checks, read and written by the updater; both must be set. The
    // time is in seconds since 1970-01-01 UTC.
    bool* automaticChecks = nullptr;
    std::uint32_t* lastCheckTime = nullptr;
    // Settings of this system: the update server's base URL (HTTPS, ending in '/') and the publisher's
    // public key (PEM) that answers and packages must be signed with.
    char baseURL[kAutoUpdaterURLCapacity] = {};
    const char* signingKeyPem = nullptr;
    std::int32_t requestTimeoutMs = kAutoUpdaterRequestTimeoutMs;
    std::int64_t maxPackageBytes = kAutoUpdaterMaxPackageBytes;
    // The value of the program option kReleaseNotesFileOption; empty when it was not given.
    char releaseNotesFile[kAutoUpdaterPathCapacity] = {};
    // Seconds since 1970; null means the system clock.
    std::uint32_t (*currentTime)() = nullptr;
    // Opens the downloaded package with the desktop's installer; null means sys::shellOpen.
    bool (*openPackage)(const char* path) = nullptr;
};

// Copies the texts (each cut to 64 characters; null gives an empty field), writes this program's version,
// the download store's base URL and the publisher's key.
void makeAutoUpdaterDescriptor(AutoUpdaterDescriptor* descriptor, const char* productKey,
                               const char* installerPath);

enum class UpdateEvent : std::int32_t {
    CheckSent = 0,
    UpdateAvailable = 1,
    UpToDate = 2,
    CheckFailed = 3,
    DownloadVerified = 4,
    DownloadFailed = 5,
};

enum class UpdateCheckMode : std::int32_t {
    User = 0,       // every outcome is shown
    Silent = 1,     // only an available update is shown
    Diagnostic = 2, // as User, but asks as version 0.0.0.0 and posts the request and the answer
};

struct AutoUpdateInfo {
    std::u16string version;
    std::u16string description;
    std::vector<std::u16string> highlights;
    std::string downloadPath;
    std::uint8_t expectedDigest[20] = {};
    std::vector<std::uint8_t> packageSignature;
    std::int64_t totalLength = 0;
    std::int64_t received = 0;
};

// The alerts the updater asks for.
enum class UpdateAlert : std::int32_t {
    UpToDate,
    CheckFailed,
    DownloadComplete,
    DownloadFailed,
};

// Texts and buttons of an alert (alert kinds 1 information, 2 warning; button flags 1 OK, 2 Cancel; no
// okTitle keeps "OK").
struct UpdateAlertContent {
    ui::TextId titleId;
    ui::TextId messageId;
    std::int32_t alertKind;
    std::int32_t buttons;
    std::optional<ui::TextId> okTitleId;
};
UpdateAlertContent getUpdateAlertContent(UpdateAlert alert);

// The path of a URL of the server's answer: the text after the first '/' from its ninth character on,
// or the whole text. Requests therefore always go to the update server's base URL.
const char* autoUpdaterURLPath(const char* value);

// What the updater shows, implemented by the screens (the update dialog and the alerts). Main thread.
class AutoUpdaterUI {
public:
    virtual ~AutoUpdaterUI() = default;
    // Shows the update dialog filled from the info. The dialog calls AutoUpdater::startUpdate and
    // AutoUpdater::cancelDownload.
    virtual void showUpdateDialog(AutoUpdater& updater, const AutoUpdateInfo& info) = 0;
    // Progress 0 to 1 of the download, or -1 when the server announced no length.
    virtual void showDownloadProgress(float progress) = 0;
    // Shows the alert; its OK button (Retry, Install now) calls AutoUpdater::confirmAlert.
    virtual void showAlert(AutoUpdater& updater, UpdateAlert alert) = 0;
    // Diagnostic mode: a text for the notification centre (kind 0 information, 2 the request URL).
    virtual void postNotification(const char* text, std::int32_t kind) = 0;
};

class AutoUpdater {
public:
    using Listener = utils::FixedFunction<void(UpdateEvent, const AutoUpdateInfo*), 64>;

    virtual ~AutoUpdater() = default;
    // True when the query was sent.
    virtual bool checkNow(UpdateCheckMode mode) = 0;
    virtual bool isBusy() = 0;
    // False when the local package file cannot be created; true when the download started.
    virtual bool startUpdate() = 0;
    virtual bool cancelDownload() = 0;
    // The daily check: runs a silent check when automatic checks are on and the last is a day old.
    virtual void onCheckUpdateTimer() = 0;
    // The OK button of an alert the updater asked for was pressed.
    virtual void confirmAlert(UpdateAlert alert) = 0;
    // Opens the verified package with the desktop's installer and ends the program's main loop; false (the
    // program keeps running) when the installer could not be started.
    virtual bool install() = 0;

    // A copy taken under the updater's lock.
    virtual AutoUpdateInfo getUpdateInfo() const = 0;
    // Not owned; may be null (nothing is shown).
    virtual void setUI(AutoUpdaterUI* ui) = 0;

    void setListener(Listener listener) { listener_ = static_cast<Listener&&>(listener); }

protected:
    Listener listener_;
};

// Allocates the updater on the heap (null: the services' heap). `services` provides the heap, the IO manager
// (the package goes to the local application-data folder), the main task queue, the timed task queue (for
// the daily tick; none without it) and the running flag. `mainWindow` is kept for the screens.
AutoUpdater* createAutoUpdater(utils::IHeap* heap, const AutoUpdaterDescriptor& descriptor,
                               ApplicationServices* services, void* mainWindow);
void destroyAutoUpdater(AutoUpdater* updater);

} // namespace app
