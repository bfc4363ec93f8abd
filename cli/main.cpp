// tarnel-cli: the command-line front end of Tarnel's media engine.
#include "ConvertCommand.h"
#include "FailureOutput.h"
#include "PlayCommand.h"
#include "ProbeCommand.h"
#include "ProfilesCommand.h"
#include "RunCommand.h"
#include "TimeoutOption.h"
#include "base/FFmpegLoader.h"
#include "base/FFmpegLogger.h"
#include "base/MainThread.h"
#include "base/ProcessMemory.h"
#include "converter/LoudnessMeter.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>

namespace {

// Log lines go to stderr as they come, from whichever thread logs them; lines above `least` (less
// severe) are left out. An error line right after the same error line is the engine recording the
// failure it has just logged, and is left out too. With `libraryOnlyVerbose`, the libraries' own
// lines (a demuxer's guess, a decoder's complaint about one damaged picture) are left out unless the
// log level is verbose or above: the engine reports what they mean for the file.
void RouteLogToStderr(tarnel::TLogLevel least, bool libraryOnlyVerbose) {
    // A single mutex serves every logging thread, so lines never interleave and lastLine is
    // touched by one thread at a time; it is static because the callback outlives this function.
    static std::mutex outputMutex;
    tarnel::Logger().SetTriggerEventInMainThread(false);
    tarnel::Logger().SetOnLog([least, libraryOnlyVerbose](const void* sender, uint32_t,
                                                          tarnel::TLogLevel level,
                                                          const std::string& message) {
        // Lower levels are more severe: with least at llWarning, errors and warnings pass and info
        // lines are dropped.
        if (level > least)
            return;
        // A line whose sender is the logger object itself counts as a library line; with
        // libraryOnlyVerbose it passes only when the logger's level is llVerbose or above.
        if (libraryOnlyVerbose && sender == &tarnel::Logger() &&
            tarnel::Logger().LogLevel() < tarnel::llVerbose)
            return;
        std::lock_guard lock(outputMutex);
        // lastLine holds the last line that got past the filters above, whatever its level, so an
        // error line is dropped only when it directly follows the same text.
        static std::string lastLine;
        const bool repeated = level <= tarnel::llError && message == lastLine;
        lastLine = message;
        if (repeated)
            return;
        std::fprintf(stderr, "%s\n", message.c_str());
        // Recording each printed error line lets PrintFailure later leave out an engine message
        // that the terminal already shows.
        if (level <= tarnel::llError)
            tarnel::cli::NoteLoggedError(message);
    });
}

constexpr const char* kTimeoutHelp =
    "Fail an input that gives nothing (a network address that never answers or stalls) after SECONDS "
    "(default 30)";

// --timeout of a command, checked as it is read.
void AddTimeoutOption(CLI::App& command, double& seconds) {
    // capture_default_str puts the current value into the help; the validator passes the text to
    // TimeoutProblem, where an empty result means accepted and any other text is reported by CLI11
    // as a validation error.
    command.add_option("--timeout", seconds, kTimeoutHelp)
        ->type_name("SECONDS")
        ->capture_default_str()
        ->check(CLI::Validator([](std::string& text) { return tarnel::cli::TimeoutProblem(text); }, "",
                               "SECONDS"));
}

int RunCommandLine(int argc, char** argv) {
    tarnel::LimitAllocatorArenas();
    tarnel::InstallMainThreadDispatcher(std::make_shared<tarnel::QueueDispatcher>());

    CLI::App app{"Tarnel's media engine on the command line: convert, probe and play media files."};
    app.set_version_flag("--version", std::string("tarnel-cli ") + TARNEL_VERSION);
    // The default is "info", but convert also asks whether --loglevel was given at all, so naming
    // the default still changes what convert shows.
    std::string logLevel = "info";
    app.add_option("--loglevel", logLevel,
                   "Log level: quiet, panic, fatal, error, warning, info, verbose, debug or a number")
        ->capture_default_str();

    CLI::App* run = app.add_subcommand(
        "run", "Configure the engine with its command line: -NAME VALUE options, -i FILE inputs and output "
               "file names, in order (e.g. run -i in.mp4 -vcodec libx264 out.mkv)");
    bool join = false;
    run->add_flag("--join", join, "The output joins all inputs into one file");
    // Each command keeps its own timeout variable, starting at TInputWatch::kDefaultSeconds.
    double runTimeout = tarnel::TInputWatch::kDefaultSeconds;
    AddTimeoutOption(*run, runTimeout);
    // prefix_command sends everything from the first argument that is not one of run's own into
    // remaining(), because the engine's -NAME VALUE arguments are not CLI11 options; that is why
    // --join and --timeout are picked out again by hand below.
    run->prefix_command();

    CLI::App* probe =
        app.add_subcommand("probe", "Describe media files: container, size, duration, tags and streams");
    std::vector<std::string> probeFiles;
    probe->add_option("FILE", probeFiles, "Media files to describe")->required();
    double probeTimeout = tarnel::TInputWatch::kDefaultSeconds;
    AddTimeoutOption(*probe, probeTimeout);

    CLI::App* play = app.add_subcommand(
        "play", "Play a media file in a window of its own (with SDL's dummy drivers where there is no "
                "display) and print each event as a line: state play|pause|resume|step|end|stop, "
                "position SECONDS. Closes after the end");
    tarnel::cli::PlayOptions playOptions;
    // These are plain locals, copied into playOptions only when their option was given, so an
    // absent --seek or --until leaves the PlayOptions field at its own default rather than 0.
    double seekSeconds = 0;
    double untilSeconds = 0;
    play->add_option("FILE", playOptions.file, "Media file to play")->required();
    CLI::Option* seek =
        play->add_option("--seek", seekSeconds, "Seek to SECONDS right after opening")->type_name("SECONDS");
    CLI::Option* until =
        play->add_option("--until", untilSeconds, "Close once a reported position reaches SECONDS")
            ->type_name("SECONDS");
    play->add_option("--snapshot", playOptions.snapshot,
                     "Once the position reaches SECONDS, write the picture shown as a 24-bit BMP file")
        ->type_name("SECONDS:PATH.bmp");
    play->add_flag("--no-audio", playOptions.noAudio, "Play without sound");
    play->add_flag("--no-video", playOptions.noVideo, "Play without pictures or subtitles");

    CLI::App* convert = app.add_subcommand(
        "convert", "Convert files with an output profile of the catalogue (see profiles), with the desktop "
                   "program's settings; one progress line and one summary line per file");
    tarnel::cli::ConvertOptions convertOptions;
    // ConvertOptions starts at -1, but required() means parsing fails without a code, so
    // ConvertFiles always gets one from the user.
    convert->add_option("--profile", convertOptions.profile, "Profile code (tarnel-cli profiles lists them)")
        ->required()
        ->type_name("CODE");
    convert
        ->add_option("--out", convertOptions.outputFolder,
                     "Output folder for this run (default: the desktop "
                     "program's output folder)")
        ->type_name("DIR");
    convert->add_option("--start", convertOptions.startSeconds, "Start converting at SECONDS into each file")
        ->type_name("SECONDS")
        ->check(CLI::NonNegativeNumber);
    convert
        ->add_option("--length", convertOptions.lengthSeconds,
                     "Convert SECONDS of each file (default: to the end)")
        ->type_name("SECONDS")
        ->check(CLI::NonNegativeNumber);
    convert
        ->add_option("--adjust", convertOptions.adjust,
                     "Picture settings BRIGHTNESS:CONTRAST:SATURATION:EXPOSURE (unchanged: 255:0:255:0)")
        ->type_name("B:C:S:X");
    convert
        ->add_option("--crop", convertOptions.crop,
                     "Cut source pixels off the picture TOP:BOTTOM:LEFT:RIGHT (made even); auto: cut the "
                     "black bars found where the output keeps the picture's size; none: cut nothing. "
                     "Default: the profile's setting (auto)")
        ->type_name("auto|none|T:B:L:R");
    convert
        ->add_option("--deinterlace", convertOptions.deinterlace,
                     "auto: deinterlace what a look at the pictures finds interlaced, and return "
                     "telecined film to 23.976 pictures a second; off: leave the pictures as they are; "
                     "on: always deinterlace. Default: the profile's setting (auto)")
        ->check(CLI::IsMember({"auto", "off", "on"}));
    convert
        ->add_option("--zoom", convertOptions.zoom,
                     "Fit the picture into the profile's size: full (stretch), lbox (letterbox), pan (pan "
                     "and scan to 4:3) or center (pad without scaling); default: the profile's setting")
        ->check(CLI::IsMember({"full", "lbox", "pan", "center"}));
    convert
        ->add_option("--audio-tracks", convertOptions.audioTracks,
                     "Keep the first audio track, or all of them where the container holds several (MKV, "
                     "MP4, MOV, TS, WebM); default: the profile's setting")
        ->check(CLI::IsMember({"first", "all"}));
    convert
        ->add_option(
            "--layer", convertOptions.layers,
            "A watermark layer, repeatable: text=…,x=,y=,font=,size=,bold=,italic=,underline=,strike=,"
            "color=#rrggbb,back=#rrggbb,alpha=0..255,from=,to= (seconds), or image=FILE,x=,y=,alpha=")
        ->type_name("KEY=VALUE,...");
    // CLI::Range accepts 1 to 64 inclusive; the default of 1 converts one file at a time.
    convert->add_option("--jobs", convertOptions.jobs, "Convert N files side by side (default 1)")
        ->type_name("N")
        ->check(CLI::Range(1, 64));
    convert
        ->add_option("--loudness", convertOptions.loudness,
                     "Normalise each file's loudness (EBU R128) to LUFS, from -70 to -5 (-23 for broadcast, "
                     "-16 for streaming and podcasts), with true peaks at most -1 dBTP; the sound is "
                     "measured first. Default: the profile's setting")
        ->type_name("LUFS")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                double lufs = 0;
                // lexical_cast rejects text that is not a number, such as "-20x", and the range
                // check rejects values such as -80 or 0. The 0 that ConvertOptions reads as "the
                // profile's setting" is therefore reached only by leaving --loudness out.
                if (!CLI::detail::lexical_cast(text, lufs) || lufs < tarnel::kLoudnessTargetLow ||
                    lufs > tarnel::kLoudnessTargetHigh)
                    return "expected a loudness from -70 to -5 LUFS, got \"" + text + "\"";
                return {};
            },
            "LUFS"));
    convert->add_flag("--quality", convertOptions.quality,
                      "Measure PSNR and SSIM of each video output against its source, after the same trim "
                      "and crop, at the output's size");
    convert->add_flag("--keep-names", convertOptions.keepNames,
                      "Name each output as its source (name.ext, without \"_(new)\"); an existing file "
                      "is never overwritten, and that source is reported as failed");
    convert->add_flag("--skip-existing", convertOptions.skipExisting,
                      "Skip a source whose output exists already (outputs are only ever complete): run "
                      "the same command again to finish what is missing");
    convert->add_flag("--json", convertOptions.json,
                      "One JSON object per file on standard output (source, output, status, reason, "
                      "seconds, speed, size, loudness, quality, pictures); progress goes to standard error");
    AddTimeoutOption(*convert, convertOptions.timeoutSeconds);
    // The list is required, so convert with no files fails parsing.
    convert
        ->add_option("FILE", convertOptions.files,
                     "Media files, or folders whose files (and their subfolders') are converted")
        ->required();

    CLI::App* profiles =
        app.add_subcommand("profiles", "List the output profiles: code and caption, by group");
    // On a parse error, --help or --version, CLI11_PARSE returns CLI11's exit code from here,
    // before any library is loaded.
    CLI11_PARSE(app, argc, argv);

    // convert draws its own progress lines: the engine's reports come only when asked for.
    const bool quietEngine = convert->parsed() && app.get_option("--loglevel")->count() == 0;
    // Library-only lines are held back for convert alone; the other commands get every line down
    // to debug that the logger's own level lets through.
    RouteLogToStderr(quietEngine ? tarnel::llWarning : tarnel::llDebug, convert->parsed());
    // play loads the player libraries, and every other command, including the help shown without a
    // subcommand, loads the converter libraries; on failure the loader's message is printed and
    // the status is 1.
    if (!tarnel::Loader().LoadSet(play->parsed() ? tarnel::kPlayerLibraries : tarnel::kConverterLibraries)) {
        std::cerr << tarnel::Loader().LastLoadError() << "\n";
        return 1;
    }
    try {
        // The level is applied only after the libraries load; an unknown name throws, and the run
        // ends with "Invalid log level" and status 1.
        tarnel::Logger().SetLogLevelByName(logLevel);
    } catch (const std::exception& e) {
        std::cerr << "Invalid log level: " << e.what() << "\n";
        return 1;
    }
    if (run->parsed()) {
        std::vector<std::string> engineArgs;
        // Options that follow the first engine argument stay in remaining(), so they are scanned
        // here; e.g. run -i a.mp4 --timeout 5 out.mkv sets a 5-second timeout and passes -i a.mp4
        // out.mkv to the engine.
        const std::vector<std::string> rest = run->remaining();
        for (size_t i = 0; i < rest.size(); ++i) {
            if (rest[i] == "--join") {
                join = true;
            } else if (rest[i] == "--timeout") {
                // A --timeout at the very end has no value, and the empty text is checked like any
                // other value.
                const std::string value = i + 1 < rest.size() ? rest[++i] : std::string();
                if (const std::string problem = tarnel::cli::TimeoutProblem(value); !problem.empty()) {
                    std::cerr << "--timeout: " << problem << "\n";
                    return static_cast<int>(CLI::ExitCodes::ValidationError);
                }
                // The ParseTimeout result is dereferenced only after TimeoutProblem has accepted
                // the same text.
                runTimeout = *tarnel::cli::ParseTimeout(value);
            } else {
                engineArgs.push_back(rest[i]);
            }
        }
        return tarnel::cli::RunEngine(engineArgs, join, runTimeout);
    }
    // The first parsed subcommand in this order decides the run.
    if (convert->parsed())
        return tarnel::cli::ConvertFiles(convertOptions, std::cout, std::cerr);
    if (profiles->parsed()) {
        tarnel::cli::ListProfiles(std::cout);
        return 0;
    }
    if (probe->parsed())
        return tarnel::cli::ProbeFiles(probeFiles, std::cout, std::cerr, probeTimeout);
    if (play->parsed()) {
        // count() rather than the value decides, so --seek 0 is still passed on.
        if (seek->count() > 0)
            playOptions.seekSeconds = seekSeconds;
        if (until->count() > 0)
            playOptions.untilSeconds = untilSeconds;
        return tarnel::cli::RunPlayCommand(playOptions, std::cout, std::cerr);
    }
    // With no subcommand, the help is printed and the status is 0.
    std::cout << app.help();
    return 0;
}

} // namespace

// What escapes a command (memory that ran out, say) ends it with its message, not an abort.
int main(int argc, char** argv) {
    try {
        return RunCommandLine(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "tarnel-cli: " << e.what() << "\n";
        // The status is 1, the same as a command's own failure.
        return 1;
    }
}
