// The camera snapshot preview against simulated cameras over HTTPS: pictures reach the view, line changes
// ask for the other line, a changed login rebuilds the connection, a camera without an address is never
// asked, a changed certificate gives no picture until it is accepted, a slow camera is asked once at a
// time, and empty, damaged or oversized pictures leave the placeholder. Cameras found by the network scan
// send their thumbnails through a scripted discovery manager.

#include "devicemanagement/configuration/camera_snapshot_preview_controller.h"
#include "devicemanagement/configuration/camera_snapshot_preview_view.h"

#include "cfg/device_discovery_manager.h"
#include "io/jpeg.h"
#include "net/http.h"
#include "support/model_fixture.h"
#include "support/temp_folder.h"
#include "sys/cert_store.h"
#include "ui/image_view.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/page_indicator.h"
#include "ui/run_loop.h"
#include "video/device_manager.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

std::vector<uint8_t> previewDerOf(X509* certificate) {
    std::vector<uint8_t> der;
    const int length = i2d_X509(certificate, nullptr);
    if (length > 0) {
        der.resize(size_t(length));
        unsigned char* out = der.data();
        i2d_X509(certificate, &out);
    }
    return der;
}

std::vector<uint8_t> previewDerOfPem(const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), int(pem.size()));
    X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    std::vector<uint8_t> der = certificate != nullptr ? previewDerOf(certificate) : std::vector<uint8_t>{};
    X509_free(certificate);
    return der;
}

// Trusts only the certificates pinned in it, byte for byte, as the program's store trusts the certificates
// the installer accepted. Asked on the HTTP client's threads.
class PinnedCertStore : public sys::CertStore {
public:
    void pin(const std::string& pem) {
        std::lock_guard<std::mutex> lock(mutex_);
        pinned_.push_back(previewDerOfPem(pem));
    }
    sys::CertVerifyResult verifyCertificate(const sys::CertContext& presented,
                                            const sys::CertVerifyOptions&) override {
        const std::vector<uint8_t> der = previewDerOf(static_cast<X509*>(presented.certificate));
        return verifyEncodedCertificate(der.data(), uint32_t(der.size()), {});
    }
    sys::CertVerifyResult verifyEncodedCertificate(const uint8_t* der, uint32_t length,
                                                   const sys::CertVerifyOptions&) override {
        std::lock_guard<std::mutex> lock(mutex_);
        sys::CertVerifyResult result;
        for (const std::vector<uint8_t>& pinned : pinned_) {
            if (length != 0 && pinned.size() == length && std::memcmp(pinned.data(), der, length) == 0) {
                result.status = sys::kCertAccepted;
            }
        }
        return result;
    }
    uint32_t addCertificate(const uint8_t*, uint32_t, int32_t, int32_t, int32_t) override { return 0; }
    uint32_t resetStore() override { return 0; }

private:
    std::mutex mutex_;
    std::vector<std::vector<uint8_t>> pinned_;
};

// The network scan as the preview sees it: one camera it found, thumbnail requests numbered from 40 and
// answered when the test says so.
class ScriptedDiscovery : public cfg::DeviceDiscoveryManager {
public:
    struct Request {
        uint16_t camera;
        bool refresh;
    };

    void startScan(int32_t) override {}
    bool addReportListener(cfg::DiscoveryReportCallback, void*) override { return true; }
    void removeReportListener(cfg::DiscoveryReportCallback, void*) override {}
    bool addThumbnailListener(cfg::ThumbnailCallback callback, void* context) override {
        callback_ = callback;
        context_ = context;
        return true;
    }
    void removeThumbnailListener(cfg::ThumbnailCallback, void* context) override {
        if (context == context_) {
            callback_ = nullptr;
            context_ = nullptr;
        }
    }
    int32_t getDeviceCount() override { return 1; }
    bool getDevice(int32_t index, cfg::DiscoveredDevice& out) override {
        out = found;
        return index == 0;
    }
    bool findDevice(const uint8_t mac[6], cfg::DiscoveredDevice& out) override {
        out = found;
        return std::memcmp(mac, found.mac, 6) == 0;
    }
    bool removeDevice(const uint8_t*) override { return false; }
    bool findDevicesByAddress(const uint8_t*, utils::Array<cfg::DiscoveredDevice>&) override { return false; }
    cfg::ThumbnailResult requestThumbnail(const uint8_t*, uint16_t camera, bool refresh) override {
        requests.push_back({camera, refresh});
        cfg::ThumbnailResult result;
        result.requestNumber = int16_t(40 + requests.size());
        if (!cached.empty()) {
            result.data = cached.data();
            result.length = cached.size();
        }
        return result;
    }
    bool locateDevice(const uint8_t*, cfg::LocateCallback, void*) override { return false; }
    void cancelLocate(cfg::LocateCallback, void*) override {}

    int16_t lastRequest() const { return int16_t(40 + requests.size()); }
    void answer(int16_t request, const std::vector<uint8_t>& jpeg) {
        ASSERT_NE(callback_, nullptr);
        callback_(context_, uint16_t(request), jpeg.empty() ? nullptr : jpeg.data(), jpeg.size());
    }
    bool listening() const { return callback_ != nullptr; }

