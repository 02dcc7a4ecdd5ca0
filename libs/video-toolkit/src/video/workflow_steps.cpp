#include "cfg/workflow_steps.h"

#include "workflow_steps_internal.h"

namespace cfg {
namespace steps {

// In the order of WorkflowStepKind.
const WorkflowStep kWorkflowSteps[] = {
    {buildCheckReachability, handleCheckReachability, doneCheckReachability, "CheckReachability"},
    {buildTryAuthentication, handleTryAuthentication, doneTryAuthentication,
     "TryAuthenticationForPriviligeLevel"},
    {buildGetConfiguration, handleGetConfiguration, doneGetConfiguration, "GetConfiguration"},
    {buildGetStaticParameters, handleGetStaticParameters, doneGetStaticParameters, "GetStaticParameters"},
    {buildGetSealStatus, handleGetSealStatus, nullptr, "GetSealStatus"},
    {buildEnableSeal, handleEchoOctet, nullptr, "EnableSeal"},
    {buildSetWlanMode, handleEchoOctet, nullptr, "SetWLanMode"},
    {buildReboot, handleDefault, nullptr, "RebootDevice"},
    {buildWaitForReboot, handleWaitForReboot, doneWaitForReboot, "WaitingForDeviceAfterReboot"},
    {buildChangeIp, handleChangeIp, doneChangeIp, "ChangeIP"},
    {buildApplyNetworkSettings, handleApplyNetworkSettings, doneApplyNetworkSettings, "ApplyNetworkSettings"},
    {buildChangeInitialPassword, handleChangeInitialPassword, doneChangeInitialPassword,
     "ChangeInitialPassword"},
    {buildWritePart1, handleWritePart1, doneWritePart1, "WriteConfiguration_Part1"},
    {buildWritePart2, handleWritePart2, doneWritePart2, "WriteConfiguration_Part2"},
    {buildSyncClientTime, handleSyncClientTime, doneSyncClientTime, "SyncClientTime"},
    {buildGetRelvaneStatus, handleGetRelvaneStatus, doneGetRelvaneStatus, "GetRelvaneStatus"},
    {buildKldCommission, handleKldCommission, doneKldCommission, "KLDCommission"},
    {buildSetSocketKnockerMode, handleSetSocketKnockerMode, doneSetSocketKnockerMode, "SetSocketKnockerMode"},
    {buildConfirmIdentity, handleConfirmIdentity, nullptr, "ConfirmIdentity"},
};

} // namespace steps

namespace {

constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
                                   1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

const WorkflowStep& workflowStep(WorkflowStepKind kind) {
    return steps::kWorkflowSteps[static_cast<int>(kind)];
}

void initWorkflowStepItem(VoqWorkflowItem* item, WorkflowStepKind kind, void* userData) {
    const WorkflowStep& step = workflowStep(kind);
    initVoqWorkflowItem(item, step.builder, step.handler, step.done, userData, step.name, 1);
}

bool parseDecimalNumber(const char* start, const char* end, double& value) {
    const char* p = start;
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+')) {
        negative = *p == '-';
        ++p;
    }
    double integer = 0;
    double fraction = 0;
    int fractionDigits = 0;
    bool separator = false;
    bool digits = false;
    for (; p < end && *p != 'e'; ++p) {
        if (isDigit(*p)) {
            digits = true;
            if (separator) {
                if (fractionDigits < 19) {
                    fraction = fraction * 10 + (*p - '0');
                    ++fractionDigits;
                }
            } else {
                integer = integer * 10 + (*p - '0');
            }
        } else if ((*p == '.' || *p == ',') && !separator) {
            separator = true;
        } else {
            return false;
        }
    }
    if (!digits) {
        return false;
    }
    int exponent = 0;
    bool negativeExponent = false;
    if (p < end) {
        ++p; // 'e'
        if (p < end && (*p == '-' || *p == '+')) {
            negativeExponent = *p == '-';
            ++p;
        }
        for (; p < end; ++p) {
            if (!isDigit(*p) || exponent * 10 + (*p - '0') > 19) {
                return false;
            }
            exponent = exponent * 10 + (*p - '0');
        }
    }
    double result = integer + fraction / kPowersOfTen[fractionDigits];
    result = negativeExponent ? result / kPowersOfTen[exponent] : result * kPowersOfTen[exponent];
    value = negative ? -result : result;
    return true;
}

uint32_t looseIPv4(const char* text) {
    uint8_t bytes[4] = {};
    int field = 0;
    int value = -1;
    for (const char* p = text;; ++p) {
        if (isDigit(*p)) {
            value = (value < 0 ? 0 : value * 10) + (*p - '0');
            if (value > 255) {
                return 0;
            }
        } else if ((*p == '.' || *p == 0) && value >= 0 && field < 4) {
            bytes[field++] = static_cast<uint8_t>(value);
            value = -1;
            if (*p == 0) {
                break;
            }
        } else {
            return 0;
        }
    }
    return field == 4 ? steps::bytesToWord(bytes) : 0;
}

} // namespace cfg

namespace video {

bool fitsCapabilityResolution(uint16_t width, uint16_t height, const DeviceCapabilities& capabilities) {
    if (capabilities.maxWidth == 0 && capabilities.maxHeight == 0) {
        return width <= 1920 && height <= 1088;
    }
    return static_cast<uint64_t>(width) * height <=
           static_cast<uint64_t>(capabilities.maxWidth) * capabilities.maxHeight;
}

} // namespace video
