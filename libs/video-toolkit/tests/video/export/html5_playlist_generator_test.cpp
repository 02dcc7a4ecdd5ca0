// The player page written from the project's template: camera groups, video copies, file lists, fisheye
// values, and outside text escaped.
#include "io/png.h"
#include "support/device_fixture.h"
#include "support/headless_browser.h"
#include "support/media_probe.h"
#include "support/temp_folder.h"
#include "video/export/html5_playlist_generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace testing_support {
namespace {

// The project's own template, from the library's resource folder.
const std::string kPlayerTemplate = (std::filesystem::path(KV_TEST_DATA_DIR).parent_path().parent_path() /
                                     "data/export/html5PlayerTemplate.html")
                                        .string();

size_t countOf(const std::string& text, const std::string& needle) {
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) {
        ++count;
    }
    return count;
}

void formatSeconds(void*, uint32_t seconds, char16_t* out, uint32_t capacity) {
    const std::string text = "t" + std::to_string(seconds);
    size_t i = 0;
    for (; i + 1 < capacity && i < text.size(); ++i) {
        out[i] = char16_t(text[i]);
    }
    out[i] = 0;
}

class PlayerPageTest : public ::testing::Test {
protected:
    PlayerPageTest() {
        generator_ = video::createHtml5PlaylistGenerator(utils::defaultHeap(), &formatSeconds, nullptr);
        std::filesystem::create_directories(temp_ / "Export_1/videos");
    }
    ~PlayerPageTest() override {
        utils::destroyHeapObject(generator_);
        devices_.manager->removeAllDevices(true);
    }

    // A device that is never reached: only its name and identity matter here.
    video::Device* addDevice(const char16_t* name, int host) {
        auto d = std::make_unique<CameraDescriptor>();
        d->access.init();
        net::parseIPv4Address(testing_support::voq::loopbackAddress(host).c_str(), d->access.ipv4,
                              net::kIPv4HostAddress);
        sys::generateUUID(&d->desc.deviceId);
        d->desc.networkAccess = &d->access;
        d->desc.line = 1;
        std::u16string text(name);
        std::copy(text.begin(), text.end(), d->desc.name);
        descriptors_.push_back(std::move(d));
        return devices_.add(*descriptors_.back());
    }

    void beginBatch(const uint8_t key[16], uint64_t count,
                    const std::string& templatePath = kPlayerTemplate) {
        const std::string folder = temp_ / "Export_1/videos";
        video::ExportEvent begin;
        begin.kind = video::ExportEvent::Batch;
        std::memcpy(begin.batchKey, key, 16);
        begin.folder = folder.c_str();
        begin.templatePath = templatePath.c_str();
        generator_->handleExportEvent(begin);
        video::ExportEvent complete = begin;
        complete.batchEvent = 1;
        complete.value = count;
        generator_->handleExportEvent(complete);
    }

    void send(video::ExportJobStatus& status, uint32_t state) {
        status.state = state;
        video::ExportEvent event;
        event.status = &status;
        generator_->handleExportEvent(event);
    }

    video::ExportJobStatus makeStatus(video::ExportHandle handle, video::Device* device,
                                      const uint8_t key[16], const char* baseName) {
        video::ExportJobStatus status;
        status.handle = handle;
        status.source = 1;
        status.device = device;
        status.deviceId = device->getDeviceId();
        std::memcpy(status.batchKey, key, 16);
        std::snprintf(status.fileBaseName, sizeof status.fileBaseName, "%s", baseName);
        status.startTime = 100;
        status.endTime = 200;
        return status;
    }

    testing_support::TempFolder temp_;
    ManagerFixture devices_;
    std::vector<std::unique_ptr<CameraDescriptor>> descriptors_;
    video::LocalExport_Html5PlaylistGenerator* generator_ = nullptr;
};

