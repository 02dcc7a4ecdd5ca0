#include "device/export_accounts.h"

#include "device/camera_state.h"
#include "device/commands.h"
#include "device/config_store.h"
#include "ftp/ftp_client.h"
#include "video/clip_writer.h"

#include <algorithm>

namespace camsim {

using namespace cmd;

namespace {

void putAccountText(Bytes& out, const std::string& text, size_t size) {
    const size_t n = std::min(text.size(), size);
    out.insert(out.end(), text.begin(), text.begin() + long(n));
    out.insert(out.end(), size - n, 0);
}

FtpTarget ftpTargetOf(const ExportAccountOption& a) {
    return {a.server, a.user, a.password, a.folder};
}

} // namespace

const ExportAccountOption* ExportAccounts::account(uint32_t number) const {
    if (number < 1 || number > options_.exportAccounts.size()) {
        return nullptr;
    }
    return &options_.exportAccounts[number - 1];
}

Outcome ExportAccounts::count() const {
    Outcome out;
    out.payload = ConfigStore::u32(static_cast<uint32_t>(options_.exportAccounts.size()));
    return out;
}

Outcome ExportAccounts::settings(uint16_t number) const {
    Outcome out;
    const ExportAccountOption* a = account(number);
    if (a == nullptr) {
        out.result = kInvalidCmd;
        return out;
    }
    out.payload = ConfigStore::u32(a->deviceType);
    putAccountText(out.payload, a->name, 32);
    putAccountText(out.payload, a->server, 64);
    putAccountText(out.payload, a->user, 32);
    putAccountText(out.payload, "", 64);
    putAccountText(out.payload, a->folder, 64);
    return out;
}

Outcome ExportAccounts::loginTest(Level level, uint16_t number) const {
    Outcome out;
    const ExportAccountOption* a = account(number);
    if (level != Level::Service) {
        out.result = kInvalidAuthorizationLevel;
    } else if (a == nullptr || a->deviceType != 1) {
        out.result = kInvalidCmd;
    } else {
        out.loginTestAccount = number;
    }
    return out;
}

void ExportAccounts::runLoginTest(uint16_t number, Outcome& out) const {
    const ExportAccountOption* a = account(number);
    if (a == nullptr) {
        return;
    }
    int32_t result = 1;
    switch (ftpLoginTest(ftpTargetOf(*a))) {
    case FtpResult::Ok:
        result = 0;
        break;
    case FtpResult::LoginDenied:
        result = 2;
        break;
    case FtpResult::Unreachable:
        result = 3;
        break;
    case FtpResult::Failed:
        break;
    }
    out.payload = ConfigStore::u32(static_cast<uint32_t>(result));
}

Outcome ExportAccounts::dropboxStatus(Level level, uint16_t number) const {
    Outcome out;
    const ExportAccountOption* a = account(number);
    if (level != Level::Service) {
        out.result = kInvalidAuthorizationLevel;
    } else if (a == nullptr || a->deviceType != 2) {
        out.result = kInvalidCmd;
    } else {
        out.payload = ConfigStore::octet(a->dropboxAuthorised ? 1 : 0);
    }
    return out;
}

BackupJobs::Uploader ExportAccounts::uploader(uint32_t number, uint32_t startTime) const {
    const ExportAccountOption* a = account(number);
    if (a == nullptr || a->deviceType != 1 || options_.lines.empty()) {
        return {};
    }
    const VideoLine& line = options_.lines.front();
    return [target = ftpTargetOf(*a), line, frames = options_.exportClipFrames,
            startTime](const std::string& fileName) -> uint32_t {
        const Bytes clip = makeClip(line.width, line.height, line.framesPerSecond, frames, startTime);
        if (clip.empty()) {
            return BackupJobs::kErrorServer;
        }
        switch (ftpUpload(target, fileName, clip)) {
        case FtpResult::Ok:
            return 0;
        case FtpResult::LoginDenied:
            return BackupJobs::kErrorLoginDenied;
        default:
            return BackupJobs::kErrorServer;
        }
    };
}

} // namespace camsim
