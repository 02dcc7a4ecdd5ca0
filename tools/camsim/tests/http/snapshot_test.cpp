// Snapshots over HTTP and HTTPS, as the application's snapshot previews fetch them: the camera's accounts
// protect them, passwords never travel in clear, and the size and line tokens pick the picture.
#include "camsim/camera.h"
#include "support/av_decoder.h"

#include <httplib.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>

namespace camsim {
namespace {

CameraOptions snapshotOptions(const std::string& address, bool withPasswords) {
    CameraOptions o;
    o.address = address;
    o.voqPort = 0;
    o.scanPort = 41513;
    if (withPasswords) {
        o.servicePassword = "svc-secret";
        o.userPassword = "usr-secret";
        o.livePassword = "live-secret";
    }
    o.lines = {VideoLine{VideoCodec::H264, 320, 240, 10}, VideoLine{VideoCodec::Jpeg, 640, 480, 10}};
    return o;
}

// A trust store holding one certificate, so that HTTPS is checked for real against the camera's own.
X509_STORE* storeWith(const std::string& pem) {
    X509_STORE* store = X509_STORE_new();
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    X509_STORE_add_cert(store, cert);
    X509_free(cert);
    BIO_free(bio);
    return store;
}

// The same generous deadlines as the product's own clients: a TLS handshake on a loaded machine may take
// longer than the library's 5 s.
template<class Client>
void snapshotGenerousDeadlines(Client& client) {
    client.set_connection_timeout(60);
    client.set_read_timeout(60);
    client.set_write_timeout(60);
}

// A plain HTTP client of the camera with those deadlines.
httplib::Client snapshotHttp(const Camera& camera) {
    httplib::Client client(camera.address(), camera.httpPort());
    snapshotGenerousDeadlines(client);
    return client;
}

class SnapshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        camera_ = std::make_unique<Camera>(snapshotOptions("127.0.21.1", true));
        ASSERT_TRUE(camera_->start()) << camera_->lastError();
    }

    httplib::Client http() { return snapshotHttp(*camera_); }

    std::unique_ptr<httplib::SSLClient> https(const std::string& trusted) {
        auto client = std::make_unique<httplib::SSLClient>(camera_->address(), camera_->httpsPort());
        snapshotGenerousDeadlines(*client);
        client->set_ca_cert_store(storeWith(trusted));
        client->enable_server_certificate_verification(true);
        return client;
    }

    std::unique_ptr<Camera> camera_;
};

TEST_F(SnapshotTest, AccountsProtectTheSnapshot) {
    struct Case {
        const char* what;
        bool secure;
        bool digest;
        const char* user;
        const char* password;
        int status;
    };
    const Case cases[] = {
        {"no credentials", false, false, nullptr, nullptr, 401},
        {"digest, service", false, true, "service", "svc-secret", 200},
        {"digest, live viewer", false, true, "live", "live-secret", 200},
        {"digest, wrong password", false, true, "service", "svc-secre", 401},
        {"digest, another account's password", false, true, "user", "svc-secret", 401},
        {"digest, unknown account", false, true, "admin", "svc-secret", 401},
        {"basic in clear is refused", false, false, "service", "svc-secret", 401},
        {"basic over TLS", true, false, "user", "usr-secret", 200},
        {"digest over TLS", true, true, "service", "svc-secret", 200},
        {"basic over TLS, wrong password", true, false, "user", "nope", 401},
    };
    for (const Case& c : cases) {
        httplib::Client plain = http();
        auto secure = https(camera_->certificatePem());
        auto configure = [&](auto& client) {
            if (c.user != nullptr) {
                c.digest ? client.set_digest_auth(c.user, c.password)
                         : client.set_basic_auth(c.user, c.password);
            }
        };
        c.secure ? configure(*secure) : configure(plain);
        httplib::Result result =
            c.secure ? secure->Get("/snap.jpg?JpegCam=1") : plain.Get("/snap.jpg?JpegCam=1");
        ASSERT_TRUE(result) << c.what << ": " << httplib::to_string(result.error());
        EXPECT_EQ(result->status, c.status) << c.what;
        if (c.status == 401) {
            EXPECT_EQ(result->get_header_value("WWW-Authenticate").rfind("Digest ", 0), 0u) << c.what;
        } else {
            EXPECT_EQ(result->get_header_value("Content-Type"), "image/jpeg") << c.what;
            const Bytes jpeg(result->body.begin(), result->body.end());
            EXPECT_EQ(test::decodeJpeg(jpeg).width, 320) << c.what;
        }
    }
}

