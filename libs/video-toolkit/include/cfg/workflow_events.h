#pragma once
// The numbered events the camera workflow steps (cfg/workflow_steps.h) post through cfg::postWorkflowEvent
// and the device connection manager handles. Each family of steps has its own run of numbers; a step posts
// its "started" event from its request builder and its "done" event from its done handler.

#include <cstdint>

namespace cfg {

enum EWorkflowEventCode : int32_t {
    // CheckReachability
    WEC_ReachabilityStarted = 1003,       // check started
    WEC_ReachabilityAnswerMissing = 1004, // check ended with a required answer missing (payload 257)
    WEC_ReachabilityDone = 1005,          // check ended with every required answer
    WEC_MacAddressRead = 1006,            // MAC address read (entry WDS_MacAddress)
    WEC_FirmwareVersionRead = 1007,       // firmware version text read (WDS_FirmwareVersion)
    WEC_ServiceAccess = 1008,             // first answer: service access, or the initial password is pending
    WEC_NoServiceAccess = 1009,           // first answer: no service access
    WEC_InitialPasswordPending = 1010,    // the camera waits for its initial service password
    WEC_AccessProtectionRead = 1011,      // access protection read (WDS_AccessProtection)
    WEC_LineCountRead = 1012,             // line count read (WDS_LineCount)
    WEC_Capability44Read = 1013,          // capability 44 read (payload: its value)
    WEC_Capability47Read = 1014,          // capability 47 read (payload: 1 when present)
    WEC_BootStateReady = 1015,            // boot state 100 (ready)
    WEC_BootStateNotReady = 1016,         // boot state not 100

    // GetConfiguration
    WEC_ConfigurationStarted = 1018,        // configuration read started
    WEC_ConfigurationRequestFailed = 1019,  // a configuration read failed
    WEC_CalibrationRead = 1020,             // calibration records read (posted last)
    WEC_ConfigurationMacAddressRead = 1021, // MAC address read
    WEC_CameraNameRead = 1022,              // camera name read
    WEC_DhcpRead = 1023,                    // DHCP flag read
    WEC_IpAddressRead = 1024,               // IP address read
    WEC_SubnetMaskRead = 1025,              // subnet mask read
    WEC_GatewayRead = 1026,                 // gateway read
    WEC_DnsServerRead = 1027,               // DNS server read
    WEC_SerialNumberRead = 1028,            // serial number read
    WEC_CommercialTypeNumberRead = 1029,    // commercial type number read
    WEC_ProductNameRead = 1030,             // product name read
    WEC_ServicePasswordPresenceRead = 1031, // whether the service account has a password
    WEC_UserPasswordPresenceRead = 1032,    // whether the user account has a password
    WEC_LivePasswordPresenceRead = 1033,    // whether the live account has a password
    WEC_RecordingRead = 1034, // recording and recording manager read (posted before WEC_CalibrationRead)
    WEC_WlanModeRead = 1035,  // WLAN operating mode read
    WEC_NtpModeRead = 1036,   // NTP mode read (payload: the mode)
    WEC_NtpServerRead = 1037, // NTP server read

    // GetStaticParameters
    WEC_StaticParametersStarted = 1039, // static parameters read started
    WEC_StaticParametersFailed = 1040,  // static parameters read failed
    WEC_StaticParametersDone = 1041,    // static parameters read (dewarpable lens)

    // RebootDevice, WaitingForDeviceAfterReboot
    WEC_RebootRequested = 1043,   // reboot request sent
    WEC_BootStatePolled = 1045,   // boot state polled after a reboot
    WEC_RebootWaitEnded = 1046,   // wait for the reboot ended
    WEC_ReadyAfterReboot = 1047,  // the camera is ready after the reboot
    WEC_RebootWaitAborted = 1048, // wait for the reboot aborted

    // ChangeIP
    WEC_ChangeIpStarted = 1050, // address change started
    WEC_ChangeIpFailed = 1051,  // an address write failed
    WEC_ChangeIpDone = 1052,    // address change done

    // ApplyNetworkSettings
    WEC_ApplyNetworkSettingsStarted = 1054, // applying the network settings started
    WEC_ApplyNetworkSettingsFailed = 1055,  // applying the network settings failed
    WEC_ApplyNetworkSettingsDone = 1056,    // applying the network settings done

    // ChangeInitialPassword
    WEC_InitialPasswordStarted = 1058,  // initial password change started
    WEC_InitialPasswordFailed = 1059,   // initial password change failed (payload: the result code)
    WEC_InitialPasswordDone = 1060,     // initial password change done
    WEC_InitialPasswordAccepted = 1061, // initial password accepted

    // SyncClientTime
    WEC_ClockSyncStarted = 1063, // clock synchronisation started
    WEC_ClockSet = 1064,         // clock set
    WEC_ClockSetFailed = 1065,   // setting the clock failed
    WEC_ClockSyncDone = 1066,    // clock synchronisation done

    // WriteConfiguration_Part1 and _Part2
    WEC_WriteStarted = 1068,           // configuration write started (either stage)
    WEC_WriteRequestFailed = 1069,     // a configuration write failed (payload: command << 16 | number)
    WEC_WritePart1Done = 1070,         // first stage of the configuration write done
    WEC_WritePart2Done = 1071,         // second stage of the configuration write done
    WEC_CameraNameWritten = 1074,      // camera name written
    WEC_DhcpWritten = 1075,            // DHCP flag written
    WEC_IpAddressWritten = 1076,       // IP address written
    WEC_SubnetMaskWritten = 1077,      // subnet mask written
    WEC_GatewayWritten = 1078,         // gateway written
    WEC_ServicePasswordWritten = 1079, // service password written
    WEC_UserPasswordWritten = 1080,    // user password written
    WEC_LivePasswordWritten = 1081,    // live password written
    WEC_DnsServerWritten = 1082,       // DNS server written
    WEC_NtpModeWritten = 1083,         // NTP mode written (payload: the mode read back)
    WEC_NtpServerWritten = 1084,       // NTP server written

    // TryAuthenticationForPriviligeLevel
    WEC_AuthenticationStarted = 1086,   // log-in check started
    WEC_AuthenticatedBelowLevel = 1087, // logged in, access level too low
    WEC_AuthenticationDone = 1088,      // log-in check done
    WEC_AuthenticatedAtLevel = 1089,    // logged in with the access level asked for
    WEC_AuthenticationFailed = 1090,    // log-in failed

    // GetSealStatus
    WEC_SealStatusRead = 1092, // seal status read

    // GetRelvaneStatus
    WEC_RelvaneStatusStarted = 1094, // Relvane status read started
    WEC_RelvaneStatusRead = 1098,    // Relvane status read

    // SetSocketKnockerMode
    WEC_SocketKnockerModeStarted = 1099, // socket knocker mode write started
    WEC_SocketKnockerModeWritten = 1100, // socket knocker mode written (payload: the mode read back)
    WEC_SocketKnockerModeDone = 1101,    // socket knocker mode write done

    // KLDCommission
    WEC_KldCommissionStarted = 1102,  // KLD commissioning started
    WEC_KldCommissionAccepted = 1103, // KLD commissioning accepted
    WEC_KldCommissionDone = 1104,     // KLD commissioning done

    // ConfirmIdentity
    WEC_IdentityConfirmed = 1106,     // the camera showed the expected MAC address
    WEC_AnotherCameraAnswered = 1107, // another MAC address answered (WDS_MacAddress); the workflow ends
};

} // namespace cfg
