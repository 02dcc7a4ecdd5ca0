// What a handed-over text turns into: a project file to import, or a sign-in redirect that only counts when
// it completes the sign-in this instance started.

#include "common/app_constants.h"
#include "common/hand_over.h"
#include "common/url_scheme.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

TEST(HandOverTest, ProjectFilesAreRecognisedByTheirExactExtension) {
    const struct {
        const char* text;
        bool project;
    } cases[] = {
        {"/home/i/site.kelvx", true},
        {"C:\\Users\\i\\site.kelvx", true},
        {"site.kelvx", true},
        {"/home/i/site.KELVX", false},
        {"/home/i/site.kelvx.txt", false},
        {"/home/i.kelvx/site", false},
        {"/home/i/site", false},
        {"", false},
        {"varnethcommissioning://x", false},
        {"/home/i/site.kelvx/", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isProjectFile(c.text), c.project) << c.text;
    }
}

TEST(HandOverTest, ARedirectCountsOnlyForThePendingSignIn) {
    SignInRedirectGate gate;
    EXPECT_FALSE(gate.accept("varnethcommissioning://oauth?state=abc&code=1")) << "no sign-in pending";
    gate.expect("oauth", "abc");
    for (const char* foreign : {
             "varnethcommissioning://oauth?state=abd&code=1",
             "varnethcommissioning://evil?state=abc&code=1",
             "other://oauth?state=abc",
             "varnethcommissioning://oauth?code=1",
             "varnethcommissioning://oauth?xstate=abc",
             "varnethcommissioning:oauth?state=abc",
         }) {
        EXPECT_FALSE(gate.accept(foreign)) << foreign;
        EXPECT_TRUE(gate.isPending()) << foreign;
    }
    EXPECT_TRUE(gate.accept("varnethcommissioning://oauth/done?code=1&state=abc#x"));
    EXPECT_FALSE(gate.isPending());
    EXPECT_FALSE(gate.accept("varnethcommissioning://oauth/done?code=1&state=abc")) << "used up";
}