TEST_F(SnapshotTest, TokensChooseLineAndSize) {
    struct Case {
        const char* path;
        int status;
        int width;
        int height;
    };
    const Case cases[] = {
        {"/snap.jpg?JpegCam=1", 200, 320, 240},
        {"/snap.jpg?JpegCam=2", 200, 640, 480},
        {"/snap.jpg?JpegCam=2&JpegSize=L", 200, 640, 480},
        {"/snap.jpg?JpegCam=1&JpegSize=S", 200, 320, 180},
        {"/snap.jpg?JpegCam=1&JpegSize=x270", 200, 480, 270},
        {"/snap.jpg?JpegCam=2&JpegSize=x540", 200, 960, 540},
        {"/snap.jpg?JpegCam=3", 404, 0, 0},
        {"/snap.jpg?JpegCam=0", 404, 0, 0},
        {"/snap.jpg?JpegCam=1&JpegSize=Q", 400, 0, 0},
        {"/replay.jpg", 200, 320, 240},
        {"/replay.jpg&JpegSize=S", 200, 320, 180},
    };
    httplib::Client client = http();
    client.set_digest_auth("service", "svc-secret");
    for (const Case& c : cases) {
        auto result = client.Get(c.path);
        ASSERT_TRUE(result) << c.path;
        EXPECT_EQ(result->status, c.status) << c.path;
        if (c.status == 200) {
            const auto picture = test::decodeJpeg(Bytes(result->body.begin(), result->body.end()));
            EXPECT_EQ(picture.width, c.width) << c.path;
            EXPECT_EQ(picture.height, c.height) << c.path;
        }
    }
}

TEST_F(SnapshotTest, ReplacedCertificateServesNewConnections) {
    const std::string original = camera_->certificatePem();
    const CertificatePair authority = makeCertificateAuthority("camsim test authority");
    ASSERT_TRUE(camera_->replaceCertificate(makeSignedCertificate(authority, camera_->address())));
    EXPECT_NE(camera_->certificatePem(), original);

    auto trustsAuthority = https(authority.certificatePem);
    trustsAuthority->set_digest_auth("service", "svc-secret");
    auto ok = trustsAuthority->Get("/snap.jpg?JpegCam=1");
    ASSERT_TRUE(ok) << httplib::to_string(ok.error());
    EXPECT_EQ(ok->status, 200);

    auto trustsOld = https(original);
    EXPECT_FALSE(trustsOld->Get("/snap.jpg?JpegCam=1")) << "the old certificate is no longer presented";
}

// The frame header's size (SOF0 or SOF2), 0 x 0 when there is none.
std::pair<int, int> snapshotClaimedSize(const std::string& jpeg) {
    for (size_t i = 2; i + 8 < jpeg.size(); ++i) {
        const auto at = [&](size_t k) { return static_cast<uint8_t>(jpeg[i + k]); };
        if (at(0) == 0xFF && (at(1) == 0xC0 || at(1) == 0xC2)) {
            return {at(7) << 8 | at(8), at(5) << 8 | at(6)};
        }
    }
    return {0, 0};
}

