// Command numbers (bits 31..16 of a request code) that the simulated camera gives a meaning to.
#pragma once

#include <cstdint>

namespace camsim::cmd {

constexpr uint16_t CONF_IP = 0x0001;
constexpr uint16_t CONF_CAMNAME = 0x0019;
constexpr uint16_t CONF_UNIT_NAME = 0x0024;
constexpr uint16_t CONF_HARDWARE_VERSION = 0x002E;
constexpr uint16_t CONF_SOFTWARE_VERSION = 0x002F;
constexpr uint16_t CONF_IP_STR = 0x007C;
constexpr uint16_t CONF_SUBNET_STR = 0x007D;
constexpr uint16_t CONF_GATEWAY_IP_STR = 0x007F;
constexpr uint16_t CONF_DHCP_VAL = 0x00AF;
constexpr uint16_t CONF_MAC_ADDRESS = 0x00BC;
constexpr uint16_t CONF_RELAY_OUTPUT_STATE = 0x01C1;
constexpr uint16_t CONF_NTP_SERVER_IP_STR = 0x024F;
constexpr uint16_t CONF_PASSWORD_SETTINGS = 0x028B;
constexpr uint16_t CONF_NTP_SYNC_MODE = 0x031E;
constexpr uint16_t CONF_UTC_ZONEOFFSET = 0x031F;
constexpr uint16_t CONF_VIPROC_ALARM = 0x0807;
constexpr uint16_t CONF_BOARD_RESET = 0x0811;
constexpr uint16_t CONF_HD_PARTITION_FILE_INFO = 0x0901;
constexpr uint16_t CONF_HD_REPLAY_STOP = 0x0903;
constexpr uint16_t CONF_HD_MGR_START = 0x0913;
constexpr uint16_t CONF_HD_REPLAY_EVENT_INFO = 0x091F;
constexpr uint16_t CONF_DAY_LIGHT_SAVE_TIME_TABLE = 0x0987;
constexpr uint16_t CONF_JPEG = 0x099E;
constexpr uint16_t CONF_IBREL_COMMAND = 0x09A5;
constexpr uint16_t CONF_BOOT_STATE = 0x09E3;
constexpr uint16_t CONF_FORCE_TIME_SET = 0x0A0F;
constexpr uint16_t CONF_HD_MGR_START_SECONDARY = 0x0A46;
constexpr uint16_t CONF_WLAN_OPERATING_MODE = 0x0AC7;
constexpr uint16_t CONF_SERIAL_NUMBER = 0x0AE7;
constexpr uint16_t CONF_BACKUP = 0x0AF4;
constexpr uint16_t CONF_BACKUP_STATUS = 0x0AF8;
constexpr uint16_t CONF_PRODUCT_NAME = 0x0AEA;
constexpr uint16_t CONF_MANAGING_QTN = 0x0AEB;
constexpr uint16_t CONF_UNNAMED_0B06 = 0x0B06;
constexpr uint16_t CONF_HD_REPLAY_FORENSIC_SEARCH_SETUP = 0x0B0A;
constexpr uint16_t CONF_HD_REPLAY_FORENSIC_SEARCH_RESULT = 0x0B0B;
constexpr uint16_t CONF_ROI = 0x0B48;
constexpr uint16_t CONF_HD_REPLAY_FORENSIC_SEARCH_CANCEL = 0x0B50;
constexpr uint16_t CONF_DNS_SERVER_IP_STRING = 0x0B49;
constexpr uint16_t CONF_OLV_COUNTER_VALUES = 0x0B4A;
constexpr uint16_t CONF_ENC_CURRENT_RESOLUTION = 0x0B4B;
constexpr uint16_t CONF_BACKUP_STOP = 0x0B58;
constexpr uint16_t CONF_SOCKET_KNOCKER_MODE = 0x0B5C;
constexpr uint16_t CONF_ACCOUNT_SETTINGS = 0x0B5E;
constexpr uint16_t CONF_ACCOUNT_LOGIN_TEST = 0x0B36;
constexpr uint16_t CONF_DROPBOX_AUTH_STATUS = 0x0B82;
constexpr uint16_t CONF_DEVICE_CAPABILITIES = 0x0B60;
constexpr uint16_t CONF_NBR_OF_ACCOUNTS = 0x0B62;
constexpr uint16_t CONF_TCP_BANDWIDTH_CHECK = 0x0B64;
constexpr uint16_t CONF_TCP_BANDWIDTH_CHECK_RESULT = 0x0B66;
constexpr uint16_t CONF_SOCKET_KNOCKER_STATUS = 0x0B98;
constexpr uint16_t CONF_STREAM_EXCLUSIVE_CHECK = 0x0BA0;
constexpr uint16_t CONF_CAMERA_POSITION = 0x0BDF;
constexpr uint16_t CONF_CAMERA_POSITION_OPTIONS = 0x0BE0;
constexpr uint16_t CONF_CAMERA_SURROUNDING = 0x0BE1;
constexpr uint16_t CONF_CAMERA_SURROUNDING_OPTIONS = 0x0BE2;
constexpr uint16_t CONF_CAMERA_ORIENTATION = 0x0BE5;
constexpr uint16_t CONF_CAMERA_LENS_CURVE = 0x0BE6;
constexpr uint16_t CONF_COMMERCIAL_TYPE_NUMBER = 0x0BE7;
constexpr uint16_t CONF_VIRTUAL_LINES = 0x0BF4;
constexpr uint16_t CONF_CAMERA_CALIBRATION = 0x0C34;
constexpr uint16_t CONF_ACCESS_PROTECTION_ENFORCEMENT = 0x0C67;
constexpr uint16_t CONF_KLD_COMMISSION = 0x0C72;
constexpr uint16_t CONF_KLD_STATUS = 0x0C73;
constexpr uint16_t CONF_CONFIG_SEALING_ENABLED = 0x0C8A;
constexpr uint16_t CONF_CONFIG_SEALING_STATUS = 0x0C8C;
constexpr uint16_t CONF_APPLY_NETWORK_SETTINGS = 0x0CBE;
// The picture set-up: variants, sensor modes, the sensor's mount angles and the commissioning set-up.
constexpr uint16_t CONF_VIDEO_INPUT_FORMAT_EX = 0x0B10;
constexpr uint16_t CONF_SOFT_VARIANT_ID = 0x0BB2;
constexpr uint16_t CONF_SOFT_VARIANT_ID_OPTIONS = 0x0BB6;
constexpr uint16_t CONF_VIDEO_INPUT_FORMAT_EX_VERBOSE = 0x0BFB;
constexpr uint16_t CONF_SENSOR_ORIENTATION = 0x0C39;
constexpr uint16_t CONF_COMMISSION_SETUP = 0x0C6B;
// Analytics profiles and their calibration.
constexpr uint16_t CONF_START_VIPROC_CONFIG_EDITING = 0x0A38;
constexpr uint16_t CONF_STOP_VIPROC_CONFIG_EDITING = 0x0A39;
constexpr uint16_t CONF_VIPROC_SCENE = 0x0A3B;
constexpr uint16_t CONF_VIPROC_CONFIG_NAME = 0x0A40;
constexpr uint16_t CONF_VIPROC_MODE = 0x0A65;
constexpr uint16_t CONF_VIPROC_CUSTOM_PARAMETERS_TAGS = 0x0BAC;
constexpr uint16_t CONF_GETPROFILE_ALGO_PRESET_NAME_LIST = 0x0C6C;
constexpr uint16_t CONF_VCA_INPUT_FORMAT = 0x0CA7;
// Settings the video sessions write before and during their streams; the camera stores them per line.
constexpr uint16_t CONF_ENC_COMMIT = 0x0600;
constexpr uint16_t CONF_ENC_QUANT_ADJUST = 0x0605;
constexpr uint16_t CONF_ENC_STEP = 0x0606;
constexpr uint16_t CONF_ENC_BANDWIDTH = 0x0607;
constexpr uint16_t CONF_ENC_CLASS = 0x0608;
constexpr uint16_t CONF_ENC_PROFILE = 0x0612;
// Replay control (served by the connection while it has a recording stream, stored otherwise).
constexpr uint16_t CONF_HD_REPLAY_START = 0x0902;
constexpr uint16_t CONF_HD_REPLAY_SEEK_TIME = 0x0905;
constexpr uint16_t CONF_HD_REPLAY_SEEK_IFRAME = 0x0907;
constexpr uint16_t CONF_HD_REPLAY_LIVE = 0x0963;
constexpr uint16_t CONF_HD_REPLAY_CUSTOM_SETTINGS = 0x0B56;
constexpr uint16_t CONF_DECODER_LAYOUT = 0x09A2;
constexpr uint16_t CONF_AUTO_TRACKER_TRACK_OBJECT = 0x0B2D;
constexpr uint16_t CONF_MODE_AUTO_TRACKER = 0x0B40;
constexpr uint16_t CONF_CAMERA_STATE = 0x0B4E;
constexpr uint16_t CONF_SEI_ENABLE = 0x0B6D;
constexpr uint16_t CONF_VOQ_CONNECT_SALVO = 0xFF13;
constexpr uint16_t CONF_MUTE_MEDIA_CHANNEL = 0xFF14;
constexpr uint16_t CONF_MANAGED_RELAY = 0xD099;   // a recorder switches a managed camera's relay
constexpr uint16_t CONF_RECORDER_RELAYS = 0xDC02; // a recorder's table of managed cameras' relays
constexpr uint16_t CONF_VOQ_CONNECTIONS_ALIVE = 0xFFC2;

constexpr uint16_t commandOf(uint32_t code) {
    return static_cast<uint16_t>(code >> 16);
}
constexpr uint8_t dataTypeOf(uint32_t code) {
    return static_cast<uint8_t>(code >> 8);
}
constexpr bool isWrite(uint32_t code) {
    return (code & 0xFF) == 0x31;
}
constexpr bool isRead(uint32_t code) {
    return (code & 0xFF) == 0x30;
}

// Result codes of a response header.
constexpr uint32_t kSuccess = 0;
constexpr uint32_t kInvalidCmd = 0x40;
constexpr uint32_t kInvalidAccessType = 0x50;
constexpr uint32_t kInvalidDataType = 0x60;
constexpr uint32_t kWriteError = 0x70;
constexpr uint32_t kPacketSizeError = 0x80;
constexpr uint32_t kReadNotSupported = 0x90;
constexpr uint32_t kInvalidAuthorizationLevel = 0xA0;
constexpr uint32_t kUnknownError = 0xFF;

} // namespace camsim::cmd
