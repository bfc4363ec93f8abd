/*
 * Finds xdg-open on the search path and starts it with posix_spawn, passing a local file as a
 * plain path and anything else in encoded form. The child's pid then goes to a polling timer that
 * reaps it. Either a failed start or a non-zero exit reaches the caller through the callback.
 */
#include "DesktopOpener.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QTimer>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace tarnel {

namespace {

constexpr int kWatchIntervalMs = 250;

// Looks at the opener's exit now and then until it has ended; the child is reaped either way.
void WatchExit(pid_t pid, std::function<void()> failed) {
    // Parented to the application object so it outlives the caller; it deletes itself once waitpid
    // reports an end or an error.
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(kWatchIntervalMs);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, pid, failed = std::move(failed)] {
        int status = 0;
        // WNOHANG keeps the GUI thread from blocking; 0 means the child is still running.
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == 0)
            return;
        timer->stop();
        timer->deleteLater();
        if (ended < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            failed();
    });
    timer->start();
}

} // namespace

bool OpenWithDesktop(const QUrl& target, std::function<void()> failed) {
    const QString opener = QStandardPaths::findExecutable("xdg-open");
    if (opener.isEmpty())
        return false;
    const QByteArray program = opener.toLocal8Bit();
    const QByteArray address = target.isLocalFile() ? target.toLocalFile().toLocal8Bit() : target.toEncoded();
    char* argv[] = {const_cast<char*>(program.constData()), const_cast<char*>(address.constData()), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program.constData(), nullptr, nullptr, argv, environ) != 0) {
        failed();
        return true;
    }
    WatchExit(pid, std::move(failed));
    return true;
}

} // namespace tarnel
