/*
 * Keeps one process-wide set of error lines that the log has already printed, guarded by one
 * mutex, so that PrintFailure can leave out text that is already on the terminal. The match is
 * exact string equality, so NoteLoggedError must run before the PrintFailure it should silence.
 */
#include "FailureOutput.h"

#include <mutex>
#include <set>

namespace tarnel::cli {

namespace {

std::mutex& LoggedMutex() {
    static std::mutex mutex;
    return mutex;
}

std::set<std::string>& LoggedErrors() {
    static std::set<std::string> lines;
    return lines;
}

bool WasLogged(const std::string& line) {
    std::lock_guard lock(LoggedMutex());
    return LoggedErrors().count(line) != 0;
}

} // namespace

void NoteLoggedError(const std::string& line) {
    std::lock_guard lock(LoggedMutex());
    LoggedErrors().insert(line);
}

void PrintFailure(std::ostream& errors, const std::string& message) {
    if (!WasLogged(message))
        errors << message << "\n";
}

void PrintFailure(std::ostream& errors, const std::string& what, const std::string& detail) {
    if (detail.empty() || WasLogged(detail))
        errors << what << "\n";
    else
        errors << what << ": " << detail << "\n";
}

} // namespace tarnel::cli
