/*
 * Rethrows a captured exception to sort it by type, writes its text through qWarning, then shows
 * it in a message box with the current application title as caption.
 */
#include "ErrorDisplay.h"

#include "base/FFmpegException.h"
#include "core/ShellServices.h"

#include <QDebug>

namespace tarnel {

std::string ErrorDisplayText(const std::string& message) {
    // Compares raw char values: letters and digits sort above '.', so "Cannot open file" gets a
    // stop, while '!' and ')' sort below it and stay.
    if (!message.empty() && message.back() > '.')
        return message + ".";
    return message;
}

TErrorDisplay::TErrorDisplay(TShellServices& services, std::function<std::string()> caption)
    : services_(services)
    , caption_(std::move(caption)) {}

void TErrorDisplay::Show(const std::exception_ptr& error) {
    std::string message;
    TMessageIcon icon = TMessageIcon::Error;
    try {
        std::rethrow_exception(error);
    } catch (const FFmpegException& e) {
        message = e.what();
        icon = TMessageIcon::Warning;
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
        message = "Unknown error";
    }
    qWarning().noquote() << "tarnel:" << QString::fromStdString(message);
    services_.ShowMessage(ErrorDisplayText(message), caption_(), icon);
}

} // namespace tarnel
