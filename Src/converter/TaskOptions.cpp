/*
 * Splits a free-form extra-option text into lower-case name and raw value pairs.
 */
#include "converter/TaskOptions.h"

#include "engine/options/OptionValues.h"

#include <algorithm>
#include <cctype>

namespace tarnel {

namespace {

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement that contains `from` is not
    // replaced again.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

} // namespace

std::vector<TOptionLine> ParseExtOptions(const std::string& text) {
    std::string normalised = TrimText(text);
    // CR LF is replaced first, so it becomes one line break and not two.
    ReplaceAll(normalised, "\r\n", "\n");
    ReplaceAll(normalised, "\r", "\n");
    ReplaceAll(normalised, "<CRLF>", "\n");
    std::vector<TOptionLine> lines;
    size_t start = 0;
    // The <= reads a last line that has no trailing break. Example: "Preset=Slow\nx" gives
    // ("preset", "Slow") and ("x", ""), while blank lines are skipped.
    while (start <= normalised.size()) {
        size_t end = normalised.find('\n', start);
        if (end == std::string::npos)
            end = normalised.size();
        const std::string line = normalised.substr(start, end - start);
        start = end + 1;
        if (TrimText(line).empty())
            continue;
        const size_t equals = line.find('=');
        std::string name = line.substr(0, equals);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        lines.emplace_back(name, equals == std::string::npos ? std::string() : line.substr(equals + 1));
    }
    return lines;
}

} // namespace tarnel