// The range test of a camera model's parameters: every bound holds inclusively, the second to fourth values
// scale with the caller's factor, the fifth does not, and the first is never compared.
TEST(AppConstantsTest, CameraModelParametersWithinTheirLimits) {
    const CameraModelParameterRecord inside{1, {-7.0, 0.5, 0.5, 500.0, 1.0}, 2, {0.1, -0.1}};
    const auto with = [&](auto change) {
        CameraModelParameterRecord record = inside;
        change(record);
        return record;
    };
    const struct {
        CameraModelParameterRecord record;
        double scale;
        bool within;
    } cases[] = {
        {inside, 1.0, true},
        {cameraModelUpperLimits(), 1.0, true},
        {cameraModelLowerLimits(), 1.0, true},
        {with([](auto& r) { r.kind = 3; }), 1.0, false},
        {with([](auto& r) { r.kind = 0; }), 1.0, false},
        {with([](auto& r) { r.values[0] = 1e9; }), 1.0, true},
        {with([](auto& r) { r.values[1] = 1.03; }), 1.0, false},
        {with([](auto& r) { r.values[1] = 2.04; }), 2.0, true},
        {with([](auto& r) { r.values[3] = 102001.0; }), 1.0, false},
        {with([](auto& r) { r.values[3] = 0.0009; }), 1.0, false},
        {with([](auto& r) { r.values[4] = 3.07; }), 1.0, false},
        {with([](auto& r) { r.values[4] = 3.07; }), 2.0, false},
        {with([](auto& r) { r.coefficients[1] = -1.03; }), 1.0, false},
        {with([](auto& r) { r.coefficientCount = 7; }), 1.0, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(areCameraModelParamsWithinRange(cases[i].record, cases[i].scale), cases[i].within) << i;
    }
}

TEST(AppConstantsTest, ShadedColoursAndFileNamesFromProjectNames) {
    const struct {
        const UIColor& color;
        float r, g, b;
    } shaded[] = {
        {appColorSlateDark, 0.1608f, 0.1863f, 0.2098f},
        {appColorSlateDarker, 0.0804f, 0.0931f, 0.1049f},
        {appColorGreyLight, 0.9373f, 0.9382f, 0.9402f},
    };
    for (const auto& c : shaded) {
        EXPECT_NEAR(c.color.r, c.r, 1e-4f);
        EXPECT_NEAR(c.color.g, c.g, 1e-4f);
        EXPECT_NEAR(c.color.b, c.b, 1e-4f);
        EXPECT_EQ(c.color.a, 1.0f);
    }
    EXPECT_NEAR(appColorAmber.g * 255.0f, 175.0f, 1e-3f);
    EXPECT_EQ(wlanSignalIcons[0], u"\uE452");
    EXPECT_EQ(wlanSignalIcons[2], u"\uE454");
    EXPECT_EQ(makeFileNameFromProjectName(u"Mr. Smith's site, hall/2"), u"Mr- Smith-s site- hall-2");
    EXPECT_EQ(textFileExtension, u".txt");
}

TEST(UrlSchemeTest, TheExecLineIsQuotedByTheDesktopEntryRules) {
    const struct {
        const char* path;
        const char* exec;
    } cases[] = {
        {"/opt/kelvara/kelvara", "\"/opt/kelvara/kelvara\" %u"},
        {"/opt/my apps/kelvara", "\"/opt/my apps/kelvara\" %u"},
        {"/opt/a\"b/k", "\"/opt/a\\\\\"b/k\" %u"},
        {"/opt/$HOME/`x`/k", "\"/opt/\\\\$HOME/\\\\`x\\\\`/k\" %u"},
        {"/opt/a\\b/k", "\"/opt/a\\\\\\\\b/k\" %u"},
        {"/opt/100%/k", "\"/opt/100%%/k\" %u"},
    };
    for (const auto& c : cases) {
        std::string exec;
        ASSERT_TRUE(makeUrlSchemeExecLine(c.path, exec)) << c.path;
        EXPECT_EQ(exec, c.exec) << c.path;
    }
    std::string exec;
    for (const char* refused : {"", "kelvara", "/opt/a\nb", "/opt/\x7F"}) {
        EXPECT_FALSE(makeUrlSchemeExecLine(refused, exec)) << refused;
    }
}

TEST(UrlSchemeTest, RegistersInTheUsersDataFolderAndIsValidAndCurrentAfterwards) {
    testing_support::TempFolder home;
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    unsetenv("XDG_CURRENT_DESKTOP");
    UrlSchemeRegistration registration;
    registration.dataHome = home / "data";
    registration.programPath = "/opt/my apps/kelvara";
    int runs = 0;
    registration.run = [&runs](const std::vector<std::string>& argv) {
        ++runs;
        return runUrlSchemeTool(argv);
    };
    ASSERT_EQ(registerUrlScheme(registration), UrlSchemeResult::Written);
    const std::string entry = home / "data/applications/kelvara-url-handler.desktop";
    EXPECT_TRUE(runUrlSchemeTool({"desktop-file-validate", entry}));
    {
        std::ifstream in(home / "config/mimeapps.list");
        const std::string list{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_NE(list.find("x-scheme-handler/varnethcommissioning=kelvara-url-handler.desktop"),
                  std::string::npos)
            << list;
    }
    EXPECT_EQ(registerUrlScheme(registration), UrlSchemeResult::Current);
    EXPECT_EQ(runs, 1);
    // The program moved: written again.
    registration.programPath = "/opt/kelvara/kelvara";
    EXPECT_EQ(registerUrlScheme(registration), UrlSchemeResult::Written);
    // A handler tool that fails leaves no entry behind, so the next start tries again.
    registration.programPath = "/opt/elsewhere/kelvara";
    registration.run = [](const std::vector<std::string>&) { return false; };
    EXPECT_EQ(registerUrlScheme(registration), UrlSchemeResult::Failed);
    EXPECT_FALSE(std::ifstream(entry).good());
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
}
