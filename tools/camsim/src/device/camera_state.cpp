#include "device/camera_state.h"

#include "device/command_types.h"
#include "device/commands.h"
#include "video/snapshot.h"
#include "voqplus/wire.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace camsim {

using namespace cmd;

namespace {

bool parseIPv4(const std::string& text, uint8_t out[4]) {
    in_addr a{};
    if (inet_pton(AF_INET, text.c_str(), &a) != 1) {
        return false;
    }
    std::memcpy(out, &a.s_addr, 4);
    return true;
}

void statePutU16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

void putEntry(Bytes& b, uint16_t tag, const Bytes& value) {
    statePutU16(b, tag);
    statePutU16(b, static_cast<uint16_t>(value.size()));
    b.insert(b.end(), value.begin(), value.end());
}

std::string xmlEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The payload size a data type demands, or 0 when any size goes.
size_t fixedSize(uint8_t dataType) {
    switch (dataType) {
    case 0x00:
    case 0x01:
        return 1;
    case 0x04:
    case 0x08:
        return 4;
    default:
        return 0;
    }
}

// What a read of an account's password answers when the account has one.
constexpr const char* kPasswordSetMark = "********";

bool stateIsLoopback(const std::string& address) {
    uint8_t a[4];
    return parseIPv4(address, a) && a[0] == 127;
}

} // namespace

const char* accountName(Level level) {
    switch (level) {
    case Level::Service:
        return "service";
    case Level::User:
        return "user";
    case Level::Live:
        return "live";
    default:
        return "";
    }
}

CameraState::CameraState(CameraOptions options)
    : options_(std::move(options)), address_(options_.address), store_(options_),
      accounts_(options_.loginIterations), ibrel_(options_.ptzOrientation), imageSetup_(options_.imageSetup),
      calibration_(options_.calibration) {
    imageSetup_.seed(store_);
    for (const PtzPresetOption& preset : options_.ptzPresets) {
        ibrel_.definePreset(static_cast<size_t>(preset.index), preset.name, preset.position);
    }
    accounts_.set(Level::Service, options_.servicePassword);
    accounts_.set(Level::User, options_.userPassword);
    accounts_.set(Level::Live, options_.livePassword);
    // The recording time base starts on 2000-01-01.
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const uint32_t end = options_.recordingEnd != 0
                             ? options_.recordingEnd
                             : static_cast<uint32_t>(
                                   std::chrono::duration_cast<std::chrono::seconds>(now).count() - 946684800);
    for (int i = options_.recordingHours; i > 0; --i) {
        const uint32_t fileEnd = end - static_cast<uint32_t>(3600 * (i - 1));
        recording_.push_back({fileEnd - 3600, fileEnd, static_cast<uint32_t>(recording_.size() + 1)});
    }
}

std::string CameraState::address() const {
    std::lock_guard lock(mutex_);
    return address_;
}

// The network settings live in the configuration store: a write over the control protocol and one through
// the scan's network command change the same values, and the scan reply tells what the camera holds.
std::string CameraState::storedTextLocked(uint16_t command) const {
    const auto value = store_.get(command, 0);
    return value ? ConfigStore::textOf(*value) : std::string();
}

std::string CameraState::subnetMask() const {
    std::lock_guard lock(mutex_);
    return storedTextLocked(CONF_SUBNET_STR);
}

std::string CameraState::gateway() const {
    std::lock_guard lock(mutex_);
    return storedTextLocked(CONF_GATEWAY_IP_STR);
}

Level CameraState::levelOfUser(const std::string& user) {
    if (user == "service") {
        return Level::Service;
    }
    if (user == "user") {
        return Level::User;
    }
    if (user == "live") {
        return Level::Live;
    }
    return Level::None;
}

bool CameraState::waitsForInitialPassword() const {
    std::lock_guard lock(mutex_);
    return !accounts_.hasPassword(Level::Service);
}

void CameraState::setPassword(Level level, const std::string& password) {
    std::lock_guard lock(mutex_);
    accounts_.set(level, password);
}

AccountKey CameraState::accountKey(Level level) const {
    std::lock_guard lock(mutex_);
    return accounts_.key(level);
}

