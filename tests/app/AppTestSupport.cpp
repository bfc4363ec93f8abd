/*
 * Helpers for the desktop shell's tests. WaitUntil polls a condition while pumping the Qt event
 * loop. DoWhen runs an action once from a timer, so it fires inside any running event loop.
 * WriteSilentWav writes a 16-bit mono PCM file.
 */
#include "AppTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tarnel::test {

namespace {

// Writes the low `bytes` bytes of `value`, least significant first, as the little-endian WAV
// header fields need.
void PutLE(std::ofstream& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
}

} // namespace

bool WaitUntil(const std::function<bool()>& condition, int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > milliseconds)
            return false;
        // Pumps events for at most 20 ms, then sleeps 5 ms, so the wait neither spins the CPU nor
        // starves queued slots.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

void DoWhen(QObject& context, std::function<bool()> condition, std::function<void()> action) {
    // Parented to `context`, so the timer dies with it. Stopping before `action` keeps a modal
    // action's nested event loop from firing it again, and deleteLater defers the deletion until
    // the handler has returned.
    auto* timer = new QTimer(&context);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, &context,
                     [timer, condition = std::move(condition), action = std::move(action)] {
                         if (!condition())
                             return;
                         timer->stop();
                         action();
                         timer->deleteLater();
                     });
    timer->start();
}

void WriteSilentWav(const std::filesystem::path& path, double seconds) {
    constexpr uint32_t kRate = 8000;
    // Two bytes per 16-bit sample. For example, 1.5 s gives 12000 samples, which is 24000 data
    // bytes; the sample count is truncated.
    const auto dataBytes = static_cast<uint32_t>(seconds * kRate) * 2;
    std::ofstream out(path, std::ios::binary);
    out.write("RIFF", 4);
    // The RIFF size counts everything after its own field: the 36 header bytes that follow plus
    // the data.
    PutLE(out, 36 + dataBytes, 4);
    out.write("WAVEfmt ", 8);
    PutLE(out, 16, 4);
    PutLE(out, 1, 2); // PCM
    PutLE(out, 1, 2); // mono
    PutLE(out, kRate, 4);
    // Byte rate is rate × block align, and block align (the next field) is 2 bytes for one 16-bit
    // channel.
    PutLE(out, kRate * 2, 4);
    PutLE(out, 2, 2);
    PutLE(out, 16, 2);
    out.write("data", 4);
    PutLE(out, dataBytes, 4);
    const std::string silence(dataBytes, '\0');
    out.write(silence.data(), static_cast<std::streamsize>(silence.size()));
}

} // namespace tarnel::test
