#pragma once
// The steps of the camera workflows: each is one workflow item with a request builder, a response handler
// and a done handler (cfg/voq_workflow.h). Builders read their inputs from the target's store, handlers
// read the answers, store what they learnt and post numbered events (cfg/workflow_events.h) through
// cfg::postWorkflowEvent. Handlers always ask for Next except WaitingForDeviceAfterReboot and
// ConfirmIdentity, so a failed request only shows in the events and a workflow runs to its end unless
// another camera than the expected one answers ConfirmIdentity.
//
// Threads: the handlers run where the engine calls them (library threads); they touch only the target and
// its store.

#include "cfg/voq_workflow.h"
#include "video/device_info.h"

#include <cstdint>

namespace model {

// Ids of the entries of a camera workflow's target store.
enum EWorkflowDataSlot : uint32_t {
    WDS_ApplyNetworkSettings = 0,
    WDS_FirmwareVersion = 1,
    WDS_SerialNumber = 2,
    WDS_CommercialTypeNumber = 3,
    WDS_ProductName = 4,
    WDS_MacAddress = 5,
    WDS_IpAddress = 6,
    WDS_SubnetMask = 7,
    WDS_Gateway = 8,
    WDS_Dhcp = 9,
    WDS_DnsServer = 10,
    WDS_CameraName = 11,
    WDS_LineName = 12,
    WDS_ServicePassword = 13,
    WDS_UserPassword = 14,
    WDS_LivePassword = 15,
    WDS_TimeSnapshot = 16,
    WDS_AccessProtection = 17,
    WDS_WlanOperatingMode = 19,
    WDS_Recording = 20,
    WDS_RecordingManager = 21,
    WDS_InitialPasswordPending = 22,
    WDS_LineCount = 23,
    WDS_DewarpableLens = 24,
    WDS_CalibrationBase = 24, // line n in entry 24 + n; line 0 also in 25
    WDS_AfterReboot = 42,
    WDS_SealState = 43,
    WDS_SealWord2 = 44,
    WDS_SealWord1 = 45,
    WDS_SealWord3 = 46,
    WDS_WlanModeToWrite = 47,
    WDS_NtpMode = 48,
    WDS_NtpServer = 49,
    WDS_AccessLevelToProve = 50,
    WDS_SocketKnockerMode = 51,
    WDS_SocketKnockerStatus1 = 52,
    WDS_SocketKnockerStatus2 = 53,
    WDS_KldStatus1 = 54,
    WDS_KldStatus2 = 55,
    WDS_KldText1 = 56,
    WDS_KldText2 = 57,
    WDS_WriteKldStatus = 58,
    WDS_MissingAnswers = 59,
    WDS_RebootAfterChangeIp = 60,
    WDS_RelvanePollGeneration = 61, // the poll a status read belongs to (read by the program only)
    WDS_ExpectedMacAddress = 62,    // the MAC address ConfirmIdentity expects (6 bytes)
    WDS_ReadyAfterReboot = 63,      // set when the wait after a reboot saw the camera ready
    WDS_FirstAnswerPending = 0x155555,
};

} // namespace model

namespace cfg {

enum class WorkflowStepKind {
    CheckReachability,
    TryAuthenticationForPriviligeLevel,
    GetConfiguration,
    GetStaticParameters,
    GetSealStatus,
    EnableSeal,
    SetWLanMode,
    Reboot,
    WaitingForDeviceAfterReboot,
    ChangeIP,
    ApplyNetworkSettings,
    ChangeInitialPassword,
    WriteConfigurationPart1,
    WriteConfigurationPart2,
    SyncClientTime,
    GetRelvaneStatus,
    KLDCommission,
    SetSocketKnockerMode,
    ConfirmIdentity,
};

struct WorkflowStep {
    VoqWorkflowRequestBuilder builder;
    VoqWorkflowResponseHandler handler;
    VoqWorkflowDoneHandler done;
    const char* name;
};

const WorkflowStep& workflowStep(WorkflowStepKind kind);
// Initialises an item as the step (retry count 1).
void initWorkflowStepItem(VoqWorkflowItem* item, WorkflowStepKind kind, void* userData = nullptr);

// The local time as SyncClientTime sends it (24 bytes, stored in entry 16).
struct LocalTimeSnapshot {
    uint16_t year;
    uint8_t month; // 1 to 12
    uint8_t day;
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
    int32_t utcOffset; // seconds of local time ahead of UTC
    int64_t unixTime;  // seconds since 1970-01-01 UTC
};
static_assert(sizeof(LocalTimeSnapshot) == 24);

struct DaylightSavingEntry {
    uint32_t time; // seconds since 2000-01-01 00:00 UTC
    int32_t offset;
};

// Where SyncClientTime takes the local time and the daylight-saving table from; the item's user data.
struct TimeSyncSource {
    void (*snapshot)(LocalTimeSnapshot& out);
    uint32_t (*daylightSavingTable)(DaylightSavingEntry (&entries)[20]);
};

// The decimal number of the lens-curve text in [start, end): sign, digits, one '.' or ',', exponent.
[[nodiscard]] bool parseDecimalNumber(const char* start, const char* end, double& value);
// Four dot-separated numbers below 256, as a u32 whose bytes are in text order; 0 otherwise.
uint32_t looseIPv4(const char* text);

} // namespace cfg

namespace video {

// True when width x height fits the capability record's largest picture (1920 x 1088 when it gives none).
bool fitsCapabilityResolution(uint16_t width, uint16_t height, const DeviceCapabilities& capabilities);

} // namespace video
