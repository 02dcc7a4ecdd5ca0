// The camera snapshot preview against simulated cameras over HTTPS: pictures reach the view, line changes
// ask for the other line, a changed login rebuilds the connection, a camera without an address is never
// asked, and empty, damaged or oversized pictures leave the placeholder.

#include "devicemanagement/configuration/camera_snapshot_preview_view.h"

#include "io/jpeg.h"
#include "net/http.h"
#include "support/model_fixture.h"
#include "ui/image_view.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/page_indicator.h"
#include "ui/run_loop.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

class CameraSnapshotPreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        project_ = std::make_unique<testing_support::Project>();
        net::initHTTP(utils::defaultHeap(), &project_->store);
        services_ = project_->services;
        services_.runLoop = &runLoop_;
    }
    void TearDown() override {
        view_.reset();
        camera_.reset();
        net::shutdownHTTP();
        project_.reset();
    }

    // A camera served on loopback and a record for it that the preview may fetch from: found over the control
    // protocol (configuration state 3) with a configuration that agrees with the camera's.
    model::DeviceData* startCamera(int host, uint32_t lines) {
        camsim::CameraOptions options = testing_support::cameraOptions(host);
        if (lines > 1) {
            options.lines.push_back(options.lines.front());
        }
        camera_ = testing_support::voq::startCamera(options);
        EXPECT_NE(camera_, nullptr);
        auto record = std::make_unique<model::DeviceData>(project_.get());
        model::DeviceData* device = record.get();
        project_->devices.push_back(std::move(record));
        device->setIpAddress(testing_support::ipv4(camera_->address()), model::DCV_RetrievedValue);
        device->setLoginPassword("service-pw", false);
        device->setLineCount(lines, false);
        device->setReachability(0x2, true);
        device->setConnectionStateQuietly(10);
        return device;
    }

    std::shared_ptr<CameraSnapshotPreviewView> makeView(UISize size = UISize{320, 200}) {
        view_ = ui::makeSharedView<CameraSnapshotPreviewView>("preview", math::vec2{0, 0}, size, services_);
        view_->fetcher().setHttpsPort(camera_ != nullptr ? camera_->httpsPort() : 1);
        return view_;
    }

    // Runs the main queue and the run loop (100 ms a pass) until `done`.
    bool pumpUntil(const std::function<bool()>& done) {
        return project_->pumpUntil([&] {
            runLoop_.update(100, 0);
            return done();
        });
    }

    const char16_t* text(int id) { return ui::getLocalizedString(ui::getCurrentLanguage(), id); }

    std::unique_ptr<testing_support::Project> project_;
    ui::UIRunLoop runLoop_;
    AppServices services_;
    std::unique_ptr<camsim::Camera> camera_;
    std::shared_ptr<CameraSnapshotPreviewView> view_;
};

// A camera found over the control protocol whose configuration agrees with the project's.
TEST_F(CameraSnapshotPreviewTest, PicturesArriveAndKeepComing) {
    model::DeviceData* device = startCamera(61, 1);
    ASSERT_EQ(device->getConfigurationState(), 3u);
    ASSERT_EQ(device->getConnectionState(), 10u);
    auto view = makeView();
    view->setDevice(device);
    EXPECT_EQ(view->status(), CameraSnapshotPreviewView::Status::kLoading);
    view->setPreviewActive(true);
    ASSERT_TRUE(pumpUntil([&] { return view->status() == CameraSnapshotPreviewView::Status::kReady; }));
    EXPECT_TRUE(view->placeholder().isHidden());
    EXPECT_EQ(std::u16string(view->statusLabel().getText().c_str()), text(2001));
    const int first = view->fetcher().responseCount();
    ASSERT_TRUE(pumpUntil([&] { return view->fetcher().responseCount() > first + 1; })) << "refreshed";
    EXPECT_EQ(view->fetcher().lastPath().find("pw"), std::string::npos) << "no secret in the path";

    view->setPreviewActive(false);
    EXPECT_EQ(view->status(), CameraSnapshotPreviewView::Status::kNoPreview);
    EXPECT_FALSE(view->placeholder().isHidden());
    EXPECT_EQ(view->fetcher().state(), PreviewFetcher::kIdle);
}