bool CameraState::httpOpen() const {
    std::lock_guard lock(mutex_);
    return !accounts_.hasPassword(Level::User) && !accounts_.hasPassword(Level::Service) &&
           !accounts_.hasPassword(Level::Live);
}

bool CameraState::checkHttpCredentials(const std::string& user, const std::string& password) const {
    const Level level = levelOfUser(user);
    std::lock_guard lock(mutex_);
    return accounts_.verify(level, password);
}

std::string CameraState::httpDigest(const std::string& user) const {
    const Level level = levelOfUser(user);
    std::lock_guard lock(mutex_);
    return level == Level::None ? std::string() : accounts_.httpDigest(level);
}

bool CameraState::takeFault(FaultKind kind, uint32_t code, Fault* out) {
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (it->kind != kind || (it->code != 0 && it->code != code)) {
            continue;
        }
        if (out != nullptr) {
            *out = *it;
        }
        if (it->count > 0 && --it->count == 0) {
            faults_.erase(it);
        }
        return true;
    }
    return false;
}

bool CameraState::takeLoginRefusal() {
    std::lock_guard lock(mutex_);
    return takeFault(FaultKind::RefuseLogin, 0, nullptr);
}

bool CameraState::isIdentityRead(uint32_t code) {
    const uint16_t command = commandOf(code);
    return isRead(code) && (command == CONF_MAC_ADDRESS || command == CONF_SOFTWARE_VERSION ||
                            command == CONF_HARDWARE_VERSION || command == CONF_DEVICE_CAPABILITIES);
}

std::chrono::milliseconds CameraState::beginLogin(bool named) {
    std::lock_guard lock(mutex_);
    ++logins_;
    if (named) {
        ++namedLogins_;
    }
    Fault fault;
    return takeFault(FaultKind::SlowLogin, 0, &fault) ? fault.delay : std::chrono::milliseconds(0);
}

int CameraState::loginCount() const {
    std::lock_guard lock(mutex_);
    return logins_;
}

int CameraState::namedLoginCount() const {
    std::lock_guard lock(mutex_);
    return namedLogins_;
}

void CameraState::noteReplayPosition(uint64_t milliseconds) {
    std::lock_guard lock(mutex_);
    replayPositionMs_ = milliseconds;
}

uint64_t CameraState::replayPositionMs() const {
    std::lock_guard lock(mutex_);
    return replayPositionMs_;
}

std::optional<Fault> CameraState::takeMediaConnectFault() {
    std::lock_guard lock(mutex_);
    return takeRequestFault(kMediaConnectCode);
}

std::optional<Fault> CameraState::takeReplayFault(uint32_t code) {
    std::lock_guard lock(mutex_);
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (it->code == code && (it->kind == FaultKind::Late || it->kind == FaultKind::ErrorResult ||
                                 it->kind == FaultKind::SplitPicture)) {
            Fault f = *it;
            if (it->count > 0 && --it->count == 0) {
                faults_.erase(it);
            }
            return f;
        }
    }
    return std::nullopt;
}

std::optional<Fault> CameraState::takeRequestFault(uint32_t code) {
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (it->kind == FaultKind::RefuseLogin || it->kind == FaultKind::SlowLogin ||
            (it->code != 0 && it->code != code)) {
            continue;
        }
        if (it->kind == FaultKind::RebootDuringWrite && !isWrite(code)) {
            continue;
        }
        Fault f = *it;
        if (it->count > 0 && --it->count == 0) {
            faults_.erase(it);
        }
        return f;
    }
    return std::nullopt;
}

Outcome CameraState::handleRequest(Level level, uint32_t code, uint16_t numeric, const Bytes& payload,
                                   bool wantsAnswer) {
    Outcome out;
    {
        std::lock_guard lock(mutex_);
        out = handleRequestLocked(level, code, numeric, payload, wantsAnswer);
    }
    if (out.loginTestAccount) {
        // The accounts come from the options, which never change: no lock is needed.
        exportAccounts_.runLoginTest(*out.loginTestAccount, out);
    }
    return out;
}

