/*
 * Chooses and claims output file names for conversions and makes sure the output folder exists. A
 * name counts as taken when a file or link is there, when the caller reserved it, or when
 * TOutputClaim::InUse reports it. FreeOutputName counts up through the "_(new…)" names past taken
 * ones. ClaimOutputName hands the chosen name to a TOutputClaim, picking again until the claim is
 * granted or fails.
 */
#include "OutputNaming.h"

#include "GlobalObject.h"
#include "MainSettings.h"
#include "ShellServices.h"

#include <algorithm>
#include <filesystem>

namespace tarnel {

namespace fs = std::filesystem;

namespace {

bool FolderExistsOrCreated(const std::string& folder) {
    std::error_code ec;
    if (fs::is_directory(folder, ec))
        return true;
    fs::create_directories(folder, ec);
    return fs::is_directory(folder, ec);
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link still counts as an existing file
    // and its name is skipped.
    return fs::exists(fs::symlink_status(path, ec));
}

} // namespace

std::string FreeOutputName(const std::string& base, const std::string& suffix,
                           const std::vector<std::string>& reserved) {
    const auto taken = [&](const std::string& name) {
        return FileExists(name) || std::find(reserved.begin(), reserved.end(), name) != reserved.end() ||
               TOutputClaim::InUse(name);
    };
    std::string candidate = base + "_(new)" + suffix;
    // With base "/out/clip" and suffix ".mp4", the tries are "/out/clip_(new).mp4", then
    // "/out/clip_(new_1).mp4", "_(new_2)" and so on.
    for (int n = 1; taken(candidate); ++n)
        candidate = base + "_(new_" + std::to_string(n) + ")" + suffix;
    return candidate;
}

std::string FirstOutputName(const std::string& base, const std::string& suffix, bool keepNames) {
    return keepNames ? base + suffix : base + "_(new)" + suffix;
}

TClaimResult ClaimOutputName(const std::string& base, const std::string& suffix, bool keepNames,
                             const std::vector<std::string>& reserved, TOutputClaim& claim,
                             std::string& error) {
    if (keepNames) {
        // Only the reserved list is checked here; every other refusal comes from Claim.
        if (std::find(reserved.begin(), reserved.end(), base + suffix) != reserved.end())
            return TClaimResult::Taken;
        return claim.Claim(base + suffix, error);
    }
    // Another process may take a free name between the look and the claim: then the next one.
    for (;;) {
        const std::string name = FreeOutputName(base, suffix, reserved);
        const TClaimResult result = claim.Claim(name, error);
        if (result == TClaimResult::Claimed || result == TClaimResult::Failed)
            return result;
    }
}

std::string FolderOrDefault(const std::string& folder, const std::function<void(const std::string&)>& store,
                            TShellServices& services) {
    std::string usable = folder;
    if (!FolderExistsOrCreated(usable)) {
        const std::string fallback = TGlobalObject::DefaultOutputFolder();
        services.ShowMessage("Cannot create output directory:" + folder +
                                 ".It will create default directory " + fallback + "!",
                             "Warning", TMessageIcon::Warning);
        // The fallback's creation is not checked; the fallback is stored and used either way.
        FolderExistsOrCreated(fallback);
        store(fallback);
        usable = fallback;
    }
    if (usable.empty() || usable.back() != '/')
        usable += '/';
    return usable;
}

std::string OutputBase(const std::string& sourceFile, TMainSettings& settings, TShellServices& services) {
    const std::string folder = FolderOrDefault(
        settings.OutputFolder(),
        [&settings](const std::string& fallback) { settings.SetOutputFolder(fallback); }, services);
    // stem drops only the last extension, so "/in/movie.part1.mkv" gives "movie.part1".
    return folder + fs::path(sourceFile).stem().string();
}

} // namespace tarnel
