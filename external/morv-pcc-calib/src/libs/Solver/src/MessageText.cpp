#include "Solver/MessageText.h"

#include <cstdio>
#include <cstring>

namespace MOSLV {

namespace {

constexpr char kMessageTooLong[] = "error: output string too short";
constexpr std::size_t kMessageScratch = 50;

} // namespace

void CMessageText::start() {
    text_[0] = '\0';
    length_ = 0;
}

CMessageText& CMessageText::append(const char* text) {
    const std::size_t added = std::strlen(text);
    if (length_ + added > kCapacity - 1) {
        std::memcpy(text_, kMessageTooLong, sizeof kMessageTooLong);
        length_ = sizeof kMessageTooLong - 1;
        return *this;
    }
    std::memcpy(text_ + length_, text, added + 1);
    length_ += added;
    return *this;
}

CMessageText& CMessageText::append(double value) {
    char scratch[kMessageScratch];
    const int written = std::snprintf(scratch, sizeof scratch, "%f", value);
    if (written < 0 || static_cast<std::size_t>(written) >= sizeof scratch) {
        // A number that does not fit its scratch buffer is not cut: the text says it was too short.
        std::memcpy(text_, kMessageTooLong, sizeof kMessageTooLong);
        length_ = sizeof kMessageTooLong - 1;
        return *this;
    }
    return append(static_cast<const char*>(scratch));
}

CMessageText& CMessageText::append(int value) {
    char scratch[kMessageScratch];
    std::snprintf(scratch, sizeof scratch, "%d", value);
    return append(static_cast<const char*>(scratch));
}

int messageLevel() {
    static const int level = 2;
    return level;
}

void reportMessage(int kind, int threshold, const char* prefix, const char* text) {
    if (isMessageWanted(threshold)) {
        CMessageText message;
        printMessage(kind, message.append(prefix).append(text).text());
    }
}

} // namespace MOSLV
