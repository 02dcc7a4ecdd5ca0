#include "device/command_types.h"

#include "device/commands.h"

#include <algorithm>
#include <array>
#include <utility>

namespace camsim {

using namespace cmd;

namespace {

constexpr uint8_t kFlag = 0x00;
constexpr uint8_t kOctet = 0x01;
constexpr uint8_t kInt = 0x04;
constexpr uint8_t kULong = 0x08;
constexpr uint8_t kOctets = 0x0C;
constexpr uint8_t kText = 0x10;
constexpr uint8_t kText16 = 0x14;

constexpr Access R = Access::Read;
constexpr Access W = Access::Write;
constexpr Access RW = Access::ReadWrite;

struct CommandRow {
    uint16_t command;
    CommandInfo info;
};

constexpr CommandRow row(uint16_t command, uint8_t type, Access access,
                         Numbering numbering = Numbering::Ignored, size_t minWrite = 0) {
    return CommandRow{command, CommandInfo{type, type, access, numbering, minWrite}};
}

constexpr CommandRow withWriteType(CommandRow r, uint8_t writeType) {
    r.info.writeType = writeType;
    return r;
}

constexpr auto kCommands = [] {
    std::array rows{
        row(CONF_IP, kULong, R),
        row(CONF_CAMNAME, kText16, RW, Numbering::Line),
        row(CONF_UNIT_NAME, kText16, RW),
        row(CONF_HARDWARE_VERSION, kText, R),
        row(CONF_SOFTWARE_VERSION, kText, R),
        row(CONF_IP_STR, kText, RW),
        row(CONF_SUBNET_STR, kText, RW),
        row(CONF_GATEWAY_IP_STR, kText, RW),
        row(CONF_DHCP_VAL, kOctet, RW),
        row(CONF_MAC_ADDRESS, kOctets, R),
        row(CONF_RELAY_OUTPUT_STATE, kFlag, RW, Numbering::Relay),
        row(CONF_NTP_SERVER_IP_STR, kText, RW),
        // Read as text (whether a password is set); written as a verifier block (see camera_state.cpp).
        withWriteType(row(CONF_PASSWORD_SETTINGS, kText, RW, Numbering::Account), kOctets),
        row(CONF_NTP_SYNC_MODE, kULong, RW),
        row(CONF_UTC_ZONEOFFSET, kInt, W),
        row(CONF_ENC_COMMIT, kULong, W, Numbering::Line),
        row(CONF_ENC_QUANT_ADJUST, kULong, W, Numbering::Line),
        row(CONF_ENC_STEP, kULong, W, Numbering::Line),
        row(CONF_ENC_BANDWIDTH, kULong, W, Numbering::Line),
        row(CONF_ENC_CLASS, kULong, W, Numbering::Line),
        row(CONF_ENC_PROFILE, kULong, W, Numbering::Line),
        row(CONF_VIPROC_ALARM, kOctets, R),
        row(CONF_BOARD_RESET, kFlag, W),
        row(CONF_HD_PARTITION_FILE_INFO, kOctets, R),
        row(CONF_HD_REPLAY_START, kInt, W),
        row(CONF_HD_REPLAY_STOP, kFlag, R),
        row(CONF_HD_REPLAY_SEEK_TIME, kOctets, W, Numbering::Ignored, 4),
        row(CONF_HD_REPLAY_SEEK_IFRAME, kInt, W),
        row(CONF_HD_MGR_START, kFlag, R),
        row(CONF_HD_REPLAY_EVENT_INFO, kOctets, R),
        row(CONF_HD_REPLAY_LIVE, kULong, W),
        row(CONF_DAY_LIGHT_SAVE_TIME_TABLE, kOctets, RW),
        row(CONF_JPEG, kOctets, R, Numbering::Line),
        row(CONF_DECODER_LAYOUT, kOctets, W),
        row(CONF_IBREL_COMMAND, kOctets, W),
        row(CONF_BOOT_STATE, kULong, R),
        row(CONF_FORCE_TIME_SET, kOctets, W),
        row(CONF_HD_MGR_START_SECONDARY, kFlag, R),
        row(CONF_WLAN_OPERATING_MODE, kOctet, RW),
        row(CONF_SERIAL_NUMBER, kOctets, R),
        row(CONF_PRODUCT_NAME, kText, R),
        row(CONF_MANAGING_QTN, kOctets, R),
        row(CONF_BACKUP, kOctets, W),
        row(CONF_BACKUP_STATUS, kOctets, R),
        row(CONF_UNNAMED_0B06, kText, R),
        row(CONF_HD_REPLAY_FORENSIC_SEARCH_SETUP, kOctets, W),
        row(CONF_HD_REPLAY_FORENSIC_SEARCH_RESULT, kOctets, R),
        row(CONF_AUTO_TRACKER_TRACK_OBJECT, kULong, W),
        row(CONF_ACCOUNT_LOGIN_TEST, kInt, R),
        row(CONF_MODE_AUTO_TRACKER, kOctet, W),
        row(CONF_ROI, kOctets, W, Numbering::Ignored, 8),
        row(CONF_DNS_SERVER_IP_STRING, kText, RW),
        row(CONF_OLV_COUNTER_VALUES, kOctets, R),
        row(CONF_ENC_CURRENT_RESOLUTION, kOctets, R),
        row(CONF_CAMERA_STATE, kULong, W),
        row(CONF_HD_REPLAY_FORENSIC_SEARCH_CANCEL, kULong, W),
        row(CONF_HD_REPLAY_CUSTOM_SETTINGS, kOctets, W),
        row(CONF_BACKUP_STOP, kULong, W),
        row(CONF_SOCKET_KNOCKER_MODE, kULong, RW),
        row(CONF_ACCOUNT_SETTINGS, kOctets, R),
        row(CONF_DEVICE_CAPABILITIES, kOctets, R),
        row(CONF_NBR_OF_ACCOUNTS, kULong, R),
        row(CONF_TCP_BANDWIDTH_CHECK, kULong, W),
        row(CONF_TCP_BANDWIDTH_CHECK_RESULT, kOctets, R),
        row(CONF_SEI_ENABLE, kOctet, W),
        row(CONF_DROPBOX_AUTH_STATUS, kOctet, R),
        row(CONF_SOCKET_KNOCKER_STATUS, kOctets, R),
        row(CONF_STREAM_EXCLUSIVE_CHECK, kFlag, R),
        row(CONF_CAMERA_POSITION, kOctets, R),
        row(CONF_CAMERA_POSITION_OPTIONS, kOctets, R),
        row(CONF_CAMERA_SURROUNDING, kOctets, RW),
        row(CONF_CAMERA_SURROUNDING_OPTIONS, kOctets, R),
        row(CONF_CAMERA_ORIENTATION, kOctets, RW),
        row(CONF_CAMERA_LENS_CURVE, kOctets, R, Numbering::Line),
        row(CONF_COMMERCIAL_TYPE_NUMBER, kText, R),
        row(CONF_VIRTUAL_LINES, kOctets, R),
        row(CONF_CAMERA_CALIBRATION, kOctets, RW, Numbering::Line, 4),
        row(CONF_START_VIPROC_CONFIG_EDITING, kULong, W),
        row(CONF_STOP_VIPROC_CONFIG_EDITING, kULong, W),
        row(CONF_VIPROC_SCENE, kULong, W),
        row(CONF_VIPROC_CONFIG_NAME, kText16, W),
        row(CONF_VIPROC_MODE, kOctet, W),
        row(CONF_VIPROC_CUSTOM_PARAMETERS_TAGS, kOctets, RW, Numbering::Ignored, 4),
        row(CONF_GETPROFILE_ALGO_PRESET_NAME_LIST, kOctets, R, Numbering::Line),
        row(CONF_VCA_INPUT_FORMAT, kOctets, R, Numbering::Line),
        row(CONF_ACCESS_PROTECTION_ENFORCEMENT, kFlag, R),
        row(CONF_KLD_COMMISSION, kOctets, W),
        row(CONF_KLD_STATUS, kOctets, RW, Numbering::Ignored, 2),
        row(CONF_CONFIG_SEALING_ENABLED, kOctet, W),
        row(CONF_CONFIG_SEALING_STATUS, kOctets, R),
        row(CONF_APPLY_NETWORK_SETTINGS, kULong, W),
        row(CONF_MANAGED_RELAY, kOctets, W),
        row(CONF_RECORDER_RELAYS, kOctets, R),
        row(CONF_VOQ_CONNECT_SALVO, kOctets, W),
        row(CONF_MUTE_MEDIA_CHANNEL, kULong, W),
        row(CONF_VOQ_CONNECTIONS_ALIVE, kULong, R),
        row(CONF_VIDEO_INPUT_FORMAT_EX, kOctets, RW, Numbering::Line, 3),
        row(CONF_SOFT_VARIANT_ID, kULong, RW),
        row(CONF_SOFT_VARIANT_ID_OPTIONS, kOctets, R),
        row(CONF_VIDEO_INPUT_FORMAT_EX_VERBOSE, kOctets, R, Numbering::Line),
        row(CONF_SENSOR_ORIENTATION, kOctets, R, Numbering::Line),
        row(CONF_COMMISSION_SETUP, kOctets, W, Numbering::Ignored, 20),
    };
    std::sort(rows.begin(), rows.end(),
              [](const CommandRow& a, const CommandRow& b) { return a.command < b.command; });
    return rows;
}();

} // namespace

std::optional<CommandInfo> commandInfo(uint16_t command) {
    const auto it = std::lower_bound(kCommands.begin(), kCommands.end(), command,
                                     [](const CommandRow& r, uint16_t c) { return r.command < c; });
    if (it == kCommands.end() || it->command != command) {
        return std::nullopt;
    }
    return it->info;
}

bool dataTypeMatches(uint32_t code) {
    const auto info = commandInfo(commandOf(code));
    return !info || (isWrite(code) ? info->writeType : info->dataType) == dataTypeOf(code);
}

} // namespace camsim
