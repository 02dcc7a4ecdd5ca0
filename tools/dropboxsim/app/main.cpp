// The fake Dropbox service as a program, for development: dropboxsim --cert server.pem --key server.key
// serves the API, content, notify and web hosts on loopback ports and prints their base URLs.

#include "dropboxsim/dropbox_sim.h"

#include <openssl/pem.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t gDropboxSimStop = 0;

void dropboxSimOnSignal(int) {
    gDropboxSimStop = 1;
}

} // namespace

int main(int argc, char** argv) {
    std::string certificatePath;
    std::string keyPath;
    std::size_t tokenLength = dropboxsim::SimOptions().accessTokenLength;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--cert") == 0 && i + 1 < argc) {
            certificatePath = argv[++i];
        } else if (std::strcmp(argv[i], "--key") == 0 && i + 1 < argc) {
            keyPath = argv[++i];
        } else if (std::strcmp(argv[i], "--token-length") == 0 && i + 1 < argc) {
            tokenLength = static_cast<std::size_t>(std::strtoul(argv[++i], nullptr, 10));
        } else {
            std::printf("usage: dropboxsim --cert <PEM certificate> --key <PEM key> [--token-length <n>]\n"
                        "Serves a fake Dropbox service on 127.0.0.1 and prints its base URLs.\n"
                        "Access tokens are \"sl.\" and opaque text, n characters in all (default %zu).\n",
                        tokenLength);
            return std::strcmp(argv[i], "--help") == 0 ? 0 : 2;
        }
    }
    if (certificatePath.empty() || keyPath.empty()) {
        std::fprintf(stderr, "dropboxsim: --cert and --key are required\n");
        return 2;
    }
    std::FILE* certificateFile = std::fopen(certificatePath.c_str(), "rb");
    std::FILE* keyFile = std::fopen(keyPath.c_str(), "rb");
    X509* certificate =
        certificateFile != nullptr ? PEM_read_X509(certificateFile, nullptr, nullptr, nullptr) : nullptr;
    EVP_PKEY* key = keyFile != nullptr ? PEM_read_PrivateKey(keyFile, nullptr, nullptr, nullptr) : nullptr;
    if (certificateFile != nullptr) {
        std::fclose(certificateFile);
    }
    if (keyFile != nullptr) {
        std::fclose(keyFile);
    }
    if (certificate == nullptr || key == nullptr) {
        std::fprintf(stderr, "dropboxsim: cannot read the certificate or the key\n");
        return 1;
    }
    dropboxsim::SimOptions options;
    options.certificate = certificate;
    options.key = key;
    options.accessTokenLength = tokenLength;
    dropboxsim::DropboxSim sim(options);
    sim.start();
    std::printf("api %s\ncontent %s\nnotify %s\nweb %s\n", sim.apiURL().c_str(), sim.contentURL().c_str(),
                sim.notifyURL().c_str(), sim.webURL().c_str());
    std::fflush(stdout);
    std::signal(SIGINT, dropboxSimOnSignal);
    std::signal(SIGTERM, dropboxSimOnSignal);
    while (gDropboxSimStop == 0) {
        pause();
    }
    sim.stop();
    X509_free(certificate);
    EVP_PKEY_free(key);
    return 0;
}
