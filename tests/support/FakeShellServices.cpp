/*
 * A shell-services double that never shows anything. Each call is recorded in public fields that
 * the test reads afterwards, and the choosers return whatever the test stored beforehand.
 */
#include "FakeShellServices.h"

namespace tarnel::test {

void TFakeShellServices::ShowMessage(const std::string& text, const std::string& caption, TMessageIcon icon) {
    Messages.push_back({text, caption, icon});
}

bool TFakeShellServices::AskYesNo(const std::string& text, const std::string&) {
    Questions.push_back(text);
    // Answers are used front to back, one per question. The question is recorded even when the
    // queue is empty and the answer is No.
    if (Answers.empty())
        return false;
    const bool answer = Answers.front();
    Answers.pop_front();
    return answer;
}

std::vector<std::string> TFakeShellServices::ChooseFilesToOpen(const std::vector<TFileFilter>& filters) {
    ++OpenDialogs;
    LastFilters = filters;
    // It returns the same list on every call, while OpenDialogs counts the calls.
    return FilesToOpen;
}

void TFakeShellServices::Notify(const std::string& title, const std::string& text) {
    Notifications.push_back(title + ": " + text);
}

void TFakeShellServices::OpenUrl(const std::string& url) {
    OpenedUrls.push_back(url);
}

std::string TFakeShellServices::ChooseOutputFolder(const std::string&) {
    return ChosenFolder;
}

bool TFakeShellServices::PowerOff() {
    ++PowerOffs;
    // Always reports success.
    return true;
}

} // namespace tarnel::test
