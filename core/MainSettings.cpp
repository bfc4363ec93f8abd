/*
 * Reads and writes the main settings file through one TIniFile, with no caching: each call goes to
 * the file at that moment. Command-line overrides are kept only in memory. The getters that check
 * an override return it instead of the stored value, and SetOutputFolder writes to its override
 * when one is set. Profile choices live in the section ProfileSection gives for a profile code,
 * and global choices in the settings section. Several getters turn odd stored values into
 * defaults, such as out-of-range volume, jobs and loudness, or unknown choice strings.
 */
#include "MainSettings.h"

#include "Catalogue.h"
#include "GlobalObject.h"
#include "converter/LoudnessMeter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace tarnel {

TMainSettings::TMainSettings(const std::string& fileName)
    : ini_(fileName) {}

std::string TMainSettings::OutputFolder() {
    if (!outputOverride_.empty())
        return outputOverride_;
    // The default is worked out on each call, so it follows the current Videos or home folder
    // until a folder is stored.
    return ini_.ReadString(kSettingsSection, "OutPutDir", TGlobalObject::DefaultOutputFolder());
}

bool TMainSettings::SetOutputFolder(const std::string& folder) {
    // While a run-only folder is set, a new folder only replaces that override, and the stored
    // value stays. The call then always reports success.
    if (!outputOverride_.empty()) {
        outputOverride_ = folder;
        return true;
    }
    return ini_.WriteString(kSettingsSection, "OutPutDir", folder);
}

std::string TMainSettings::SnapshotFolder() {
    return ini_.ReadString(kSettingsSection, "SnapOutPutDir", TGlobalObject::DefaultOutputFolder());
}

// The preferences dialog writes this key as "snapOutPutDir"; keys are matched without regard to case.
bool TMainSettings::SetSnapshotFolder(const std::string& folder) {
    return ini_.WriteString(kSettingsSection, "snapOutPutDir", folder);
}

int32_t TMainSettings::Volume() {
    return ini_.ReadInteger(kSettingsSection, "volume", kDefaultVolume);
}

int32_t TMainSettings::VolumeShown() {
    const int32_t volume = Volume();
    // A stored 200 or -1 shows as 64, while Volume still returns the raw stored value.
    return volume < 0 || volume > 128 ? 64 : volume;
}

bool TMainSettings::SetVolume(int32_t volume) {
    return ini_.WriteInteger(kSettingsSection, "volume", volume);
}

bool TMainSettings::Mute() {
    // Only exactly 1 means muted; "true" is no integer and reads as the default 0.
    return ini_.ReadInteger(kSettingsSection, "mute", 0) == 1;
}

bool TMainSettings::SetMute(bool muted) {
    return ini_.WriteInteger(kSettingsSection, "mute", muted ? 1 : 0);
}

std::string TMainSettings::FormatName() {
    return ini_.ReadString(kSettingsSection, "FormatName", kDefaultFormatName);
}

int32_t TMainSettings::FormatCode() {
    return ini_.ReadInteger(kSettingsSection, "FormatCode", kDefaultFormatCode);
}

bool TMainSettings::SetFormat(const std::string& caption, int32_t code) {
    // Both writes are made before their results are combined, so a failed name write still lets
    // the code be stored. The code is written as decimal text, which ReadInteger reads back.
    const bool nameWritten = ini_.WriteString(kSettingsSection, "FormatName", caption);
    return ini_.WriteString(kSettingsSection, "FormatCode", std::to_string(code)) && nameWritten;
}

bool TMainSettings::SnapFullSize() {
    return ini_.ReadInteger(kSettingsSection, "snapFullSize", 1) == 1;
}

bool TMainSettings::SnapSmallSize() {
    return ini_.ReadInteger(kSettingsSection, "snapSmallSize", 1) == 1;
}

bool TMainSettings::SnapBmp() {
    return ini_.ReadInteger(kSettingsSection, "snapBmp", 1) == 1;
}

bool TMainSettings::SnapJpg() {
    return ini_.ReadInteger(kSettingsSection, "snapJpg", 1) == 1;
}

int32_t TMainSettings::JpegQuality() {
    return ini_.ReadInteger(kSettingsSection, "jpgCmp", 30);
}

int32_t TMainSettings::Priority() {
    return ini_.ReadInteger(kSettingsSection, "priority", 1);
}

void TMainSettings::SetSnapshotChoices(bool fullSize, bool smallSize, bool bmp, bool jpg,
                                       int32_t jpegQuality) {
    // The write results are ignored. A quality of 0 or below keeps the stored one.
    ini_.WriteInteger(kSettingsSection, "snapBmp", bmp ? 1 : 0);
    ini_.WriteInteger(kSettingsSection, "snapJpg", jpg ? 1 : 0);
    ini_.WriteInteger(kSettingsSection, "snapFullSize", fullSize ? 1 : 0);
    ini_.WriteInteger(kSettingsSection, "snapSmallSize", smallSize ? 1 : 0);
    if (jpegQuality > 0)
        ini_.WriteInteger(kSettingsSection, "jpgCmp", jpegQuality);
}

bool TMainSettings::SetPriority(int32_t priority) {
    return ini_.WriteInteger(kSettingsSection, "priority", priority);
}

int32_t TMainSettings::MaximumJobs() {
    // hardware_concurrency may report 0 when unknown, so at least one job is always allowed.
    return static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
}

