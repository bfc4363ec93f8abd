// The built tarnel-cli, for tests that run it as a program of its own.
#pragma once

#include "Waiting.h"

#include <cstdlib>
#include <filesystem>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

namespace tarnel::test {

// $TARNEL_CLI, else cli/tarnel-cli in the build tree the test runs from.
inline std::filesystem::path CliProgram() {
    if (const char* path = std::getenv("TARNEL_CLI"))
        return path;
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "cli" / "tarnel-cli";
}

// Waits until `condition` holds while the program `child` runs, for as long as only a hang takes.
// False when the child ended first or never got there; it is then killed (when still running) and
// waited for, so the test can fail without leaving it behind.
template <typename Condition>
bool WaitWhileRunning(pid_t child, Condition condition) {
    bool ended = false;
    const bool held = PollUntil([&] {
        if (condition())
            return true;
        ended = waitpid(child, nullptr, WNOHANG) != 0;
        return ended;
    });
    if (held && !ended)
        return true;
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    return false;
}

} // namespace tarnel::test
