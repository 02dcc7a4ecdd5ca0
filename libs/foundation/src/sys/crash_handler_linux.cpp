#include "sys/crash.h"

#include "crash_report_name.h"
#include "private_file.h"
#include "sys/application_data_folder.h"
#include "sys/clock.h"
#include "utils/unicode.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <string>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace sys {

namespace {

constexpr std::size_t kPathCapacity = 1024;
constexpr std::size_t kNameCapacity = 256;
constexpr int kMaxFrames = 64;
constexpr std::size_t kAlternateStackSize = 64 * 1024;
constexpr int kHandledSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS, SIGABRT};
constexpr int kHandledCount = sizeof kHandledSignals / sizeof kHandledSignals[0];

// Everything the signal handler reads is prepared here at installation: the handler may not allocate,
// lock or read the time zone.
struct CrashSettings {
    bool installed = false;
    bool fullMemory = false;
    char folder[kPathCapacity] = {}; // ends with '/'
    char name[kNameCapacity] = {};
    std::uint32_t version[4] = {};
    long zoneOffsetSeconds = 0;
};

CrashSettings g_settings;
struct sigaction g_previous[kHandledCount];
std::atomic<long> g_crashingThread{0};

// Text, decimal and hexadecimal numbers for the report, formatted without allocation or stdio so that it
// may run inside a signal handler. Derived classes say where each character goes (put).
template<typename Derived>
class SafeFormatter {
public:
    Derived& text(const char* value) {
        while (value != nullptr && *value != '\0') {
            self().put(*value++);
        }
        return self();
    }
    Derived& number(std::uint64_t value, int width = 0) {
        char digits[24];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        for (int pad = count; pad < width; ++pad) {
            self().put('0');
        }
        while (count > 0) {
            self().put(digits[--count]);
        }
        return self();
    }
    Derived& hex(std::uint64_t value) {
        text("0x");
        for (int shift = 60; shift >= 0; shift -= 4) {
            self().put("0123456789abcdef"[(value >> shift) & 15]);
        }
        return self();
    }

private:
    Derived& self() { return static_cast<Derived&>(*this); }
};

// A bounded text buffer written to a file descriptor: async-signal-safe, no allocation, no stdio.
class SafeWriter : public SafeFormatter<SafeWriter> {
public:
    explicit SafeWriter(int fd) : fd_(fd) {}
    ~SafeWriter() { flush(); }

    void flush() {
        std::size_t done = 0;
        while (done < used_) {
            const ssize_t written = ::write(fd_, buffer_ + done, used_ - done);
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                break;
            }
            done += static_cast<std::size_t>(written);
        }
        used_ = 0;
    }

private:
    friend class SafeFormatter<SafeWriter>;
    void put(char c) {
        if (used_ == sizeof buffer_) {
            flush();
        }
        buffer_[used_++] = c;
    }

    int fd_;
    char buffer_[512];
    std::size_t used_ = 0;
};

// Text into a fixed buffer; false once it no longer fits.
class BoundedText : public SafeFormatter<BoundedText> {
public:
    BoundedText(char* buffer, std::size_t capacity) : buffer_(buffer), capacity_(capacity) {
        buffer_[0] = '\0';
    }

    bool ok() const { return ok_; }

private:
    friend class SafeFormatter<BoundedText>;
    void put(char c) {
        if (used_ + 1 >= capacity_) {
            ok_ = false;
            return;
        }
        buffer_[used_++] = c;
        buffer_[used_] = '\0';
    }

    char* buffer_;
    std::size_t capacity_;
    std::size_t used_ = 0;
    bool ok_ = true;
};

struct CivilTime {
    std::int64_t year;
    unsigned month, day, hour, minute, second;
};

// Days since 1970-01-01 to a proleptic Gregorian date (H. Hinnant's civil_from_days).
CivilTime civilFromSeconds(std::int64_t seconds) {
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned monthPrime = (5 * dayOfYear + 2) / 153;
    CivilTime time{};
    time.day = dayOfYear - (153 * monthPrime + 2) / 5 + 1;
    time.month = monthPrime < 10 ? monthPrime + 3 : monthPrime - 9;
    time.year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (time.month <= 2 ? 1 : 0);
    time.hour = static_cast<unsigned>(rest / 3600);
    time.minute = static_cast<unsigned>(rest / 60 % 60);
    time.second = static_cast<unsigned>(rest % 60);
    return time;
}

