#include "app/platform/autoupdater.h"
#include "sys/thread_checker.h"

#include "app/platform/application_common.h"
#include "io/io_manager_linux.h"
#include "io/json.h"
#include "net/http.h"
#include "net/rest_client.h"
#include "sys/clock.h"
#include "sys/crypt.h"
#include "sys/log.h"
#include "sys/mutex.h"
#include "sys/shell.h"
#include "sys/signature.h"
#include "sys/task_queue.h"
#include "sys/timed_task_queue.h"
#include "ui/localized_strings.h"
#include "utils/assert.h"
#include "utils/base64.h"
#include "utils/memory.h"
#include "utils/string.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <optional>

namespace app {

namespace {

constexpr char kAutoUpdaterVersionText[] = "2.1.1.48";
constexpr std::uint32_t kAutoUpdaterVersionNumbers[4] = {2, 1, 1, 48};
constexpr char kAutoUpdaterZeroVersion[] = "0.0.0.0";
// The download store of the maker.
constexpr char kAutoUpdaterBaseURL[] = "https://downloadstore.varneth.example/";
// The publisher's key that release answers and packages are signed with.
constexpr char kAutoUpdaterPublisherKey[] =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE47o2wCRlW3c1oeG0y73RLvJPA6pY\n"
    "tGD3NvDV6a0KCjsy7NdrxNtogHmG0vGAyVDZzdglP2ChX8YJcje2TybuGw==\n"
    "-----END PUBLIC KEY-----\n";
constexpr char kAutoUpdaterPackageName[] = "latest_update.deb";
// The download is written under this longer name and takes the package's name only once it is verified, so
// that a download cut short (a killed program, a full disk) never lies under the package's name.
constexpr char kAutoUpdaterUnfinishedSuffix[] = ".download";
constexpr std::uint64_t kAutoUpdaterTimerPeriodMs = 86400000;
constexpr std::size_t kAutoUpdaterMaxNoteUnits = 4096;
constexpr std::size_t kAutoUpdaterMaxSignatureBytes = 1024;
// Server certificates: chain (own authorities, then the system's roots), host name and validity period.
constexpr std::int32_t kAutoUpdaterCertificateCheck =
    net::kHTTPCertSystemRootsFallback | net::kHTTPCertCheckHostName | net::kHTTPCertCheckValidity;
constexpr const char* kAutoUpdaterEventTask = "app::AutoUpdaterImpl::notifyEvent";
constexpr const char* kAutoUpdaterProgressTask = "app::AutoUpdaterImpl::onDownloadTransfer";
constexpr const char* kAutoUpdaterNotificationTask = "app::AutoUpdaterImpl::postNotification";
constexpr const char* kAutoUpdaterTimerTask = "app::AutoUpdaterImpl::onCheckUpdateTimer";

void autoUpdaterCopyText(char* destination, std::size_t capacity, const char* text) {
    destination[0] = 0;
    if (text != nullptr) {
        std::snprintf(destination, capacity, "%s", text);
    }
}

void autoUpdaterLog(const char* format, const char* detail) {
    char text[600];
    const int length = std::snprintf(text, sizeof text, format, detail != nullptr ? detail : "");
    if (length > 0) {
        sys::logger().log(sys::LogLevel::Warning, text,
                          static_cast<std::uint64_t>(std::min<int>(length, sizeof text - 1)));
    }
}

std::uint32_t autoUpdaterSystemTime() {
    return static_cast<std::uint32_t>(std::time(nullptr));
}

std::u16string autoUpdaterToUtf16(const char* text, std::size_t maxUnits) {
    std::u16string out(maxUnits + 1, u'\0');
    const int units = utils::utf8ToUtf16N(text, static_cast<int>(std::strlen(text)), out.data(),
                                          static_cast<int>(out.size()));
    out.resize(static_cast<std::size_t>(std::max(units, 0)));
    return out;
}

bool autoUpdaterDecodeBase64(const char* text, std::vector<std::uint8_t>& out) {
    const std::size_t length = std::strlen(text);
    if (length == 0 || length % 4 != 0 || length / 4 * 3 > kAutoUpdaterMaxSignatureBytes) {
        return false;
    }
    out.assign(length / 4 * 3, 0);
    std::size_t written = utils::base64Decode(text, length, out.data(), out.size());
    // The padding characters give no bytes.
    written =
        std::min(written, out.size() - (text[length - 1] == '=' ? 1 : 0) - (text[length - 2] == '=' ? 1 : 0));
    out.resize(written);
    return written > 0;
}

// A release's version: up to four dot-separated numbers (missing ones count as 0). False for anything else.
bool autoUpdaterParseVersion(const char* text, std::uint32_t (&numbers)[4]) {
    std::fill(std::begin(numbers), std::end(numbers), 0u);
    std::size_t field = 0;
    const char* at = text;
    for (;;) {
        if (field == 4 || std::isdigit(static_cast<unsigned char>(*at)) == 0) {
            return false;
        }
        std::uint64_t value = 0;
        while (std::isdigit(static_cast<unsigned char>(*at)) != 0) {
            value = value * 10 + static_cast<std::uint64_t>(*at - '0');
            if (value > UINT32_MAX) {
                return false;
            }
            ++at;
        }
        numbers[field++] = static_cast<std::uint32_t>(value);
        if (*at == 0) {
            return true;
        }
        if (*at++ != '.') {
            return false;
        }
    }
}

enum class AutoUpdaterAnswer { NotAnObject, NoRelease, Release };

// Only an answer that says so means "up to date": an object without releases. A page that is not such an
// object (an error or sign-in page sent with status 200) leaves the question open; so does a "versions"
// that is not a list, whose release (entry null) cannot be read.
AutoUpdaterAnswer autoUpdaterFirstRelease(const io::JsonNode* root, const io::JsonNode*& entry) {
    entry = nullptr;
    if (root == nullptr || root->type != io::kJsonObject) {
        return AutoUpdaterAnswer::NotAnObject;
    }
    const io::JsonNode* versions = io::JsonNode::findChild(root, "versions", io::kJsonAny);
    if (versions == nullptr || (versions->type == io::kJsonArray && versions->first_child == nullptr)) {
        return AutoUpdaterAnswer::NoRelease;
    }
    entry = versions->type == io::kJsonArray ? versions->first_child : nullptr;
    return AutoUpdaterAnswer::Release;
}

const char* autoUpdaterString(const io::JsonNode* node, const char* name) {
    const io::JsonNode* child = io::JsonNode::findChild(node, name, io::kJsonString);
    return child != nullptr ? child->string_value : nullptr;
}

} // namespace

const char* autoUpdaterURLPath(const char* value) {
    const std::size_t length = std::strlen(value);
    if (length > 8) {
        if (const char* slash = std::strchr(value + 8, '/')) {
            return slash + 1;
        }
    }
    return value;
}

void makeAutoUpdaterDescriptor(AutoUpdaterDescriptor* descriptor, const char* productKey,
                               const char* installerPath) {
    autoUpdaterCopyText(descriptor->productKey, kAutoUpdaterTextCapacity, productKey);
    autoUpdaterCopyText(descriptor->installerPath, kAutoUpdaterTextCapacity, installerPath);
    autoUpdaterCopyText(descriptor->versionText, kAutoUpdaterTextCapacity, kAutoUpdaterVersionText);
    std::memcpy(descriptor->versionNumbers, kAutoUpdaterVersionNumbers, sizeof kAutoUpdaterVersionNumbers);
    autoUpdaterCopyText(descriptor->baseURL, kAutoUpdaterURLCapacity, kAutoUpdaterBaseURL);
    descriptor->signingKeyPem = kAutoUpdaterPublisherKey;
}

UpdateAlertContent getUpdateAlertContent(UpdateAlert alert) {
    switch (alert) {
    case UpdateAlert::UpToDate:
        return {ui::TextId::UpToDate, ui::TextId::LatestVersionAlreadyInstalled, 1, 1, std::nullopt};
    case UpdateAlert::CheckFailed:
        return {ui::TextId::UpdateError, ui::TextId::ConnectionUpdateServerFailedMake, 2, 3,
                ui::TextId::RetryAutoupdater};
    case UpdateAlert::DownloadComplete:
        return {ui::TextId::UpdateAutoupdater, ui::TextId::DownloadUpdateFileComplete, 1, 3,
                ui::TextId::InstallNow};
    case UpdateAlert::DownloadFailed:
        return {ui::TextId::UpdateError, ui::TextId::DownloadOfTheUpdateFileFailed, 2, 3,
                ui::TextId::RetryAutoupdater};
    }
    return {ui::TextId::Unknown, ui::TextId::Unknown, 0, 0, std::nullopt};
}

class AutoUpdaterImpl final : public AutoUpdater {
public:
    AutoUpdaterImpl(utils::IHeap* heap, const AutoUpdaterDescriptor& descriptor,
                    ApplicationServices* services, void* mainWindow);
    ~AutoUpdaterImpl() override;