    cfg::DiscoveredDevice found{};
    std::vector<Request> requests;
    std::vector<uint8_t> cached;

private:
    cfg::ThumbnailCallback callback_ = nullptr;
    void* context_ = nullptr;
};

class CameraSnapshotPreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        project_ = std::make_unique<testing_support::Project>();
        net::initHTTP(utils::defaultHeap(), &project_->store);
        services_ = project_->services;
        services_.runLoop = &runLoop_;
    }
    void TearDown() override {
        preview_.reset();
        view_.reset();
        camera_.reset();
        net::shutdownHTTP();
        project_.reset();
    }

    // A camera served on loopback and a record for it that the preview may fetch from: found over the control
    // protocol (configuration state 3) with a configuration that agrees with the camera's.
    model::DeviceData* startCamera(int host, uint32_t lines,
                                   const std::function<void(camsim::CameraOptions&)>& adjust = {}) {
        camsim::CameraOptions options = testing_support::cameraOptions(host);
        if (adjust) {
            adjust(options);
        }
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
        device->setConnectionStateQuietly(model::EDeviceConnectionState::CameraAgrees);
        return device;
    }

    std::shared_ptr<CameraSnapshotPreviewView> makeView(UISize size = UISize{320, 200}) {
        view_ = ui::makeSharedView<CameraSnapshotPreviewView>("preview", math::vec2{0, 0}, size,
                                                              services_.runLoop);
        preview_ = std::make_unique<CameraSnapshotPreviewController>(services_, view_);
        preview_->fetcher().setHttpsPort(camera_ != nullptr ? camera_->httpsPort() : 1);
        return view_;
    }

    // A preview of `device`, switched on.
    std::shared_ptr<CameraSnapshotPreviewView> startPreview(model::DeviceData* device) {
        makeView();
        preview_->setDevice(device);
        preview_->setPreviewActive(true);
        return view_;
    }

    // A camera the network scan found and nothing else: no address, not reachable over the control
    // protocol, so the thumbnail is the only picture to be had.
    model::DeviceData* scannedDevice() {
        const uint8_t mac[6] = {0x00, 0x07, 0x5F, 0x10, 0x20, 0x30};
        std::memcpy(discovery_.found.mac, mac, 6);
        discovery_.found.thumbnailOverScan = 1;
        discovery_.found.deviceType = 42;
        services_.discovery = &discovery_;
        auto record = std::make_unique<model::DeviceData>(project_.get());
        model::DeviceData* device = record.get();
        project_->devices.push_back(std::move(record));
        device->setMacAddress(mac, model::DCV_RetrievedValue);
        device->setLineCount(2, false);
        device->setReachability(0x1, true);
        device->setConnectionStateQuietly(model::EDeviceConnectionState::CameraAgrees);
        return device;
    }

    // HTTPS from here on trusts only the certificates pinned in `pinned_`.
    void usePinnedStore() {
        net::shutdownHTTP();
        net::initHTTP(utils::defaultHeap(), &pinned_);
    }

    // Runs the main queue and the run loop (100 ms a pass) until `done`.
    bool pumpUntil(const std::function<bool()>& done) {
        return project_->pumpUntil([&] {
            runLoop_.update(100, 0);
            return done();
        });
    }

    PinnedCertStore pinned_;
    ScriptedDiscovery discovery_;
    std::unique_ptr<testing_support::Project> project_;
    ui::UIRunLoop runLoop_;
    AppServices services_;
    std::unique_ptr<camsim::Camera> camera_;
    std::shared_ptr<CameraSnapshotPreviewView> view_;
    std::unique_ptr<CameraSnapshotPreviewController> preview_;
};

// A camera found over the control protocol whose configuration agrees with the project's.
TEST_F(CameraSnapshotPreviewTest, PicturesArriveAndKeepComing) {
    model::DeviceData* device = startCamera(61, 1);
    ASSERT_EQ(device->getConfigurationState(), model::EDeviceConfigurationState::FoundInLocalNetwork);
    ASSERT_EQ(device->getConnectionState(), model::EDeviceConnectionState::CameraAgrees);
    auto view = makeView();
    preview_->setDevice(device);
    EXPECT_EQ(view->status(), CameraSnapshotPreviewView::Status::kLoading);
    preview_->setPreviewActive(true);
    ASSERT_TRUE(pumpUntil([&] { return view->status() == CameraSnapshotPreviewView::Status::kReady; }));
    EXPECT_TRUE(view->placeholder().isHidden());
    EXPECT_EQ(std::u16string(view->statusLabel().getText().c_str()), ui::localized(ui::TextId::Ready));
    const int first = preview_->fetcher().responseCount();
    ASSERT_TRUE(pumpUntil([&] { return preview_->fetcher().responseCount() > first + 1; })) << "refreshed";
    EXPECT_EQ(preview_->fetcher().lastPath().find("pw"), std::string::npos) << "no secret in the path";

    preview_->setPreviewActive(false);
    EXPECT_EQ(view->status(), CameraSnapshotPreviewView::Status::kNoPreview);
    EXPECT_FALSE(view->placeholder().isHidden());
    EXPECT_EQ(preview_->fetcher().state(), PreviewFetcher::kIdle);
}