// Two cameras with two exports each, one of which fails: two camera groups, three video copies, the file
// lists, the fisheye values of the one fisheye video, and every outside text escaped.
TEST_F(PlayerPageTest, BatchPageListsFinishedVideosPerCamera) {
    video::Device* gate = addDevice(u"Gate <b>&\u00e9", 201);
    video::Device* yard = addDevice(u"Yard", 202);
    ASSERT_TRUE(gate != nullptr && yard != nullptr);
    const uint8_t key[16] = {1};
    video::ExportJobStatus a = makeStatus(0x102, gate, key, "Gate_a");
    video::ExportJobStatus b = makeStatus(0x202, gate, key, "Gate_<script>");
    video::ExportJobStatus c = makeStatus(0x302, yard, key, "Yard_c");
    video::ExportJobStatus d = makeStatus(0x402, yard, key, "Yard_d");
    for (video::ExportJobStatus* s : {&a, &b, &c, &d}) {
        send(*s, video::ES_Queued);
    }
    beginBatch(key, 4);
    a.fileCount = 3;
    a.fisheye = {1, 1.5f, 10.0f, 20.0f, 2};
    send(a, video::ES_Finished);
    send(b, video::ES_Finished);
    send(c, video::ES_Finished);
    EXPECT_FALSE(std::filesystem::exists(temp_ / "Export_1/Video-Player.html"));
    send(d, video::ES_Failed);
    const std::string page = testing_support::readTextFile(temp_ / "Export_1/Video-Player.html");
    ASSERT_FALSE(page.empty());

    EXPECT_EQ(countOf(page, "variableWidth cameraContainer"), 2u);
    EXPECT_EQ(countOf(page, "\"tarsel_tag\""), 3u);
    EXPECT_NE(page.find(">Gate &lt;b&gt;&amp;?<"), std::string::npos) << page;
    EXPECT_NE(page.find(">Gate_&lt;script&gt;<"), std::string::npos);
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    EXPECT_EQ(page.find("Yard_d"), std::string::npos);
    for (const char* file :
         {">videos/Gate_a.mp4<", ">videos/Gate_a_1.mp4<", ">videos/Gate_a_2.mp4<", ">videos/Yard_c.mp4<"}) {
        EXPECT_NE(page.find(file), std::string::npos) << file;
    }
    EXPECT_EQ(page.find("Gate_a_3.mp4"), std::string::npos);
    EXPECT_EQ(countOf(page, "data-radius=\"1.500000\""), 1u);
    EXPECT_EQ(countOf(page, "data-dewarpable=\"true\""), 1u);
    EXPECT_EQ(countOf(page, "data-mounting=\"2\""), 1u);
    EXPECT_EQ(countOf(page, "data-radius=\"0\""), 2u);
    EXPECT_NE(page.find(">t100<"), std::string::npos);
    char id[40];
    sys::formatUUID(id, gate->getDeviceId(), 0);
    EXPECT_NE(page.find(std::string("id=\"") + id + "\""), std::string::npos);
    // Played as HTML: no element may be written in its empty form except the void ones.
    EXPECT_EQ(page.find("<script src=\"player.js\" defer=\"defer\"/>"), std::string::npos);
}

// A file that a full disk cut off has no index and is not in the export's playlist: the page lists only
// the files the playlist names, in its order, so that the player starts with one that plays.
TEST_F(PlayerPageTest, PageListsOnlyTheFilesOfThePlaylist) {
    video::Device* gate = addDevice(u"Gate", 203);
    ASSERT_NE(gate, nullptr);
    const uint8_t key[16] = {2};
    video::ExportJobStatus cut = makeStatus(0x502, gate, key, "Gate_r");
    send(cut, video::ES_Queued);
    beginBatch(key, 1);
    testing_support::writeTextFile(temp_ / "Export_1/videos/Gate_r.m3u",
                                   "#EXTM3U\nGate_r_1.mp4\nGate_r_2.mp4\n");
    cut.fileCount = 3;
    send(cut, video::ES_Finished);
    const std::string page = testing_support::readTextFile(temp_ / "Export_1/Video-Player.html");
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(page.find(">videos/Gate_r.mp4<"), std::string::npos) << page;
    const size_t first = page.find(">videos/Gate_r_1.mp4<");
    const size_t second = page.find(">videos/Gate_r_2.mp4<");
    ASSERT_NE(first, std::string::npos) << page;
    ASSERT_NE(second, std::string::npos) << page;
    EXPECT_LT(first, second);
}