Outcome CameraState::handleRequestLocked(Level level, uint32_t code, uint16_t numeric, const Bytes& payload,
                                         bool wantsAnswer) {
    ++totalRequests_;
    bool counted = false;
    for (auto& [c, n] : requestCounts_) {
        if (c == code) {
            ++n;
            counted = true;
        }
    }
    if (!counted) {
        requestCounts_.emplace_back(code, 1);
    }

    Outcome out;
    std::chrono::milliseconds delay{0};
    if (auto fault = takeRequestFault(code)) {
        switch (fault->kind) {
        case FaultKind::DropConnection:
            out.what = Disposition::Drop;
            return out;
        case FaultKind::Stall:
            out.what = Disposition::Stall;
            return out;
        case FaultKind::Garbage:
            out.what = Disposition::Garbage;
            return out;
        case FaultKind::ErrorResult:
            out.result = fault->result;
            return out;
        case FaultKind::RebootDuringWrite:
            writes_.push_back({code, numeric, payload});
            out.what = Disposition::RebootSilent;
            return out;
        case FaultKind::Late:
            delay = fault->delay;
            break;
        case FaultKind::RefuseLogin:
        case FaultKind::SlowLogin:
        case FaultKind::SplitPicture:
            break;
        }
    }

    const std::optional<CommandInfo> info = commandInfo(commandOf(code));
    if ((code & 0xFE) == 0x20 || (!isRead(code) && !isWrite(code))) {
        out.result = 0x30; // notifications of the client library never travel
    } else if (level == Level::None && !isIdentityRead(code)) {
        out.result = kInvalidAuthorizationLevel;
    } else if (!info) {
        out.result = kInvalidCmd; // nothing is stored for a command the camera does not know
    } else if (!dataTypeMatches(code)) {
        out.result = kInvalidDataType;
    } else if (isWrite(code) && info->access == Access::Read) {
        out.result = kInvalidAccessType;
    } else if (isRead(code) && info->access == Access::Write) {
        out.result = kReadNotSupported;
    } else if (auto calibration = calibrationRequest(level, code, numeric, payload)) {
        out = std::move(*calibration);
    } else if (!numberExists(info->numbering, numeric)) {
        out.result = kInvalidCmd;
    } else if (commandOf(code) == CONF_IBREL_COMMAND) {
        // Ibrel messages are kept like writes, for tests that compare what was sent.
        writes_.push_back({code, numeric, payload});
        if (auto lens = calibration_.handleIbrel(payload)) {
            out = std::move(*lens);
        } else if (auto setup = imageSetup_.handleIbrel(payload)) {
            out = std::move(*setup);
        } else {
            out = ibrel_.handle(level, payload);
        }
    } else if (isRead(code)) {
        out = readValue(level, code, numeric, payload);
    } else {
        out = writeValue(level, *info, code, numeric, payload);
    }
    out.delay = delay;
    if (!wantsAnswer && out.what == Disposition::Answer) {
        out.what = Disposition::NoAnswer;
    }
    return out;
}

// The calibration's requests; writes are kept for tests that compare what was sent.
std::optional<Outcome> CameraState::calibrationRequest(Level level, uint32_t code, uint16_t numeric,
                                                       const Bytes& payload) {
    if (commandOf(code) == CONF_IBREL_COMMAND) {
        return std::nullopt;
    }
    if (isWrite(code) && level != Level::Service) {
        return std::nullopt;
    }
    std::optional<Outcome> out = calibration_.handle(code, numeric, payload);
    if (out && isWrite(code)) {
        writes_.push_back({code, numeric, payload});
    }
    return out;
}

std::optional<Bytes> CameraState::calibrationBlob(int slot) const {
    std::lock_guard lock(mutex_);
    return calibration_.blob(slot);
}

uint8_t CameraState::trackingMode() const {
    std::lock_guard lock(mutex_);
    return calibration_.trackingMode();
}

Outcome CameraState::handleScannerRequest(uint32_t code, uint16_t numeric, const Bytes& payload) {
    std::lock_guard lock(mutex_);
    Outcome out;
    if (code == (uint32_t{CONF_JPEG} << 16 | 0x0C30) && options_.thumbnailOverScan) {
        out.payload = thumbnailAnswer(numeric);
        if (out.payload.empty()) {
            out.result = kUnknownError;
        }
        return out;
    }
    // Without a log-in only harmless identity reads are served.
    if (isIdentityRead(code)) {
        return readValue(Level::None, code, numeric, payload);
    }
    out.result = kInvalidAuthorizationLevel;
    return out;
}

