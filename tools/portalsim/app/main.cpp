// portalsim: the fake Relvane portal for development.
//   portalsim --port N [--address 127.0.0.1] [--cert file.pem --key file.pem] [--email E --password P]
//             [--delay-ms N] [--fail STATUS] [--hang]
//             [--retry-after S] [--sign-in-lasts N] [--redirect URL] [--drop] [--html]
// --fail 429 --retry-after 30 asks the program to wait; --sign-in-lasts N refuses the account (401) after N
// answers, as an expiring sign-in; --redirect answers every request with a 302 there; --drop closes the
// connection half-way through each body; --html answers 200 with a maintenance page.
// Without a certificate it speaks plain HTTP. Only loopback addresses are accepted. It serves a small
// account: two groups, one below the other, and three cameras.

#include "portalsim/portal_sim.h"

#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

int main(int argc, char** argv) {
    std::string address = "127.0.0.1";
    std::string cert;
    std::string key;
    int port = 8443;
    portalsim::PortalSimSettings settings;
    int failure = 0;
    int delay = 0;
    bool hang = false;
    std::string retryAfter;
    int signInLasts = -1;
    std::string redirect;
    bool drop = false;
    bool html = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--help") {
            std::printf(
                "portalsim --port N [--address A] [--cert PEM --key PEM] [--email E --password P]\n"
                "          [--delay-ms N] [--fail STATUS] [--hang]\n"
                "          [--retry-after S] [--sign-in-lasts N] [--redirect URL] [--drop] [--html]\n");
            return 0;
        } else if (arg == "--port" && hasValue) {
            port = std::atoi(argv[++i]);
        } else if (arg == "--address" && hasValue) {
            address = argv[++i];
        } else if (arg == "--cert" && hasValue) {
            cert = argv[++i];
        } else if (arg == "--key" && hasValue) {
            key = argv[++i];
        } else if (arg == "--email" && hasValue) {
            settings.email = argv[++i];
        } else if (arg == "--password" && hasValue) {
            settings.password = argv[++i];
        } else if (arg == "--delay-ms" && hasValue) {
            delay = std::atoi(argv[++i]);
        } else if (arg == "--fail" && hasValue) {
            failure = std::atoi(argv[++i]);
        } else if (arg == "--hang") {
            hang = true;
        } else if (arg == "--retry-after" && hasValue) {
            retryAfter = argv[++i];
        } else if (arg == "--sign-in-lasts" && hasValue) {
            signInLasts = std::atoi(argv[++i]);
        } else if (arg == "--redirect" && hasValue) {
            redirect = argv[++i];
        } else if (arg == "--drop") {
            drop = true;
        } else if (arg == "--html") {
            html = true;
        } else {
            std::fprintf(stderr, "portalsim: unknown argument %s\n", arg.c_str());
            return 2;
        }
    }
    if (address.rfind("127.", 0) != 0 && address != "::1") {
        std::fprintf(stderr, "portalsim: only loopback addresses are served\n");
        return 2;
    }
    std::unique_ptr<httplib::Server> server;
    if (!cert.empty()) {
        server = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
    } else {
        server = std::make_unique<httplib::Server>();
    }
    portalsim::PortalSim portal(settings);
    portal.setGroups({{"6f1c2a10-0000-4000-8000-000000000001",
                       "Depot North",
                       {{"6f1c2a10-0000-4000-8000-000000000002", "Gate", {}}}}});
    portal.setDevices({portalsim::portalCamera("00:07:5f:00:00:01", "Yard", "FIXED 5000i",
                                               "6f1c2a10-0000-4000-8000-000000000001"),
                       portalsim::portalCamera("00:07:5f:00:00:02", "Gate PTZ", "PTZ 7000i",
                                               "6f1c2a10-0000-4000-8000-000000000002"),
                       portalsim::portalCamera("00-07-5F-00-00-03", "", "", "")});
    portal.setFailureStatus(failure, retryAfter);
    portal.setSignInLasts(signInLasts);
    portal.setRedirect(redirect);
    portal.setDropConnection(drop);
    if (html) {
        static constexpr char kMaintenancePage[] = "<html><body><h1>Down for maintenance</h1></body></html>";
        portal.setContentType("text/html");
        for (const char* route : {"groups", "devices", "relay"}) {
            portal.setRawBody(route, kMaintenancePage);
        }
    }
    portal.setDelayMs(delay);
    portal.setHanging(hang);
    portal.install(*server);
    std::printf("portalsim: %s://%s:%d%s\n", cert.empty() ? "http" : "https", address.c_str(), port,
                portalsim::PortalSim::kBasePath);
    std::fflush(stdout);
    return server->listen(address, port) ? 0 : 1;
}
