#pragma once
// A small project model for tests of the device model: it owns device records, is their delegate and the
// connection manager's host, evaluates their states with the status evaluator, and runs the main task queue
// on the test's thread. Cameras are simulated on this process's loopback addresses.

#include "model/device_connection_manager.h"
#include "model/device_data.h"
#include "model/device_status_evaluator.h"
#include "support/device_state_printing.h"
#include "support/voq_test_support.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

using namespace std::chrono_literals;

// Accepts every certificate, as a store that holds the cameras' certificates would; or, once `real` is set,
// asks and fills that store.
class TrustingCertStore : public sys::CertStore {
public:
    sys::CertStore* real = nullptr;

    sys::CertVerifyResult verifyCertificate(const sys::CertContext&, const sys::CertVerifyOptions&) override;
    sys::CertVerifyResult verifyEncodedCertificate(const uint8_t*, uint32_t,
                                                   const sys::CertVerifyOptions&) override;
    uint32_t addCertificate(const uint8_t* der, uint32_t length, int32_t encoding, int32_t value,
                            int32_t kind) override;
    uint32_t resetStore() override { return 0; }
};

uint32_t ipv4(const std::string& text);
camsim::CameraOptions cameraOptions(int host);
// The name the camera holds (UTF-16 in either byte order, read up to its terminator); the names tests write
// start with a letter below U+0100, so the order shows in the first byte.
std::u16string cameraNameOf(const camsim::Camera& camera);

class Project : public model::IDeviceDataDelegate, public model::IDeviceConnectionHost {
public:
    explicit Project(bool trustCertificates = true, model::ConnectionModule_Wifi* wifi = nullptr);
    ~Project() override;

    // A device for the camera's MAC and address with the given project configuration, attached.
    model::DeviceData* addDevice(const camsim::Camera& camera, const char* name, const char* servicePassword);
    // Runs the main queue (and the connection manager's run loop with `tick` per pass) until `done`.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 60000ms);
    // Advances the manager's clock by `milliseconds` in one update.
    void advance(uint32_t milliseconds) { manager->onRunLoopUpdate(milliseconds, 0); }
    // Reachable over VOQ+ with the whole retrieved configuration read.
    bool waitUntilRead(model::DeviceData* device);

    // IDeviceDataDelegate
    void paramsDidUpdate(model::DeviceData* device) override;
    void connectionStateDidChange(model::DeviceData* device, model::EDeviceConnectionState now,
                                  model::EDeviceConnectionState old) override;
    void configurationStateDidChange(model::DeviceData*, model::EDeviceConfigurationState,
                                     model::EDeviceConfigurationState) override {}
    void stateFlagsDidChange(model::DeviceData* device, uint32_t now, uint32_t old) override;
    void reachabilityDidChange(model::DeviceData* device, uint32_t bits, uint32_t now, uint32_t old) override;
    void statusDidChange(model::DeviceData*, uint32_t, uint32_t) override {}
    void loginPasswordDidChange(model::DeviceData*, bool, const char*) override {}
    void sealStateDidChange(model::DeviceData*, bool, const model::SealState&) override {}
    void informationDidChange(model::DeviceData*) override {}

    // IDeviceConnectionHost
    size_t deviceCount() override { return devices.size(); }
    model::DeviceData* deviceAt(size_t index) override { return devices[index].get(); }
    model::DeviceData* selectedDevice() override { return selected; }
    bool isSingleCameraProject() override { return singleCamera; }
    bool syncTimeWithConfiguration() override { return syncTime; }
    void showNotification(const char16_t* text, float, int32_t kind) override;

    void evaluate(model::DeviceData* device);
    // The status pair from the record's state, as the project model derives it.
    void deriveStatus(model::DeviceData* device);
    void acceptCertificates();

    // First, so that everything after it connects with them and is gone before they are given back.
    voq::GenerousTimeOuts timeOuts;
    sys::TaskQueueManaged* queue = nullptr;
    sys::TaskQueueTimed* timed = nullptr;
    cfg::DeviceDiscoveryManager* discovery = nullptr;
    TrustingCertStore store;
    AppServices services;
    std::vector<std::unique_ptr<model::DeviceData>> devices;
    model::DeviceData* selected = nullptr;
    bool singleCamera = false;
    bool syncTime = false;
    model::DeviceStatusEvaluator evaluator;
    std::unique_ptr<model::DeviceConnectionManager> manager;
    std::vector<std::pair<std::u16string, int32_t>> notifications;
    uint32_t tick = 0;
    bool autoAccept = true;
    int accepted = 0;
};

} // namespace testing_support
