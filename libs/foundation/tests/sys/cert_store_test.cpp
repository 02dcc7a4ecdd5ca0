#include "sys/cert_store.h"

#include "support/temp_folder.h"
#include "support/test_certificates.h"
#include "sys/application_data_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using testing_support::CertProfile;
using testing_support::TempFolder;
using testing_support::TestCertificate;

constexpr long kDay = 24 * 3600;

CertProfile camera(const char* ip) {
    CertProfile profile;
    profile.commonName = "VNC-4200 camera";
    profile.ipAddresses = {ip};
    return profile;
}

CertProfile authority(const char* name) {
    CertProfile profile;
    profile.commonName = name;
    profile.isAuthority = true;
    return profile;
}

CertProfile server(const char* host) {
    CertProfile profile;
    profile.commonName = host;
    profile.dnsNames = {host};
    return profile;
}

CertProfile expired(CertProfile profile) {
    profile.notBeforeOffset = -30 * kDay;
    profile.notAfterOffset = -kDay;
    return profile;
}

sys::CertVerifyOptions options(const char* host, bool checkHost, bool checkValidity, bool systemRoots) {
    sys::CertVerifyOptions result;
    result.hostName = host;
    result.checkHostName = checkHost;
    result.checkValidityPeriod = checkValidity;
    result.useSystemRootsFallback = systemRoots;
    return result;
}

struct StoreDeleter {
    void operator()(sys::CertStore* store) const { sys::destroyCertStore(store); }
};
using StorePtr = std::unique_ptr<sys::CertStore, StoreDeleter>;

// A store in a temporary folder whose system fallback trusts one "public" web root.
class CertStoreTest : public ::testing::Test {
protected:
    CertStoreTest() {
        testing_support::writePemFile(folder_ / "roots.pem", {&webRoot_});
        rootsPath_ = folder_ / "roots.pem";
        storeFolder_ = folder_ / "config/certificates";
        store_ = open();
    }

    StorePtr open(const char* folder = nullptr) {
        sys::CertStoreSettings settings;
        settings.folder = folder != nullptr ? folder : storeFolder_.c_str();
        settings.systemRootsFile = rootsPath_.c_str();
        return StorePtr(sys::createCertStore(nullptr, u"Vistrel", &settings));
    }

    static std::uint32_t add(sys::CertStore& store, const TestCertificate& certificate, std::int32_t kind) {
        const auto der = certificate.der();
        return store.addCertificate(der.data(), static_cast<std::uint32_t>(der.size()), sys::kCertEncodingDer,
                                    0, kind);
    }

    static sys::CertVerifyResult verify(sys::CertStore& store, const TestCertificate& certificate,
                                        const sys::CertVerifyOptions& how,
                                        const TestCertificate* intermediate = nullptr) {
        STACK_OF(X509)* chain = sk_X509_new_null();
        if (intermediate != nullptr) {
            sk_X509_push(chain, intermediate->get());
        }
        const sys::CertVerifyResult result = store.verifyCertificate({certificate.get(), chain}, how);
        sk_X509_free(chain);
        return result;
    }

    TempFolder folder_;
    TestCertificate webRoot_ = testing_support::makeSelfSigned(authority("Public Web Root"));
    std::string rootsPath_;
    std::string storeFolder_;
    StorePtr store_;
};

#define EXPECT_VERDICT(result, expectedStatus, expectedReasons)                                              \
    do {                                                                                                     \
        const sys::CertVerifyResult r_ = (result);                                                           \
        EXPECT_EQ(expectedStatus, r_.status);                                                                \
        EXPECT_EQ(expectedReasons, r_.reasons);                                                              \
    } while (0)

constexpr std::uint32_t kOk = sys::kCertAccepted;
constexpr std::uint32_t kNo = sys::kCertRejected;
constexpr std::uint32_t kTime = sys::kCertReasonValidityPeriod;
constexpr std::uint32_t kHost = sys::kCertReasonHostName;

