#pragma once

// Dropbox through the running program `kelvara`: the fake Dropbox service on loopback, certified by a test
// authority; a test home whose certificate store holds that authority, whose services.conf points the
// program at the service, and whose stand-in for the desktop's URL opener keeps the page the program opens;
// and the sign-in from the projects browser, the test approving the page as the browser would and the
// redirect coming back through a second start.

#include "dropboxsim/dropbox_sim.h"
#include "support/dropbox_fixture.h"
#include "support/kelvara_process.h"
#include "support/test_certificates.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

// The fake Dropbox service on loopback, certified by a test authority.
struct KelvaraDropbox {
    KelvaraDropbox() : identity(makeDropboxTestIdentity()) {
        dropboxsim::SimOptions options;
        options.certificate = identity.leaf.get();
        options.key = identity.leaf.key.get();
        sim = std::make_unique<dropboxsim::DropboxSim>(options);
        sim->start();
    }
    ~KelvaraDropbox() { sim->stop(); }
    KelvaraDropbox(const KelvaraDropbox&) = delete;
    KelvaraDropbox& operator=(const KelvaraDropbox&) = delete;

    std::string endpoints() const {
        std::string text;
        for (const dropboxsim::SimRequest& request : sim->requests()) {
            text += request.endpoint + " ";
        }
        return text;
    }
    bool requested(const std::string& fragment) const {
        for (const dropboxsim::SimRequest& request : sim->requests()) {
            if (request.endpoint.find(fragment) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    DropboxTestIdentity identity;
    std::unique_ptr<dropboxsim::DropboxSim> sim;
};

// What a test home needs to reach the fake service: the environment of the program's runs (a PATH that
// finds the stand-in URL opener first) and the file where the opener keeps the page it was given.
struct KelvaraDropboxHome {
    std::vector<std::string> variables;
    std::string opened;
};

inline std::string kelvaraReadFile(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes the authority, services.conf and the stand-in `xdg-open` into the home at `root`.
inline KelvaraDropboxHome prepareKelvaraDropboxHome(const std::string& root, const KelvaraDropbox& dropbox) {
    const std::string settings = root + "/config/kelvara";
    std::filesystem::create_directories(settings + "/certificates");
    writePemFile(settings + "/certificates/Kelvara.authorities.pem", {&dropbox.identity.authority});
    std::ofstream(settings + "/services.conf")
        << "dropbox-api-url = " << dropbox.sim->apiURL() << "\n"
        << "dropbox-content-url = " << dropbox.sim->contentURL() << "\n"
        << "dropbox-notify-url = " << dropbox.sim->notifyURL() << "\n"
        << "dropbox-web-url = " << dropbox.sim->webURL() << "\n";
    KelvaraDropboxHome home;
    const std::string bin = root + "/bin";
    home.opened = root + "/opened.txt";
    std::filesystem::create_directories(bin);
    std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nprintf '%s' \"$1\" > '" << home.opened << ".tmp'\nmv '"
                                     << home.opened << ".tmp' '" << home.opened << "'\n";
    std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    home.variables = {"PATH=" + bin + ":" + (path != nullptr ? path : "/usr/bin:/bin")};
    return home;
}

// From the start screen: the projects browser's Dropbox settings sign in to the fake service and close
// again, signed in, on the projects browser.
inline void signInKelvaraToDropbox(const KelvaraProcess& program, const KelvaraHome& home,
                                   const KelvaraDropbox& dropbox, const KelvaraDropboxHome& dropboxHome,
                                   int timeoutMs) {
    ASSERT_TRUE(program.tapUntilFound("Continue", "prjbrw48-4#UIIconButton", timeoutMs));
    ASSERT_TRUE(program.tapUntilFound("prjbrw48-4#UIIconButton", "dbxset0-5#UIButton", timeoutMs));
    // A tap while the dialog still slides in is not taken: tapped until the page is opened.
    ASSERT_TRUE(kelvaraWaitUntil(
        [&] {
            (void)program.command("tap dbxset0-5#UIButton");
            return kelvaraWaitUntil([&] { return std::filesystem::exists(dropboxHome.opened); }, 2000);
        },
        timeoutMs))
        << "the sign-in page was not opened";
    const std::string page = kelvaraReadFile(dropboxHome.opened);
    EXPECT_EQ(page.rfind(dropbox.sim->webURL(), 0), 0u) << page;
    const std::string redirect = dropbox.sim->approve(page);
    ASSERT_FALSE(redirect.empty()) << page;
    KelvaraProcess second(home, {redirect}, false, KV_KELVARA_PROGRAM, dropboxHome.variables);
    EXPECT_EQ(second.waitExit(timeoutMs), 0);
    ASSERT_TRUE(
        kelvaraWaitUntil([&] { return program.command("find Disconnect").rfind("ok", 0) == 0; }, timeoutMs))
        << "not signed in";
    EXPECT_TRUE(dropbox.requested("oauth2/token"));
    ASSERT_TRUE(program.tapUntilGone("Done", timeoutMs));
}

} // namespace testing_support
