// The single log sink of the media components, and the bridge that turns the media libraries' own
// log output into whole lines per thread.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tarnel {

enum TLogLevel { llQuiet, llPanic, llFatal, llError, llWarning, llInfo, llVerbose, llDebug };

// (ordinal - 1) x 8: llQuiet is -8, llDebug 48.
int LogLevelToLibrary(TLogLevel level);
// (n div 8) + 1, truncating toward zero, clamped to llQuiet .. llDebug.
TLogLevel LibraryToLogLevel(int libraryLevel);

using TLogEvent =
    std::function<void(const void* sender, uint32_t threadId, TLogLevel level, const std::string& message)>;

class TFFLogger {
public:
    static TFFLogger& Instance();
    TFFLogger(const TFFLogger&) = delete;
    TFFLogger& operator=(const TFFLogger&) = delete;

    TLogLevel LogLevel() const;
    void SetLogLevel(TLogLevel level);
    // quiet, panic, fatal, error, warning, info, verbose, debug (any case) or a decimal library level.
    // Throws std::invalid_argument for other text.
    void SetLogLevelByName(const std::string& name);

    bool TriggerEventInMainThread() const;
    void SetTriggerEventInMainThread(bool value);

    void SetOnLog(TLogEvent handler);

    // Delivered when level <= LogLevel, or level is llVerbose and LogLevel is not llQuiet.
    void Log(const void* sender, TLogLevel level, const std::string& message);
    void LogFmt(const void* sender, TLogLevel level, const char* format, ...)
        __attribute__((format(printf, 4, 5)));

    // Makes the bridge the libraries' log callback and applies LogLevel to them.
    void InstallLogBridge();

    // The bridge itself: what the libraries call from any thread.
    static void LibraryLogCallback(void* context, int level, const char* format, va_list args);

    // Delivers one finished line of the bridge, without the LogLevel rule (the library level
    // already filtered it).
    void LogLine(uint32_t threadId, TLogLevel level, const std::string& line);

    // Text that a thread has sent through the bridge without a closing line feed yet.
    std::string PendingText(uint32_t threadId) const;

    // Lines of the libraries about a codec context whose `opaque` is `tag` start with "name: " (the
    // file they concern; a format context's lines start with its own file); see TLogSubject.
    void NameSubject(const void* tag, std::string name);
    void ForgetSubject(const void* tag);

private:
    TFFLogger();
    void Deliver(const void* sender, uint32_t threadId, TLogLevel level, const std::string& message);
    void BridgeMessage(void* context, int level, const char* format, va_list args);
    static bool ShouldDeliver(TLogLevel level, TLogLevel logLevel);

    mutable std::mutex mutex_;
    TLogLevel logLevel_;              // guarded by mutex_; the libraries' level mirrors it
    bool triggerInMainThread_ = true; // guarded by mutex_
    TLogEvent onLog_;                 // guarded by mutex_

    mutable std::mutex linesMutex_;
    std::unordered_map<uint32_t, std::string> pendingLines_; // guarded by linesMutex_

    mutable std::mutex subjectsMutex_;
    std::unordered_map<const void*, std::string> subjects_; // guarded by subjectsMutex_
    std::string SubjectPrefix(void* context) const;
};

// The file a group of codec contexts works on, for their log lines: set Tag() as the contexts'
// `opaque` (the libraries' frame threads carry it over to their copies). The tag is
// only ever compared, never followed, so a context that outlives its subject logs without a name.
class TLogSubject {
public:
    explicit TLogSubject(std::string name);
    ~TLogSubject();
    TLogSubject(const TLogSubject&) = delete;
    TLogSubject& operator=(const TLogSubject&) = delete;
    void* Tag() { return this; }
};

// Names the calling thread's library lines that no context names (filters, byte streams, the
// decoders a probe opens inside the library) after a file, for as long as it exists.
class TLogThreadSubject {
public:
    explicit TLogThreadSubject(std::string name);
    ~TLogThreadSubject();
    TLogThreadSubject(const TLogThreadSubject&) = delete;
    TLogThreadSubject& operator=(const TLogThreadSubject&) = delete;
    // The calling thread's name for its lines; empty for none.
    static const std::string& Current();

private:
    std::string previous_;
};

inline TFFLogger& Logger() {
    return TFFLogger::Instance();
}

// The calling thread's identifier as the logger reports it.
uint32_t CurrentThreadId();

} // namespace tarnel