TEST_F(CameraSnapshotPreviewTest, LinesAreSteppedWithTheArrowsAndAskedFor) {
    model::DeviceData* device = startCamera(62, 2);
    // A container higher than wide, 270 high under the status and line rows: one of the simulated camera's
    // sizes.
    auto view = makeView(UISize{260, 270 + 2 * CameraSnapshotPreviewView::kStatusHeight});
    view->setDevice(device);
    view->onLayout(ui::UILayoutRecord{}); // the picture is asked for at the container's size
    EXPECT_FALSE(view->navigation().isHidden());
    EXPECT_FLOAT_EQ(view->getPreferredFrame(320)[2],
                    320 / (16.0f / 9.0f) + 2 * CameraSnapshotPreviewView::kStatusHeight);
    const std::u16string line = text(603);
    for (uint32_t expected : {2u, 1u}) {
        view->navigation().onStep(1);
        EXPECT_EQ(std::u16string(view->lineLabel().getText().c_str()),
                  line + u" " + char16_t(u'0' + expected));
        EXPECT_EQ(view->fetcher().line(), expected);
        EXPECT_NE(view->fetcher().lastPath().find("JpegCam=" + std::to_string(expected)), std::string::npos)
            << view->fetcher().lastPath();
        ASSERT_TRUE(pumpUntil([&] { return view->status() == CameraSnapshotPreviewView::Status::kReady; }));
        EXPECT_NE(view->fetcher().lastPath().find("JpegSize=x270"), std::string::npos);
    }
}

TEST_F(CameraSnapshotPreviewTest, OneLineShowsNoSelectorAndTallPicturesAreCapped) {
    model::DeviceData* device = startCamera(63, 1);
    auto view = makeView();
    view->setDevice(device);
    EXPECT_TRUE(view->navigation().isHidden());
    const auto narrow = view->getPreferredFrame(320);
    EXPECT_FLOAT_EQ(narrow[1], 0);
    EXPECT_FLOAT_EQ(narrow[3], 320);
    EXPECT_FLOAT_EQ(narrow[2], 180 + 38);
    const auto wide = view->getPreferredFrame(1000);
    EXPECT_FLOAT_EQ(wide[2], 350 + 38);
    EXPECT_FLOAT_EQ(wide[3] - wide[1], 350 * 16.0f / 9.0f);
    EXPECT_FLOAT_EQ(wide[1], (1000 - 350 * 16.0f / 9.0f) / 2);
}

TEST_F(CameraSnapshotPreviewTest, AChangedPasswordIsUsedAndAWrongOneGivesNoPicture) {
    model::DeviceData* device = startCamera(64, 1);
    device->setLoginPassword("wrong", false);
    auto view = makeView();
    view->setDevice(device);
    view->setPreviewActive(true);
    ASSERT_TRUE(pumpUntil([&] { return view->fetcher().responseCount() >= 2; }));
    EXPECT_NE(view->status(), CameraSnapshotPreviewView::Status::kReady);
    device->setLoginPassword("service-pw", false);
    ASSERT_TRUE(pumpUntil([&] { return view->status() == CameraSnapshotPreviewView::Status::kReady; }));
}

