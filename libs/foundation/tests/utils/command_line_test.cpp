#include "utils/command_line.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct ParseCase {
    const char* what;
    std::vector<const char*> args; // after the program path
    bool result;
    const char* level;   // expected value of -level, null = not given
    const char* verbose; // expected value of -verbose
    std::vector<std::string> plain;
};

class CommandLineParse : public ::testing::TestWithParam<ParseCase> {};

std::string show(const char* value) {
    return value != nullptr ? value : "<null>";
}

TEST_P(CommandLineParse, FillsOutputsAndPlainArguments) {
    const ParseCase& c = GetParam();
    std::vector<const char*> argv{"/usr/bin/kelvara"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());

    const char* level = nullptr;
    const char* verbose = nullptr;
    const utils::CommandLineOption options[] = {
        {"level", "log level", &level},
        {"verbose", "more output", &verbose},
        {"verbose", "shadowed duplicate", nullptr}, // the first match wins; this output is never touched
    };
    const char* plain[2] = {nullptr, nullptr};

    utils::CommandLine commandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(commandLine.parse(options, 3, plain, 2), c.result);
    EXPECT_EQ(show(level), show(c.level));
    EXPECT_EQ(show(verbose), show(c.verbose));
    std::vector<std::string> gotPlain;
    for (const char* p : plain) {
        if (p != nullptr) {
            gotPlain.emplace_back(p);
        }
    }
    EXPECT_EQ(gotPlain, c.plain);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineParse,
    ::testing::Values(
        ParseCase{"nothing", {}, true, nullptr, nullptr, {}},
        ParseCase{"value", {"-level", "3"}, true, "3", nullptr, {}},
        ParseCase{"negative number is a value", {"-level", "-5"}, true, "-5", nullptr, {}},
        ParseCase{"option after option is a switch", {"-level", "-verbose"}, true, "on", "on", {}},
        ParseCase{"switch at the end", {"-verbose", "x", "-level"}, true, "on", "x", {}},
        ParseCase{"lone dash is not a value", {"-level", "-"}, true, "on", nullptr, {}},
        ParseCase{"later occurrence wins", {"-level", "1", "-level", "2"}, true, "2", nullptr, {}},
        ParseCase{"names are case-sensitive", {"-Level", "1"}, true, nullptr, nullptr, {"1"}},
        ParseCase{"unknown option skipped", {"-tm-host", "-level", "4"}, true, "4", nullptr, {}},
        ParseCase{"-Help is unknown", {"-Help", "-verbose"}, true, nullptr, "on", {}},
        ParseCase{"-help stops", {"-level", "1", "-help", "-verbose"}, false, "1", nullptr, {}},
        ParseCase{"-help as would-be value", {"-level", "-help"}, false, "on", nullptr, {}},
        ParseCase{"plain arguments kept up to capacity",
                  {"a.kelvx", "-verbose", "-level", "2", "b", "c"},
                  true,
                  "2",
                  "on",
                  {"a.kelvx", "b"}},
        ParseCase{
            "value is consumed, not a plain argument", {"-verbose", "file"}, true, nullptr, "file", {}}),
    [](const ::testing::TestParamInfo<ParseCase>& info) {
        std::string name = info.param.what;
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) {
                ch = '_';
            }
        }
        return name;
    });

TEST(CommandLine, PlainArgumentsWithoutArrayAreDropped) {
    const char* argv[] = {"prog", "file", "-level", "1"};
    const char* level = nullptr;
    const utils::CommandLineOption options[] = {{"level", "", &level}};
    EXPECT_TRUE(utils::CommandLine(4, argv).parse(options, 1, nullptr, 0));
    EXPECT_STREQ(level, "1");
}

class CommandLineUsage : public ::testing::Test {
protected:
    const char* argv_[1] = {"kelvara"};
    const char* out_ = nullptr;
    const utils::CommandLineOption options_[2] = {
        {"language", "UI language", &out_},
        {"a-twenty-char-option", "long name", &out_},
    };
    utils::CommandLine commandLine_{1, argv_};

    std::string fullText(const char* usage, const char* const* extra) {
        std::vector<char> buffer(4096, 'X');
        commandLine_.printUsage(buffer.data(), buffer.size(), options_, 2, usage, extra);
        return buffer.data();
    }
};

TEST_F(CommandLineUsage, ListsHelpThenOptionsInTableOrder) {
    const char* const extra[] = {"file", "url", nullptr};
    EXPECT_EQ(fullText(nullptr, extra), "\nkelvara [options] file url\n"
                                        "The following options can be set:\n"
                                        "\t-help            \t\t\tDisplay this help message\n"
                                        "\t-language        \tUI language\n"
                                        "\t-a-twenty-char-option\tlong name\n"
                                        "\n");
    EXPECT_EQ(fullText("args", nullptr).substr(0, 21), "\nkelvara [args]\nThe f");
}

TEST_F(CommandLineUsage, CutAtBufferEndWithoutOverrun) {
    const std::string full = fullText(nullptr, nullptr);
    for (size_t size : {size_t{1}, size_t{2}, size_t{20}, full.size(), full.size() + 1}) {
        std::vector<char> buffer(size + 8, 'X');
        commandLine_.printUsage(buffer.data(), size, options_, 2, nullptr, nullptr);
        EXPECT_EQ(std::string(buffer.data()), full.substr(0, size - 1)) << "size " << size;
        EXPECT_EQ(std::string(buffer.data() + size, 8), std::string(8, 'X')) << "size " << size;
    }
    char untouched = 'X';
    commandLine_.printUsage(&untouched, 0, options_, 2, nullptr, nullptr);
    EXPECT_EQ(untouched, 'X');
}

} // namespace
