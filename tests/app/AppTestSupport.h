// What the desktop shell's tests share: shell services answered by the test, a private home and
// settings folder per test, waiting in the event loop, and media files made for a test.
#pragma once

#include "FakeShellServices.h"
#include "TestSupport.h"
#include "Waiting.h"

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

class QObject;

namespace tarnel::test {

// kHangBound in milliseconds, for Qt's waits (QTest::qWaitForWindowExposed and the like).
inline constexpr int kHangBoundMs = static_cast<int>(std::chrono::milliseconds(kHangBound).count());

// Runs the event loop until `condition` holds or `milliseconds` have passed; whether it holds.
// (Qt's QTRY_ macros report to Qt's own test framework, not to this one.)
bool WaitUntil(const std::function<bool()>& condition, int milliseconds = kHangBoundMs);

// Runs `action` once, as soon as `condition` holds: both are called from whichever event loop runs
// (a modal dialog's own too), every few milliseconds, for as long as `context` exists. For a dialog
// that the code under test opens and waits for: it is closed once it shows, however late that is.
void DoWhen(QObject& context, std::function<bool()> condition, std::function<void()> action);

// A PCM WAV file of `seconds` of silence (8 kHz mono), whose duration every reader gets exactly.
void WriteSilentWav(const std::filesystem::path& path, double seconds);

} // namespace tarnel::test
