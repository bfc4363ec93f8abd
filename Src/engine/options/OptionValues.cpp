/*
 * Parses option text into numbers and small structures. ParseStreamMap and ParseMetadataMap share
 * ReadCInteger, which moves one cursor through the string. The other parsers each read their own
 * value, either falling back to 0 or throwing on malformed input.
 */
#include "engine/options/OptionValues.h"

#include "base/FFUtils.h"
#include "base/FFmpegException.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace tarnel {

namespace {

// strtol from `p` (base detected from the prefix); `p` moves past the number and, when text
// follows, past one separator character.
int32_t ReadCInteger(const char*& p) {
    char* end = nullptr;
    // Base 0 reads "0x1f" as hexadecimal and "010" as 8. With no digits, strtol leaves end at p,
    // so the cursor only skips one character.
    const long number = std::strtol(p, &end, 0);
    p = end;
    if (*p)
        ++p;
    return static_cast<int32_t>(number);
}

} // namespace

std::string TrimText(const std::string& text) {
    size_t first = 0;
    size_t last = text.size();
    // Input made only of white space gives an empty string.
    while (first < last && std::isspace(static_cast<unsigned char>(text[first])))
        ++first;
    while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1])))
        --last;
    return text.substr(first, last - first);
}

bool OptionBool(const std::string& value) {
    return value != "0";
}

TParsedStreamMap ParseStreamMap(const std::string& value) {
    TParsedStreamMap map;
    const char* p = value.c_str();
    map.FileIndex = ReadCInteger(p);
    map.StreamIndex = ReadCInteger(p);
    // Example: "0:1" leaves the cursor at the end, so the sync pair copies 0 and 1, while
    // "0:1:2:3" reads sync 2 and 3.
    if (*p) {
        map.SyncFileIndex = ReadCInteger(p);
        map.SyncStreamIndex = ReadCInteger(p);
    } else {
        map.SyncFileIndex = map.FileIndex;
        map.SyncStreamIndex = map.StreamIndex;
    }
    return map;
}

TParsedMetadataMap ParseMetadataMap(const std::string& value) {
    TParsedMetadataMap map;
    const char* p = value.c_str();
    map.OutFile = ReadCInteger(p);
    map.InFile = ReadCInteger(p);
    return map;
}

double ParseAspect(const std::string& value) {
    const size_t colon = value.find(':');
    if (colon == std::string::npos)
        return std::strtod(value.c_str(), nullptr);
    const long first = std::strtol(value.substr(0, colon).c_str(), nullptr, 10);
    const long second = std::strtol(value.substr(colon + 1).c_str(), nullptr, 10);
    // Example: "16:9" gives about 1.778; "4:0" gives 0.
    return second > 0 ? static_cast<double>(first) / static_cast<double>(second) : 0.0;
}

TMatrix ParseMatrix(const std::string& value) {
    TMatrix matrix{};
    const char* p = value.c_str();
    for (int i = 0; i < 64; ++i) {
        // Each coefficient is read at the cursor, then strchr finds the next comma. Text after the
        // 64th value is ignored; with fewer than 64 values, the exception names the index of the
        // coefficient whose following comma is missing.
        matrix[i] = static_cast<uint16_t>(std::strtol(p, nullptr, 10));
        if (i == 63)
            break;
        p = std::strchr(p, ',');
        if (!p)
            throw FFmpegException(Format("Syntax error in matrix \"%s\" at coeff %d", value.c_str(), i));
        ++p;
    }
    return matrix;
}

uint32_t ParseCodecTag(const std::string& value, const char* lengthMessage) {
    if (value.size() != 4)
        throw std::logic_error(lengthMessage);
    uint32_t tag = 0;
    // Built from the last character down, so for "WXYZ" 'W' ends in bits 0–7 and 'Z' in bits
    // 24–31.
    for (int i = 3; i >= 0; --i)
        tag = (tag << 8) | static_cast<unsigned char>(value[i]);
    return tag;
}

} // namespace tarnel
