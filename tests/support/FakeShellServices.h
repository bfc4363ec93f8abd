// Shell services answered by the test: messages and questions are recorded, choosers answer what
// the test set.
#pragma once

#include "core/ShellServices.h"

#include <deque>
#include <string>
#include <vector>

namespace tarnel::test {

class TFakeShellServices final : public TShellServices {
public:
    struct Message {
        std::string Text;
        std::string Caption;
        TMessageIcon Icon;
    };

    void ShowMessage(const std::string& text, const std::string& caption, TMessageIcon icon) override;
    bool AskYesNo(const std::string& text, const std::string& caption) override;
    std::vector<std::string> ChooseFilesToOpen(const std::vector<TFileFilter>& filters) override;
    std::string ChooseFolderToAdd() override { return FolderToAdd; }
    void OpenUrl(const std::string& url) override;
    std::string ChooseOutputFolder(const std::string& current) override;
    bool PowerOff() override;
    void Notify(const std::string& title, const std::string& text) override;

    std::vector<Message> Messages;
    std::vector<std::string> Questions;
    std::deque<bool> Answers; // the next answers of AskYesNo; No when empty
    std::vector<std::string> FilesToOpen;
    int OpenDialogs = 0;
    std::vector<TFileFilter> LastFilters;
    std::vector<std::string> OpenedUrls;
    std::string ChosenFolder;               // what the folder chooser answers
    std::string FolderToAdd;                // what the Add Folder chooser answers
    int PowerOffs = 0;                      // never switches anything off
    std::vector<std::string> Notifications; // "title: text"
};

} // namespace tarnel::test
