#include "video/session/voq_ftp_export_controller.h"

#include "utils/assert.h"
#include "video/device.h"
#include "video/export/device_export_manager.h"
#include "video/session/playback_controller.h"
#include "video/session/video_session.h"

#include <voqplus/client.h>

#include <algorithm>
#include <cstring>

namespace video {

namespace {

constexpr uint32_t kFtpDeviceServerType = 1;
constexpr uint32_t kFtpDeviceDropboxType = 2;
constexpr uint32_t kFtpNetworkSlots = MAX_NUM_DEVICE_ACCOUNTS - 1;
// Login test and Dropbox answers that mean "not allowed at this access level".
constexpr int32_t kFtpResultNotAllowed = 6;

// A device text field of `size` bytes: cut at its first NUL, or kept whole and terminated.
template<size_t N>
void readFtpText(voqplus::VoqInputStream& in, size_t size, char (&out)[N]) {
    static_assert(N >= 2);
    char field[64] = {};
    const size_t n = std::min(size, sizeof field);
    in.read(field, n);
    const size_t length = std::min<size_t>(strnlen(field, n), N - 1);
    std::memcpy(out, field, length);
    out[length] = 0;
}

int32_t loginCheckStatus(int32_t result) {
    switch (result) {
    case 0:
        return 0;
    case 2:
        return 1;
    case kFtpResultNotAllowed:
        return 3;
    default:
        return 2;
    }
}

int32_t dropboxCheckStatus(int32_t result) {
    switch (result) {
    case 0:
        return 1;
    case 1:
        return 0;
    case kFtpResultNotAllowed:
        return 3;
    default:
        return 2;
    }
}

} // namespace

std::shared_ptr<const ExportAccountList> accountsOfStatus(IVideoSession* session,
                                                          const VideoStatusEvent& event) {
    if (session == nullptr || event.kind != VS_ExportAccountsChanged) {
        return nullptr;
    }
    IPlaybackController* playback = session->getPlaybackController();
    IExportController* controller = playback != nullptr ? playback->getExportController() : nullptr;
    if (controller == nullptr) {
        return nullptr;
    }
    return controller->reportedAccounts(uint64_t(event.info0) | uint64_t(event.info1) << 32);
}

VoqFtpExportController::VoqFtpExportController(utils::IHeap* heap) : utils::HeapObject(heap) {}

VoqFtpExportController::~VoqFtpExportController() {
    KV_CHECK_MSG(owningSession_.load() == nullptr, "owningSession_ == NULL");
}

Device* VoqFtpExportController::device() {
    sys::ScopedLock lock(lock_);
    return device_;
}

void VoqFtpExportController::onSessionAttached(const StreamDescriptor&, IVideoSession* session) {
    owningSession_ = session;
}

void VoqFtpExportController::onSessionDetached() {
    if (Device* d = device()) {
        d->getClient().unregisterCallback(nullptr, this);
    }
    owningSession_ = nullptr;
}

void VoqFtpExportController::onConnectionStateChanged(const ConnectionInfo& info, uint32_t) {
    sys::ScopedLock lock(lock_);
    device_ = info.connected;
    camera_ = info.camera;
    mode_ = info.mode;
}

void VoqFtpExportController::setAccount(uint32_t index, const ExportAccount& account) {
    KV_ASSERT_OWNER_THREAD(thread_);
    KV_CHECK(index < MAX_NUM_DEVICE_ACCOUNTS);
    sys::ScopedLock lock(lock_);
    accounts_[index] = account;
}

int32_t VoqFtpExportController::startExport(DeviceExportManager& exportManager, uint32_t t1, uint32_t t2,
                                            uint32_t accountIdx, uint64_t extra, uint32_t* handle) {
    KV_ASSERT_OWNER_THREAD(thread_);
    KV_CHECK_MSG(accountIdx < MAX_NUM_DEVICE_ACCOUNTS, "accountIdx < MAX_NUM_DEVICE_ACCOUNTS");
    ExportAccount account;
    Device* camera = nullptr;
    {
        sys::ScopedLock lock(lock_);
        account = accounts_[accountIdx];
        camera = camera_;
    }
    if (account.checkStatus != 0 && account.checkStatus != 3) {
        return account.checkStatus;
    }
    if (camera == nullptr) {
        return 2;
    }
    const ExportHandle started =
        exportManager.startDeviceExport(camera, std::min(t1, t2), std::max(t1, t2), account, extra);
    if (handle != nullptr) {
        *handle = started;
    }
    return started != kInvalidExportHandle ? kExportStarted : 2;
}

void VoqFtpExportController::refreshAccounts(bool force) {
    KV_ASSERT_OWNER_THREAD(thread_);
    bool known = false;
    {
        sys::ScopedLock lock(lock_);
        known = accountsKnown_ != 0;
    }
    if (!force && known) {
        reportAccounts();
        return;
    }
    if (Device* d = device()) {
        d->getClient().sendRequest(0, kNumberOfAccounts, 0, 0, voqplus::noPayload(), onAccountCount, this);
    }
}

void VoqFtpExportController::onAccountCount(void* user, const voqplus::VoqHeader& header,
                                            voqplus::VoqInputStream& payload) {
    auto* self = static_cast<VoqFtpExportController*>(user);
    uint32_t n = 0;
    if (header.result != 0 || !payload.readULong(n) || n == 0) {
        return;
    }
    // The list has room for 4 network accounts behind the local one; a device that claims more is cut.
    n = std::min(n, kFtpNetworkSlots);
    Device* d = nullptr;
    {
        sys::ScopedLock lock(self->lock_);
        self->numNetworkAccounts_ = uint16_t(n);
        self->pendingSettings_ = uint16_t(n);
        d = self->device_;
    }
    if (d == nullptr) {
        return;
    }
    for (uint32_t i = 1; i <= n; ++i) {
        d->getClient().sendRequest(0, kAccountSettings, 0, uint16_t(i), voqplus::noPayload(),
                                   onAccountSettings, self);
    }
}

void VoqFtpExportController::onAccountSettings(void* user, const voqplus::VoqHeader& header,
                                               voqplus::VoqInputStream& payload) {
    auto* self = static_cast<VoqFtpExportController*>(user);
    if (header.result != 0 || header.number == 0 || header.number >= MAX_NUM_DEVICE_ACCOUNTS) {
        return;
    }
    self->takeAccount(header.number, payload);
}

void VoqFtpExportController::takeAccount(uint16_t number, voqplus::VoqInputStream& payload) {
    ExportAccount entry;
    entry.number = number;
    if (payload.remaining() >= kAccountSettingsSize) {
        uint32_t deviceType = 0;
        payload.readULong(deviceType);
        entry.type = deviceType == kFtpDeviceServerType    ? kExportAccountServer
                     : deviceType == kFtpDeviceDropboxType ? kExportAccountDropbox
                                                           : kExportAccountNone;
        readFtpText(payload, 32, entry.text1);
        readFtpText(payload, 64, entry.text2);
        readFtpText(payload, 32, entry.text3);
        readFtpText(payload, 64, entry.text4);
        readFtpText(payload, 64, entry.text5);
    }
    const bool usable =
        entry.type == kExportAccountDropbox || (entry.type == kExportAccountServer && entry.text5[0] != 0);
    if (!usable) {
        entry.type = kExportAccountNone;
    }
    bool complete = false;
    {
        sys::ScopedLock lock(lock_);
        accounts_[number] = entry;
        if (pendingSettings_ > 0) {
            --pendingSettings_;
        }
        if (pendingSettings_ == 0) {
            accountsKnown_ = 1;
            complete = true;
        }
    }
    if (usable) {
        sendCheck(number, entry.type);
    }
    if (complete) {
        reportAccounts();
    }
}

void VoqFtpExportController::checkAccounts() {
    KV_ASSERT_OWNER_THREAD(thread_);
    uint32_t types[MAX_NUM_DEVICE_ACCOUNTS] = {};
    uint32_t count = 0;
    {
        sys::ScopedLock lock(lock_);
        count = numNetworkAccounts_;
        for (uint32_t i = 1; i <= count; ++i) {
            types[i] = accounts_[i].type;
        }
    }
    for (uint32_t i = 1; i <= count; ++i) {
        sendCheck(i, types[i]);
    }
}

void VoqFtpExportController::sendCheck(uint32_t index, uint32_t type) {
    if (type != kExportAccountServer && type != kExportAccountDropbox) {
        return;
    }
    Device* d = device();
    if (d == nullptr) {
        return;
    }
    if (pendingChecks_.fetch_add(1) == 0) {
        report(makeStatus(VS_ExportAccountCheckStarted));
    }
    const bool login = type == kExportAccountServer;
    if (d->getClient().sendRequest(kCheckTimeoutMs, login ? kAccountLoginTest : kDropboxAuthStatus, 0,
                                   uint16_t(index), voqplus::noPayload(),
                                   login ? onLoginAnswer : onDropboxAnswer, this) == 0) {
        checkDone(); // not sent: no answer will come
    }
}

void VoqFtpExportController::onLoginAnswer(void* user, const voqplus::VoqHeader& header,
                                           voqplus::VoqInputStream& payload) {
    auto* self = static_cast<VoqFtpExportController*>(user);
    self->takeCheck(true, header, payload);
    self->checkDone();
}

void VoqFtpExportController::onDropboxAnswer(void* user, const voqplus::VoqHeader& header,
                                             voqplus::VoqInputStream& payload) {
    auto* self = static_cast<VoqFtpExportController*>(user);
    self->takeCheck(false, header, payload);
    self->checkDone();
}

void VoqFtpExportController::takeCheck(bool login, const voqplus::VoqHeader& header,
                                       voqplus::VoqInputStream& payload) {
    int32_t result = 0;
    if (header.result == kResultAccessLevel) {
        result = kFtpResultNotAllowed;
    } else if (header.result != 0) {
        return;
    } else if (login) {
        result = 4;
        payload.readInt(result);
    } else {
        uint8_t octet = 3;
        payload.readOctet(octet);
        result = octet;
    }
    const uint32_t index = header.number;
    if (index == 0 || index >= MAX_NUM_DEVICE_ACCOUNTS) {
        return;
    }
    const int32_t status = login ? loginCheckStatus(result) : dropboxCheckStatus(result);
    {
        sys::ScopedLock lock(lock_);
        accounts_[index].checkStatus = status;
    }
    report(makeStatus(VS_ExportAccountChecked, index + 1, uint32_t(status)));
}

void VoqFtpExportController::checkDone() {
    uint8_t pending = pendingChecks_.load();
    while (pending != 0 && !pendingChecks_.compare_exchange_weak(pending, uint8_t(pending - 1))) {
    }
    if (pending == 1) {
        report(makeStatus(VS_ExportAccountCheckFinished));
    }
}

void VoqFtpExportController::reportAccounts() {
    VideoStatusEvent event = makeStatus(VS_ExportAccountsChanged);
    {
        sys::ScopedLock lock(lock_);
        auto list = std::make_shared<ExportAccountList>();
        list->count = std::min<uint32_t>(numLocalAccounts_ + numNetworkAccounts_, MAX_NUM_DEVICE_ACCOUNTS);
        std::copy(accounts_, accounts_ + list->count, list->accounts);
        const uint64_t number = ++reportNumber_;
        reported_[number % kKeptAccountLists] = std::move(list);
        event.info0 = uint32_t(number);
        event.info1 = uint32_t(number >> 32);
        event.more[0] = uint32_t(numLocalAccounts_ + numNetworkAccounts_);
    }
    report(event);
}

std::shared_ptr<const ExportAccountList> VoqFtpExportController::reportedAccounts(uint64_t number) {
    KV_ASSERT_OWNER_THREAD(thread_);
    sys::ScopedLock lock(lock_);
    if (number == 0 || number > reportNumber_ || reportNumber_ - number >= kKeptAccountLists) {
        return nullptr;
    }
    return reported_[number % kKeptAccountLists];
}

void VoqFtpExportController::report(const VideoStatusEvent& event) {
    if (IVideoSession* session = owningSession_.load()) {
        session->notifyStatus(event);
    }
}

bool VoqFtpExportController::isExportSupported() {
    Device* d = device();
    return d != nullptr && d->hasCapabilities(64);
}

uint32_t VoqFtpExportController::getAccounts(ExportAccount* out, uint32_t capacity) {
    KV_ASSERT_OWNER_THREAD(thread_);
    sys::ScopedLock lock(lock_);
    const uint32_t count =
        std::min({uint32_t(numLocalAccounts_ + numNetworkAccounts_), MAX_NUM_DEVICE_ACCOUNTS, capacity});
    std::copy(accounts_, accounts_ + count, out);
    return count;
}

void VoqFtpExportController::setAccounts(const ExportAccount* accounts, uint32_t count) {
    KV_ASSERT_OWNER_THREAD(thread_);
    sys::ScopedLock lock(lock_);
    numNetworkAccounts_ = 0;
    const uint32_t copied = std::min(count, MAX_NUM_DEVICE_ACCOUNTS);
    for (uint32_t i = 0; i < copied; ++i) {
        accounts_[i] = accounts[i];
        // Texts from a saved state end inside their fields.
        accounts_[i].text1[sizeof accounts_[i].text1 - 1] = 0;
        accounts_[i].text2[sizeof accounts_[i].text2 - 1] = 0;
        accounts_[i].text3[sizeof accounts_[i].text3 - 1] = 0;
        accounts_[i].text4[sizeof accounts_[i].text4 - 1] = 0;
        accounts_[i].text5[sizeof accounts_[i].text5 - 1] = 0;
        if (accounts_[i].type == kExportAccountServer || accounts_[i].type == kExportAccountDropbox) {
            ++numNetworkAccounts_;
        }
    }
    numNetworkAccounts_ = uint16_t(std::min<uint32_t>(numNetworkAccounts_, kFtpNetworkSlots));
    if (count > 0) {
        accountsKnown_ = 1;
    }
}

} // namespace video