TEST_F(CameraSnapshotPreviewTest, LinesAreSteppedWithTheArrowsAndAskedFor) {
    model::DeviceData* device = startCamera(62, 2);
    // A container higher than wide, 270 high under the status and line rows: one of the simulated camera's
    // sizes.
    auto view = makeView(UISize{260, 270 + 2 * CameraSnapshotPreviewView::kStatusHeight});
    preview_->setDevice(device);
    view->onLayout(ui::UILayoutRecord{}); // the picture is asked for at the container's size
    EXPECT_FALSE(view->navigation().isHidden());
    EXPECT_FLOAT_EQ(view->getPreferredFrame(320)[2],
                    320 / (16.0f / 9.0f) + 2 * CameraSnapshotPreviewView::kStatusHeight);
    const std::u16string line = ui::localized(ui::TextId::Line);
    for (uint32_t expected : {2u, 1u}) {
        view->navigation().onStep(1);
        EXPECT_EQ(std::u16string(view->lineLabel().getText().c_str()),
                  line + u" " + char16_t(u'0' + expected));
        EXPECT_EQ(preview_->fetcher().line(), expected);
        EXPECT_NE(preview_->fetcher().lastPath().find("JpegCam=" + std::to_string(expected)),
                  std::string::npos)
            << preview_->fetcher().lastPath();
        ASSERT_TRUE(pumpUntil([&] { return view->status() == CameraSnapshotPreviewView::Status::kReady; }));
        EXPECT_NE(preview_->fetcher().lastPath().find("JpegSize=x270"), std::string::npos);
    }
}

TEST_F(CameraSnapshotPreviewTest, OneLineShowsNoSelectorAndTallPicturesAreCapped) {
    model::DeviceData* device = startCamera(63, 1);
    auto view = makeView();
    preview_->setDevice(device);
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
    auto view = startPreview(device);
    ASSERT_TRUE(pumpUntil([&] { return preview_->fetcher().responseCount() >= 2; }));
    EXPECT_NE(view->status(), CameraSnapshotPreviewView::Status::kReady);
    device->setLoginPassword("service-pw", false);
    ASSERT_TRUE(pumpUntil([&] { return view->status() == CameraSnapshotPreviewView::Status::kReady; }));
}

TEST_F(CameraSnapshotPreviewTest, NoAddressOrNoConnectionMeansNoRequest) {
    model::DeviceData* device = startCamera(65, 1);
    auto bare = std::make_unique<model::DeviceData>(project_.get());
    bare->setReachability(0x2, true);
    bare->setConnectionStateQuietly(model::EDeviceConnectionState::InfoTextEdited);
    auto view = makeView();
    preview_->setPreviewActive(true);
    preview_->setDevice(bare.get());
    EXPECT_EQ(preview_->fetcher().state(), PreviewFetcher::kIdle);
    EXPECT_TRUE(preview_->fetcher().lastPath().empty());
    preview_->setDevice(nullptr);
    EXPECT_EQ(view->status(), CameraSnapshotPreviewView::Status::kNoCamera);

    device->clearReachability(); // not found: configuration state below 3
    preview_->setDevice(device);
    EXPECT_EQ(view->status(), CameraSnapshotPreviewView::Status::kNoPreview);
    EXPECT_EQ(preview_->fetcher().state(), PreviewFetcher::kIdle);
    device->setReachability(0x2, true);
    EXPECT_EQ(preview_->fetcher().state(), PreviewFetcher::kIdle) << "waits for the camera's evaluation";
    device->setConnectionState(model::EDeviceConnectionState::CameraAgrees); // the listener starts the fetch
    EXPECT_EQ(preview_->fetcher().state(), PreviewFetcher::kFetching);
    ASSERT_TRUE(pumpUntil([&] { return view->status() == CameraSnapshotPreviewView::Status::kReady; }));
}

// The last picture of a camera that is gone is not left standing as "Ready": a camera no longer reached
// takes it down at once, one that stops answering after its second fetch in a row without an answer.
TEST_F(CameraSnapshotPreviewTest, APictureOfACameraThatIsGoneIsTakenDown) {
    model::DeviceData* device = startCamera(67, 1);
    auto view = startPreview(device);
    const auto ready = [&] { return view->status() == CameraSnapshotPreviewView::Status::kReady; };
    const auto takenDown = [&] {
        return view->status() == CameraSnapshotPreviewView::Status::kNoPreview &&
               !view->placeholder().isHidden() &&
               std::u16string(view->statusLabel().getText().c_str()) ==
                   ui::localized(ui::TextId::NoPreviewAvailable);
    };
    ASSERT_TRUE(pumpUntil(ready));

    device->clearReachability(); // lost: configuration state below 3
    device->setConnectionState(model::EDeviceConnectionState::ConfigurationEdited);
    EXPECT_TRUE(takenDown());
    device->setReachability(0x2, true);
    device->setConnectionState(model::EDeviceConnectionState::CameraAgrees);
    ASSERT_TRUE(pumpUntil(ready)) << "back once it is reached again";

    camera_.reset(); // the camera dies; its record still says it is reached
    ASSERT_TRUE(pumpUntil(takenDown));
    EXPECT_FALSE(view->imageView().getImage().isValid());
}