bool CameraState::numberExists(Numbering numbering, uint16_t numeric) const {
    switch (numbering) {
    case Numbering::Ignored:
        return true;
    case Numbering::Line:
        return numeric <= options_.lines.size();
    case Numbering::Relay:
        return numeric <= 1;
    case Numbering::Account:
        return numeric >= 1 && numeric <= 3;
    }
    return false;
}

// Where a value is kept: one place for a command without instances, whatever number a client sends, and
// line 1 for the number 0 of a line command.
uint16_t CameraState::storageNumber(Numbering numbering, uint16_t numeric) {
    switch (numbering) {
    case Numbering::Ignored:
    case Numbering::Relay:
        return 0;
    case Numbering::Line:
        return numeric == 0 ? 1 : numeric;
    case Numbering::Account:
        return numeric;
    }
    return numeric;
}

Outcome CameraState::readValue(Level level, uint32_t code, uint16_t numeric, const Bytes& payload) {
    Outcome out;
    if (RelvaneLink::handles(commandOf(code))) {
        return relvane_.read(commandOf(code));
    }
    switch (commandOf(code)) {
    case CONF_BOOT_STATE:
        out.payload = ConfigStore::u32(bootState());
        if (bootReadsLeft_ > 0) {
            --bootReadsLeft_;
        }
        return out;
    case CONF_DEVICE_CAPABILITIES:
        out.payload = capabilitiesLocked();
        return out;
    case CONF_PASSWORD_SETTINGS:
        // Passwords are not kept; the answer only tells whether the account has one, and only to an account
        // that may change it.
        if (level != Level::Service) {
            out.result = kInvalidAuthorizationLevel;
        } else if (numeric < 1 || numeric > 3) {
            out.result = kInvalidCmd;
        } else {
            out.payload =
                ConfigStore::text(accounts_.hasPassword(static_cast<Level>(numeric)) ? kPasswordSetMark : "");
        }
        return out;
    case CONF_ENC_CURRENT_RESOLUTION: {
        const size_t line = payload.empty() ? 1 : payload[0];
        if (line < 1 || line > options_.lines.size()) {
            out.result = kInvalidCmd;
            return out;
        }
        const VideoLine& v = options_.lines[line - 1];
        out.payload = {static_cast<uint8_t>(line), 1};
        statePutU16(out.payload, static_cast<uint16_t>(v.width));
        statePutU16(out.payload, static_cast<uint16_t>(v.height));
        return out;
    }
    case CONF_JPEG:
        out.payload = thumbnailAnswer(numeric);
        return out;
    case CONF_HD_PARTITION_FILE_INFO:
        return recordingQuery(payload);
    case CONF_NBR_OF_ACCOUNTS:
        return exportAccounts_.count();
    case CONF_ACCOUNT_SETTINGS:
        return exportAccounts_.settings(numeric);
    case CONF_ACCOUNT_LOGIN_TEST:
        return exportAccounts_.loginTest(level, numeric);
    case CONF_DROPBOX_AUTH_STATUS:
        return exportAccounts_.dropboxStatus(level, numeric);
    case CONF_BACKUP_STATUS:
        out.payload = backups_.statusList();
        return out;
    case CONF_HD_REPLAY_EVENT_INFO:
        return recordingEvents(payload);
    case CONF_HD_REPLAY_STOP:
        out.payload = ConfigStore::octet(0);
        return out;
    case CONF_RECORDER_RELAYS:
        if (options_.capabilityKind != 4) {
            break; // only recorders know this command
        }
        out.payload = recorderRelays_.table();
        return out;
    default:
        break;
    }
    const auto info = commandInfo(commandOf(code));
    if (auto value = store_.get(commandOf(code), info ? storageNumber(info->numbering, numeric) : numeric)) {
        out.payload = std::move(*value);
    } else {
        out.result = kInvalidCmd;
    }
    return out;
}