    bool checkNow(UpdateCheckMode mode) override;
    bool isBusy() override {
        KV_ASSERT_OWNER_THREAD(thread_);
        return rest_->hasPendingRequests();
    }
    bool startUpdate() override;
    bool cancelDownload() override;
    void onCheckUpdateTimer() override;
    void confirmAlert(UpdateAlert alert) override;
    bool install() override;
    AutoUpdateInfo getUpdateInfo() const override {
        KV_ASSERT_OWNER_THREAD(thread_);
        sys::ScopedLock hold(lock_);
        return info_;
    }
    void setUI(AutoUpdaterUI* ui) override {
        KV_ASSERT_OWNER_THREAD(thread_);
        ui_ = ui;
    }

    utils::IHeap* heap() const { return heap_; }

private:
    static void onQueryUpdateResponse(std::uint32_t result, const RESTResponse& response);
    static void onQueryUpdateReleaseNotesResponse(std::uint32_t result, const RESTResponse& response);
    static void* onDownloadBuffer(void* context, void* userData, std::int64_t chunkLength,
                                  std::int64_t contentLength);
    static void onDownloadCommit(void* context, void* userData, void* buffer, std::int64_t length);
    static void onDownloadComplete(net::HTTPRequest* request, std::uint32_t result,
                                   const net::HTTPResponse& response);
    static void runEventTask(void* context, void* payload, std::uint64_t size);
    static void runProgressTask(void* context, void* payload, std::uint64_t size);
    static void runNotificationTask(void* context, void* payload, std::uint64_t size);
    static void runTimerTask(void* context, void* payload, std::uint64_t size);
    static void onTimerTick(void* context, void* payload, std::uint64_t size);

