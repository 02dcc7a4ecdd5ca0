#include "utils/assert.h"

#include "utils/assertion_ui.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

using utils::detail::AssertionTexts;

void formatTexts(AssertionTexts& texts, const char* file, int line, const char* condition,
                 const char* version, const char* format, ...) {
    va_list args;
    va_start(args, format);
    utils::detail::formatAssertionTexts(texts, file, line, condition, version, format, args);
    va_end(args);
}

const std::string kIntroduction =
    "We are sorry, but the application halted due to an internal error.\nPlease "
    "contact support and provide the following information for further assistance:\n\n";
const std::string kQuestion = "Copy information to clipboard & write dumpfile?";

TEST(AssertionTexts, ReportLayout) {
    struct Case {
        const char* condition;
        const char* message; // formatted with the value 7
        const char* expectedReport;
    };
    const Case cases[] = {
        // Without a message an empty line separates the condition from the location.
        {"x != nullptr", nullptr,
         "Condition \"x != nullptr\" failed!\n\n\nFile: \ta/b.cpp:12\nVersion: \t 1.2.3.4\n\n"},
        {"0", "Task queue %d not attached to a thread!",
         "Condition \"0\" failed!\nTask queue 7 not attached to a thread!\n\nFile: \ta/b.cpp:12\nVersion: \t "
         "1.2.3.4\n\n"},
    };
    for (const Case& c : cases) {
        AssertionTexts texts;
        formatTexts(texts, "a/b.cpp", 12, c.condition, "1.2.3.4", c.message, 7);
        EXPECT_EQ(std::string(texts.report), c.expectedReport);
        EXPECT_EQ(std::string(texts.box), kIntroduction + c.expectedReport + kQuestion);
    }
}

TEST(AssertionTexts, LongTextsAreCutTo511Characters) {
    const std::string longMessage(600, 'm');
    AssertionTexts texts;
    formatTexts(texts, "f.cpp", 1, "c", "v", "%s", longMessage.c_str());
    EXPECT_EQ(std::string(texts.message), longMessage.substr(0, 511));
    // The report is cut as a whole, so its location and version lines are lost.
    const std::string report(texts.report);
    EXPECT_EQ(report.size(), 511u);
    EXPECT_EQ(report.find("File:"), std::string::npos);
    EXPECT_EQ(std::string(texts.box), kIntroduction + report + kQuestion);
}

// --- The handler, in a child process ---------------------------------------------------------------------

// Fake user interface: prints what happens, so the death-test regexes can follow the steps. Copying or
// dumping ends the child with exit code 3 when the answer was No, which the signal matcher then rejects.
bool g_answerYes = false;

bool fakeAsk(const char*, const char* text) {
    std::fprintf(stderr, "ASKED[%s]\n", std::string(text).substr(0, 10).c_str());
    return g_answerYes;
}

void fakeCopy(const char* report) {
    if (!g_answerYes) {
        _exit(3);
    }
    std::fprintf(stderr, "COPIED[%s]\n", report);
}

void fakeDump() {
    if (!g_answerYes) {
        _exit(3);
    }
    std::fprintf(stderr, "DUMPED\n");
}

constexpr utils::detail::AssertionUi kFakeUi = {fakeAsk, fakeCopy};

[[noreturn]] void failWithAnswer(bool yes, bool registerHandlerInfo) {
    g_answerYes = yes;
    utils::detail::setAssertionUi(&kFakeUi);
    if (registerHandlerInfo) {
        utils::setAssertionHandlerInfo("10.20.30.40", fakeDump);
    }
    const int limit = 3;
    KV_CHECK_MSG(limit > 5, "limit is %d", limit);
    std::abort(); // not reached
}

class AssertionHandlerDeathTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("KV_ASSERT_DIALOG", "0", 1); }
};

TEST_F(AssertionHandlerDeathTest, YesCopiesTheReportAloneThenCallsTheDumpWriter) {
    EXPECT_EXIT(failWithAnswer(true, true), ::testing::KilledBySignal(SIGABRT),
                "ASKED\\[We are sor\\]\nCOPIED\\[Condition \"limit > 5\" failed!\nlimit is 3\n\nFile: \t.*"
                "assert_test.cpp:[0-9]+\nVersion: \t 10.20.30.40\n\n\\]\nDUMPED\n");
}

TEST_F(AssertionHandlerDeathTest, NoEndsTheProcessWithoutCopyingOrDumping) {
    EXPECT_EXIT(failWithAnswer(false, true), ::testing::KilledBySignal(SIGABRT), "ASKED");
}

TEST_F(AssertionHandlerDeathTest, BeforeHandlerInfoTheVersionIsPlaceholderAndYesOnlyCopies) {
    EXPECT_EXIT(failWithAnswer(true, false), ::testing::KilledBySignal(SIGABRT),
                "Version: \t xx.xx.xx\n\n\\]\n$");
}

TEST_F(AssertionHandlerDeathTest, WithoutADisplayTheReportGoesToStderr) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    EXPECT_EXIT(
        KV_FAIL("Task queue not attached to a thread!"), ::testing::KilledBySignal(SIGABRT),
        "Application Error: We are sorry.*Condition \"0\" failed!\nTask queue not attached to a thread!"
        "\n\nFile: .*Copy information to clipboard & write dumpfile\\?");
    EXPECT_EXIT(KV_CHECK(1 + 1 == 3), ::testing::KilledBySignal(SIGABRT),
                "Condition \"1 \\+ 1 == 3\" failed!\n\n\nFile:");
}

TEST_F(AssertionHandlerDeathTest, ACheckFailingWhileReportingDoesNotRecurse) {
    static constexpr utils::detail::AssertionUi failingUi = {
        [](const char*, const char*) -> bool { KV_FAIL("inner %d", 2); }, fakeCopy};
    EXPECT_EXIT(
        {
            utils::detail::setAssertionUi(&failingUi);
            KV_FAIL("outer");
        },
        ::testing::KilledBySignal(SIGABRT), "Condition \"0\" failed while reporting");
}

TEST(Assertion, PassingChecksDoNothing) {
    int evaluations = 0;
    KV_CHECK(++evaluations == 1);
    KV_CHECK_MSG(++evaluations == 2, "never shown %d", evaluations);
    EXPECT_EQ(evaluations, 2);
}

} // namespace