Outcome CameraState::writeValue(Level level, const CommandInfo& info, uint32_t code, uint16_t numeric,
                                const Bytes& payload) {
    Outcome out;
    if (level != Level::Service) {
        out.result = kInvalidAuthorizationLevel;
        return out;
    }
    const uint16_t command = commandOf(code);
    // The empty registration status write acknowledges the last result.
    const bool acknowledgement = command == CONF_KLD_STATUS && payload.empty();
    const size_t need = fixedSize(dataTypeOf(code));
    if (!acknowledgement && ((need != 0 && payload.size() != need) || payload.size() < info.minWrite)) {
        out.result = kPacketSizeError;
        return out;
    }
    if (RelvaneLink::handles(command)) {
        out = relvane_.write(command, payload);
        if (out.result == kSuccess) {
            writes_.push_back({code, numeric, payload});
        }
        return out;
    }
    switch (command) {
    case CONF_PASSWORD_SETTINGS: {
        // The numeric argument names the account: 1 user, 2 service, 3 live, as the levels do. The block is
        // what the account keeps for the log-in; the empty block removes the password.
        voqplus::wire::PasswordVerifier verifier;
        if (!voqplus::wire::decodePasswordVerifier(payload, verifier)) {
            out.result = kPacketSizeError;
            return out;
        }
        if (!accounts_.setVerifier(static_cast<Level>(numeric), verifier)) {
            out.result = kWriteError;
            return out;
        }
        writes_.push_back({code, numeric, payload});
        return out;
    }
    case CONF_TCP_BANDWIDTH_CHECK:
        if (auto result = bandwidthCheckResult(payload)) {
            store_.set(CONF_TCP_BANDWIDTH_CHECK_RESULT, 0, result->payload);
            out.followUps.push_back(std::move(*result));
        }
        writes_.push_back({code, numeric, payload});
        out.payload = payload;
        return out;
    case CONF_SOFT_VARIANT_ID:
        // A new application variant takes effect after a restart.
        writes_.push_back({code, numeric, payload});
        store_.set(command, 0, payload);
        out.payload = payload;
        out.rebootAfterAnswer = true;
        return out;
    case CONF_BOARD_RESET:
        writes_.push_back({code, numeric, payload});
        out.payload = payload;
        out.rebootAfterAnswer = !payload.empty() && payload[0] != 0;
        return out;
    case CONF_IP_STR: {
        const std::string text = ConfigStore::textOf(payload);
        uint8_t a[4];
        if (!parseIPv4(text, a) || !stateIsLoopback(text)) {
            // The simulated camera never leaves the loopback network.
            out.result = kWriteError;
            return out;
        }
        pendingAddress_ = text;
        break;
    }
    case CONF_APPLY_NETWORK_SETTINGS:
        out.moveAfterAnswer = !pendingAddress_.empty();
        break;
    case CONF_HD_REPLAY_FORENSIC_SEARCH_SETUP:
        writes_.push_back({code, numeric, payload});
        return search_.setup(payload);
    case CONF_HD_REPLAY_FORENSIC_SEARCH_CANCEL:
        writes_.push_back({code, numeric, payload});
        return search_.cancel(payload);
    case CONF_ROI:
        if (!options_.regionsOfInterest) {
            out.result = kInvalidCmd;
            return out;
        }
        if (payload.size() != 8) {
            out.result = kPacketSizeError;
            return out;
        }
        writes_.push_back({code, numeric, payload});
        out.payload = regionAnswer(payload);
        return out;
    case CONF_BACKUP:
        if (!backups_.start(
                payload, numeric, out.payload,
                exportAccounts_.uploader(BackupJobs::accountOf(payload), BackupJobs::startOf(payload)))) {
            out.result = kPacketSizeError;
            return out;
        }
        writes_.push_back({code, numeric, payload});
        return out;
    case CONF_BACKUP_STOP:
        (void)backups_.stop(payload);
        writes_.push_back({code, numeric, payload});
        return out;
    case CONF_MANAGED_RELAY:
        out.result = options_.capabilityKind == 4 ? recorderRelays_.write(payload) : kInvalidCmd;
        if (out.result == kSuccess) {
            writes_.push_back({code, numeric, payload});
        }
        return out;
    default:
        break;
    }
    writes_.push_back({code, numeric, payload});
    store_.set(command, storageNumber(info.numbering, numeric), payload);
    out.payload = payload;
    out.toEveryone = settingChanged(code, numeric, payload);
    return out;
}