    void handleVersionAnswer(const io::JsonNode* root);
    bool verifyAnswer(const io::JsonNode* entry, const char* checksum);
    // Whether `version` names a release after the one running (from the descriptor's numbers).
    bool isNewerThanInstalled(const char* version) const;
    void applyReleaseNotes(const io::JsonNode* root);
    void finishDownload(bool transferred);
    bool closeDownloadFile();
    void removePackage();
    bool validateReleaseNotesFile(const char* path);
    void notifyEvent(UpdateEvent event);
    void postNotification(const char* text, std::int32_t kind);
    void onUpdateEvent(UpdateEvent event);
    void armTimer();
    std::uint32_t now() const;

    utils::IHeap* heap_;
    // Destroyed first: that waits for a handler still running on the HTTP worker.
    std::optional<RESTClient> rest_;
    net::HTTPConnection* download_ = nullptr;
    mutable sys::Mutex lock_{"AutoUpdater Mutex"};
    ApplicationServices* services_;
    [[maybe_unused]] void* mainWindow_;
    AutoUpdaterUI* ui_ = nullptr;
    AutoUpdaterDescriptor desc_;
    AutoUpdateInfo info_;
    std::string localPackagePath_;
    std::string unfinishedPackagePath_;
    // Download state, written by the HTTP worker (and by startUpdate after the worker let go).
    std::FILE* file_ = nullptr;
    bool writeFailed_ = false;
    // The package on disk passed every check in this run.
    std::atomic<bool> packageVerified_{false};
    sys::Sha1Context sha1_{};
    sys::SignatureVerifier packageVerifier_;
    // What the package being downloaded must match, taken from the offer it was started for: a check that
    // answers meanwhile changes the offer, not the download's checks.
    std::uint8_t downloadDigest_[sys::kSha1DigestSize] = {};
    std::vector<std::uint8_t> downloadSignature_;
    std::vector<std::uint8_t> chunk_;
    bool dialogShown_ = false;
    bool silent_ = false;
    bool zeroVersion_ = false;
    std::atomic<bool> diagnostic_{false};
    sys::ThreadChecker thread_; // the main thread, where it is used and its posted tasks arrive
};

AutoUpdaterImpl::AutoUpdaterImpl(utils::IHeap* heap, const AutoUpdaterDescriptor& descriptor,
                                 ApplicationServices* services, void* mainWindow)
    : heap_(heap), services_(services), mainWindow_(mainWindow), desc_(descriptor) {
    rest_.emplace(heap, desc_.baseURL, 0);
    KV_CHECK_MSG(desc_.automaticChecks != nullptr && desc_.lastCheckTime != nullptr, "settings_");
    KV_CHECK_MSG(desc_.productKey[0] != 0, "No MORV Download Store Product Key!");
    KV_CHECK_MSG(std::strncmp(desc_.baseURL, "https://", 8) == 0, "the update server is reached over HTTPS");
    // The product key is put into the query as it stands.
    for (const char* c = desc_.productKey; *c != 0; ++c) {
        KV_CHECK_MSG(std::isalnum(static_cast<unsigned char>(*c)) != 0 || *c == '_' || *c == '-',
                     "the product key is a plain word");
    }
    info_.description = ui::localized(ui::TextId::ThereAreNoReleaseNotesAvailable);
    download_ = net::createHTTPConnection(heap, desc_.baseURL, nullptr, 3);
    utils::InlineString<512> path;
    if (services_ != nullptr && services_->io != nullptr &&
        services_->io->pathInLocation(io::kLocationLocalApplicationData, kAutoUpdaterPackageName, path)) {
        localPackagePath_ = path.c_str();
        unfinishedPackagePath_ = localPackagePath_ + kAutoUpdaterUnfinishedSuffix;
        // What an earlier run was writing when it ended can only be an unfinished download.
        std::remove(unfinishedPackagePath_.c_str());
    }
    armTimer();
}

AutoUpdaterImpl::~AutoUpdaterImpl() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (services_ != nullptr && services_->timedQueue != nullptr) {
        services_->timedQueue->invalidate(this, nullptr);
    }
    if (download_ != nullptr) {
        net::destroyHTTPConnection(download_);
    }
    rest_.reset();
    if (services_ != nullptr && services_->mainQueue != nullptr) {
        services_->mainQueue->invalidateContext(this, nullptr);
    }
    closeDownloadFile();
    // A partial package, one that failed its checks, or one left by an earlier run is never opened.
    if (!packageVerified_) {
        removePackage();
    }
}

