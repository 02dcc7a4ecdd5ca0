#include "Solver/MessageText.h"

#include <gtest/gtest.h>

#include <string>

namespace MOSLV {
namespace {

TEST(MessageText, ComposesAndRefusesOverlongText) {
    CMessageText text;
    text.append("height ").append(2.5).append(" after ").append(-3).append(" passes");
    EXPECT_STREQ(text.text(), "height 2.500000 after -3 passes");

    text.start();
    const std::string fits(999, 'a');
    text.append(fits.c_str());
    EXPECT_EQ(text.length(), 999u);
    text.append("b");
    EXPECT_STREQ(text.text(), "error: output string too short");

    text.start();
    text.append(1e300);
    EXPECT_STREQ(text.text(), "error: output string too short");
    EXPECT_EQ(messageLevel(), 2);
}

} // namespace
} // namespace MOSLV
