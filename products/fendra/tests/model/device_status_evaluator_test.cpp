// The status pair of a camera that refused the log-in: whether or not the refusal let it answer anything
// else, the installer is asked for the password, in both kinds of project. A camera whose certificate waits
// tells so, whatever the network found.

#include "model/device_data.h"
#include "model/device_status_evaluator.h"
#include "support/device_state_printing.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace model {
namespace {

class EvaluatorDelegate : public IDeviceDataDelegate {
public:
    void paramsDidUpdate(DeviceData*) override {}
    void connectionStateDidChange(DeviceData*, EDeviceConnectionState, EDeviceConnectionState) override {}
    void configurationStateDidChange(DeviceData*, EDeviceConfigurationState,
                                     EDeviceConfigurationState) override {}
    void stateFlagsDidChange(DeviceData*, uint32_t, uint32_t) override {}
    void reachabilityDidChange(DeviceData*, uint32_t, uint32_t, uint32_t) override {}
    void statusDidChange(DeviceData*, uint32_t, uint32_t) override {}
    void loginPasswordDidChange(DeviceData*, bool, const char*) override {}
    void sealStateDidChange(DeviceData*, bool, const SealState&) override {}
    void informationDidChange(DeviceData*) override {}
};

TEST(StatusOfARefusedLogin, AsksForThePasswordInBothKindsOfProject) {
    using Cfg = EDeviceConfigurationState;
    struct Case {
        const char* what;
        uint32_t flags;
        uint32_t reach;
        Cfg cfg;
        uint32_t code;
        uint32_t action;
        uint32_t singleCode;
        uint32_t singleAction;
    } cases[] = {
        // The log-in was refused before the camera gave its MAC address: it is not "missing from the LAN".
        {"refused, nothing else answered", SF_NoServiceAccess, 0, Cfg::NotFound, 8, 8, 8, 8},
        {"refused, answered over the control channel", SF_NoServiceAccess, RB_Voq, Cfg::FoundInLocalNetwork,
         0, 8, 0, 8},
        {"refused, found by the scan", SF_NoServiceAccess, RB_NetworkScan, Cfg::FoundInLocalNetwork, 9, 8, 8,
         8},
        {"refused while being searched", SF_NoServiceAccess | SF_Checking, 0, Cfg::NotFound, 29, 29, 8, 26},
        // A busy camera is not asked; one that is not found is reported so.
        {"busy after the refusal", SF_NoServiceAccess | SF_Busy, 0, Cfg::NotFound, 24, 0, 24, 0},
        // A waiting certificate is what the camera waits for, not a fault of the network.
        {"certificate first", SF_NoServiceAccess | SF_CertificatePending, 0, Cfg::NotFound, 7, 7, 7, 7},
        {"certificate waits, found by the scan", SF_CertificatePending, RB_NetworkScan,
         Cfg::FoundInLocalNetwork, 7, 7, 7, 7},
        {"certificate waits, nothing answered", SF_CertificatePending, 0, Cfg::NotFound, 7, 7, 7, 7},
        {"certificate waits, camera busy", SF_CertificatePending | SF_Busy, RB_NetworkScan,
         Cfg::FoundInLocalNetwork, 27, 7, 27, 0},
        {"not found at all", 0, 0, Cfg::NotFound, 24, 0, 24, 0},
    };
    EvaluatorDelegate delegate;
    DeviceStatusEvaluator evaluator;
    for (const Case& c : cases) {
        DeviceData device(&delegate);
        const uint8_t mac[6] = {0, 7, 0x5F, 0, 0, 2};
        device.setMacAddress(mac, DCV_StoredValue, 1, false);
        device.setConnectionState(EDeviceConnectionState::CameraNotRead);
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

// A camera added by its IP address has no MAC address until its certificate is trusted and it is read: the
// certificate is what waits, not the MAC address.
TEST(StatusOfARefusedLogin, ACameraWithoutMacWhoseCertificateWaitsIsAskedForTheCertificate) {
    EvaluatorDelegate delegate;
    DeviceStatusEvaluator evaluator;
    for (const uint32_t reach : {uint32_t{0}, uint32_t{RB_NetworkScan}}) {
        DeviceData device(&delegate);
        device.setConnectionState(EDeviceConnectionState::MacAddressMissing);
        device.setStateFlags(SF_CertificatePending, true);
        device.setReachability(reach, true);
        device.setConfigurationState(reach != 0 ? EDeviceConfigurationState::FoundInLocalNetwork
                                                : EDeviceConfigurationState::NoMacAddress,
                                     false);
        uint32_t code = 99;
        uint32_t action = 99;
        evaluator.deriveStatus(device, code, action);
        EXPECT_EQ(code, 7u) << reach;
        EXPECT_EQ(action, 7u) << reach;
        // Without the certificate waiting, the MAC address is what is missing.
        device.setStateFlags(SF_CertificatePending, false);
        evaluator.deriveStatus(device, code, action);
        EXPECT_EQ(code, 21u) << reach;
    }
}

// A camera read back after its first write: the project's layers hold what was written, the camera's all it
// reports. A DNS server the project leaves empty is not written, so the camera's own is no difference; one
// the project sets and the camera does not hold is.
TEST(ConnectionStateOfAWrittenCamera, AnEmptyDnsServerInTheProjectIsNoDifference) {
    struct Case {
        const char* what;
        bool projectDns;
        EDeviceConnectionState expected;
    } cases[] = {{"project without a DNS server", false, EDeviceConnectionState::CameraAgrees},
                 {"project with another DNS server", true, EDeviceConnectionState::CameraDiffers}};
    EvaluatorDelegate delegate;
    DeviceStatusEvaluator evaluator;
    for (const Case& c : cases) {
        DeviceData device(&delegate);
        const uint8_t mac[6] = {0, 7, 0x5F, 0, 0, 9};
        const uint32_t both = DCV_StoredValue | DCV_WorkingValue;
        const uint32_t all = both | DCV_RetrievedValue;
        device.setMacAddress(mac, all, 1, false);
        device.setCameraName(u"Gate", all, 1, false);
        device.setDhcpEnabled(false, all, 1, false);
        device.setIpAddress(0x0A00007F, all, 1, false);
        device.setSubnetMask(0x000000FF, all, 1, false);
        device.setGateway(0, all, 1, false);
        device.setNtpMode(0, all, 1, false);
        device.setNtpServer(u"", all, 1, false);
        device.setPassword(0, "Service-Pass1", all, 1, false);
        device.setDnsServer(0x0100007F, DCV_RetrievedValue, 1, false);
        if (c.projectDns) {
            device.setDnsServer(0x0200007F, both, 1, false);
        }
        device.setConnectionStateQuietly(EDeviceConnectionState::CameraNotRead);
        EXPECT_EQ(evaluator.evaluateConnectionState(device), c.expected) << c.what;
    }
}

// A stored configuration is incomplete for what it lacks: the address settings while DHCP is off, and the
// 'service' password of a camera that protects its access when none was verified.
TEST(ConnectionStateOfAnIncompleteCamera, NamesWhatIsMissing) {
    struct Case {
        const char* what;
        bool dhcp;
        uint32_t given;
        bool openAccess;
        uint32_t missing;
    } cases[] = {
        {"everything set", false, IP4 | Subnet | Gateway | PWD_Serv, false, 0},
        {"no gateway", false, IP4 | Subnet | PWD_Serv, false, Gateway},
        {"no address at all", false, PWD_Serv, false, IP4 | Subnet | Gateway},
        {"no address with DHCP", true, PWD_Serv, false, 0},
        {"no 'service' password", false, IP4 | Subnet | Gateway, false, PWD_Serv},
        {"no 'service' password on an open camera", false, IP4 | Subnet | Gateway, true, 0},
    };
    EvaluatorDelegate delegate;
    DeviceStatusEvaluator evaluator;
    for (const Case& c : cases) {
        DeviceData device(&delegate);
        const uint8_t mac[6] = {0, 7, 0x5F, 0, 0, 10};
        const uint32_t both = DCV_StoredValue | DCV_WorkingValue;
        device.setMacAddress(mac, both, 1, false);
        device.setDhcpEnabled(c.dhcp, both, 1, false);
        if ((c.given & IP4) != 0) {
            device.setIpAddress(0x0A00007F, both, 1, false);
        }
        if ((c.given & Subnet) != 0) {
            device.setSubnetMask(0x000000FF, both, 1, false);
        }
        if ((c.given & Gateway) != 0) {
            device.setGateway(0x0100007F, both, 1, false);
        }
        if ((c.given & PWD_Serv) != 0) {
            device.setPassword(0, "Service-Pass1", both, 1, false);
        }
        device.setStateFlags(SF_NoAccessProtection, c.openAccess);
        device.setConnectionStateQuietly(EDeviceConnectionState::CameraNotRead);
        EXPECT_EQ(DeviceStatusEvaluator::missingSettings(device), c.missing) << c.what;
        EXPECT_EQ(evaluator.evaluateConnectionState(device) ==
                      EDeviceConnectionState::ConfigurationIncomplete,
                  c.missing != 0)
            << c.what;
    }
}

} // namespace
} // namespace model
