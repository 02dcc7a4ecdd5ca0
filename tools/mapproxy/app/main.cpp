// mapproxy: the fake map tile proxy for development.
//   mapproxy --port N [--address 127.0.0.1] [--cert file.pem --key file.pem] [--client-id ID] [--jpeg]
//            [--delay-ms N] [--fail STATUS] [--damaged]
// Without a certificate it speaks plain HTTP. Only loopback addresses are accepted.

#include "mapproxy/map_proxy.h"

#include <httplib.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

int main(int argc, char** argv) {
    std::string address = "127.0.0.1";
    std::string cert;
    std::string key;
    int port = 8443;
    mapproxy::MapProxySettings settings;
    mapproxy::TileFormat format = mapproxy::TileFormat::Png;
    mapproxy::TileAnswer answer = mapproxy::TileAnswer::Picture;
    int failure = 503;
    int delay = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--help") {
            std::printf("mapproxy --port N [--address A] [--cert PEM --key PEM] [--client-id ID] [--jpeg]\n"
                        "         [--delay-ms N] [--fail STATUS] [--damaged]\n");
            return 0;
        } else if (arg == "--port" && hasValue) {
            port = std::atoi(argv[++i]);
        } else if (arg == "--address" && hasValue) {
            address = argv[++i];
        } else if (arg == "--cert" && hasValue) {
            cert = argv[++i];
        } else if (arg == "--key" && hasValue) {
            key = argv[++i];
        } else if (arg == "--client-id" && hasValue) {
            settings.clientId = argv[++i];
        } else if (arg == "--jpeg") {
            format = mapproxy::TileFormat::Jpeg;
        } else if (arg == "--delay-ms" && hasValue) {
            delay = std::atoi(argv[++i]);
        } else if (arg == "--fail" && hasValue) {
            answer = mapproxy::TileAnswer::Status;
            failure = std::atoi(argv[++i]);
        } else if (arg == "--damaged") {
            answer = mapproxy::TileAnswer::Damaged;
        } else {
            std::fprintf(stderr, "mapproxy: unknown argument %s\n", arg.c_str());
            return 2;
        }
    }
    if (address.rfind("127.", 0) != 0 && address != "::1") {
        std::fprintf(stderr, "mapproxy: only loopback addresses are served\n");
        return 2;
    }
    std::unique_ptr<httplib::Server> server;
    if (!cert.empty()) {
        server = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
    } else {
        server = std::make_unique<httplib::Server>();
    }
    settings.origin =
        std::string(cert.empty() ? "http://" : "https://") + address + ":" + std::to_string(port);
    mapproxy::MapProxy proxy(settings);
    proxy.setTileFormat(format);
    proxy.setTileAnswer(answer, failure);
    proxy.setDelayMs(delay);
    proxy.install(*server);
    std::printf("mapproxy: %s\n", settings.origin.c_str());
    std::fflush(stdout);
    return server->listen(address, port) ? 0 : 1;
}
