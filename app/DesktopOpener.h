// Opens an address or a file with the desktop's own handler (xdg-open) and watches how that ends:
// xdg-open exits with an error when the desktop has no browser or file manager for it, which must
// reach the user rather than leave a click doing nothing.
#pragma once

#include <QUrl>
#include <functional>

namespace tarnel {

// Starts xdg-open for `target`; `failed` runs later on the GUI thread if it ends in an error. The
// opener is never waited for or stopped: it may go on as long as the browser it started. False
// when there is no xdg-open (nothing was started).
bool OpenWithDesktop(const QUrl& target, std::function<void()> failed);

} // namespace tarnel
