// The status pair of a camera that refused the log-in: whether or not the refusal let it answer anything
// else, the installer is asked for the password, in both kinds of project. A camera whose certificate waits
// tells so, whatever the network found.

#include "model/device_data.h"
#include "model/device_status_evaluator.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace model {
namespace {

class EvaluatorDelegate : public IDeviceDataDelegate {
public:
    void paramsDidUpdate(DeviceData*) override {}
    void connectionStateDidChange(DeviceData*, uint32_t, uint32_t) override {}
    void configurationStateDidChange(DeviceData*, uint32_t, uint32_t) override {}
    void stateFlagsDidChange(DeviceData*, uint32_t, uint32_t) override {}
    void reachabilityDidChange(DeviceData*, uint32_t, uint32_t, uint32_t) override {}
    void statusDidChange(DeviceData*, uint32_t, uint32_t) override {}
    void loginPasswordDidChange(DeviceData*, bool, const char*) override {}
    void sealStateDidChange(DeviceData*, bool, const SealState&) override {}
    void informationDidChange(DeviceData*) override {}
};

TEST(StatusOfARefusedLogin, AsksForThePasswordInBothKindsOfProject) {
    struct Case {
        const char* what;
        uint32_t flags;
        uint32_t reach;
        uint32_t cfg;
        uint32_t code;
        uint32_t action;
        uint32_t singleCode;
        uint32_t singleAction;
    } cases[] = {
        // The log-in was refused before the camera gave its MAC address: it is not "missing from the LAN".
        {"refused, nothing else answered", SF_NoServiceAccess, 0, 1, 8, 8, 8, 8},
        {"refused, answered over the control channel", SF_NoServiceAccess, RB_Voq, 3, 0, 8, 0, 8},
        {"refused, found by the scan", SF_NoServiceAccess, RB_NetworkScan, 3, 9, 8, 8, 8},
        {"refused while being searched", SF_NoServiceAccess | SF_Checking, 0, 1, 29, 29, 8, 26},
        // A busy camera is not asked; one that is not found is reported so.
        {"busy after the refusal", SF_NoServiceAccess | SF_Busy, 0, 1, 24, 0, 24, 0},
        // A waiting certificate is what the camera waits for, not a fault of the network.
        {"certificate first", SF_NoServiceAccess | SF_CertificatePending, 0, 1, 7, 7, 7, 7},
        {"certificate waits, found by the scan", SF_CertificatePending, RB_NetworkScan, 3, 7, 7, 7, 7},
        {"certificate waits, nothing answered", SF_CertificatePending, 0, 1, 7, 7, 7, 7},
        {"certificate waits, camera busy", SF_CertificatePending | SF_Busy, RB_NetworkScan, 3, 27, 7, 27, 0},
        {"not found at all", 0, 0, 1, 24, 0, 24, 0},
    };
    EvaluatorDelegate delegate;
    DeviceStatusEvaluator evaluator;
    for (const Case& c : cases) {
        DeviceData device(&delegate);
        const uint8_t mac[6] = {0, 7, 0x5F, 0, 0, 2};
        device.setMacAddress(mac, DCV_StoredValue, 1, false);
        device.setConnectionState(7);
        device.setStateFlags(c.flags, true);
        device.setReachability(c.reach, true);
        device.setConfigurationState(c.cfg, false);
        uint32_t code = 99;
        uint32_t action = 99;
        evaluator.deriveStatus(device, code, action);
        EXPECT_EQ(code, c.code) << c.what;
        EXPECT_EQ(action, c.action) << c.what;
        code = 99;
        action = 99;
        evaluator.deriveSingleCameraStatus(device, code, action);
        EXPECT_EQ(code, c.singleCode) << c.what << " (single camera)";
        EXPECT_EQ(action, c.singleAction) << c.what << " (single camera)";
    }
}

} // namespace
} // namespace model