// A region answer repeats the four values; a width too small for the picture (below 1/32, not 0) comes back
// as 0x8000: the camera keeps the whole picture.
Bytes CameraState::regionAnswer(const Bytes& region) {
    Bytes answer = region;
    const uint16_t width = static_cast<uint16_t>(region[4] << 8 | region[5]);
    if (width != 0 && width < 0x0400) {
        answer[4] = 0x80;
        answer[5] = 0x00;
    }
    return answer;
}

std::string CameraState::relvaneAccount(bool requested) const {
    std::lock_guard lock(mutex_);
    return requested ? relvane_.requestedAccount() : relvane_.account();
}

PtzPosition CameraState::ptzPosition() {
    std::lock_guard lock(mutex_);
    return ibrel_.position(IbrelHead::Clock::now());
}

std::optional<PtzPresetOption> CameraState::ptzPreset(int index) const {
    if (index < 0 || index >= 16) {
        return std::nullopt;
    }
    std::lock_guard lock(mutex_);
    const IbrelHead::Preset& p = ibrel_.preset(static_cast<size_t>(index));
    if (!p.defined) {
        return std::nullopt;
    }
    return PtzPresetOption{index, p.name, PtzPosition{p.pan, p.tilt, p.zoom}};
}

int32_t CameraState::lensAxisPosition(uint16_t object) {
    std::lock_guard lock(mutex_);
    const ImageSetupDevice::Axis* a = imageSetup_.axis(object);
    return a != nullptr ? a->current : 0;
}

uint16_t CameraState::imageSetupValue(uint16_t object) {
    std::lock_guard lock(mutex_);
    return imageSetup_.value(object);
}

// Tests address values as a request would: by the number a client sends.
std::optional<Bytes> CameraState::config(uint16_t command, uint16_t numeric) const {
    const auto info = commandInfo(command);
    std::lock_guard lock(mutex_);
    return store_.get(command, info ? storageNumber(info->numbering, numeric) : numeric);
}

void CameraState::setConfig(uint16_t command, uint16_t numeric, Bytes value) {
    const auto info = commandInfo(command);
    std::lock_guard lock(mutex_);
    store_.set(command, info ? storageNumber(info->numbering, numeric) : numeric, std::move(value));
}

std::vector<WriteRecord> CameraState::writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
}

void CameraState::clearWrites() {
    std::lock_guard lock(mutex_);
    writes_.clear();
}

int CameraState::requestCount(uint32_t code) const {
    std::lock_guard lock(mutex_);
    if (code == 0) {
        return totalRequests_;
    }
    for (const auto& [c, n] : requestCounts_) {
        if (c == code) {
            return n;
        }
    }
    return 0;
}

void CameraState::beginBoot() {
    std::lock_guard lock(mutex_);
    bootReadsLeft_ = options_.bootReadsUntilReady;
    ++reboots_;
    backups_.clear();
}

uint32_t CameraState::bootState() const {
    std::lock_guard lock(mutex_);
    if (bootReadsLeft_ <= 0) {
        return 100;
    }
    // Counts up in even steps from 50 towards 100 over the configured number of reads.
    const int total = std::max(1, options_.bootReadsUntilReady);
    return static_cast<uint32_t>(50 + 50 * (total - bootReadsLeft_) / total);
}

int CameraState::rebootCount() const {
    std::lock_guard lock(mutex_);
    return reboots_;
}

std::string CameraState::pendingAddress() const {
    std::lock_guard lock(mutex_);
    return pendingAddress_;
}

void CameraState::applyPendingAddress() {
    std::lock_guard lock(mutex_);
    if (pendingAddress_.empty()) {
        return;
    }
    address_ = pendingAddress_;
    pendingAddress_.clear();
    uint8_t a[4];
    if (parseIPv4(address_, a)) {
        store_.set(CONF_IP, 0, Bytes(a, a + 4));
    }
    store_.set(CONF_IP_STR, 0, ConfigStore::text(address_));
}