TEST(SnapshotDamageTest, DamagedPicturesStillComeAsJpegAndReplaysStaySound) {
    struct Case {
        SnapshotDamage damage;
        std::pair<int, int> claimed;
        bool decodes;
    };
    const Case cases[] = {{SnapshotDamage::None, {320, 240}, true},
                          {SnapshotDamage::Damaged, {0, 0}, false},
                          {SnapshotDamage::Oversized, {65535, 65535}, false}};
    for (const Case& c : cases) {
        CameraOptions options = snapshotOptions("127.0.21.3", false);
        options.snapshotDamage = c.damage;
        Camera camera(options);
        ASSERT_TRUE(camera.start()) << camera.lastError();
        httplib::Client client = snapshotHttp(camera);
        auto result = client.Get("/snap.jpg?JpegCam=1");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 200);
        EXPECT_EQ(result->get_header_value("Content-Type"), "image/jpeg");
        ASSERT_GT(result->body.size(), 2u);
        EXPECT_EQ(static_cast<uint8_t>(result->body[0]), 0xFF) << "starts as a JPEG";
        EXPECT_EQ(static_cast<uint8_t>(result->body[1]), 0xD8);
        EXPECT_EQ(snapshotClaimedSize(result->body), c.claimed);
        if (c.decodes) {
            EXPECT_EQ(test::decodeJpeg(Bytes(result->body.begin(), result->body.end())).width, 320);
        }
        auto replay = client.Get("/replay.jpg");
        ASSERT_TRUE(replay);
        EXPECT_EQ(snapshotClaimedSize(replay->body), (std::pair<int, int>{320, 240}));
    }
}

TEST(SnapshotDamageTest, ASlowCameraAnswersAfterItsDelay) {
    CameraOptions options = snapshotOptions("127.0.21.4", false);
    options.snapshotDelay = std::chrono::milliseconds(800);
    Camera camera(options);
    ASSERT_TRUE(camera.start()) << camera.lastError();
    httplib::Client client = snapshotHttp(camera);
    const auto before = std::chrono::steady_clock::now();
    auto result = client.Get("/snap.jpg?JpegCam=1");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(800));
}

TEST(SnapshotOpenCamera, ACameraWithoutPasswordsServesEveryone) {
    Camera camera(snapshotOptions("127.0.21.2", false));
    ASSERT_TRUE(camera.start()) << camera.lastError();
    httplib::Client client = snapshotHttp(camera);
    auto result = client.Get("/snap.jpg?JpegCam=1");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
}

// A camera with the ground scene shows it in its snapshots (the JPEG a little off the drawn picture), its
// still picture whatever the moment; without one the test pattern.
TEST(SnapshotGroundScene, ACameraWithTheSceneShowsIt) {
    auto offScene = [](const Bytes& jpeg) {
        const test::DecodedPicture picture = test::decodeJpeg(jpeg);
        EXPECT_EQ(picture.width, 320);
        const GroundScene scene(320, 240);
        if (picture.luma.size() != scene.picture().y.size()) {
            return 255.0;
        }
        double sum = 0;
        for (size_t i = 0; i < picture.luma.size(); ++i) {
            sum += std::abs(int(picture.luma[i]) - int(scene.picture().y[i]));
        }
        return sum / static_cast<double>(picture.luma.size());
    };
    CameraOptions options = snapshotOptions("127.0.21.5", false);
    const Bytes pattern = Camera(options).snapshotJpeg(1);
    options.groundScene = GroundSceneView{};
    Camera camera(options);
    ASSERT_TRUE(camera.start()) << camera.lastError();
    httplib::Client client = snapshotHttp(camera);
    auto result = client.Get("/snap.jpg?JpegCam=1");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_LT(offScene(Bytes(result->body.begin(), result->body.end())), 4.0);
    EXPECT_LT(offScene(camera.snapshotJpeg(1)), 4.0);
    EXPECT_GT(offScene(pattern), 20.0);
}

} // namespace
} // namespace camsim