void AutoUpdaterImpl::removePackage() {
    if (!localPackagePath_.empty()) {
        std::remove(unfinishedPackagePath_.c_str());
        std::remove(localPackagePath_.c_str());
    }
}

std::uint32_t AutoUpdaterImpl::now() const {
    return desc_.currentTime != nullptr ? desc_.currentTime() : autoUpdaterSystemTime();
}

void AutoUpdaterImpl::armTimer() {
    if (services_ != nullptr && services_->timedQueue != nullptr) {
        services_->timedQueue->dispatchAt(&AutoUpdaterImpl::onTimerTick, this, nullptr, 0,
                                          sys::deadlineInMilliseconds(kAutoUpdaterTimerPeriodMs));
    }
}

void AutoUpdaterImpl::onTimerTick(void* context, void*, std::uint64_t) {
    auto* self = static_cast<AutoUpdaterImpl*>(context);
    if (self->services_->mainQueue != nullptr) {
        self->services_->mainQueue->dispatch(&AutoUpdaterImpl::runTimerTask, self, nullptr, 0,
                                             kAutoUpdaterTimerTask);
    }
    self->armTimer();
}

void AutoUpdaterImpl::runTimerTask(void* context, void*, std::uint64_t) {
    KV_ASSERT_OWNER_THREAD(static_cast<const AutoUpdaterImpl*>(context)->thread_);
    static_cast<AutoUpdaterImpl*>(context)->onCheckUpdateTimer();
}

void AutoUpdaterImpl::onCheckUpdateTimer() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!*desc_.automaticChecks) {
        return;
    }
    const std::uint32_t current = now();
    // Unsigned: a stored time in the future (the clock was set back) also gives a check.
    if (current - *desc_.lastCheckTime >= kAutoUpdaterCheckIntervalSeconds) {
        *desc_.lastCheckTime = current;
        checkNow(UpdateCheckMode::Silent);
    }
}

bool AutoUpdaterImpl::checkNow(UpdateCheckMode mode) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (desc_.releaseNotesFile[0] != 0) {
        return validateReleaseNotesFile(desc_.releaseNotesFile);
    }
    diagnostic_ = false;
    if (mode == UpdateCheckMode::Diagnostic) {
        zeroVersion_ = true;
        diagnostic_ = true;
    }
    silent_ = mode == UpdateCheckMode::Silent;

#if defined(__x86_64__)
    const char* os = "linux_x64";
#elif defined(__aarch64__)
    const char* os = "linux_arm64";
#else
    const char* os = "linux";
#endif
    const char* code = ui::getCurrentLanguageCode();
    char language[5] = "en";
    if (code != nullptr && code[0] != 0) {
        std::size_t n = 0;
        while (n < 4 && code[n] != 0 && code[n] != '-') {
            language[n] = code[n];
            ++n;
        }
        language[n] = 0;
    }
    char path[kAutoUpdaterPathCapacity];
    std::snprintf(path, sizeof path, "index.php?type=%s&format=json&v[%s]=%s&os=%s&lang=%s", desc_.productKey,
                  desc_.productKey, zeroVersion_ ? kAutoUpdaterZeroVersion : desc_.versionText, os, language);
    zeroVersion_ = false;
    if (diagnostic_ && ui_ != nullptr) {
        char text[kAutoUpdaterURLCapacity + kAutoUpdaterPathCapacity];
        std::snprintf(text, sizeof text, "%s%s", desc_.baseURL, path);
        ui_->postNotification(text, 2);
    }
    RESTRequest request;
    request.handler = &AutoUpdaterImpl::onQueryUpdateResponse;
    request.context = this;
    request.jsonp = 1;
    request.certificateCheck = kAutoUpdaterCertificateCheck;
    request.maxBodyBytes = kAutoUpdaterMaxAnswerBytes;
    request.totalTimeout = kAutoUpdaterAnswerDeadlineMs;
    if (!rest_->sendRequest(path, request, nullptr, desc_.requestTimeoutMs, net::kHTTPGet)) {
        return false;
    }
    onUpdateEvent(UpdateEvent::CheckSent);
    return true;
}

