#include <gtest/gtest.h>

#include <string>

#include "voqplus/codes.h"

namespace voqplus {
namespace {

TEST(CommandNames, LookupByCommandNumber) {
    struct Case {
        uint32_t code;
        const char* name;
    };
    const Case cases[] = {
        {0x09A50C31, "CONF_IBREL_COMMAND"},
        {0x09A50C30, "CONF_IBREL_COMMAND"}, // type and direction bits do not matter
        {0x09A50000, "CONF_IBREL_COMMAND"},
        {0xFFFF0000, "CONF_ALL"},
        {0x00000000, "CONF_NONE"},
        {0x00191430, "CONF_CAMNAME"},
        {0x002F1030, "CONF_SOFTWARE_VERSION"},
        {0x00BC0C30, "CONF_MAC_ADDRESS"},
        {0x0C8C0C30, "CONF_CONFIG_SEALING_STATUS"},
        {0x0B660C30, "CONF_TCP_BANDWIDTH_CHECK_RESULT"},
        {0xFF130C31, "CONF_VOQ_CONNECT_SALVO"},
        {0x0B061030, "??"}, // numbers the table does not hold
        {0xDC020C30, "??"},
        {0xD0990C31, "??"},
        {0x04000000, "??"}, // a high byte without any command
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(commandName(c.code)), c.name) << std::hex << c.code;
    }
    EXPECT_EQ(commandNameCount(), 1237u);
}

TEST(ResultNames, EveryCodeAndTheGaps) {
    struct Case {
        uint32_t code;
        const char* name;
    };
    const Case cases[] = {
        {0, "Success"},
        {0x21, "InvalidClientId"},
        {0x60, "InvalidDatatType"},
        {0xA0, "InvalidAuthorizationLevel"},
        {0xFF, "UnknownError"},
        {0x101, "ResponseTimeout"},
        {0x107, "ConnectionReset"},
        {0x109, "WouldBlock"},
        {0x100, "<unknown>"},
        {0x10A, "<unknown>"},
        {0x11, "<unknown>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(resultName(c.code)), c.name) << std::hex << c.code;
    }
}

} // namespace
} // namespace voqplus