// A view destroyed while its request is on the way: the answer is dropped, nothing runs afterwards.
TEST_F(CameraSnapshotPreviewTest, AFetchOutlivingItsViewDoesNothing) {
    model::DeviceData* device = startCamera(66, 1);
    auto view = startPreview(device);
    EXPECT_EQ(preview_->fetcher().state(), PreviewFetcher::kFetching);
    preview_.reset();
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

// The installer once accepted the camera's certificate; the camera now presents another one. The preview
// gets no picture, says so and keeps trying, until the new certificate is accepted as well.
TEST_F(CameraSnapshotPreviewTest, AChangedCertificateGivesNoPictureUntilItIsAccepted) {
    model::DeviceData* device = startCamera(67, 1);
    pinned_.pin(camera_->certificatePem());
    usePinnedStore();
    ASSERT_TRUE(camera_->replaceCertificate(camsim::makeSelfSignedCertificate(camera_->address())));
    auto view = startPreview(device);
    ASSERT_TRUE(pumpUntil([&] { return preview_->fetcher().responseCount() >= 2; })) << "it keeps trying";
    EXPECT_EQ(view->status(), CameraSnapshotPreviewView::Status::kNoPreview);
    EXPECT_EQ(std::u16string(view->statusLabel().getText().c_str()),
              ui::localized(ui::TextId::NoPreviewAvailable));
    EXPECT_FALSE(view->placeholder().isHidden());
    EXPECT_FALSE(view->imageView().getImage().isValid());

    pinned_.pin(camera_->certificatePem());
    ASSERT_TRUE(pumpUntil([&] { return view->status() == CameraSnapshotPreviewView::Status::kReady; }));
    EXPECT_TRUE(view->placeholder().isHidden());
}

// A camera that presents a public web root's certificate issued for another host gets neither the
// preview's requests with its log-in nor shows a picture; its own certificate, accepted for this run, does.
TEST_F(CameraSnapshotPreviewTest, AWebCertificateForAnotherHostIsNoCameraCertificate) {
    model::DeviceData* device = startCamera(69, 1);
    const camsim::CertificatePair webRoot = camsim::makeCertificateAuthority("public web root");
    testing_support::TempFolder folder;
    std::ofstream(folder / "roots.pem") << webRoot.certificatePem;
    const std::string rootsFile = folder / "roots.pem";
    const std::string storeFolder = folder / "certificates";
    sys::CertStoreSettings settings;
    settings.folder = storeFolder.c_str();
    settings.systemRootsFile = rootsFile.c_str();
    sys::CertStore* store = sys::createCertStore(utils::defaultHeap(), u"preview-test", &settings);
    ASSERT_NE(store, nullptr);
    net::shutdownHTTP();
    net::initHTTP(utils::defaultHeap(), store);
    ASSERT_TRUE(camera_->replaceCertificate(camsim::makeSignedCertificate(webRoot, "www.other.example")));

    auto view = startPreview(device);
    ASSERT_TRUE(pumpUntil([&] { return preview_->fetcher().responseCount() >= 2; })) << "it keeps trying";
    EXPECT_EQ(view->status(), CameraSnapshotPreviewView::Status::kNoPreview);
    EXPECT_FALSE(view->imageView().getImage().isValid());

    const camsim::CertificatePair ownPair = camsim::makeSelfSignedCertificate(camera_->address());
    const std::vector<uint8_t> own = previewDerOfPem(ownPair.certificatePem);
    ASSERT_EQ(store->addCertificate(own.data(), uint32_t(own.size()), sys::kCertEncodingDer, 0,
                                    sys::kCertAddSession),
              sys::kCertAdded);
    ASSERT_TRUE(camera_->replaceCertificate(ownPair));
    ASSERT_TRUE(pumpUntil([&] { return view->status() == CameraSnapshotPreviewView::Status::kReady; }));

    view.reset();
    preview_.reset();
    view_.reset();
    net::shutdownHTTP();
    sys::destroyCertStore(store);
    net::initHTTP(utils::defaultHeap(), &project_->store);
}

// A password-protected camera whose control connection shows its certificate in text form, its web server on
// another port than 443, and a store that trusts nothing: while the certificate waits for the installer
// nothing of the camera is shown, not even the scan's thumbnail at hand; once accepted the certificate is
// pinned for the camera's web requests too, and its pictures come over HTTPS with its log-in.
TEST_F(CameraSnapshotPreviewTest, NothingIsShownBeforeTheCertificateIsAcceptedAndPicturesComeAfter) {
    model::DeviceData* device = startCamera(72, 1);
    ASSERT_NE(camera_->httpsPort(), PreviewFetcher::kHttpsPort);
    usePinnedStore();
    video::DeviceManager* deviceManager =
        video::createDeviceManager(utils::defaultHeap(), nullptr, nullptr, nullptr);
    ASSERT_NE(deviceManager, nullptr);
    project_->manager.reset();
    project_->services.deviceManager = deviceManager;
    project_->manager =
        std::make_unique<model::DeviceConnectionManager>(project_.get(), project_->services, nullptr);
    project_->autoAccept = false;
    // The installer has accepted nothing yet.
    project_->store.real = &pinned_;
    services_.deviceManager = deviceManager;
    // Found by the scan as well, with a thumbnail at hand.
    std::memcpy(discovery_.found.mac, camera_->mac().data(), 6);
    discovery_.found.thumbnailOverScan = 1;
    discovery_.found.deviceType = 42;
    discovery_.cached = encodeTestJpeg(48, 48);
    services_.discovery = &discovery_;
    device->setMacAddress(camera_->mac().data(), model::DCV_RetrievedValue);
    device->setReachability(0x1, true);

    const std::string pem = camera_->certificatePem();
    const std::string url = "https://" + camera_->address();
    project_->manager->notifyPendingCertificate(url.c_str(), reinterpret_cast<const uint8_t*>(pem.data()),
                                                uint32_t(pem.size()), 1);
    ASSERT_TRUE(pumpUntil([&] { return device->hasStateFlags(model::SF_CertificatePending); }));

    auto view = startPreview(device);
    int passes = 0;
    ASSERT_TRUE(pumpUntil([&] { return ++passes > 3 * int(PreviewFetcher::kRefreshMs) / 100; }));
    EXPECT_EQ(view->status(), CameraSnapshotPreviewView::Status::kNoPreview);
    EXPECT_FALSE(view->placeholder().isHidden());
    EXPECT_TRUE(discovery_.requests.empty()) << "no thumbnail asked for";
    EXPECT_TRUE(preview_->fetcher().lastPath().empty()) << "no request with the log-in";

    discovery_.cached.clear(); // the thumbnail now never comes: the picture must come over HTTPS
    project_->manager->acceptPendingCertificate(device);
    ASSERT_TRUE(pumpUntil([&] { return view->status() == CameraSnapshotPreviewView::Status::kReady; }))
        << "the accepted certificate is met on port " << camera_->httpsPort();
    EXPECT_TRUE(view->placeholder().isHidden());
    EXPECT_FALSE(preview_->fetcher().lastPath().empty());

    view.reset();
    preview_.reset();
    view_.reset();
    project_->manager.reset();
    project_->store.real = nullptr;
    project_->services.deviceManager = nullptr;
    project_->manager =
        std::make_unique<model::DeviceConnectionManager>(project_.get(), project_->services, nullptr);
    video::destroyDeviceManager(deviceManager);
}

// A camera that takes 1.5 s for each picture: one request at a time, and the answer to a request of before
// a restart is not taken for the current one.
TEST_F(CameraSnapshotPreviewTest, ASlowCameraIsAskedOnceAtATimeAndAnswersOfBeforeARestartAreDropped) {
    model::DeviceData* device =
        startCamera(68, 1, [](camsim::CameraOptions& options) { options.snapshotDelay = 1500ms; });
    auto view = startPreview(device);
    ASSERT_EQ(preview_->fetcher().state(), PreviewFetcher::kFetching);
    preview_->setPreviewActive(false);
    preview_->setPreviewActive(true);
    EXPECT_EQ(preview_->fetcher().state(), PreviewFetcher::kFetching);
    EXPECT_EQ(view->status(), CameraSnapshotPreviewView::Status::kLoading);
    bool leftFetching = false;
    ASSERT_TRUE(pumpUntil([&] {
        const bool ready = view->status() == CameraSnapshotPreviewView::Status::kReady;
        leftFetching = leftFetching || (!ready && preview_->fetcher().state() != PreviewFetcher::kFetching);
        return ready;
    }));
    EXPECT_FALSE(leftFetching) << "no new request while the camera works on one";
    EXPECT_EQ(preview_->fetcher().responseCount(), 1) << "only the answer to the current request counts";
    ASSERT_TRUE(pumpUntil([&] { return preview_->fetcher().responseCount() == 2; }));
    EXPECT_EQ(view->status(), CameraSnapshotPreviewView::Status::kReady);

    // Destroyed while the camera is still working on its answer: nothing is left running.
    ASSERT_TRUE(pumpUntil([&] { return preview_->fetcher().state() == PreviewFetcher::kFetching; }));
    preview_.reset();
    view_.reset();
    view.reset();
    EXPECT_TRUE(pumpUntil([] { return net::liveHTTPRequestCount() == 0; }));
}

// The camera answers 200 with a picture whose frame header is destroyed, or claims 65535 x 65535 pixels.
TEST_F(CameraSnapshotPreviewTest, DamagedOrOversizedPicturesLeaveThePlaceholderAndAClearStatus) {
    const camsim::SnapshotDamage damages[] = {camsim::SnapshotDamage::Damaged,
                                              camsim::SnapshotDamage::Oversized};
    int host = 69;
    for (camsim::SnapshotDamage damage : damages) {
        SCOPED_TRACE(damage == camsim::SnapshotDamage::Damaged ? "damaged" : "oversized");
        model::DeviceData* device = startCamera(
            host++, 1, [damage](camsim::CameraOptions& options) { options.snapshotDamage = damage; });
        auto view = startPreview(device);
        ASSERT_TRUE(pumpUntil([&] { return preview_->fetcher().responseCount() >= 3; })) << "it keeps trying";
        EXPECT_EQ(view->status(), CameraSnapshotPreviewView::Status::kNoPreview);
        EXPECT_EQ(std::u16string(view->statusLabel().getText().c_str()),
                  ui::localized(ui::TextId::NoPreviewAvailable));
        EXPECT_FALSE(view->placeholder().isHidden());
        EXPECT_FALSE(view->imageView().getImage().isValid());
        EXPECT_FLOAT_EQ(view->aspect(), 16.0f / 9.0f) << "nothing sized by the claimed picture";
        preview_->setDevice(nullptr);
        preview_.reset();
        view_.reset();
        view.reset();
        camera_.reset();
    }
}

TEST_F(CameraSnapshotPreviewTest, AScannedCameraShowsItsThumbnailAndABadOneLosesNothing) {
    model::DeviceData* device = scannedDevice();
    ASSERT_EQ(device->getConfigurationState(), model::EDeviceConfigurationState::FoundInLocalNetwork);
    auto view = makeView();
    ASSERT_TRUE(discovery_.listening());
    preview_->setDevice(device);
    preview_->setPreviewActive(true);
    ASSERT_EQ(discovery_.requests.size(), 1u);
    EXPECT_EQ(discovery_.requests[0].camera, 1);
    EXPECT_TRUE(discovery_.requests[0].refresh) << "no HTTP: a new thumbnail each time";
    EXPECT_TRUE(preview_->fetcher().lastPath().empty()) << "nothing over HTTP";
    EXPECT_EQ(preview_->fetcher().state(), PreviewFetcher::kFetching);

    discovery_.answer(int16_t(discovery_.lastRequest() + 1), encodeTestJpeg(64, 48));
    EXPECT_EQ(view->status(), CameraSnapshotPreviewView::Status::kLoading) << "another request's answer";
    discovery_.answer(discovery_.lastRequest(), encodeTestJpeg(64, 48));
    EXPECT_EQ(view->status(), CameraSnapshotPreviewView::Status::kReady);
    EXPECT_TRUE(view->placeholder().isHidden());
    EXPECT_FLOAT_EQ(view->aspect(), 64.0f / 48.0f);
    EXPECT_EQ(preview_->fetcher().state(), PreviewFetcher::kWaiting);

    // Bad thumbnails after a good one: the picture shown stays, the fetcher goes on.
    const std::vector<uint8_t> good = encodeTestJpeg(64, 48);
    const std::vector<std::vector<uint8_t>> bad = {{},
                                                   std::vector<uint8_t>(300, 0x5A),
                                                   withClaimedSize(good, 60000, 60000),
                                                   withClaimedSize(good, 0, 48)};
    for (const std::vector<uint8_t>& jpeg : bad) {
        const size_t asked = discovery_.requests.size();
        ASSERT_TRUE(pumpUntil([&] { return discovery_.requests.size() > asked; })) << "asked again";
        discovery_.answer(discovery_.lastRequest(), jpeg);
        EXPECT_EQ(view->status(), CameraSnapshotPreviewView::Status::kReady);
        EXPECT_TRUE(view->placeholder().isHidden());
        EXPECT_FLOAT_EQ(view->aspect(), 64.0f / 48.0f);
        EXPECT_EQ(preview_->fetcher().state(), PreviewFetcher::kWaiting);
    }

    // The other line asks for its own thumbnail; a late answer to the earlier request is not taken.
    const int16_t earlier = discovery_.lastRequest();
    ASSERT_TRUE(pumpUntil([&] { return discovery_.lastRequest() != earlier; }));
    const int16_t lineOne = discovery_.lastRequest();
    view->navigation().onStep(1);
    EXPECT_EQ(discovery_.requests.back().camera, 2);
    discovery_.answer(lineOne, encodeTestJpeg(32, 32));
    EXPECT_FLOAT_EQ(view->aspect(), 64.0f / 48.0f) << "the earlier line's answer was dropped";
    discovery_.answer(discovery_.lastRequest(), encodeTestJpeg(32, 32));
    EXPECT_FLOAT_EQ(view->aspect(), 1.0f);

    preview_.reset();
    view_.reset();
    view.reset();
    EXPECT_FALSE(discovery_.listening()) << "the fetcher leaves the discovery manager with its view";
}

// A scanned camera that went away stays in the scan's list; its thumbnail requests end without picture bytes
// (the scan's time-out). One such end leaves the picture, the next takes it down, as a camera that stops
// answering over HTTP does; a picture that comes again brings the preview back.
TEST_F(CameraSnapshotPreviewTest, AScannedCameraWhoseThumbnailsTimeOutLosesItsPicture) {
    model::DeviceData* device = scannedDevice();
    auto view = startPreview(device);
    const auto answerNext = [&](const std::vector<uint8_t>& jpeg) {
        const size_t asked = discovery_.requests.size();
        ASSERT_TRUE(pumpUntil([&] { return discovery_.requests.size() > asked; })) << "asked again";
        discovery_.answer(discovery_.lastRequest(), jpeg);
    };
    discovery_.answer(discovery_.lastRequest(), encodeTestJpeg(64, 48));
    ASSERT_EQ(view->status(), CameraSnapshotPreviewView::Status::kReady);

    answerNext({});
    EXPECT_EQ(view->status(), CameraSnapshotPreviewView::Status::kReady) << "one time-out is forgiven";
    answerNext({});
    EXPECT_EQ(view->status(), CameraSnapshotPreviewView::Status::kNoPreview);
    EXPECT_FALSE(view->placeholder().isHidden());
    EXPECT_FALSE(view->imageView().getImage().isValid());

    answerNext(encodeTestJpeg(64, 48));
    EXPECT_EQ(view->status(), CameraSnapshotPreviewView::Status::kReady) << "back with its next picture";
}

// A camera the network scan found, over the program's own scan: it goes away while its thumbnail is shown.
// The scan keeps that last picture at hand and gives it back with every new request, while the requests
// themselves time out: the picture goes after two fetches without an answer, and the next request does not
// bring the kept picture back as "Ready".
TEST_F(CameraSnapshotPreviewTest, AScannedCameraThatGoesAwayLosesThePictureTheScanKeeps) {
    camera_ = testing_support::voq::startCamera(testing_support::cameraOptions(73));
    ASSERT_NE(camera_, nullptr);
    const camsim::Mac mac = camera_->mac();
    cfg::DeviceDiscoveryManager* scan = project_->discovery;
    ASSERT_EQ(services_.discovery, scan);
    cfg::DiscoveredDevice found{};
    scan->startScan(0);
    ASSERT_TRUE(pumpUntil([&] { return scan->findDevice(mac.data(), found); }));
    ASSERT_EQ(found.thumbnailOverScan, 1);
    auto record = std::make_unique<model::DeviceData>(project_.get());
    model::DeviceData* device = record.get();
    project_->devices.push_back(std::move(record));
    device->setMacAddress(mac.data(), model::DCV_RetrievedValue);
    device->setLineCount(1, false);
    device->setReachability(0x1, true);
    device->setConnectionStateQuietly(model::EDeviceConnectionState::CameraAgrees);

    auto view = startPreview(device);
    ASSERT_TRUE(pumpUntil([&] { return preview_->fetcher().responseCount() >= 2; })) << "a live camera";
    ASSERT_EQ(view->status(), CameraSnapshotPreviewView::Status::kReady);

    camera_->stop();
    ASSERT_TRUE(pumpUntil([&] { return view->status() == CameraSnapshotPreviewView::Status::kNoPreview; }))
        << "still " << int(view->status()) << " after the camera went away";
    EXPECT_FALSE(view->placeholder().isHidden());
    EXPECT_FALSE(view->imageView().getImage().isValid());

    // The next request finds the kept picture at hand again: it stays down.
    const int32_t lastRequest = preview_->fetcher().thumbnailRequest();
    ASSERT_TRUE(pumpUntil([&] {
        return preview_->fetcher().state() == PreviewFetcher::kFetching &&
               preview_->fetcher().thumbnailRequest() != lastRequest;
    }));
    EXPECT_EQ(view->status(), CameraSnapshotPreviewView::Status::kNoPreview);
    EXPECT_FALSE(view->imageView().getImage().isValid());
}

// A camera that goes away and that the connection checks no longer find: its configuration state changes
// and its connection state is not told again. The fetch that fails leaves the picture; the next one finds
// the camera gone and takes the picture down instead of leaving it "Ready".
TEST_F(CameraSnapshotPreviewTest, ACameraNoLongerFoundLosesItsPictureAtTheNextFetch) {
    model::DeviceData* device = startCamera(74, 1);
    auto view = startPreview(device);
    ASSERT_TRUE(pumpUntil([&] { return view->status() == CameraSnapshotPreviewView::Status::kReady; }));

    camera_->stop();
    device->setReachability(0x2, false);
    ASSERT_NE(device->getConfigurationState(), model::EDeviceConfigurationState::FoundInLocalNetwork);
    ASSERT_TRUE(pumpUntil([&] { return view->status() == CameraSnapshotPreviewView::Status::kNoPreview; }))
        << "still " << int(view->status()) << " after the camera was lost";
    EXPECT_FALSE(view->imageView().getImage().isValid());
    EXPECT_EQ(preview_->fetcher().state(), PreviewFetcher::kIdle) << "a camera not found is not asked";
}

// A camera just added is shown before its lines are read: once the record knows them, the next refresh
// brings the line selector, and stepping asks for the second line.
TEST_F(CameraSnapshotPreviewTest, LinesReadAfterTheCameraIsShownBringTheSelector) {
    model::DeviceData* device = scannedDevice();
    device->setLineCount(0, false);
    auto view = startPreview(device);
    EXPECT_TRUE(view->navigation().isHidden());
    discovery_.answer(discovery_.lastRequest(), encodeTestJpeg(64, 48));
    ASSERT_EQ(view->status(), CameraSnapshotPreviewView::Status::kReady);

    device->setLineCount(1, false);
    preview_->refresh();
    EXPECT_EQ(view->status(), CameraSnapshotPreviewView::Status::kReady) << "one line: nothing to show anew";
    EXPECT_TRUE(view->navigation().isHidden());

    device->setLineCount(2, false);
    preview_->refresh();
    EXPECT_EQ(view->lineCount(), 2u);
    EXPECT_FALSE(view->navigation().isHidden());
    EXPECT_EQ(std::u16string(view->lineLabel().getText().c_str()),
              std::u16string(ui::localized(ui::TextId::Line)) + u" 1");
    ASSERT_TRUE(pumpUntil([&] { return preview_->fetcher().state() == PreviewFetcher::kFetching; }));
    view->navigation().onStep(1);
    EXPECT_EQ(discovery_.requests.back().camera, 2);
}

TEST_F(CameraSnapshotPreviewTest, AThumbnailAtHandIsShownAtOnceAndABadFirstOneSaysNoPreview) {
    model::DeviceData* device = scannedDevice();
    discovery_.cached = encodeTestJpeg(48, 48);
    auto view = startPreview(device);
    EXPECT_EQ(view->status(), CameraSnapshotPreviewView::Status::kReady) << "the cached thumbnail";
    EXPECT_FLOAT_EQ(view->aspect(), 1.0f);
    EXPECT_EQ(preview_->fetcher().state(), PreviewFetcher::kFetching) << "and the new one is awaited";

    preview_->setDevice(nullptr);
    discovery_.cached.clear();
    preview_->setDevice(device);
    EXPECT_EQ(view->status(), CameraSnapshotPreviewView::Status::kLoading);
    discovery_.answer(discovery_.lastRequest(), std::vector<uint8_t>(300, 0x5A));
    EXPECT_EQ(view->status(), CameraSnapshotPreviewView::Status::kNoPreview);
    EXPECT_FALSE(view->placeholder().isHidden());
    EXPECT_FALSE(view->imageView().getImage().isValid());
}

// The view alone, without a camera or anything that fetches: it draws the lines, pictures and statuses it
// is given, and stepping its lines asks nothing of anyone.
TEST(CameraSnapshotPreviewView, TheViewDrawsTheValuesItIsGivenWithoutACamera) {
    using Status = CameraSnapshotPreviewView::Status;
    auto view =
        ui::makeSharedView<CameraSnapshotPreviewView>("preview", math::vec2{0, 0}, UISize{320, 200}, nullptr);
    EXPECT_EQ(std::u16string(view->statusLabel().getText().c_str()),
              ui::localized(ui::TextId::NoCameraSelected));
    const struct {
        Status status;
        ui::TextId text;
        bool placeholder;
    } statuses[] = {{Status::kLoading, ui::TextId::TryingToLoadAPreview, false},
                    {Status::kReady, ui::TextId::Ready, false},
                    {Status::kNoPreview, ui::TextId::NoPreviewAvailable, true},
                    {Status::kRebooting, ui::TextId::TheCameraIsRebooting, true},
                    {Status::kNoCamera, ui::TextId::NoCameraSelected, true}};
    for (const auto& shown : statuses) {
        view->setStatus(shown.status);
        EXPECT_EQ(view->status(), shown.status);
        EXPECT_EQ(std::u16string(view->statusLabel().getText().c_str()), ui::localized(shown.text));
        EXPECT_EQ(!view->placeholder().isHidden(), shown.placeholder) << int(shown.status);
    }

    view->showCamera(2);
    EXPECT_EQ(view->lineCount(), 2u);
    EXPECT_FALSE(view->navigation().isHidden());
    EXPECT_EQ(std::u16string(view->lineLabel().getText().c_str()),
              std::u16string(ui::localized(ui::TextId::Line)) + u" 1");
    view->onLayout(ui::UILayoutRecord{});
    view->navigation().onStep(1);
    EXPECT_EQ(view->pageIndicator().getCurrentPage(), 1);
    view->showLine(2);
    EXPECT_EQ(std::u16string(view->lineLabel().getText().c_str()),
              std::u16string(ui::localized(ui::TextId::Line)) + u" 2");

    const std::vector<uint32_t> pixels(64 * 48, 0xFF808080);
    view->showPicture(reinterpret_cast<const uint8_t*>(pixels.data()), 64, 48, 64 * 4);
    EXPECT_FLOAT_EQ(view->aspect(), 64.0f / 48.0f);
    EXPECT_FLOAT_EQ(view->getPreferredFrame(320)[2], 240 + 2 * CameraSnapshotPreviewView::kStatusHeight);
    view->showPicture(nullptr, 0, 0, 0);
    EXPECT_FALSE(view->imageView().getImage().isValid());

    view->showNoCamera();
    EXPECT_EQ(view->lineCount(), 0u);
    EXPECT_TRUE(view->navigation().isHidden());
    EXPECT_FLOAT_EQ(view->getPreferredFrame(320)[2], 240 + CameraSnapshotPreviewView::kStatusHeight);
}

} // namespace
