/*
 * A singleton log sink filters messages by a level and hands each to one handler, either on the
 * calling thread or posted to the main thread. The bridge it installs into the media libraries
 * receives printf-style fragments from any thread. It keeps each thread's text until a line feed
 * arrives, gives every new line a subject and a context prefix, and delivers whole lines. Subjects
 * come from a format context's url, from a name registered for a codec context's opaque tag
 * through TLogSubject, or from the thread-local name set by TLogThreadSubject. Separate mutexes
 * guard the settings, the pending lines and the subjects, and the handler runs with none of them
 * held.
 */
#include "base/FFmpegLogger.h"

#include "base/MainThread.h"
#include "base/UnicodeProtocol.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace tarnel {

namespace {

// One library call is formatted into at most this many bytes, the null included; longer text is
// cut off.
constexpr size_t kLibraryMessageBytes = 2048;

// Each TLogThreadSubject saves the previous value and restores it on destruction, so nested
// subjects behave like a stack.
thread_local std::string threadSubject;

std::string Lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// "[name @ address] " for a library context object; its class supplies the name.
std::string ContextPrefix(void* context) {
    // Reads the context's first field as its AVClass pointer, as library context objects lay it
    // out; a missing class or item_name gives "?".
    if (!context)
        return {};
    const AVClass* avClass = *static_cast<AVClass**>(context);
    const char* name = avClass && avClass->item_name ? avClass->item_name(context) : "?";
    char prefix[128];
    std::snprintf(prefix, sizeof prefix, "[%s @ %p] ", name, context);
    return prefix;
}

// Matches by class name text, so a null context or class never matches.
bool OfClass(void* context, const char* className) {
    const AVClass* avClass = context ? *static_cast<AVClass**>(context) : nullptr;
    return avClass && avClass->class_name && std::strcmp(avClass->class_name, className) == 0;
}

} // namespace

int LogLevelToLibrary(TLogLevel level) {
    // llWarning (4) gives 24, llQuiet (0) gives -8.
    return (static_cast<int>(level) - 1) * 8;
}

TLogLevel LibraryToLogLevel(int libraryLevel) {
    // Integer division truncates toward zero: -8 gives 0 (llQuiet), -1 gives 1 (llPanic), 40 gives
    // 6 (llVerbose), 56 gives 8 and is clamped to llDebug.
    const int v = libraryLevel / 8 + 1;
    if (v < 0)
        return llQuiet;
    if (v >= 7)
        return llDebug;
    return static_cast<TLogLevel>(v);
}

uint32_t CurrentThreadId() {
    // The kernel thread id, the same value the bridge uses to key a thread's pending text.
    return static_cast<uint32_t>(::syscall(SYS_gettid));
}

// Starts from the level the library already has, so the two agree before any SetLogLevel.
TFFLogger::TFFLogger()
    : logLevel_(LibraryToLogLevel(av_log_get_level())) {}

// Never destroyed: the libraries may log from other threads while the process exits.
TFFLogger& TFFLogger::Instance() {
    // Allocated and never deleted.
    static TFFLogger* const logger = new TFFLogger;
    return *logger;
}

TLogLevel TFFLogger::LogLevel() const {
    std::lock_guard lock(mutex_);
    return logLevel_;
}

void TFFLogger::SetLogLevel(TLogLevel level) {
    std::lock_guard lock(mutex_);
    // An unchanged level skips the call that sets the library level.
    if (level == logLevel_)
        return;
    logLevel_ = level;
    av_log_set_level(LogLevelToLibrary(level));
}

void TFFLogger::SetLogLevelByName(const std::string& name) {
    static const std::pair<const char*, int> kNames[] = {
        {"quiet", -8},   {"panic", 0}, {"fatal", 8},    {"error", 16},
        {"warning", 24}, {"info", 32}, {"verbose", 40}, {"debug", 48},
    };
    // Known names are matched case-insensitively and go through their library level, so "warning"
    // becomes llWarning.
    const std::string lower = Lowercase(name);
    for (const auto& [known, level] : kNames) {
        if (lower == known) {
            SetLogLevel(LibraryToLogLevel(level));
            return;
        }
    }
    // std::stoi skips leading whitespace and accepts a sign, but all of the text must be used: "
    // 32" gives llInfo, while "32 " and "32x" throw, as does a value out of int range.
    size_t used = 0;
    int level = 0;
    try {
        level = std::stoi(name, &used, 10);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != name.size())
        throw std::invalid_argument("'" + name + "' is not a valid integer value");
    SetLogLevel(LibraryToLogLevel(level));
}

bool TFFLogger::TriggerEventInMainThread() const {
    std::lock_guard lock(mutex_);
    return triggerInMainThread_;
}

void TFFLogger::SetTriggerEventInMainThread(bool value) {
    std::lock_guard lock(mutex_);
    triggerInMainThread_ = value;
}

void TFFLogger::SetOnLog(TLogEvent handler) {
    std::lock_guard lock(mutex_);
    onLog_ = std::move(handler);
}

bool TFFLogger::ShouldDeliver(TLogLevel level, TLogLevel logLevel) {
    // At llError, a verbose message still passes; at llQuiet it does not.
    return level <= logLevel || (level == llVerbose && logLevel != llQuiet);
}

