// installtoolsim: the simulated portable installation tool for development.
//   installtoolsim --port N [--address 127.0.0.1] [--user NAME] [--password WORD] [--padding BYTES]
//                  [--single-line]
// It speaks plain HTTP, as the tool does. Only loopback addresses are accepted.

#include "installtoolsim/install_tool_sim.h"

#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    std::string address = "127.0.0.1";
    std::string user = "zarvu";
    std::string password = "zarvu";
    int port = 8080;
    std::size_t padding = 0;
    bool singleLine = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--help") {
            std::printf(
                "installtoolsim --port N [--address A] [--user NAME] [--password WORD] [--padding BYTES]\n"
                "               [--single-line]\n");
            return 0;
        } else if (arg == "--port" && hasValue) {
            port = std::atoi(argv[++i]);
        } else if (arg == "--address" && hasValue) {
            address = argv[++i];
        } else if (arg == "--user" && hasValue) {
            user = argv[++i];
        } else if (arg == "--password" && hasValue) {
            password = argv[++i];
        } else if (arg == "--padding" && hasValue) {
            padding = static_cast<std::size_t>(std::atol(argv[++i]));
        } else if (arg == "--single-line") {
            singleLine = true;
        } else {
            std::fprintf(stderr, "installtoolsim: unknown argument %s\n", arg.c_str());
            return 2;
        }
    }
    if (address.rfind("127.", 0) != 0 && address != "::1") {
        std::fprintf(stderr, "installtoolsim: only loopback addresses are served\n");
        return 2;
    }
    httplib::Server server;
    installtoolsim::InstallToolSim tool(user, password);
    const std::string origin = "http://" + address + ":" + std::to_string(port);
    tool.setOrigin(origin);
    tool.setPadding(padding);
    tool.setSingleLineForm(singleLine);
    tool.install(server);
    std::printf("installtoolsim: %s\n", origin.c_str());
    std::fflush(stdout);
    return server.listen(address, port) ? 0 : 1;
}
