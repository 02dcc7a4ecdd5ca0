// The player page written from the project's template: camera groups, video copies, file lists, fisheye
// values, and outside text escaped.
#include "support/device_fixture.h"
#include "support/media_probe.h"
#include "support/temp_folder.h"
#include "video/export/html5_playlist_generator.h"

#include <gtest/gtest.h>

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

// What the exported page's own player reports once a viewer pressed play on every video (muted): the
// probe copies window.playerState into the document, which headless Chromium then prints.
const char* const kPlayerProbeScript = R"(<script>
window.addEventListener("load", function () {
    document.querySelectorAll("video.exportVideo").forEach(function (v) { v.muted = true; v.play(); });
    setInterval(function () {
        let out = document.getElementById("kvProbe");
        if (!out) { out = document.createElement("pre"); out.id = "kvProbe"; document.body.appendChild(out); }
        out.textContent = "STATE" + JSON.stringify(window.playerState) + "END";
    }, 100);
});
</script>
)";

std::string findChromium() {
    for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
        if (std::filesystem::exists(path)) {
            return path;
        }
    }
    return {};
}

// The page of a finished export lists its two split files in a real browser and loads the first without an
// error. (How far playback gets before headless Chromium prints the page depends on the machine's load, so
// the switch to the second file is not checked here.)
TEST_F(PlayerPageTest, ExportedPagePlaysItsFilesInChromium) {
    const std::string chromium = findChromium();
    if (chromium.empty()) {
        GTEST_SKIP() << "chromium is not installed";
    }
    video::Device* gate = addDevice(u"Gate", 203);
    ASSERT_NE(gate, nullptr);
    const uint8_t key[16] = {7};
    video::ExportJobStatus a = makeStatus(0x102, gate, key, "Gate_a");
    send(a, video::ES_Queued);
    beginBatch(key, 1);
    const std::filesystem::path folder = std::string(temp_ / "Export_1");
    for (const char* name : {"Gate_a.mp4", "Gate_a_1.mp4"}) {
        const std::string made =
            video::test::runCapturingOutput("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=10 -t "
                                            "1 -c:v libx264 -pix_fmt yuv420p " +
                                            (folder / "videos" / name).string());
        ASSERT_EQ(made, "") << name;
    }
    a.fileCount = 2;
    send(a, video::ES_Finished);
    const std::filesystem::path templates =
        std::filesystem::path(KV_TEST_DATA_DIR).parent_path().parent_path() / "data/export/templates";
    std::filesystem::copy(templates, folder,
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    std::string page = testing_support::readTextFile(folder / "Video-Player.html");
    const size_t body = page.rfind("</body>");
    ASSERT_NE(body, std::string::npos);
    page.insert(body, kPlayerProbeScript);
    {
        std::ofstream probe(folder / "Video-Player-probe.html");
        probe << page;
    }
    const std::string command = "timeout 120 " + chromium +
                                " --headless --no-sandbox --disable-gpu --mute-audio --no-first-run"
                                " --autoplay-policy=no-user-gesture-required --allow-file-access-from-files"
                                " --user-data-dir=" +
                                (temp_ / "profile") + " --virtual-time-budget=30000 --dump-dom file://" +
                                (folder / "Video-Player-probe.html").string() + " 2>/dev/null";
    const std::string dom = video::test::runCapturingOutput(command);
    // The printed state, not the probe's own text.
    const size_t from = dom.find("STATE[");
    const size_t to = dom.find("]END", from);
    if (from == std::string::npos && dom.find("<html") == std::string::npos) {
        GTEST_SKIP() << "chromium could not start: " << dom.substr(0, 400);
    }
    ASSERT_NE(from, std::string::npos) << dom.substr(dom.size() > 3000 ? dom.size() - 3000 : 0);
    const std::string state = dom.substr(from + 5, to + 1 - from - 5);
    EXPECT_NE(state.find(R"("files":["videos/Gate_a.mp4","videos/Gate_a_1.mp4"])"), std::string::npos)
        << state;
    EXPECT_NE(state.find(R"("loaded":true)"), std::string::npos) << state;
    EXPECT_NE(state.find(R"("error":null)"), std::string::npos) << state;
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