void TFFLogger::Log(const void* sender, TLogLevel level, const std::string& message) {
    if (!ShouldDeliver(level, LogLevel()))
        return;
    Deliver(sender, CurrentThreadId(), level, message);
}

void TFFLogger::LogFmt(const void* sender, TLogLevel level, const char* format, ...) {
    if (!ShouldDeliver(level, LogLevel()))
        return;
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // Measured on a copy first, as in FormatV; the size passed is one past the length because
    // std::string keeps room for its terminating null.
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string message(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0)
        std::vsnprintf(message.data(), message.size() + 1, format, args);
    va_end(args);
    Deliver(sender, CurrentThreadId(), level, message);
}

void TFFLogger::LogLine(uint32_t threadId, TLogLevel level, const std::string& line) {
    Deliver(this, threadId, level, line);
}

// Each delivery hands the handler its own copies, so concurrent deliveries never share fields.
void TFFLogger::Deliver(const void* sender, uint32_t threadId, TLogLevel level, const std::string& message) {
    TLogEvent handler;
    bool inMainThread;
    {
        std::lock_guard lock(mutex_);
        if (!onLog_)
            return;
        // The handler and the flag are copied under the lock, so a handler may log or call
        // SetOnLog itself without deadlocking, and a SetOnLog that happens meanwhile does not
        // affect this delivery.
        handler = onLog_;
        inMainThread = triggerInMainThread_;
    }
    if (inMainThread)
        PostToMainThread(
            [handler, sender, threadId, level, message] { handler(sender, threadId, level, message); });
    else
        handler(sender, threadId, level, message);
}

void TFFLogger::InstallLogBridge() {
    std::lock_guard lock(mutex_);
    // The level is applied before the callback is set, so the library filters from the first
    // message on.
    av_log_set_level(LogLevelToLibrary(logLevel_));
    av_log_set_callback(&TFFLogger::LibraryLogCallback);
}

void TFFLogger::LibraryLogCallback(void* context, int level, const char* format, va_list args) {
    Instance().BridgeMessage(context, level, format, args);
}

void TFFLogger::BridgeMessage(void* context, int level, const char* format, va_list args) {
    // Messages above the library's current level are dropped before any formatting.
    if (av_log_get_level() < level)
        return;
    char message[kLibraryMessageBytes] = {};
    std::vsnprintf(message, sizeof message, format, args);

    const uint32_t threadId = CurrentThreadId();
    std::vector<std::string> lines;
    {
        std::lock_guard lock(linesMutex_);
        // The prefix is added only when a thread starts a new line, so continuation fragments do
        // not repeat it: "abc" followed by "def\nxy" delivers prefix + "abcdef" and keeps "xy"
        // pending.
        std::string& pending = pendingLines_[threadId];
        if (pending.empty())
            pending = SubjectPrefix(context) + ContextPrefix(context);
        pending += message;
        size_t lineFeed;
        while ((lineFeed = pending.find('\n')) != std::string::npos) {
            lines.push_back(pending.substr(0, lineFeed));
            pending.erase(0, lineFeed + 1);
        }
    }
    // Lines are delivered after linesMutex_ is released, so the handler can log through the bridge
    // again.
    for (const std::string& line : lines)
        LogLine(threadId, LibraryToLogLevel(level), line);
}

void TFFLogger::NameSubject(const void* tag, std::string name) {
    std::lock_guard lock(subjectsMutex_);
    // Registering a tag again replaces its name.
    subjects_[tag] = std::move(name);
}

void TFFLogger::ForgetSubject(const void* tag) {
    std::lock_guard lock(subjectsMutex_);
    subjects_.erase(tag);
}

// A format context names its file itself; a codec context by its user data (TLogSubject).
std::string TFFLogger::SubjectPrefix(void* context) const {
    if (OfClass(context, "AVFormatContext")) {
        const char* url = static_cast<AVFormatContext*>(context)->url;
        // The url is converted through FromLibraryName; an empty or null url gives no subject.
        return url && *url ? FromLibraryName(url) + ": " : std::string();
    }
    const void* tag =
        OfClass(context, "AVCodecContext") ? static_cast<AVCodecContext*>(context)->opaque : nullptr;
    if (tag) {
        std::lock_guard lock(subjectsMutex_);
        if (const auto found = subjects_.find(tag); found != subjects_.end())
            return found->second + ": ";
    }
    // Falls back to the calling thread's subject, if one is set.
    return threadSubject.empty() ? std::string() : threadSubject + ": ";
}

TLogThreadSubject::TLogThreadSubject(std::string name)
    : previous_(std::exchange(threadSubject, std::move(name))) {}

TLogThreadSubject::~TLogThreadSubject() {
    threadSubject = std::move(previous_);
}

const std::string& TLogThreadSubject::Current() {
    return threadSubject;
}

TLogSubject::TLogSubject(std::string name) {
    Logger().NameSubject(this, std::move(name));
}

TLogSubject::~TLogSubject() {
    Logger().ForgetSubject(this);
}

std::string TFFLogger::PendingText(uint32_t threadId) const {
    std::lock_guard lock(linesMutex_);
    auto found = pendingLines_.find(threadId);
    // Returns a copy taken under the lock; a thread that never logged gives an empty string.
    return found == pendingLines_.end() ? std::string() : found->second;
}

} // namespace tarnel