int32_t TMainSettings::Jobs() {
    // A stored 0 reads as 1, and a stored 16 reads as 4 on a machine that reports 4 threads.
    // SetJobs clamps the same way before writing.
    return std::clamp(ini_.ReadInteger(kSettingsSection, "jobs", 1), 1, MaximumJobs());
}

bool TMainSettings::SetJobs(int32_t jobs) {
    return ini_.WriteInteger(kSettingsSection, "jobs", std::clamp(jobs, 1, MaximumJobs()));
}

TWindowPlacement TMainSettings::WindowPlacement() {
    TWindowPlacement placement;
    placement.Left = ini_.ReadInteger(kSettingsSection, "winLeft", 0);
    placement.Top = ini_.ReadInteger(kSettingsSection, "winTop", 0);
    // Negative sizes read as 0, the never-saved case; Left and Top are kept as read, negatives
    // included.
    placement.Width = std::max(0, ini_.ReadInteger(kSettingsSection, "winWidth", 0));
    placement.Height = std::max(0, ini_.ReadInteger(kSettingsSection, "winHeight", 0));
    placement.Maximized = ini_.ReadInteger(kSettingsSection, "winMaximized", 0) == 1;
    return placement;
}

bool TMainSettings::SetWindowPlacement(const TWindowPlacement& placement) {
    return ini_.WriteInteger(kSettingsSection, "winLeft", placement.Left) &&
           ini_.WriteInteger(kSettingsSection, "winTop", placement.Top) &&
           ini_.WriteInteger(kSettingsSection, "winWidth", placement.Width) &&
           ini_.WriteInteger(kSettingsSection, "winHeight", placement.Height) &&
           ini_.WriteInteger(kSettingsSection, "winMaximized", placement.Maximized ? 1 : 0);
}

std::string TMainSettings::ProfileZoom(int32_t code) {
    if (!zoomOverride_.empty())
        return zoomOverride_;
    return ini_.ReadString(ProfileSection(code), "parazoom", "lbox");
}

std::string TMainSettings::AudioTracks(int32_t code) {
    if (!audioTracksOverride_.empty())
        return audioTracksOverride_;
    return ini_.ReadString(ProfileSection(code), "paraAudioTracks", "First");
}

bool TMainSettings::SetAudioTracks(int32_t code, const std::string& tracks) {
    return ini_.WriteString(ProfileSection(code), "paraAudioTracks", tracks);
}

double TMainSettings::Loudness(int32_t code) {
    if (loudnessOverride_)
        return *loudnessOverride_;
    const double lufs =
        std::strtod(ini_.ReadString(ProfileSection(code), "paraLoudness", "0").c_str(), nullptr);
    return lufs >= kLoudnessTargetLow && lufs <= kLoudnessTargetHigh ? lufs : 0;
}

bool TMainSettings::SetLoudness(int32_t code, double lufs) {
    char text[32];
    // %g keeps up to six significant digits: -16 is written as "-16" and -23.5 as "-23.5".
    std::snprintf(text, sizeof text, "%g", lufs);
    return ini_.WriteString(ProfileSection(code), "paraLoudness", text);
}

namespace {

// A stored choice that is not one of `choices` reads as the first of them.
std::string OneOfChoices(const std::string& value, std::initializer_list<const char*> choices) {
    for (const char* choice : choices)
        if (value == choice)
            return value;
    // The match is exact and case-sensitive, so "off" or "ALWAYS" read as the first choice.
    return *choices.begin();
}

} // namespace

std::string TMainSettings::Deinterlace(int32_t code) {
    const std::string value = !deinterlaceOverride_.empty()
                                  ? deinterlaceOverride_
                                  : ini_.ReadString(ProfileSection(code), "paraDeinterlace", "Auto");
    // An override passes the same check, so an unknown override reads as "Auto" instead of being
    // used.
    return OneOfChoices(value, {"Auto", "Off", "Always"});
}

bool TMainSettings::SetDeinterlace(int32_t code, const std::string& choice) {
    return ini_.WriteString(ProfileSection(code), "paraDeinterlace", choice);
}

std::string TMainSettings::CropBlackBars(int32_t code) {
    const std::string value = !cropBarsOverride_.empty()
                                  ? cropBarsOverride_
                                  : ini_.ReadString(ProfileSection(code), "paraCropBars", "Auto");
    return OneOfChoices(value, {"Auto", "Off"});
}

bool TMainSettings::SetCropBlackBars(int32_t code, const std::string& choice) {
    return ini_.WriteString(ProfileSection(code), "paraCropBars", choice);
}

bool TMainSettings::MeasureQuality() {
    if (qualityOverride_)
        return *qualityOverride_;
    return ini_.ReadBool(kSettingsSection, "quality", false);
}

bool TMainSettings::SetMeasureQuality(bool measure) {
    return ini_.WriteBool(kSettingsSection, "quality", measure);
}

bool TMainSettings::GroupCollapsed(int group) {
    // The group number is the key, so group 3 is key "3" in section lstformat. A missing key means
    // collapsed.
    return ini_.ReadBool(kGroupStateSection, std::to_string(group), true);
}

bool TMainSettings::SetGroupCollapsed(int group, bool collapsed) {
    return ini_.WriteBool(kGroupStateSection, std::to_string(group), collapsed);
}

} // namespace tarnel