void AutoUpdaterImpl::onQueryUpdateResponse(std::uint32_t result, const RESTResponse& response) {
    auto* self = static_cast<AutoUpdaterImpl*>(response.context);
    if (result != net::kHTTPResultOk) {
        self->notifyEvent(UpdateEvent::CheckFailed);
    } else {
        self->handleVersionAnswer(response.root);
    }
    self->diagnostic_ = false;
}

void AutoUpdaterImpl::handleVersionAnswer(const io::JsonNode* root) {
    const io::JsonNode* entry = nullptr;
    switch (autoUpdaterFirstRelease(root, entry)) {
    case AutoUpdaterAnswer::NotAnObject:
        autoUpdaterLog("%sUpdate answer refused: it is not a JSON object\n", nullptr);
        notifyEvent(UpdateEvent::CheckFailed);
        return;
    case AutoUpdaterAnswer::NoRelease:
        notifyEvent(UpdateEvent::UpToDate);
        return;
    case AutoUpdaterAnswer::Release:
        break;
    }
    const char* version = autoUpdaterString(entry, "version");
    const char* releaseNote = autoUpdaterString(entry, "releasenote");
    const char* url = autoUpdaterString(entry, "url");
    const char* checksum = autoUpdaterString(entry, "checksum");
    if (checksum == nullptr) {
        checksum = autoUpdaterString(io::JsonNode::findChild(entry, "checksum", io::kJsonObject), "SHA1");
    }
    if (version == nullptr || releaseNote == nullptr || url == nullptr || checksum == nullptr) {
        autoUpdaterLog("%sUpdate answer refused: its release lacks the version, notes, package or checksum\n",
                       nullptr);
        notifyEvent(UpdateEvent::CheckFailed);
        return;
    }
    if (diagnostic_) {
        char text[2048];
        std::snprintf(text, sizeof text, "version: %s\nreleasenote: %s\nurl: %s\nchecksum: %s\n", version,
                      releaseNote, url, checksum);
        postNotification(text, 0);
    }
    if (!verifyAnswer(entry, checksum)) {
        autoUpdaterLog("Update answer for version %s rejected: no valid signature\n", version);
        notifyEvent(UpdateEvent::CheckFailed);
        return;
    }
    // Only a newer release is an update: an older one, however well signed, would bring back what a later
    // release mended.
    if (!isNewerThanInstalled(version)) {
        autoUpdaterLog("Update answer for version %s ignored: not newer than the installed version\n",
                       version);
        notifyEvent(UpdateEvent::UpToDate);
        return;
    }
    std::vector<std::uint8_t> packageSignature;
    autoUpdaterDecodeBase64(autoUpdaterString(entry, "package_signature"), packageSignature);

    lock_.lock();
    info_.version = autoUpdaterToUtf16(version, kAutoUpdaterTextCapacity);
    info_.downloadPath = autoUpdaterURLPath(url);
    std::memset(info_.expectedDigest, 0, sizeof info_.expectedDigest);
    for (std::size_t i = 0;
         i < sizeof info_.expectedDigest && checksum[2 * i] != 0 && checksum[2 * i + 1] != 0; ++i) {
        const int high = utils::hexDigitValue(checksum[2 * i]);
        const int low = utils::hexDigitValue(checksum[2 * i + 1]);
        if (high < 0 || low < 0) {
            break;
        }
        info_.expectedDigest[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    info_.packageSignature = std::move(packageSignature);
    lock_.unlock();

    RESTRequest request;
    request.handler = &AutoUpdaterImpl::onQueryUpdateReleaseNotesResponse;
    request.context = this;
    request.certificateCheck = kAutoUpdaterCertificateCheck;
    request.maxBodyBytes = kAutoUpdaterMaxAnswerBytes;
    request.totalTimeout = kAutoUpdaterAnswerDeadlineMs;
    if (!rest_->sendRequest(autoUpdaterURLPath(releaseNote), request, nullptr, desc_.requestTimeoutMs,
                            net::kHTTPGet)) {
        // The update is still offered, without its notes.
        RESTResponse failed{};
        failed.context = this;
        onQueryUpdateReleaseNotesResponse(net::kHTTPResultFailed, failed);
    }
}

bool AutoUpdaterImpl::isNewerThanInstalled(const char* version) const {
    std::uint32_t offered[4];
    if (!autoUpdaterParseVersion(version, offered)) {
        return false;
    }
    return std::lexicographical_compare(std::begin(desc_.versionNumbers), std::end(desc_.versionNumbers),
                                        std::begin(offered), std::end(offered));
}

bool AutoUpdaterImpl::verifyAnswer(const io::JsonNode* entry, const char* checksum) {
    const char* signatureText = autoUpdaterString(entry, "signature");
    const char* packageSignature = autoUpdaterString(entry, "package_signature");
    std::vector<std::uint8_t> signature;
    if (signatureText == nullptr || packageSignature == nullptr ||
        !autoUpdaterDecodeBase64(signatureText, signature)) {
        return false;
    }
    std::string message;
    for (const char* field : {autoUpdaterString(entry, "version"), autoUpdaterString(entry, "releasenote"),
                              autoUpdaterString(entry, "url"), checksum}) {
        message += field;
        message += '\n';
    }
    return sys::verifySignature(desc_.signingKeyPem, message.data(), message.size(), signature.data(),
                                signature.size());
}

void AutoUpdaterImpl::onQueryUpdateReleaseNotesResponse(std::uint32_t result, const RESTResponse& response) {
    auto* self = static_cast<AutoUpdaterImpl*>(response.context);
    if (result != net::kHTTPResultOk) {
        self->lock_.lock();
        self->info_.description = ui::localized(ui::TextId::ThereAreNoReleaseNotesAvailable);
        self->lock_.unlock();
    } else {
        self->applyReleaseNotes(response.root);
    }
    self->notifyEvent(UpdateEvent::UpdateAvailable);
}

void AutoUpdaterImpl::applyReleaseNotes(const io::JsonNode* root) {
    sys::ScopedLock hold(lock_);
    if (const char* description = autoUpdaterString(root, "description")) {
        info_.description = autoUpdaterToUtf16(description, kAutoUpdaterMaxNoteUnits);
    }
    info_.highlights.clear();
    const io::JsonNode* highlights = io::JsonNode::findChild(root, "highlights", io::kJsonArray);
    for (const io::JsonNode* item = highlights != nullptr ? highlights->first_child : nullptr;
         item != nullptr; item = item->next_sibling) {
        if (item->type == io::kJsonString) {
            info_.highlights.push_back(autoUpdaterToUtf16(item->string_value, kAutoUpdaterMaxNoteUnits));
        }
    }
}

bool AutoUpdaterImpl::validateReleaseNotesFile(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return false;
    }
    std::string text;
    char block[4096];
    std::size_t n = 0;
    while ((n = std::fread(block, 1, sizeof block, file)) > 0) {
        text.append(block, n);
    }
    const bool readFailed = std::ferror(file) != 0;
    std::fclose(file);
    if (readFailed) {
        return false;
    }
    utils::LinearHeap heap(heap_, 4096, 1024);
    char* errorPosition = nullptr;
    const char* errorDescription = nullptr;
    int errorLine = 0;
    const io::JsonNode* root =
        io::parseJson(text.data(), &errorPosition, &errorDescription, &errorLine, &heap, text.size());
    if (root == nullptr) {
        char message[8192];
        std::snprintf(message, sizeof message, "Error parsing json file at line %u. %s\n",
                      static_cast<unsigned>(errorLine), errorDescription != nullptr ? errorDescription : "");
        autoUpdaterLog("%s", message);
        if (ui_ != nullptr) {
            ui_->postNotification(message, 2);
        }
        return false;
    }
    applyReleaseNotes(root);
    notifyEvent(UpdateEvent::UpdateAvailable);
    return true;
}

void AutoUpdaterImpl::notifyEvent(UpdateEvent event) {
    const std::int32_t kind = static_cast<std::int32_t>(event);
    if (services_ != nullptr && services_->mainQueue != nullptr) {
        services_->mainQueue->dispatch(&AutoUpdaterImpl::runEventTask, this, &kind, sizeof kind,
                                       kAutoUpdaterEventTask);
    }
}

void AutoUpdaterImpl::runEventTask(void* context, void* payload, std::uint64_t) {
    KV_ASSERT_OWNER_THREAD(static_cast<const AutoUpdaterImpl*>(context)->thread_);
    std::int32_t kind = 0;
    std::memcpy(&kind, payload, sizeof kind);
    static_cast<AutoUpdaterImpl*>(context)->onUpdateEvent(static_cast<UpdateEvent>(kind));
}

void AutoUpdaterImpl::postNotification(const char* text, std::int32_t kind) {
    if (services_ == nullptr || services_->mainQueue == nullptr) {
        return;
    }
    // {kind, text with its terminator}
    std::string payload(sizeof kind, '\0');
    std::memcpy(payload.data(), &kind, sizeof kind);
    payload.append(text);
    payload.push_back('\0');
    services_->mainQueue->dispatch(&AutoUpdaterImpl::runNotificationTask, this, payload.data(),
                                   payload.size(), kAutoUpdaterNotificationTask);
}

void AutoUpdaterImpl::runNotificationTask(void* context, void* payload, std::uint64_t size) {
    KV_ASSERT_OWNER_THREAD(static_cast<const AutoUpdaterImpl*>(context)->thread_);
    auto* self = static_cast<AutoUpdaterImpl*>(context);
    std::int32_t kind = 0;
    if (size <= sizeof kind || self->ui_ == nullptr) {
        return;
    }
    std::memcpy(&kind, payload, sizeof kind);
    self->ui_->postNotification(static_cast<const char*>(payload) + sizeof kind, kind);
}

void AutoUpdaterImpl::onUpdateEvent(UpdateEvent event) {
    if (listener_) {
        sys::ScopedLock hold(lock_);
        listener_(event, &info_);
    }
    if (ui_ == nullptr) {
        return;
    }
    switch (event) {
    case UpdateEvent::CheckSent:
        break;
    case UpdateEvent::UpdateAvailable:
        if (!dialogShown_) {
            dialogShown_ = true;
            ui_->showUpdateDialog(*this, getUpdateInfo());
        }
        break;
    case UpdateEvent::UpToDate:
        if (!silent_) {
            ui_->showAlert(*this, UpdateAlert::UpToDate);
        }
        break;
    case UpdateEvent::CheckFailed:
        if (!silent_) {
            ui_->showAlert(*this, UpdateAlert::CheckFailed);
        }
        break;
    case UpdateEvent::DownloadVerified:
        ui_->showAlert(*this, UpdateAlert::DownloadComplete);
        break;
    case UpdateEvent::DownloadFailed:
        ui_->showAlert(*this, UpdateAlert::DownloadFailed);
        break;
    }
}

void AutoUpdaterImpl::confirmAlert(UpdateAlert alert) {
    KV_ASSERT_OWNER_THREAD(thread_);
    switch (alert) {
    case UpdateAlert::UpToDate:
        break;
    case UpdateAlert::CheckFailed:
        if (!getUpdateInfo().downloadPath.empty()) {
            startUpdate();
        } else {
            checkNow(UpdateCheckMode::User);
        }
        break;
    case UpdateAlert::DownloadComplete:
        install();
        break;
    case UpdateAlert::DownloadFailed:
        startUpdate();
        break;
    }
}

bool AutoUpdaterImpl::closeDownloadFile() {
    if (file_ == nullptr) {
        return true;
    }
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    return closed;
}

bool AutoUpdaterImpl::startUpdate() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (download_ == nullptr) {
        return false;
    }
    // After this no download handler runs any more.
    net::cancelPendingHTTPRequests(download_);
    closeDownloadFile();
    packageVerified_ = false;
    if (localPackagePath_.empty()) {
        return false;
    }
    // A package verified earlier is no longer the one offered.
    removePackage();
    file_ = std::fopen(unfinishedPackagePath_.c_str(), "wb");
    if (file_ == nullptr) {
        autoUpdaterLog("Cannot create the update package file %s\n", unfinishedPackagePath_.c_str());
        return false;
    }
    lock_.lock();
    info_.received = 0;
    info_.totalLength = 0;
    const std::string downloadPath = info_.downloadPath;
    std::memcpy(downloadDigest_, info_.expectedDigest, sizeof downloadDigest_);
    downloadSignature_ = info_.packageSignature;
    lock_.unlock();
    writeFailed_ = false;
    sys::sha1Init(&sha1_);
    if (!packageVerifier_.begin(desc_.signingKeyPem)) {
        autoUpdaterLog("%sThe publisher key cannot be read: no package will be accepted\n", nullptr);
    }

    net::HTTPRequestDesc request;
    request.method = net::kHTTPGet;
    request.responseHandler = &AutoUpdaterImpl::onDownloadComplete;
    request.context = this;
    request.timeout = desc_.requestTimeoutMs;
    request.flags = net::kHTTPFlagStreamBody;
    request.certificateCheck = kAutoUpdaterCertificateCheck;
    request.bufferGetHandler = &AutoUpdaterImpl::onDownloadBuffer;
    request.bufferCommitHandler = &AutoUpdaterImpl::onDownloadCommit;
    // The transfer stops at the announced length, and at the bound when none is announced.
    request.maxBodyBytes = desc_.maxPackageBytes;
    request.totalTimeout = net::httpTotalTimeoutFor(desc_.maxPackageBytes);
    net::createHTTPRequest(download_, downloadPath.c_str(), &request);
    return true;
}

