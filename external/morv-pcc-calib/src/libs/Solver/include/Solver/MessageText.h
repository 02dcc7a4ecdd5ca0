#pragma once
// The text of one diagnostic message of the solver library: at most 999 characters. An append that would
// pass that replaces the whole text with "error: output string too short".

#include <cstddef>

namespace MOSLV {

class CMessageText {
public:
    static constexpr std::size_t kCapacity = 1000; // including the terminator

    CMessageText() { start(); }
    void start();
    CMessageText& append(const char* text);
    CMessageText& append(double value); // "%f"
    CMessageText& append(int value);    // "%d"
    const char* text() const { return text_; }
    std::size_t length() const { return length_; }

private:
    char text_[kCapacity];
    std::size_t length_ = 0;
};

// The verbosity level of the library's modules: a message with threshold t is printed when the level is at
// most t. Set once (to 2, which prints every message) on first use.
int messageLevel();
// Messages of the solver library: "INFO: " (kind 1), "WARN: " (2), "ERROR: " (3) lines on standard output,
// or to the calling thread's message sink while one is set.
void printMessage(int kind, const char* text);

// Takes the library's messages of one thread instead of standard output (a solve on a worker that must not
// print a line per evaluation).
struct SMessageSink {
    void (*receive)(void* context, int kind, const char* text) = nullptr;
    void* context = nullptr;
};
// Sets the calling thread's sink (one without a receive function restores standard output) and returns the
// sink it replaces.
SMessageSink setThreadMessageSink(SMessageSink sink);
inline bool isMessageWanted(int threshold) {
    return messageLevel() <= threshold;
}
// Prints prefix + text as a message of this kind (1 INFO, 2 WARN) when the level lets the threshold through.
void reportMessage(int kind, int threshold, const char* prefix, const char* text = "");

} // namespace MOSLV