// Plays the page's first video (muted) and answers, through the page's own media events, once the player
// has played the first file to its end and the second one is playing and showing pictures; an error of the
// element answers at once.
const char* const kPlaysThroughScript = R"(new Promise(function (resolve) {
    const video = document.querySelector("video.exportVideo");
    const entry = window.playerState[0];
    let firstReached = 0;
    const report = function () {
        resolve(JSON.stringify({ error: entry.error, current: entry.current, firstReached: firstReached,
                                 time: video.currentTime, width: video.videoWidth, height: video.videoHeight,
                                 source: video.currentSrc, files: entry.files }));
    };
    const check = function () {
        if (entry.current === 0) {
            firstReached = Math.max(firstReached, video.currentTime);
        }
        if (entry.error !== null || (entry.current === 1 && video.currentTime > 0.3 && video.readyState >= 2)) {
            video.pause();
            report();
        }
    };
    video.muted = true;
    video.addEventListener("timeupdate", check);
    video.addEventListener("error", check);
    video.play().catch(function () {});
    check();
}))";

// Where the first video is on the page, as "left top width height".
const char* const kVideoRectScript = R"((function () {
    const r = document.querySelector("video.exportVideo").getBoundingClientRect();
    return [r.left, r.top, r.width, r.height].map(Math.round).join(" ");
})())";

// The colours of a screenshot region: how many pixels are strongly coloured, and how many coarse colours
// (two bits per channel) cover at least 1 % of the region each.
struct RegionColours {
    double colouredShare = 0;
    int commonColours = 0;
};

RegionColours coloursOf(const io::PNGImage& image, int left, int top, int width, int height) {
    RegionColours out;
    int counts[64] = {};
    int total = 0;
    int coloured = 0;
    for (int y = std::max(0, top); y < std::min<int>(int(image.height), top + height); ++y) {
        for (int x = std::max(0, left); x < std::min<int>(int(image.width), left + width); ++x) {
            const uint8_t* p = image.pixels + size_t(y) * image.stride + size_t(x) * 4;
            const int spread = std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
            coloured += spread > 80 ? 1 : 0;
            ++counts[(p[0] >> 6) << 4 | (p[1] >> 6) << 2 | (p[2] >> 6)];
            ++total;
        }
    }
    if (total == 0) {
        return out;
    }
    out.colouredShare = double(coloured) / total;
    for (int c : counts) {
        out.commonColours += c * 100 >= total ? 1 : 0;
    }
    return out;
}