TEST_F(CameraSnapshotPreviewTest, NoAddressOrNoConnectionMeansNoRequest) {
    model::DeviceData* device = startCamera(65, 1);
    auto bare = std::make_unique<model::DeviceData>(project_.get());
    bare->setReachability(0x2, true);
    bare->setConnectionStateQuietly(3);
    auto view = makeView();
    view->setPreviewActive(true);
    view->setDevice(bare.get());
    EXPECT_EQ(view->fetcher().state(), PreviewFetcher::kIdle);
    EXPECT_TRUE(view->fetcher().lastPath().empty());
    view->setDevice(nullptr);
    EXPECT_EQ(view->status(), CameraSnapshotPreviewView::Status::kNoCamera);

    device->clearReachability(); // not found: configuration state below 3
    view->setDevice(device);
    EXPECT_EQ(view->status(), CameraSnapshotPreviewView::Status::kNoPreview);
    EXPECT_EQ(view->fetcher().state(), PreviewFetcher::kIdle);
    device->setReachability(0x2, true);
    EXPECT_EQ(view->fetcher().state(), PreviewFetcher::kIdle) << "waits for the camera's evaluation";
    device->setConnectionState(10); // the listener starts the fetch
    EXPECT_EQ(view->fetcher().state(), PreviewFetcher::kFetching);
    ASSERT_TRUE(pumpUntil([&] { return view->status() == CameraSnapshotPreviewView::Status::kReady; }));
}

// A view destroyed while its request is on the way: the answer is dropped, nothing runs afterwards.
TEST_F(CameraSnapshotPreviewTest, AFetchOutlivingItsViewDoesNothing) {
    model::DeviceData* device = startCamera(66, 1);
    auto view = makeView();
    view->setDevice(device);
    view->setPreviewActive(true);
    EXPECT_EQ(view->fetcher().state(), PreviewFetcher::kFetching);
    view_.reset();
    view.reset();
    project_->queue->execute(-1);
    EXPECT_TRUE(pumpUntil([] { return net::liveHTTPRequestCount() == 0; }));
}

std::vector<uint8_t> encodeTestJpeg(uint32_t width, uint32_t height) {
    std::vector<uint8_t> pixels(size_t(width) * height * 4, 0x80);
    io::EncodedJPEG jpeg =
        io::encodeJPEG(nullptr, pixels.data(), width, height, width * 4, io::kJPEGEncodeRGBA, 80);
    std::vector<uint8_t> bytes(jpeg.data, jpeg.data + jpeg.size);
    io::freeEncodedJPEG(&jpeg);
    return bytes;
}

// Rewrites the frame header's size: a picture that claims more than it carries.
std::vector<uint8_t> withClaimedSize(std::vector<uint8_t> bytes, uint16_t width, uint16_t height) {
    for (size_t i = 0; i + 8 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && (bytes[i + 1] == 0xC0 || bytes[i + 1] == 0xC2)) {
            bytes[i + 5] = uint8_t(height >> 8);
            bytes[i + 6] = uint8_t(height);
            bytes[i + 7] = uint8_t(width >> 8);
            bytes[i + 8] = uint8_t(width);
            break;
        }
    }
    return bytes;
}

TEST(CameraSnapshotPictures, OnlySoundPicturesOfSaneSizeAreDecoded) {
    const std::vector<uint8_t> good = encodeTestJpeg(64, 48);
    std::vector<uint8_t> truncated(good.begin(), good.begin() + long(good.size() / 3));
    std::vector<uint8_t> garbage(200, 0x5A);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int decoded; // 1 decoded, 0 refused, -1 either (the decoder may fill what is missing)
    };
    const Case cases[] = {{"sound", good, 1},
                          {"empty", {}, 0},
                          {"not a picture", garbage, 0},
                          {"huge", withClaimedSize(good, 60000, 60000), 0},
                          {"zero width", withClaimedSize(good, 0, 48), 0},
                          {"cut short", truncated, -1}};
    for (const Case& c : cases) {
        io::JPEGImage image =
            PreviewFetcher::decodePicture(utils::defaultHeap(), c.bytes.data(), c.bytes.size());
        if (c.decoded >= 0) {
            EXPECT_EQ(image.kind == io::kJPEGPixelRGBA, c.decoded == 1) << c.name;
        }
        if (image.kind == io::kJPEGPixelRGBA) {
            EXPECT_EQ(image.width, 64u);
            EXPECT_EQ(image.height, 48u);
        }
        io::freeDecodedJPEG(&image);
    }
}

} // namespace