TEST_F(CertStoreTest, SessionDeviceCertificateIsAcceptedForThisRunOnly) {
    const TestCertificate device = testing_support::makeSelfSigned(camera("127.0.0.7"));
    const auto strict = options("127.0.0.9", true, true, true);
    EXPECT_VERDICT(verify(*store_, device, strict), kNo, kHost);

    EXPECT_EQ(sys::kCertAdded, add(*store_, device, sys::kCertAddSession));
    EXPECT_EQ(sys::kCertAlreadyPresent, add(*store_, device, sys::kCertAddSession));
    // Accepted for the session for the host it names, never for another one, as a permanent one.
    EXPECT_VERDICT(verify(*store_, device, options("127.0.0.7", true, true, true)), kOk, 0u);
    EXPECT_VERDICT(verify(*store_, device, strict), kNo, kHost);
    EXPECT_VERDICT(verify(*store_, device, options(nullptr, false, false, false)), kOk, 0u);

    StorePtr nextRun = open();
    EXPECT_VERDICT(verify(*nextRun, device, strict), kNo, kHost);
}

TEST_F(CertStoreTest, PermanentDeviceCertificatePersistsAndKeepsItsChecks) {
    const TestCertificate device = testing_support::makeSelfSigned(camera("127.0.0.7"));
    const TestCertificate old = testing_support::makeSelfSigned(expired(camera("127.0.0.8")));
    ASSERT_EQ(sys::kCertAdded, add(*store_, device, sys::kCertAddTrusted));
    ASSERT_EQ(sys::kCertAdded, add(*store_, old, sys::kCertAddTrusted));
    EXPECT_EQ(sys::kCertAlreadyPresent, add(*store_, device, sys::kCertAddTrusted));

    StorePtr nextRun = open();
    struct Case {
        const char* what;
        const TestCertificate& certificate;
        sys::CertVerifyOptions how;
        std::uint32_t status;
        std::uint32_t reasons;
    };
    const Case cases[] = {
        {"no checks", device, options(nullptr, false, false, false), kOk, 0},
        {"its own address", device, options("127.0.0.7", true, true, false), kOk, 0},
        {"another address", device, options("127.0.0.9", true, false, false), kNo, kHost},
        {"expired, period not checked", old, options(nullptr, false, false, false), kOk, 0},
        {"expired, period checked", old, options(nullptr, false, true, true), kNo, kTime},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_VERDICT(verify(*nextRun, c.certificate, c.how), c.status, c.reasons);
    }

    // The files hold the user's decisions: nobody else may change them.
    struct stat info {};
    ASSERT_EQ(0, ::stat((storeFolder_ + "/Vistrel.devices.pem").c_str(), &info));
    EXPECT_EQ(0600u, info.st_mode & 0777);
}

// An accepted camera certificate must never become an anchor: a certificate it signed (here for a web
// server) stays untrusted, even when the camera certificate claims to be an authority.
TEST_F(CertStoreTest, DefaultFolderIsInTheApplicationDataFolder) {
    const std::string applicationData = folder_ / "app-data";
    sys::setApplicationDataFolder(applicationData.c_str());
    sys::CertStoreSettings settings;
    settings.systemRootsFile = rootsPath_.c_str();
    StorePtr store(sys::createCertStore(nullptr, u"Kelvara", &settings));
    sys::setApplicationDataFolder(nullptr);
    ASSERT_EQ(sys::kCertAdded,
              add(*store, testing_support::makeSelfSigned(camera("127.0.0.9")), sys::kCertAddTrusted));
    EXPECT_TRUE(std::filesystem::exists(applicationData + "/certificates/Kelvara.devices.pem"));
}

TEST_F(CertStoreTest, AcceptedDeviceCertificatesNeverIssue) {
    CertProfile rogueProfile = camera("127.0.0.7");
    rogueProfile.isAuthority = true;
    const TestCertificate rogueCamera = testing_support::makeSelfSigned(rogueProfile);
    const TestCertificate forged = testing_support::makeIssued(server("api.dropbox.test"), rogueCamera);

    ASSERT_EQ(sys::kCertAdded, add(*store_, rogueCamera, sys::kCertAddTrusted));
    EXPECT_EQ(sys::kCertAlreadyPresent, add(*store_, rogueCamera, sys::kCertAddBuiltIn));
    ASSERT_EQ(sys::kCertAdded,
              add(*store_, testing_support::makeSelfSigned(camera("127.0.0.5")), sys::kCertAddSession));

    for (bool systemRoots : {false, true}) {
        EXPECT_VERDICT(verify(*store_, forged, options("api.dropbox.test", true, true, systemRoots)), kNo,
                       0u);
        EXPECT_VERDICT(verify(*store_, forged, options(nullptr, false, false, systemRoots), &rogueCamera),
                       kNo, 0u);
    }
    // Used for a web server's name, the camera certificate itself fails the host check.
    EXPECT_VERDICT(verify(*store_, rogueCamera, options("api.dropbox.test", true, true, true)), kNo, kHost);
}

