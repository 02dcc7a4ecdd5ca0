#pragma once

#include "app/app_fwd.h"
#include "io/io_fwd.h"
#include "utils/four_cc.h"
#include "utils/utils_fwd.h"

#include <cstdint>
#include <string>

// The proxy the application's HTTP traffic takes, kept in "app.settings" in the application data folder: a
// 12-byte header {magic "apst", u32 version 1, u32 offset 12} and a tagged archive with the container "prxy"
// ("pmod" the mode; in the manual mode three "serv" records host, port and exceptions; in the PAC mode one
// "serv" record with the script's URL). The file is replaced atomically. A missing, damaged or foreign file
// gives the defaults (the system's proxy settings).
//
// Thread: main thread only.

namespace app {

struct ProxyRecord {
    static constexpr std::uint32_t kSystem = utils::fourCC("psys");
    static constexpr std::uint32_t kOff = utils::fourCC("poff");
    static constexpr std::uint32_t kAuto = utils::fourCC("auto");
    static constexpr std::uint32_t kManual = utils::fourCC("pman");
    static constexpr std::uint32_t kPac = utils::fourCC("ppac");
    static constexpr std::size_t kTextCapacity = 512;

    std::uint32_t mode = kSystem;
    char host[kTextCapacity] = {};
    std::uint16_t port = 8080;
    std::string exceptions; // separated by ';'
    char pacUrl[kTextCapacity] = {};
};

class ProxySettings {
public:
    // Defaults, then the file at `path` when it can be read.
    ProxySettings(std::string path, io::IOManager* io);

    ProxyRecord& record() { return record_; }
    const ProxyRecord& record() const { return record_; }
    const std::string& path() const { return path_; }
    io::IOManager* io() const { return io_; }

private:
    std::string path_;
    io::IOManager* io_;
    ProxyRecord record_;
};

bool loadProxySettings(ProxySettings& settings);
bool saveProxySettings(const ProxySettings& settings);
// The HTTP layer's configuration for the record: none, automatic detection, the manual host (cut to 127
// bytes, exceptions to 511) or the PAC URL (511 bytes); the system mode reads the environment.
void fillProxyConfiguration(const ProxyRecord& record, net::ProxySettings& configuration);
// Hands the services' proxy settings to the HTTP layer and to the video device manager.
void applyProxySettings(ApplicationServices& services);

} // namespace app