bool CameraState::setNetwork(const std::string& address, const std::string& mask,
                             const std::string& gateway) {
    if (!stateIsLoopback(address)) {
        return false;
    }
    std::lock_guard lock(mutex_);
    pendingAddress_ = address;
    store_.set(CONF_SUBNET_STR, 0, ConfigStore::text(mask));
    store_.set(CONF_GATEWAY_IP_STR, 0, ConfigStore::text(gateway));
    store_.set(CONF_DHCP_VAL, 0, ConfigStore::octet(0));
    return true;
}

Bytes CameraState::capabilities() const {
    std::lock_guard lock(mutex_);
    return capabilitiesLocked();
}

// Entry count, then {tag, length, value}; tag 1 value 2 marks a camera, tag 36 a camera that still waits for
// its initial service password.
Bytes CameraState::capabilitiesLocked() const {
    Bytes list;
    int count = 0;
    auto add = [&](uint16_t tag, const Bytes& value) {
        putEntry(list, tag, value);
        ++count;
    };
    int maxWidth = 0;
    int maxHeight = 0;
    for (const VideoLine& v : options_.lines) {
        maxWidth = std::max(maxWidth, v.width);
        maxHeight = std::max(maxHeight, v.height);
    }
    add(1, {options_.capabilityKind});
    if (options_.ptz) {
        add(2, {1});
    }
    if (options_.regionsOfInterest) {
        add(3, {1});
    }
    add(5, {0, static_cast<uint8_t>(options_.lines.size())});
    if (options_.transcoderSessions > 0) {
        add(6, {0, static_cast<uint8_t>(std::min(options_.transcoderSessions, 255))});
    }
    add(7, {1});
    add(8, {1});
    add(9, {0x03});
    add(27, {0, 0, static_cast<uint8_t>(maxWidth >> 8), static_cast<uint8_t>(maxWidth), 0, 0,
             static_cast<uint8_t>(maxHeight >> 8), static_cast<uint8_t>(maxHeight)});
    add(36, {static_cast<uint8_t>(accounts_.hasPassword(Level::Service) ? 0 : 1)});
    add(44, {0, 0, 0, 0});
    if (options_.recordingCapabilities != 0) {
        add(45, ConfigStore::u32(options_.recordingCapabilities));
    }
    add(47, {0});
    Bytes out = ConfigStore::u32(static_cast<uint32_t>(count));
    out.insert(out.end(), list.begin(), list.end());
    return out;
}

std::string CameraState::scanDescription(uint16_t voqPort, uint16_t httpPort, uint16_t httpsPort) const {
    std::lock_guard lock(mutex_);
    const CameraOptions& o = options_;
    char mac[18];
    std::snprintf(mac, sizeof mac, "%02X-%02X-%02X-%02X-%02X-%02X", o.mac[0], o.mac[1], o.mac[2], o.mac[3],
                  o.mac[4], o.mac[5]);
    std::string caps;
    for (uint8_t b : capabilitiesLocked()) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", b);
        caps += hex;
    }
    const auto dhcp = store_.get(CONF_DHCP_VAL, 0);
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><device>";
    auto element = [&](const char* name, const std::string& value) {
        xml += std::string("<") + name + ">" + xmlEscape(value) + "</" + name + ">";
    };
    element("deviceTypeGUI", o.deviceTypeGui);
    element("friendlyName", o.productName);
    element("unitName", o.unitName);
    element("serialNumber", ConfigStore::serialNumberText(o.deviceType, o.firmwareVersion));
    element("physAddress", mac);
    element("unitIPAddress", address_);
    element("unitSubnetMask", storedTextLocked(CONF_SUBNET_STR));
    element("unitGatewayIp", storedTextLocked(CONF_GATEWAY_IP_STR));
    element("unitIPV6Address", "::");
    element("VOQPort", std::to_string(voqPort));
    element("HTTPPort", std::to_string(httpPort));
    element("HTTPSPort", std::to_string(httpsPort));
    element("dhcp", dhcp && !dhcp->empty() && (*dhcp)[0] != 0 ? "1" : "0");
    element("deviceCapabilities", caps);
    element("BcJpeg", o.thumbnailOverScan ? "1" : "0");
    xml += "</device></root>";
    return xml;
}