void* AutoUpdaterImpl::onDownloadBuffer(void* context, void*, std::int64_t chunkLength,
                                        std::int64_t contentLength) {
    auto* self = static_cast<AutoUpdaterImpl*>(context);
    {
        sys::ScopedLock hold(self->lock_);
        self->info_.totalLength = contentLength;
    }
    self->chunk_.resize(static_cast<std::size_t>(std::max<std::int64_t>(chunkLength, 1)));
    return self->chunk_.data();
}

void AutoUpdaterImpl::onDownloadCommit(void* context, void*, void* buffer, std::int64_t length) {
    auto* self = static_cast<AutoUpdaterImpl*>(context);
    if (length <= 0) {
        return;
    }
    const auto count = static_cast<std::size_t>(length);
    if (self->file_ != nullptr && !self->writeFailed_) {
        if (std::fwrite(buffer, 1, count, self->file_) != count) {
            self->writeFailed_ = true;
        }
    }
    sys::sha1Update(&self->sha1_, buffer, count);
    self->packageVerifier_.update(buffer, count);

    float progress = -1.0f;
    {
        sys::ScopedLock hold(self->lock_);
        self->info_.received += length;
        // Without an announced length there is no fraction to show.
        if (self->info_.totalLength > 0) {
            const std::int64_t percent =
                std::min<std::int64_t>(self->info_.received * 100 / self->info_.totalLength, 100);
            progress = static_cast<float>(percent) / 100.0f;
        }
    }
    if (self->services_ != nullptr && self->services_->mainQueue != nullptr) {
        self->services_->mainQueue->dispatch(&AutoUpdaterImpl::runProgressTask, self, &progress,
                                             sizeof progress, kAutoUpdaterProgressTask);
    }
}

