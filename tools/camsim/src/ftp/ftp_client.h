// The camera's FTP client for its server export accounts (libcurl): the login test of an account and the
// upload of an exported clip. Credentials go to libcurl only; nothing here logs them or puts them into a URL.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace camsim {

using Bytes = std::vector<uint8_t>;

struct FtpTarget {
    std::string server; // "host:port"
    std::string user;
    std::string password;
    std::string folder; // relative to the login folder; "" or "/" for the login folder itself
};

enum class FtpResult {
    Ok,
    LoginDenied, // the server refused the user or password
    Unreachable, // no server answers at the address
    Failed,      // anything else: refused command, connection lost midway, time-out
};

// Logs in.
FtpResult ftpLoginTest(const FtpTarget& target);
// Stores `data` as `fileName` in the account's folder (created when missing). `fileName` must be a plain
// name (no '/', not "." or "..").
FtpResult ftpUpload(const FtpTarget& target, const std::string& fileName, const Bytes& data);

} // namespace camsim