bool CameraState::dhcp() const {
    std::lock_guard lock(mutex_);
    const auto value = store_.get(CONF_DHCP_VAL, 0);
    return value && !value->empty() && (*value)[0] != 0;
}

void CameraState::injectFault(const Fault& fault) {
    std::lock_guard lock(mutex_);
    if (fault.count != 0) {
        faults_.push_back(fault);
    }
}

void CameraState::clearFaults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

// Query {time, direction, most entries, 0}: direction 0xFFFFFFFF asks for the files that end at or after the
// time, oldest first; 0 for those that start before it, newest first. Asking for no entries only registers
// for live updates.
Outcome CameraState::recordingQuery(const Bytes& payload) const {
    Outcome out;
    if (payload.size() < 16) {
        out.result = kPacketSizeError;
        return out;
    }
    auto word = [&](size_t i) { return voqplus::wire::load32(payload.data() + i); };
    const uint32_t time = word(0);
    const bool forward = word(4) == 0xFFFFFFFF;
    const uint32_t most = std::min<uint32_t>(word(8), 256);
    // A camera that answers a wrong length: every file seems to end later than it does.
    auto reportedEnd = [&](const RecordingSlice& slice) { return slice.end + options_.recordingLengthError; };
    auto add = [&](const RecordingSlice& slice) {
        for (uint32_t v : {slice.start, reportedEnd(slice), uint32_t{0}, slice.fileId}) {
            const Bytes b = ConfigStore::u32(v);
            out.payload.insert(out.payload.end(), b.begin(), b.end());
        }
    };
    uint32_t count = 0;
    if (forward) {
        for (auto it = recording_.begin(); it != recording_.end() && count < most; ++it) {
            if (reportedEnd(*it) >= time) {
                add(*it);
                ++count;
            }
        }
    } else {
        for (auto it = recording_.rbegin(); it != recording_.rend() && count < most; ++it) {
            if (it->start < time) {
                add(*it);
                ++count;
            }
        }
    }
    return out;
}

// Query {before u32} or {before u32, 0xEEEEEEEE[, from u32]}: the alarm state changes at or before `before`
// (and not before `from`), newest first, at most kMaxEventEntries. Every recorded file holds one motion alarm
// (event type 1) from minute 10 to minute 11. Plain entries are {time u32, state u32}; with the marker they
// are {extra1 u32, time u32, extra2 u16, 0 u16, state u32}.
Outcome CameraState::recordingEvents(const Bytes& payload) const {
    Outcome out;
    if (payload.size() < 4) {
        out.result = kPacketSizeError;
        return out;
    }
    auto word = [&](size_t i) { return voqplus::wire::load32(payload.data() + i); };
    const uint32_t before = word(0);
    const bool extended = payload.size() >= 8 && word(4) == 0xEEEEEEEE;
    const uint32_t from = extended && payload.size() >= 12 ? word(8) : 0;
    auto put = [&](uint32_t v, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) {
            out.payload.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
    };
    int entries = 0;
    auto add = [&](uint32_t time, uint32_t state, uint32_t fileId) {
        if (time > before || time < from || entries >= kMaxEventEntries) {
            return;
        }
        if (extended) {
            put(fileId, 4);
            put(time, 4);
            put(0x5A, 2);
            put(0, 2);
        } else {
            put(time, 4);
        }
        put(state, 4);
        ++entries;
    };
    for (auto it = recording_.rbegin(); it != recording_.rend(); ++it) {
        add(it->start + kAlarmEndsAt, 0, it->fileId);
        add(it->start + kAlarmStartsAt, 1, it->fileId);
    }
    return out;
}

Bytes CameraState::thumbnailAnswer(uint16_t line) const {
    const int l = line == 0 ? 1 : line;
    Bytes jpeg = encodeSnapshot(160, 96, l, 0, options_.groundScene);
    if (jpeg.empty()) {
        return {};
    }
    Bytes out = ConfigStore::u32(0);
    const Bytes size = ConfigStore::u32(static_cast<uint32_t>(jpeg.size()));
    out.insert(out.end(), size.begin(), size.end());
    out.insert(out.end(), 4, 0);
    out.insert(out.end(), jpeg.begin(), jpeg.end());
    return out;
}

} // namespace camsim
