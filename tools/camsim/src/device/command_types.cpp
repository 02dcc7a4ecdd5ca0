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

constexpr auto kTypes = [] {
    std::array types{
        std::pair{CONF_IP, kULong},
        std::pair{CONF_CAMNAME, kText16},
        std::pair{CONF_UNIT_NAME, kText16},
        std::pair{CONF_HARDWARE_VERSION, kText},
        std::pair{CONF_SOFTWARE_VERSION, kText},
        std::pair{CONF_IP_STR, kText},
        std::pair{CONF_SUBNET_STR, kText},
        std::pair{CONF_GATEWAY_IP_STR, kText},
        std::pair{CONF_DHCP_VAL, kOctet},
        std::pair{CONF_MAC_ADDRESS, kOctets},
        std::pair{CONF_RELAY_OUTPUT_STATE, kFlag},
        std::pair{CONF_NTP_SERVER_IP_STR, kText},
        std::pair{CONF_PASSWORD_SETTINGS, kText},
        std::pair{CONF_NTP_SYNC_MODE, kULong},
        std::pair{CONF_UTC_ZONEOFFSET, kInt},
        std::pair{CONF_VIPROC_ALARM, kOctets},
        std::pair{CONF_BOARD_RESET, kFlag},
        std::pair{CONF_HD_PARTITION_FILE_INFO, kOctets},
        std::pair{CONF_BACKUP, kOctets},
        std::pair{CONF_BACKUP_STATUS, kOctets},
        std::pair{CONF_BACKUP_STOP, kULong},
        std::pair{CONF_HD_REPLAY_STOP, kFlag},
        std::pair{CONF_HD_MGR_START, kFlag},
        std::pair{CONF_HD_REPLAY_EVENT_INFO, kOctets},
        std::pair{CONF_DAY_LIGHT_SAVE_TIME_TABLE, kOctets},
        std::pair{CONF_JPEG, kOctets},
        std::pair{CONF_BOOT_STATE, kULong},
        std::pair{CONF_FORCE_TIME_SET, kOctets},
        std::pair{CONF_HD_MGR_START_SECONDARY, kFlag},
        std::pair{CONF_WLAN_OPERATING_MODE, kOctet},
        std::pair{CONF_SERIAL_NUMBER, kOctets},
        std::pair{CONF_PRODUCT_NAME, kText},
        std::pair{CONF_MANAGING_QTN, kOctets},
        std::pair{CONF_UNNAMED_0B06, kText},
        std::pair{CONF_DNS_SERVER_IP_STRING, kText},
        std::pair{CONF_OLV_COUNTER_VALUES, kOctets},
        std::pair{CONF_ENC_CURRENT_RESOLUTION, kOctets},
        std::pair{CONF_SOCKET_KNOCKER_MODE, kULong},
        std::pair{CONF_DEVICE_CAPABILITIES, kOctets},
        std::pair{CONF_NBR_OF_ACCOUNTS, kULong},
        std::pair{CONF_ACCOUNT_SETTINGS, kOctets},
        std::pair{CONF_ACCOUNT_LOGIN_TEST, kInt},
        std::pair{CONF_DROPBOX_AUTH_STATUS, kOctet},
        std::pair{CONF_TCP_BANDWIDTH_CHECK, kULong},
        std::pair{CONF_TCP_BANDWIDTH_CHECK_RESULT, kOctets},
        std::pair{CONF_SOCKET_KNOCKER_STATUS, kOctets},
        std::pair{CONF_STREAM_EXCLUSIVE_CHECK, kFlag},
        std::pair{CONF_CAMERA_POSITION, kOctets},
        std::pair{CONF_CAMERA_POSITION_OPTIONS, kOctets},
        std::pair{CONF_CAMERA_SURROUNDING, kOctets},
        std::pair{CONF_CAMERA_SURROUNDING_OPTIONS, kOctets},
        std::pair{CONF_CAMERA_ORIENTATION, kOctets},
        std::pair{CONF_CAMERA_LENS_CURVE, kOctets},
        std::pair{CONF_COMMERCIAL_TYPE_NUMBER, kText},
        std::pair{CONF_VIRTUAL_LINES, kOctets},
        std::pair{CONF_CAMERA_CALIBRATION, kOctets},
        std::pair{CONF_ACCESS_PROTECTION_ENFORCEMENT, kFlag},
        std::pair{CONF_KLD_COMMISSION, kOctets},
        std::pair{CONF_KLD_STATUS, kOctets},
        std::pair{CONF_CONFIG_SEALING_ENABLED, kOctet},
        std::pair{CONF_CONFIG_SEALING_STATUS, kOctets},
        std::pair{CONF_APPLY_NETWORK_SETTINGS, kULong},
        std::pair{CONF_VOQ_CONNECTIONS_ALIVE, kULong},
    };
    std::sort(types.begin(), types.end());
    return types;
}();

} // namespace

std::optional<uint8_t> dataTypeOfCommand(uint16_t command) {
    const auto it = std::lower_bound(kTypes.begin(), kTypes.end(), std::pair{command, uint8_t{0}});
    if (it == kTypes.end() || it->first != command) {
        return std::nullopt;
    }
    return it->second;
}

bool dataTypeMatches(uint32_t code) {
    const auto type = dataTypeOfCommand(commandOf(code));
    return !type || *type == dataTypeOf(code);
}

} // namespace camsim