// The page of a finished export, opened in headless Chromium and driven through the DevTools protocol,
// plays its first split file to the end, goes on to the second and shows it: the screenshot holds the
// video's picture (the colour bars of the test source), not an empty element.
TEST_F(PlayerPageTest, ExportedPagePlaysItsFilesInChromium) {
    const std::string chromium = HeadlessBrowser::findChromium();
    if (chromium.empty()) {
        GTEST_SKIP() << "chromium is not installed";
    }
    video::Device* gate = addDevice(u"Gate", 203);
    ASSERT_NE(gate, nullptr);
    const uint8_t key[16] = {7};
    // Characters that mean something in an address belong to the file name.
    video::ExportJobStatus a = makeStatus(0x102, gate, key, "Gate #1 50%");
    send(a, video::ES_Queued);
    beginBatch(key, 1);
    const std::filesystem::path folder = std::string(temp_ / "Export_1");
    for (const char* name : {"Gate #1 50%.mp4", "Gate #1 50%_1.mp4"}) {
        const std::string made =
            video::test::runCapturingOutput("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=10 -t "
                                            "1 -c:v libx264 -threads 1 -pix_fmt yuv420p '" +
                                            (folder / "videos" / name).string() + "'");
        ASSERT_EQ(made, "") << name;
    }
    a.fileCount = 2;
    send(a, video::ES_Finished);
    const std::filesystem::path templates =
        std::filesystem::path(KV_TEST_DATA_DIR).parent_path().parent_path() / "data/export/templates";
    HeadlessBrowser browser;
    if (!browser.startForPlayerPages(chromium, temp_ / "profile")) {
        GTEST_SKIP() << "chromium could not start: " << browser.lastError();
    }
    ASSERT_TRUE(browser.openPlayerPage(folder, templates)) << browser.lastError();
    const std::optional<std::string> played = browser.evaluate(kPlaysThroughScript, 60s);
    ASSERT_TRUE(played.has_value()) << browser.lastError();
    EXPECT_EQ(jsonNumber(*played, {"current"}), 1.0) << *played;
    EXPECT_NE(played->find(R"("error":null)"), std::string::npos) << *played;
    EXPECT_GE(jsonNumber(*played, {"firstReached"}).value_or(0), 0.8) << "the first file played to its end";
    EXPECT_GT(jsonNumber(*played, {"time"}).value_or(0), 0.3) << "the second file plays";
    EXPECT_EQ(jsonNumber(*played, {"width"}), 160.0);
    EXPECT_EQ(jsonNumber(*played, {"height"}), 120.0);
    EXPECT_NE(jsonString(*played, {"source"}).value_or("").find("videos/Gate%20%231%2050%25_1.mp4"),
              std::string::npos)
        << *played;
    EXPECT_NE(played->find(R"("files":["videos/Gate #1 50%.mp4","videos/Gate #1 50%_1.mp4"])"),
              std::string::npos)
        << *played;

    const std::optional<std::string> rect = browser.evaluate(kVideoRectScript, 60s);
    ASSERT_TRUE(rect.has_value()) << browser.lastError();
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    ASSERT_EQ(std::sscanf(rect->c_str(), "%d %d %d %d", &left, &top, &width, &height), 4) << *rect;
    ASSERT_GT(width, 0);
    ASSERT_GT(height, 0);
    const std::vector<uint8_t> png = browser.captureScreenshot();
    ASSERT_FALSE(png.empty()) << browser.lastError();
    io::PNGImage image = io::decodePNG(utils::defaultHeap(), png.data(), png.size());
    ASSERT_NE(image.pixels, nullptr) << "the screenshot is a PNG";
    EXPECT_EQ(image.width, 800u);
    EXPECT_EQ(image.height, 600u);
    const RegionColours video = coloursOf(image, left, top, width, height);
    const RegionColours page = coloursOf(image, 0, 0, int(image.width), int(image.height));
    io::freePNG(&image);
    EXPECT_GT(video.colouredShare, 0.3) << "the video element shows the colour bars";
    EXPECT_GE(video.commonColours, 5);
    EXPECT_GT(page.commonColours, 1) << "not a blank page";
}

// The page keeps what the template holds besides the video template: its document type, its texts (also
// text between elements, such as the dash between the times), and every filled-in text replaces the
// template's placeholder rather than being added to it.
TEST_F(PlayerPageTest, PageKeepsTemplateDoctypeAndTexts) {
    video::Device* gate = addDevice(u"Gate", 204);
    ASSERT_NE(gate, nullptr);
    const uint8_t key[16] = {4};
    video::ExportJobStatus a = makeStatus(0x702, gate, key, "Gate_a");
    send(a, video::ES_Queued);
    beginBatch(key, 1);
    send(a, video::ES_Finished);
    const std::string page = testing_support::readTextFile(temp_ / "Export_1/Video-Player.html");
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u) << page.substr(0, 80);
    EXPECT_EQ(page.find("<?xml"), std::string::npos);
    EXPECT_NE(page.find(">Exported videos<"), std::string::npos);
    EXPECT_NE(page.find(">Cameras<"), std::string::npos);
    const size_t start = page.find(">t100<");
    const size_t dash = page.find("\u2013", start);
    const size_t end = page.find(">t200<", start);
    ASSERT_NE(start, std::string::npos) << page;
    ASSERT_NE(end, std::string::npos) << page;
    EXPECT_TRUE(dash != std::string::npos && dash < end) << page;
    EXPECT_NE(page.find(">Gate_a<"), std::string::npos) << page;
    EXPECT_EQ(page.find(">name<"), std::string::npos) << page;
    EXPECT_EQ(page.find(">start<"), std::string::npos) << page;
    EXPECT_EQ(countOf(page, "class=\"videoError\""), 1u);
}

// A failure that may be resumed keeps the export on the batch's list: once it finishes after all, the
// page lists it, and the batch's count is not used up twice.
TEST_F(PlayerPageTest, ResumableFailureStaysInBatch) {
    video::Device* gate = addDevice(u"Gate", 205);
    ASSERT_NE(gate, nullptr);
    const uint8_t key[16] = {5};
    video::ExportJobStatus a = makeStatus(0x802, gate, key, "Gate_a");
    video::ExportJobStatus b = makeStatus(0x902, gate, key, "Gate_b");
    send(a, video::ES_Queued);
    send(b, video::ES_Queued);
    beginBatch(key, 2);
    send(a, video::ES_Finished);
    b.flags |= video::ExportJobStatus::kFlagResumable;
    b.reason = video::EF_Connection;
    send(b, video::ES_Failed);
    EXPECT_FALSE(std::filesystem::exists(temp_ / "Export_1/Video-Player.html")) << "b may still finish";
    b.flags &= ~video::ExportJobStatus::kFlagResumable;
    send(b, video::ES_Queued);
    send(b, video::ES_Finished);
    const std::string page = testing_support::readTextFile(temp_ / "Export_1/Video-Player.html");
    EXPECT_NE(page.find(">videos/Gate_a.mp4<"), std::string::npos) << page;
    EXPECT_NE(page.find(">videos/Gate_b.mp4<"), std::string::npos) << page;
}

