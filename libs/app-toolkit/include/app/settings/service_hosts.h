#pragma once
// The hosts of the services the program talks to besides cameras: the download store that the updater asks
// (an HTTPS base URL ending in "/"), the support site and the help community site (plain host names) and the
// cloud storage's API, content, notification and web sites (HTTPS base URLs; empty: the cloud client's own
// hosts). They
// are read from "services.conf", first in the user's settings folder, else in the program's data folder (a
// file over 16 KiB is passed over); without a file, and for every entry that is missing or not valid, the
// built-in host holds.
//
// The file holds "key = value" lines; blank lines and lines starting with "#" are skipped:
//   update-url = https://downloads.example.test/
//   support-host = support.example.test
//   help-host = community.example.test
//   dropbox-api-url = https://127.0.0.1:8443/      (likewise dropbox-content-url, -notify-url, -web-url)
//
// Thread: any; nothing is shared.

#include "io/io_fwd.h"

#include <string>
#include <string_view>
#include <vector>

namespace app {

struct ServiceHosts {
    std::string updateBaseURL;
    std::string supportHost;
    std::string helpHost;
    std::string dropboxApiURL;
    std::string dropboxContentURL;
    std::string dropboxNotifyURL;
    std::string dropboxWebURL;
};

// The built-in hosts.
ServiceHosts defaultServiceHosts();

// Applies the file's entries to `hosts`; each line that cannot be taken (unknown key, no "=", a value that is
// not a valid host or URL) leaves the entry as it was and adds a line to `problems`.
void parseServiceHosts(std::string_view text, ServiceHosts& hosts, std::vector<std::string>& problems);

// The built-in hosts with the entries of the first of the files that can be read and is not over 16 KiB;
// problems are logged as warnings.
ServiceHosts loadServiceHostsFrom(const std::vector<std::string>& paths);
// The same with "services.conf" of the settings folder, then of the data folder. Null IO manager: the
// built-in hosts.
ServiceHosts loadServiceHosts(io::IOManagerLinux* io);

inline constexpr char kServiceHostsFileName[] = "services.conf";

} // namespace app