const char* signalName(int signal) {
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGTRAP:
        return "SIGTRAP";
    case SIGSYS:
        return "SIGSYS";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

void copyUtf16(const char16_t* text, char* out, std::size_t capacity) {
    std::size_t units = 0;
    while (text[units] != 0) {
        ++units;
    }
    const std::size_t written = utils::convertUtf16ToUtf8(text, units * 2, out, capacity - 1);
    out[written] = '\0';
}

bool defaultFolder(char* out, std::size_t capacity) {
    const std::string applicationData = applicationDataFolder();
    if (applicationData.empty()) {
        return false;
    }
    BoundedText text(out, capacity);
    text.text(applicationData.c_str()).text("/crashes/");
    return text.ok();
}

void writeMemoryMap(SafeWriter& writer) {
    const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0) {
        return;
    }
    writer.text("\nMemory map:\n").flush();
    char chunk[1024];
    for (;;) {
        const ssize_t got = ::read(maps, chunk, sizeof chunk - 1);
        if (got <= 0) {
            break;
        }
        chunk[got] = '\0';
        writer.text(chunk);
    }
    ::close(maps);
}

void writeReport(int fd, const CrashContext* context, const CivilTime& now) {
    SafeWriter writer(fd);
    writer.text("Crash report of ").text(g_settings.name).text(" ");
    for (int i = 0; i < 4; ++i) {
        writer.number(g_settings.version[i]).text(i < 3 ? "." : "\n");
    }
    writer.text("Time: ").number(static_cast<std::uint64_t>(now.year), 4).text("-").number(now.month, 2);
    writer.text("-").number(now.day, 2).text(" ").number(now.hour, 2).text(":").number(now.minute, 2);
    writer.text(":").number(now.second, 2).text("\n");
    writer.text("Process: ").number(static_cast<std::uint64_t>(::getpid()));
    writer.text(", thread: ").number(static_cast<std::uint64_t>(::syscall(SYS_gettid))).text("\n");
    if (context != nullptr) {
        writer.text("Signal: ").number(static_cast<std::uint64_t>(context->signal)).text(" (");
        writer.text(signalName(context->signal)).text(")");
        if (context->info != nullptr) {
            writer.text(", code ").number(static_cast<std::uint32_t>(context->info->si_code));
            writer.text(", address ").hex(reinterpret_cast<std::uintptr_t>(context->info->si_addr));
        }
        writer.text("\n");
#if defined(__x86_64__)
        if (context->userContext != nullptr) {
            const auto* user = static_cast<const ucontext_t*>(context->userContext);
            writer.text("Instruction: ").hex(static_cast<std::uint64_t>(user->uc_mcontext.gregs[REG_RIP]));
            writer.text(", stack: ")
                .hex(static_cast<std::uint64_t>(user->uc_mcontext.gregs[REG_RSP]))
                .text("\n");
        }
#endif
    } else {
        writer.text("Written on request\n");
    }
    writer.text(g_settings.fullMemory ? "Kind: full\n" : "Kind: normal\n");
    writer.text("\nBacktrace:\n").flush();
    void* frames[kMaxFrames];
    const int count = ::backtrace(frames, kMaxFrames);
    ::backtrace_symbols_fd(frames, count, fd);
    if (g_settings.fullMemory) {
        writeMemoryMap(writer);
    }
}

// Lets the signal end the process as it would have without us: the previous handler (a sanitizer's, say)
// or the default action. A fault raised by the kernel happens again when the handler returns; a signal
// that was sent, and a trap (which would resume behind the breakpoint), is sent again.
void passOn(int signal, const siginfo_t* info) {
    for (int i = 0; i < kHandledCount; ++i) {
        if (kHandledSignals[i] != signal) {
            continue;
        }
        struct sigaction previous = g_previous[i];
        if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) {
            previous.sa_handler = SIG_DFL;
        }
        ::sigaction(signal, &previous, nullptr);
    }
    if (signal == SIGTRAP || info == nullptr || info->si_code <= 0) {
        ::raise(signal);
    }
}