// A video that cannot be played (here its file is missing) shows the page's message in place of an empty
// player.
TEST_F(PlayerPageTest, UnplayableVideoShowsMessageInChromium) {
    const std::string chromium = HeadlessBrowser::findChromium();
    if (chromium.empty()) {
        GTEST_SKIP() << "chromium is not installed";
    }
    video::Device* gate = addDevice(u"Gate", 206);
    ASSERT_NE(gate, nullptr);
    const uint8_t key[16] = {6};
    video::ExportJobStatus a = makeStatus(0xA02, gate, key, "Gate_missing");
    send(a, video::ES_Queued);
    beginBatch(key, 1);
    send(a, video::ES_Finished);
    const std::filesystem::path folder = std::string(temp_ / "Export_1");
    std::filesystem::copy(
        std::filesystem::path(KV_TEST_DATA_DIR).parent_path().parent_path() / "data/export/templates", folder,
        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    HeadlessBrowser browser;
    if (!browser.start(chromium, temp_ / "profile",
                       {"--no-sandbox", "--disable-gpu", "--mute-audio", "--no-first-run",
                        "--allow-file-access-from-files"})) {
        GTEST_SKIP() << "chromium could not start: " << browser.lastError();
    }
    ASSERT_TRUE(browser.openPage("file://" + (folder / "Video-Player.html").string(), 800, 600))
        << browser.lastError();
    const std::optional<std::string> shown = browser.evaluate(R"(new Promise(function (resolve) {
        const video = document.querySelector("video.exportVideo");
        const message = document.querySelector(".videoEntry .videoError");
        const report = function () {
            resolve(JSON.stringify({ error: window.playerState[0].error,
                                     messageShown: message !== null && message.offsetHeight > 0,
                                     videoShown: video.offsetHeight > 0,
                                     text: message ? message.textContent : "" }));
        };
        if (window.playerState[0].error !== null) {
            report();
        } else {
            video.addEventListener("error", function () { setTimeout(report, 0); });
        }
    }))",
                                                              60s);
    ASSERT_TRUE(shown.has_value()) << browser.lastError();
    EXPECT_EQ(shown->find(R"("error":null)"), std::string::npos) << *shown;
    EXPECT_NE(shown->find(R"("messageShown":true)"), std::string::npos) << *shown;
    EXPECT_NE(shown->find(R"("videoShown":false)"), std::string::npos) << *shown;
    EXPECT_NE(shown->find("cannot be played"), std::string::npos) << *shown;
}

// A batch in which every export failed gets no page; nor does one whose template lacks the video element.
TEST_F(PlayerPageTest, NoPageWithoutFinishedVideoOrUsableTemplate) {
    video::Device* gate = addDevice(u"Gate", 203);
    ASSERT_NE(gate, nullptr);
    const uint8_t key[16] = {2};
    video::ExportJobStatus a = makeStatus(0x502, gate, key, "A");
    send(a, video::ES_Queued);
    beginBatch(key, 1);
    send(a, video::ES_Failed);
    EXPECT_FALSE(std::filesystem::exists(temp_ / "Export_1/Video-Player.html"));

    testing_support::writeTextFile(temp_ / "broken.html",
                                   "<html><body><div class=\"cameraList\"/></body></html>");
    const uint8_t other[16] = {3};
    video::ExportJobStatus b = makeStatus(0x602, gate, other, "B");
    send(b, video::ES_Queued);
    beginBatch(other, 1, temp_ / "broken.html");
    send(b, video::ES_Finished);
    EXPECT_FALSE(std::filesystem::exists(temp_ / "Export_1/Video-Player.html"));
}

} // namespace
} // namespace testing_support
