// The image tab's own texts and choices: how a sensor mode is described, which rotation the sensor's angle
// recommends, and which of the camera's settings-page URLs may be handed to the browser.

#include "imagesetup/format_view_controller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

struct SensorModeTextCase {
    uint32_t width, height, frameRate;
    uint8_t hdr;
    const char16_t* text;
};

TEST(ImageTabTextsTest, SensorModesAreDescribedByRateSizeAspectAndHdr) {
    const SensorModeTextCase cases[] = {
        {1920, 1080, 30000, 0, u"30 fps - HD 1080p 16:9"},
        {2592, 1944, 12500, 0, u"12.5 fps - 5.0 MP 4:3"},
        {704, 576, 25000, 0, u"25 fps - 704x576 4:3"},
        {704, 480, 29970, 0, u"30.0 fps - 704x480 4:3"},
        {1280, 720, 60000, 0, u"60 fps - HD 720p 16:9"},
        {3840, 2160, 25000, 2, u"25 fps - 4K UHD 16:9 - HDR"},
        {4096, 2160, 25000, 0, u"25 fps - 4K UHD"},
        {1280, 1024, 15000, 0, u"15 fps - 1.3 MP 5:4"},
        {1000, 1000, 1000, 0, u"1 fps - 1.0 MP 1:1"},
        {640, 480, 30000, 4, u"30 fps - 640x480 4:3 - HDR"},
        {1000, 0, 30000, 0, u"30 fps - 1000x0"},
    };
    for (const SensorModeTextCase& c : cases) {
        DeviceSettings::SensorModeEntry mode;
        mode.width = c.width;
        mode.height = c.height;
        mode.frameRate = c.frameRate;
        mode.hdr = c.hdr;
        EXPECT_EQ(describeSensorMode(mode), std::u16string(c.text)) << c.width << "x" << c.height;
    }
}

TEST(ImageTabTextsTest, TheSensorAngleRecommendsTheNearestQuarterTurn) {
    constexpr float kPi = 3.14159265358979f;
    const struct {
        float angle;
        uint8_t mode;
    } cases[] = {{0, 0},
                 {kPi / 4, 0},
                 {kPi / 4 + 0.01f, 2},
                 {kPi / 2, 2},
                 {3 * kPi / 4 + 0.01f, 4},
                 {kPi, 4},
                 {5 * kPi / 4 + 0.01f, 6},
                 {3 * kPi / 2, 6},
                 {7 * kPi / 4 + 0.01f, 0},
                 {2 * kPi - 0.001f, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(recommendedRotationFor(c.angle), c.mode) << c.angle;
    }
}

TEST(ImageTabTextsTest, OnlyPlainHttpUrlsOfAHostReachTheBrowser) {
    const struct {
        const char* url;
        bool accepted;
    } cases[] = {
        {"http://192.168.0.10/Settings.html", true},
        {"https://cam-7.site.example:8443/Settings.html", true},
        {"http://[fe80::1]:80/configurationsite", true},
        {"https://camera", true},
        {"", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"-http://camera/", false},
        {"http://", false},
        {"http://service:secret@camera/Settings.html", false},
        {"http://camera/Settings.html?x=$(reboot)", false},
        {"http://camera;reboot/", false},
        {"http://cam era/", false},
        {"http://-camera/", false},
        {"http://camera:/", false},
        {"http://camera:123456/", false},
        {"http://[fe80::1/", false},
        {"http://camera/a b", false},
        {"http://camera/\"x", false},
    };
    for (const auto& c : cases) {
        std::string out = "previous";
        EXPECT_EQ(imageTabBrowserUrl(c.url, out), c.accepted) << c.url;
        EXPECT_EQ(out, c.accepted ? std::string(c.url) : std::string()) << c.url;
    }
    std::string out;
    EXPECT_FALSE(imageTabBrowserUrl(nullptr, out));
}

} // namespace