void crashSignalHandler(int signal, siginfo_t* info, void* userContext) {
    const int savedErrno = errno;
    const long self = ::syscall(SYS_gettid);
    long expected = 0;
    if (!g_crashingThread.compare_exchange_strong(expected, self) && expected != self) {
        // Another thread is writing its report and will end the process.
        for (;;) {
            ::pause();
        }
    }
    if (expected != self) {
        const CrashContext context{signal, info, userContext};
        writeCrashDump(&context);
    }
    passOn(signal, info);
    errno = savedErrno;
}

void installAlternateStack() {
    // Leaked on purpose: the handler may run until the process ends. Lets a stack overflow be reported.
    static void* const memory = std::malloc(kAlternateStackSize);
    if (memory == nullptr) {
        return;
    }
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = kAlternateStackSize;
    ::sigaltstack(&stack, nullptr);
}

} // namespace

void installCrashHandler(bool fullMemory, const char16_t* dumpFolder, const char16_t* applicationName,
                         std::uint32_t major, std::uint32_t minor, std::uint32_t build,
                         std::uint32_t revision) {
    g_settings.fullMemory = fullMemory;
    if (applicationName != nullptr) {
        copyUtf16(applicationName, g_settings.name, sizeof g_settings.name);
    } else {
        std::strcpy(g_settings.name, "Vistrel");
    }
    g_settings.version[0] = major;
    g_settings.version[1] = minor;
    g_settings.version[2] = build;
    g_settings.version[3] = revision;
    g_settings.zoneOffsetSeconds = timeZoneOffsetSeconds();

    bool haveFolder = false;
    if (dumpFolder != nullptr) {
        copyUtf16(dumpFolder, g_settings.folder, sizeof g_settings.folder - 1);
        haveFolder = g_settings.folder[0] != '\0';
    } else {
        haveFolder = defaultFolder(g_settings.folder, sizeof g_settings.folder);
    }
    const std::size_t length = std::strlen(g_settings.folder);
    if (haveFolder && g_settings.folder[length - 1] != '/') {
        g_settings.folder[length] = '/';
        g_settings.folder[length + 1] = '\0';
    }
    if (haveFolder) {
        detail::makeFolders(std::string(g_settings.folder, std::strlen(g_settings.folder) - 1), 0700);
    }

    // backtrace() loads its unwinder on first use, which is not safe inside a signal handler.
    void* warmUp[2];
    ::backtrace(warmUp, 2);
    g_settings.installed = haveFolder;

    // A second installation only changes the settings: taking our own handler as the "previous" one
    // would hand each signal back to ourselves.
    static bool handlerInstalled = false;
    if (handlerInstalled) {
        return;
    }
    handlerInstalled = true;
    installAlternateStack();
    struct sigaction action {};
    action.sa_sigaction = crashSignalHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kHandledCount; ++i) {
        ::sigaction(kHandledSignals[i], &action, &g_previous[i]);
    }
}

void writeCrashDump(const CrashContext* context) {
    if (!g_settings.installed) {
        return;
    }
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const std::int64_t localSeconds = static_cast<std::int64_t>(now.tv_sec) + g_settings.zoneOffsetSeconds;
    const CivilTime local = civilFromSeconds(localSeconds);

    char path[kPathCapacity];
    if (!detail::formatCrashReportPath(path, sizeof path, g_settings.folder, g_settings.name,
                                       g_settings.version, localSeconds)) {
        return;
    }
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return;
    }
    writeReport(fd, context, local);
    ::close(fd);
}

namespace detail {

bool formatCrashReportPath(char* out, std::size_t capacity, const char* folder, const char* name,
                           const std::uint32_t version[4], std::int64_t localSeconds) {
    const CivilTime local = civilFromSeconds(localSeconds);
    BoundedText path(out, capacity);
    path.text(folder).text(name).text("_");
    for (int i = 0; i < 4; ++i) {
        path.number(version[i]).text(i < 3 ? "." : "_");
    }
    path.number(static_cast<std::uint64_t>(local.year), 4).text("-").number(local.month, 2).text("-");
    path.number(local.day, 2).text("_").number(local.hour, 2).text("-").number(local.minute, 2).text("-");
    path.number(local.second, 2).text(".dmp");
    return path.ok();
}

} // namespace detail

void raiseCrash() {
    ::raise(SIGABRT);
    // Without a handler SIGABRT has already ended the process; a handler that returned must not let it go on.
    std::_Exit(EXIT_FAILURE);
}

} // namespace sys