TEST_F(CertStoreTest, BuiltInAuthoritiesAnchorChains) {
    const TestCertificate root = testing_support::makeSelfSigned(authority("Varneth Root CA"));
    const TestCertificate intermediate = testing_support::makeIssued(authority("Varneth KLD CA"), root);
    const TestCertificate portal = testing_support::makeIssued(server("portal.kld.test"), intermediate);
    const TestCertificate stale = testing_support::makeIssued(expired(server("old.kld.test")), intermediate);

    EXPECT_VERDICT(verify(*store_, portal, options("portal.kld.test", true, true, false), &intermediate), kNo,
                   0u);
    ASSERT_EQ(sys::kCertAdded, add(*store_, root, sys::kCertAddBuiltIn));
    EXPECT_EQ(sys::kCertAlreadyPresent, add(*store_, root, sys::kCertAddBuiltIn));

    // PEM text is not a DER certificate.
    const std::string pem = intermediate.pem();
    EXPECT_EQ(sys::kCertAddFailed,
              store_->addCertificate(reinterpret_cast<const std::uint8_t*>(pem.data()),
                                     static_cast<std::uint32_t>(pem.size()), 0, 0, sys::kCertAddBuiltIn));
    struct Case {
        const char* what;
        const TestCertificate& certificate;
        const TestCertificate* intermediate;
        sys::CertVerifyOptions how;
        std::uint32_t status;
        std::uint32_t reasons;
    };
    const Case cases[] = {
        {"chain through the intermediate", portal, &intermediate,
         options("portal.kld.test", true, true, false), kOk, 0},
        {"intermediate not sent", portal, nullptr, options("portal.kld.test", true, true, false), kNo, 0},
        {"wrong host", portal, &intermediate, options("evil.test", true, true, false), kNo, kHost},
        {"expired, period checked", stale, &intermediate, options(nullptr, false, true, false), kNo, kTime},
        {"expired, period not checked", stale, &intermediate, options(nullptr, false, false, false), kOk, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_VERDICT(verify(*store_, c.certificate, c.how, c.intermediate), c.status, c.reasons);
    }
    // An authority (not only a root) anchors what it issued.
    StorePtr other = open((folder_ / "other").c_str());
    ASSERT_EQ(sys::kCertAdded, add(*other, intermediate, sys::kCertAddBuiltIn));
    EXPECT_VERDICT(verify(*other, portal, options("portal.kld.test", true, true, false)), kOk, 0u);
}

TEST_F(CertStoreTest, SystemRootsFallback) {
    const TestCertificate web = testing_support::makeIssued(server("www.example.test"), webRoot_);
    const TestCertificate oldWeb = testing_support::makeIssued(expired(server("www.example.test")), webRoot_);
    struct Case {
        const char* what;
        const TestCertificate& certificate;
        sys::CertVerifyOptions how;
        std::uint32_t status;
        std::uint32_t reasons;
    };
    const Case cases[] = {
        {"program's trust only", web, options("www.example.test", true, true, false), kNo, 0},
        {"with fallback", web, options("www.example.test", true, true, true), kOk, 0},
        {"with fallback, wrong host", web, options("www.other.test", true, true, true), kNo, kHost},
        {"with fallback, host not checked", web, options("www.other.test", false, false, true), kOk, 0},
        // The system's roots never forgive an expired chain; the reason is given only when asked for.
        {"expired, period not checked", oldWeb, options(nullptr, false, false, true), kNo, 0},
        {"expired, period checked", oldWeb, options(nullptr, false, true, true), kNo, kTime},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_VERDICT(verify(*store_, c.certificate, c.how), c.status, c.reasons);
    }
}

// A camera is trusted only through a device certificate the user accepted: an authority of the program and
// a system root that issue certificates for its address vouch for nothing when only accepted devices count.
TEST_F(CertStoreTest, AcceptedDevicesOnlyIgnoresAuthoritiesAndSystemRoots) {
    const TestCertificate builtIn = testing_support::makeSelfSigned(authority("Program Root"));
    ASSERT_EQ(sys::kCertAdded, add(*store_, builtIn, sys::kCertAddBuiltIn));
    const TestCertificate byWebRoot = testing_support::makeIssued(camera("127.0.0.7"), webRoot_);
    const TestCertificate byProgram = testing_support::makeIssued(camera("127.0.0.7"), builtIn);
    const TestCertificate accepted = testing_support::makeSelfSigned(camera("127.0.0.7"));
    const TestCertificate acceptedElsewhere = testing_support::makeSelfSigned(camera("127.0.0.8"));
    ASSERT_EQ(sys::kCertAdded, add(*store_, accepted, sys::kCertAddSession));
    ASSERT_EQ(sys::kCertAdded, add(*store_, acceptedElsewhere, sys::kCertAddTrusted));
    const auto devicesOnly = [](const char* host) {
        sys::CertVerifyOptions how = options(host, true, true, true);
        how.acceptedDevicesOnly = true;
        return how;
    };
    struct Case {
        const char* what;
        const TestCertificate& certificate;
        std::uint32_t status;
        std::uint32_t reasons;
    };
    const Case cases[] = {
        {"issued by a system root", byWebRoot, kNo, 0},
        {"issued by the program's authority", byProgram, kNo, 0},
        {"accepted for this run", accepted, kOk, 0},
        {"accepted for another host", acceptedElsewhere, kNo, kHost},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_VERDICT(verify(*store_, c.certificate, devicesOnly("127.0.0.7")), c.status, c.reasons);
    }
    // Without the option both authorities still vouch, as for any server.
    EXPECT_VERDICT(verify(*store_, byWebRoot, options("127.0.0.7", true, true, true)), kOk, 0u);
    EXPECT_VERDICT(verify(*store_, byProgram, options("127.0.0.7", true, true, false)), kOk, 0u);
}

TEST_F(CertStoreTest, ResetKeepsOnlyBuiltInCertificates) {
    const TestCertificate root = testing_support::makeSelfSigned(authority("Varneth Root CA"));
    const TestCertificate portal = testing_support::makeIssued(server("portal.kld.test"), root);
    const TestCertificate permanent = testing_support::makeSelfSigned(camera("127.0.0.7"));
    const TestCertificate session = testing_support::makeSelfSigned(camera("127.0.0.8"));
    ASSERT_EQ(sys::kCertAdded, add(*store_, root, sys::kCertAddBuiltIn));
    ASSERT_EQ(sys::kCertAdded, add(*store_, permanent, sys::kCertAddTrusted));
    ASSERT_EQ(sys::kCertAdded, add(*store_, session, sys::kCertAddSession));

    EXPECT_EQ(0u, store_->resetStore());
    const auto any = options(nullptr, false, false, false);
    EXPECT_VERDICT(verify(*store_, portal, any), kOk, 0u);
    EXPECT_VERDICT(verify(*store_, permanent, any), kNo, 0u);
    EXPECT_VERDICT(verify(*store_, session, any), kNo, 0u);
    EXPECT_EQ(sys::kCertAdded, add(*store_, permanent, sys::kCertAddTrusted));
    EXPECT_EQ(0u, store_->resetStore());

    StorePtr nextRun = open();
    EXPECT_VERDICT(verify(*nextRun, portal, any), kOk, 0u);
    EXPECT_VERDICT(verify(*nextRun, permanent, any), kNo, 0u);
}

TEST_F(CertStoreTest, RenewedCertificatesAndBadInput) {
    const TestCertificate first = testing_support::makeSelfSigned(camera("127.0.0.7"));
    CertProfile renewedProfile = camera("127.0.0.7");
    renewedProfile.existingKey = first.key.get();
    renewedProfile.notBeforeOffset = -60;
    const TestCertificate renewed = testing_support::makeSelfSigned(renewedProfile);
    ASSERT_EQ(sys::kCertAdded, add(*store_, first, sys::kCertAddTrusted));
    EXPECT_EQ(sys::kCertAdded, add(*store_, renewed, sys::kCertAddTrusted));
    EXPECT_EQ(sys::kCertAlreadyPresent, add(*store_, first, sys::kCertAddTrusted));
    const auto any = options(nullptr, false, false, false);
    EXPECT_VERDICT(verify(*store_, renewed, any), kOk, 0u);
    EXPECT_VERDICT(verify(*store_, first, any), kNo, 0u);

    const std::uint8_t garbage[] = {0x30, 0x03, 0x02, 0x01, 0x01};
    EXPECT_EQ(sys::kCertAddFailed,
              store_->addCertificate(garbage, sizeof garbage, 0, 0, sys::kCertAddTrusted));
    EXPECT_EQ(sys::kCertAddFailed, store_->addCertificate(nullptr, 0, 0, 0, sys::kCertAddSession));
    EXPECT_VERDICT(store_->verifyEncodedCertificate(garbage, sizeof garbage, any), kNo, 0u);
    const auto der = renewed.der();
    EXPECT_VERDICT(store_->verifyEncodedCertificate(der.data(), static_cast<std::uint32_t>(der.size()), any),
                   kOk, 0u);
    // Exactly one certificate: trailing bytes (a second certificate, or anything) make it no certificate.
    for (const std::vector<std::uint8_t>& trailer : {std::vector<std::uint8_t>{0}, first.der()}) {
        std::vector<std::uint8_t> padded = der;
        padded.insert(padded.end(), trailer.begin(), trailer.end());
        const auto size = static_cast<std::uint32_t>(padded.size());
        EXPECT_VERDICT(store_->verifyEncodedCertificate(padded.data(), size, any), kNo, 0u);
        EXPECT_EQ(sys::kCertAddFailed,
                  store_->addCertificate(padded.data(), size, 0, 0, sys::kCertAddSession));
    }

    // A damaged file loads as far as it is intact.
    testing_support::writeTextFile(storeFolder_ + "/Vistrel.devices.pem",
                                   renewed.pem() + "-----BEGIN CERTIFICATE-----\nnot base64\n");
    StorePtr nextRun = open();
    EXPECT_VERDICT(verify(*nextRun, renewed, any), kOk, 0u);
}

TEST_F(CertStoreTest, UnusableFolderLeavesSessionAndSystemTrust) {
    testing_support::writeTextFile(folder_ / "a-file", "x");
    StorePtr store = open((folder_ / "a-file").c_str());
    const TestCertificate device = testing_support::makeSelfSigned(camera("127.0.0.7"));
    const TestCertificate web = testing_support::makeIssued(server("www.example.test"), webRoot_);
    EXPECT_EQ(sys::kCertAddFailed, add(*store, device, sys::kCertAddTrusted));
    EXPECT_EQ(sys::kCertAddFailed, add(*store, device, sys::kCertAddBuiltIn));
    EXPECT_EQ(sys::kCertAdded, add(*store, device, sys::kCertAddSession));
    EXPECT_VERDICT(verify(*store, device, options(nullptr, false, false, false)), kOk, 0u);
    EXPECT_VERDICT(verify(*store, web, options("www.example.test", true, true, true)), kOk, 0u);
}

// Verification runs on HTTP workers while the user accepts certificates or resets the store.
TEST_F(CertStoreTest, VerifiesWhileTheStoreChanges) {
    const TestCertificate root = testing_support::makeSelfSigned(authority("Varneth Root CA"));
    const TestCertificate portal = testing_support::makeIssued(server("portal.kld.test"), root);
    ASSERT_EQ(sys::kCertAdded, add(*store_, root, sys::kCertAddBuiltIn));
    std::vector<TestCertificate> devices;
    for (int i = 0; i < 8; ++i) {
        devices.push_back(testing_support::makeSelfSigned(camera("127.0.0.7")));
    }

    std::atomic<int> wrongVerdicts{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 3; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < 150; ++i) {
                if (verify(*store_, portal, options("portal.kld.test", true, true, false)).status != kOk) {
                    ++wrongVerdicts;
                }
            }
        });
    }
    for (int round = 0; round < 3; ++round) {
        for (const TestCertificate& device : devices) {
            add(*store_, device, round % 2 == 0 ? sys::kCertAddTrusted : sys::kCertAddSession);
        }
        store_->resetStore();
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(0, wrongVerdicts.load());
}

} // namespace
