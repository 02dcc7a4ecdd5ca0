#include "projects/projectIO/connectors/sync_trace.h"

#include <cstdarg>
#include <cstdio>

void SyncTrace::print(const char* format, ...) const {
    if (!enabled_.load()) {
        return;
    }
    va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
}