void AutoUpdaterImpl::runProgressTask(void* context, void* payload, std::uint64_t) {
    KV_ASSERT_OWNER_THREAD(static_cast<const AutoUpdaterImpl*>(context)->thread_);
    auto* self = static_cast<AutoUpdaterImpl*>(context);
    float progress = 0;
    std::memcpy(&progress, payload, sizeof progress);
    if (self->ui_ != nullptr && self->dialogShown_) {
        self->ui_->showDownloadProgress(progress);
    }
}

void AutoUpdaterImpl::onDownloadComplete(net::HTTPRequest*, std::uint32_t result,
                                         const net::HTTPResponse& response) {
    static_cast<AutoUpdaterImpl*>(response.context)->finishDownload(result == net::kHTTPResultOk);
}

void AutoUpdaterImpl::finishDownload(bool transferred) {
    const bool closed = closeDownloadFile();
    bool accepted = transferred && closed && !writeFailed_;
    std::uint8_t digest[sys::kSha1DigestSize] = {};
    lock_.lock();
    if (info_.totalLength > 0 && info_.received != info_.totalLength) {
        accepted = false;
    }
    lock_.unlock();
    if (accepted) {
        accepted = sys::sha1Final(&sha1_, digest) && std::memcmp(digest, downloadDigest_, sizeof digest) == 0;
    }
    // The signature decides; the published digest alone would prove nothing.
    const bool signatureValid = packageVerifier_.verify(downloadSignature_.data(), downloadSignature_.size());
    accepted = accepted && signatureValid;
    // Verified: the package takes its name in one step.
    if (accepted && std::rename(unfinishedPackagePath_.c_str(), localPackagePath_.c_str()) != 0) {
        autoUpdaterLog("The verified update package cannot be moved to %s\n", localPackagePath_.c_str());
        accepted = false;
    }
    if (!accepted) {
        if (transferred && closed && !signatureValid) {
            autoUpdaterLog("%sThe update package has no valid signature\n", nullptr);
        }
        // No unverified package stays on disk.
        removePackage();
    }
    packageVerified_ = accepted;
    notifyEvent(accepted ? UpdateEvent::DownloadVerified : UpdateEvent::DownloadFailed);
}

