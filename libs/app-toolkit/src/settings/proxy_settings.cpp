#include "app/settings/proxy_settings.h"

#include "app/platform/application_common.h"
#include "app/settings/settings_log.h"
#include "io/atomic_file_rw_stream.h"
#include "io/stream.h"
#include "io/tagged_archiver.h"
#include "io/tagged_unarchiver.h"
#include "net/http.h"
#include "utils/ip_address.h"
#include "video/device_manager.h"

#include <cstdio>
#include <cstring>

namespace app {

namespace {

constexpr std::uint32_t kProxyMagic = utils::fourCC("apst");
constexpr std::uint32_t kProxyHeaderSize = 12;
constexpr std::uint32_t kProxyContainer = utils::fourCC("prxy");
constexpr std::uint32_t kProxyMode = utils::fourCC("pmod");
constexpr std::uint32_t kProxyServer = utils::fourCC("serv");
// Longest exceptions list taken from a file.
constexpr std::uint32_t kProxyExceptionsCapacity = 4096;

struct ProxyFileHeader {
    std::uint32_t magic;
    std::uint32_t version;
    std::uint32_t offset;
};

void proxyCopy(char* out, std::size_t capacity, const char* text) {
    const std::size_t length = strnlen(text, capacity - 1);
    std::memcpy(out, text, length);
    out[length] = 0;
}

} // namespace

ProxySettings::ProxySettings(std::string path, io::IOManager* io) : path_(std::move(path)), io_(io) {
    loadProxySettings(*this);
}

bool loadProxySettings(ProxySettings& settings) {
    ProxyRecord& record = settings.record();
    record = ProxyRecord();
    std::FILE* file = std::fopen(settings.path().c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    io::FileRWStream stream(file, true);
    ProxyFileHeader header{};
    if (stream.read(&header, sizeof header) != sizeof header || header.magic != kProxyMagic ||
        header.offset < kProxyHeaderSize || !stream.seek(header.offset, io::kSeekSet)) {
        logSettingsWarning("app.settings: not a settings file, the system's proxy settings apply");
        return false;
    }
    io::TaggedUnarchiver archive(&stream);
    if (!archive.beginSingleContainer(kProxyContainer)) {
        return true;
    }
    std::uint32_t mode = ProxyRecord::kSystem;
    if (archive.readValue(kProxyMode, &mode)) {
        record.mode = mode;
    }
    if (record.mode == ProxyRecord::kManual) {
        std::uint16_t port = record.port;
        std::string exceptions(kProxyExceptionsCapacity, '\0');
        if (archive.readString(kProxyServer, record.host, sizeof record.host) &&
            archive.readValue(kProxyServer, &port)) {
            record.port = port;
            if (archive.readString(kProxyServer, exceptions.data(), kProxyExceptionsCapacity)) {
                exceptions.resize(std::strlen(exceptions.c_str()));
                record.exceptions = exceptions;
            }
        }
    } else if (record.mode == ProxyRecord::kPac) {
        archive.readString(kProxyServer, record.pacUrl, sizeof record.pacUrl);
    }
    archive.endContainer();
    return true;
}

bool saveProxySettings(const ProxySettings& settings) {
    if (settings.io() == nullptr) {
        return false;
    }
    io::AtomicFileRWStream stream(settings.io(), settings.path().c_str(), "wb");
    const ProxyFileHeader header{kProxyMagic, 1, kProxyHeaderSize};
    if (!stream.isOpen() || stream.write(&header, sizeof header) != sizeof header) {
        return false;
    }
    const ProxyRecord& record = settings.record();
    io::TaggedArchiver archive(&stream);
    bool ok = archive.beginContainer(kProxyContainer, 1) && archive.writeValue(kProxyMode, record.mode);
    if (ok && record.mode == ProxyRecord::kManual) {
        char host[ProxyRecord::kTextCapacity];
        proxyCopy(host, sizeof host, record.host);
        ok = archive.writeString(kProxyServer, host) &&
             archive.writeValue(kProxyServer, record.port, io::kArchiveInteger) &&
             archive.writeString(kProxyServer, record.exceptions.c_str());
    } else if (ok && record.mode == ProxyRecord::kPac) {
        char url[ProxyRecord::kTextCapacity];
        proxyCopy(url, sizeof url, record.pacUrl);
        ok = archive.writeString(kProxyServer, url);
    }
    ok = archive.endContainer() && ok;
    // A save that did not write everything leaves the previous file in place.
    return ok && stream.close();
}

void fillProxyConfiguration(const ProxyRecord& record, net::ProxySettings& configuration) {
    configuration = net::ProxySettings();
    switch (record.mode) {
    case ProxyRecord::kAuto:
        configuration.kind = net::ProxySettings::kAutoDetect;
        break;
    case ProxyRecord::kManual:
        configuration.kind = net::ProxySettings::kNamedProxy;
        proxyCopy(configuration.host, sizeof configuration.host, record.host);
        proxyCopy(configuration.bypass, sizeof configuration.bypass, record.exceptions.c_str());
        configuration.port = record.port;
        break;
    case ProxyRecord::kPac:
        configuration.kind = net::ProxySettings::kAutoConfigScript;
        proxyCopy(configuration.autoConfigURL, sizeof configuration.autoConfigURL, record.pacUrl);
        break;
    case ProxyRecord::kSystem:
        if (!net::getSystemProxySettings(&configuration)) {
            configuration = net::ProxySettings();
        }
        break;
    default:
        break;
    }
}

void applyProxySettings(ApplicationServices& services) {
    if (services.proxySettings == nullptr) {
        return;
    }
    net::ProxySettings configuration;
    fillProxyConfiguration(services.proxySettings->record(), configuration);
    net::setHTTPProxySettings(configuration);
    if (services.deviceManager != nullptr) {
        services.deviceManager->setProxy(configuration);
    }
}

} // namespace app
