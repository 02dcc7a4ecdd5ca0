#pragma once
// The one numbering of a device record's status pair (DeviceData::getStatus). The first number, the status
// code, names what the camera needs next and chooses the banner's texts and colour; the second, the action,
// is the step the action panel offers and the project model's dispatcher carries out (handleAction). Both
// share one numbering, so a code usually doubles as the action that resolves it: 30 is "the configuration
// does not match the camera" as a code and "write the configuration to the camera" as an action. The names
// below say what the number means in either place; numbers above 31 are unused.

#include <cstdint>

namespace model {

inline constexpr uint32_t kStatusNothingToDo = 0;
// Two cameras of the project use one IP address.
inline constexpr uint32_t kStatusAmbiguousAddress = 1;
inline constexpr uint32_t kStatusConcluded = 2;
inline constexpr uint32_t kStatusManagedByRecorder = 3;
inline constexpr uint32_t kStatusRecording = 4;
inline constexpr uint32_t kStatusFirmwareNotSupported = 5;
// The installer edited settings that wait to be accepted or reverted.
inline constexpr uint32_t kStatusChangedSettings = 6;
// A certificate waits for the installer; as an action, accept it.
inline constexpr uint32_t kStatusAcceptCertificate = 7;
// The camera refused the log-in; as an action, ask for its password.
inline constexpr uint32_t kStatusAuthenticate = 8;
// Not reachable directly because of its network settings; as an action, try to write the configuration.
inline constexpr uint32_t kStatusNotReachableDirectly = 9;
// The configuration is complete; as an action, finish the camera's setup.
inline constexpr uint32_t kStatusFinishSetup = 10;
inline constexpr uint32_t kStatusCompleteNotReachable = 11;
// The summary waits for the installer's review; as an action, "Done" finishes the camera.
inline constexpr uint32_t kStatusFinalReview = 12;
// Actions: connect to the camera's own WLAN access point, offer that connection, and disconnect from it.
inline constexpr uint32_t kStatusConnectWlan = 13;
// Action only: a record given it joins the camera's access point at once, without the panel's button.
inline constexpr uint32_t kStatusJoinWlan = 14;
inline constexpr uint32_t kStatusTryWlan = 15;
inline constexpr uint32_t kStatusDisconnectWlan = 17;
// One or more fields hold incorrect entries.
inline constexpr uint32_t kStatusIncorrectEntries = 16;
// The settings are active on the camera; as an action, open its image settings.
inline constexpr uint32_t kStatusOpenImageSettings = 18;
// Action only: the workspace's per-line operation (the line number as the parameter).
inline constexpr uint32_t kStatusOpenLineEntry = 19;
// Not reachable directly; as an action, write the address settings through the network scanner.
inline constexpr uint32_t kStatusWriteNetworkSettings = 20;
inline constexpr uint32_t kStatusMacAddressRequired = 21;
inline constexpr uint32_t kStatusIncomplete = 22;
// A concluded camera; as an action, re-open it for editing.
inline constexpr uint32_t kStatusReopen = 23;
// The camera cannot be found in the LAN; as an action, re-scan the network.
inline constexpr uint32_t kStatusNotFoundInLan = 24;
inline constexpr uint32_t kStatusTurnOffWlan = 25;
inline constexpr uint32_t kStatusAuthenticating = 26;
inline constexpr uint32_t kStatusBusy = 27;
inline constexpr uint32_t kStatusRebooting = 28;
inline constexpr uint32_t kStatusSearching = 29;
// The configuration does not match the camera's; as an action, write it to the camera.
inline constexpr uint32_t kStatusWriteConfiguration = 30;
// The camera has different settings; as an action, compare them with the project's.
inline constexpr uint32_t kStatusCompareSettings = 31;

} // namespace model