bool AutoUpdaterImpl::cancelDownload() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (download_ != nullptr) {
        net::cancelPendingHTTPRequests(download_);
    }
    // A package still being written is incomplete: it goes.
    if (file_ != nullptr) {
        closeDownloadFile();
        removePackage();
    }
    dialogShown_ = false;
    return true;
}

bool AutoUpdaterImpl::install() {
    KV_ASSERT_OWNER_THREAD(thread_);
    // Only a package this run downloaded and verified is opened: a file left by an earlier run, or by a
    // download that was cut short, is not.
    if (!packageVerified_) {
        autoUpdaterLog("%sNo verified update package to install\n", nullptr);
        return false;
    }
    bool (*open)(const char*) = desc_.openPackage != nullptr ? desc_.openPackage : &sys::shellOpen;
    if (localPackagePath_.empty() || !open(localPackagePath_.c_str())) {
        autoUpdaterLog("Error: the update package %s could not be opened\n", localPackagePath_.c_str());
        return false;
    }
    if (services_ != nullptr) {
        services_->running = false;
    }
    return true;
}

AutoUpdater* createAutoUpdater(utils::IHeap* heap, const AutoUpdaterDescriptor& descriptor,
                               ApplicationServices* services, void* mainWindow) {
    if (heap == nullptr) {
        heap = services != nullptr && services->heap != nullptr ? services->heap : utils::defaultHeap();
    }
    void* memory = heap->allocate(sizeof(AutoUpdaterImpl), 8);
    if (memory == nullptr) {
        return nullptr;
    }
    return new (memory) AutoUpdaterImpl(heap, descriptor, services, mainWindow);
}

void destroyAutoUpdater(AutoUpdater* updater) {
    if (updater == nullptr) {
        return;
    }
    auto* impl = static_cast<AutoUpdaterImpl*>(updater);
    utils::IHeap* heap = impl->heap();
    impl->~AutoUpdaterImpl();
    heap->dealloc(impl);
}

} // namespace app
