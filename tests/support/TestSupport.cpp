/*
 * Shared helpers for the test suites: fixture sets built once per process on first use, a module
 * folder taken from the environment, temporary folders deleted when they go out of scope, and a
 * private home whose environment variables are swapped in and later put back. The home and its
 * variables come from the TempDir member, so TPrivateHome relies on that member being built first.
 */
#include "TestSupport.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sstream>

namespace tarnel::test {

const fixtures::FixtureSet& Fixtures() {
    // The function-local static is initialised once, even with concurrent callers, so later calls
    // reuse the same set.
    static const fixtures::FixtureSet set = fixtures::EnsureFixtures(fixtures::DefaultFixtureDir());
    return set;
}

const fixtures::RealWorldSet& RealWorldFixtures() {
    static const fixtures::RealWorldSet set =
        fixtures::EnsureRealWorldFixtures(fixtures::DefaultFixtureDir());
    return set;
}

std::filesystem::path TestModuleDir() {
    const char* dir = std::getenv("TARNEL_TEST_MODULES");
    // When the variable is unset, the working directory is used instead.
    return dir ? std::filesystem::path(dir) : std::filesystem::current_path();
}

TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    // The counter keeps names distinct within the process even if two random draws are equal.
    path_ = std::filesystem::temp_directory_path() /
            ("tarnel-test-" + std::to_string(random()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Uses the error_code overload, so a failed removal cannot throw from the destructor.
    std::filesystem::remove_all(path_, ignored);
}

namespace {

void Remember(const char* name, std::string& value, bool& had) {
    const char* current = std::getenv(name);
    // Presence is kept apart from the value, so a variable that was unset is unset again rather
    // than set to an empty string.
    had = current != nullptr;
    value = current ? current : "";
}

void Restore(const char* name, const std::string& value, bool had) {
    if (had)
        ::setenv(name, value.c_str(), 1);
    else
        ::unsetenv(name);
}

} // namespace

TPrivateHome::TPrivateHome() {
    // The old values must be saved before setenv overwrites them.
    Remember("HOME", oldHome_, hadHome_);
    Remember("XDG_CONFIG_HOME", oldConfig_, hadConfig_);
    ::setenv("HOME", home_.Path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_.Path() / ".config").c_str(), 1);
}

TPrivateHome::~TPrivateHome() {
    Restore("HOME", oldHome_, hadHome_);
    Restore("XDG_CONFIG_HOME", oldConfig_, hadConfig_);
}

std::string ReadTextFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // A file that cannot be opened yields an empty string, because no bytes are copied.
    text << in.rdbuf();
    return text.str();
}

void WriteTextFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace tarnel::test
