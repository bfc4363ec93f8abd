// Loudness normalisation through the conversion component: generated sound at known loudness is
// converted to a target and measured back with the libraries' own EBU R128 meter.
#include "TestSupport.h"
#include "Waiting.h"
#include "base/FFmpegException.h"
#include "base/FFmpegLoader.h"
#include "base/MainThread.h"
#include "converter/FFConverter.h"
#include "converter/LoudnessMeter.h"

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

using namespace tarnel;

namespace {

// One rate serves both the WAV header and Sample's seconds-to-samples count, so every generated
// file is 48 kHz.
constexpr int kRate = 48000;
constexpr double kPi = 3.14159265358979323846;

using TSignal = std::function<double(double seconds)>;

// A 32-bit float stereo WAV file.
void WriteWav(const std::filesystem::path& path, const std::vector<float>& mono) {
    // Writes a 44-byte header and then the data; the put lambdas write each field's bytes as the
    // host holds them in memory.
    std::ofstream out(path, std::ios::binary);
    const auto put32 = [&](uint32_t v) {
        out.write(reinterpret_cast<const char*>(&v), 4);
    };
    const auto put16 = [&](uint16_t v) {
        out.write(reinterpret_cast<const char*>(&v), 2);
    };
    // Data size is samples × 2 channels × 4 bytes, e.g. 4 s gives 192000 samples and 1536000
    // bytes.
    const uint32_t bytes = static_cast<uint32_t>(mono.size() * 2 * sizeof(float));
    out.write("RIFF", 4);
    // The RIFF size counts "WAVE", the 24-byte fmt chunk and the 8-byte data chunk header (36
    // bytes), plus the samples.
    put32(36 + bytes);
    out.write("WAVEfmt ", 8);
    put32(16);
    put16(3); // IEEE float
    put16(2);
    put32(kRate);
    // Byte rate is rate × block align, where block align is 2 channels × 4 bytes = 8.
    put32(kRate * 8);
    put16(8);
    put16(32);
    out.write("data", 4);
    put32(bytes);
    // Each mono sample is written twice, so left and right carry the same signal.
    for (float sample : mono) {
        out.write(reinterpret_cast<const char*>(&sample), sizeof sample);
        out.write(reinterpret_cast<const char*>(&sample), sizeof sample);
    }
}

// The count truncates seconds × kRate, e.g. 0.2 s gives 9600 samples; gain scales the amplitude
// linearly.
std::vector<float> Sample(const TSignal& signal, double seconds, double gain = 1.0) {
    std::vector<float> samples(static_cast<size_t>(seconds * kRate));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(gain * signal(static_cast<double>(i) / kRate));
    return samples;
}

double Tone(double t) {
    // At amplitude 0.5 this tone measures near -6 LUFS, which the trimmed-file test builds its -40
    // and -10 LUFS steps on.
    return 0.5 * std::sin(2 * kPi * 997 * t);
}

// Voiced syllables four a second with a pause after every fourth: a sound with speech's peaks and
// gaps, which the meter's gating must see through.
double Speech(double t) {
    // syllable is the phase within the current quarter second; pause silences every fifth quarter,
    // e.g. t = 1.1 gives 4.4 and 4 % 5 == 4.
    const double syllable = std::fmod(t * 4, 1.0);
    const bool pause = static_cast<int>(t * 4) % 5 == 4;
    // sin² rises from zero and falls back within each quarter second, giving each syllable a soft
    // onset and end.
    const double envelope = pause ? 0 : std::pow(std::sin(kPi * syllable), 2);
    // The pitch glides between 100 and 140 Hz over a two-second cycle.
    const double pitch = 120 + 20 * std::sin(2 * kPi * 0.5 * t);
    double voice = 0;
    // Harmonics 1 to 11 at 1/n amplitude give a buzzy, voice-like spectrum rather than a pure
    // tone.
    for (int harmonic = 1; harmonic < 12; ++harmonic)
        voice += std::sin(2 * kPi * pitch * harmonic * t) / harmonic;
    return 0.15 * envelope * voice;
}

// A full-scale 40 Hz square wave: loud peaks, and (the meter weighting low notes down) a loudness
// well below them, so a loud target needs the limiter.
double LowSquare(double t) {
    // Each 25 ms period spends its first half at +0.99 and its second half at -0.99.
    return std::fmod(t * 40, 1.0) < 0.5 ? 0.99 : -0.99;
}

// Writes `signal` at `lufs` (measured, then scaled).
void WriteAtLoudness(const std::filesystem::path& path, const TSignal& signal, double lufs, double seconds) {
    // Two passes: the unscaled signal is measured, then rewritten with a gain of 10^((lufs −
    // measured)/20), e.g. measured -9 LUFS to reach -23 gives 10^(-14/20) ≈ 0.2.
    WriteWav(path, Sample(signal, seconds));
    const TLoudness raw = MeasureLoudness({path.string()});
    // A failed ASSERT here returns from this void helper, leaving the unscaled file; the caller's
    // later checks then fail too.
    ASSERT_EQ(raw.Verdict, TLoudnessVerdict::Measured);
    WriteWav(path, Sample(signal, seconds, std::pow(10.0, (lufs - raw.Integrated) / 20)));
}

class Loudness : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(converter_.LoadLibraries("")) << converter_.LastError(); }

    // Converts in the calling thread; the task's final report.
    TTerminateInfo Convert(const std::filesystem::path& source, const std::filesystem::path& output,
                           double target, int64_t startUs = AV_NOPTS_VALUE,
                           int64_t durationUs = AV_NOPTS_VALUE) {
        // Stays default-constructed if no task report arrives, which the callers' Finished checks
        // catch.
        TTerminateInfo report;
        converter_.OnTerminate = [&](TCustomFFConverter&, const TTerminateInfo& info) {
            // Skips the final report (index -1) so only the task's own report is returned.
            if (info.TaskIndex >= 0)
                report = info;
        };
        // Clearing first makes the new task index 0 on every call.
        converter_.ClearTasks();
        TInputOptions input;
        // AV_NOPTS_VALUE for start and duration means the whole file is converted.
        input.StartTime = startUs;
        const int task = converter_.AddTask(source.string(), &input);
        EXPECT_GE(task, 0) << converter_.LastError();
        TOutputOptions options;
        options.LoudnessTarget = target;
        options.Duration = durationUs;
        EXPECT_TRUE(converter_.SetOutputFile(task, output.string(), &options)) << converter_.LastError();
        // The handler captures report by reference, so this relies on StartTask(0) running the
        // task and its handlers before returning.
        converter_.StartTask(0);
        return report;
    }

    TFFConverter converter_;
    test::TempDir dir_;
};

TEST_F(Loudness, TonesAndSpeechReachEachTargetWithinOneLu) {
    struct Case {
        const char* name;
        TSignal signal;
        double sourceLufs;
        double target;
        const char* extension;
    };
    const std::vector<Case> cases = {
        {"tone", Tone, -40, -23, "wav"},     {"tone", Tone, -23, -16, "wav"},
        {"tone", Tone, -6, -23, "wav"},      {"tone", Tone, -6, -16, "m4a"},
        {"speech", Speech, -40, -16, "wav"}, {"speech", Speech, -40, -23, "m4a"},
        {"speech", Speech, -23, -16, "wav"}, {"speech", Speech, -6, -23, "wav"},
        {"speech", Speech, -6, -16, "mp3"},
    };
    // Each case writes a fresh source.wav over the last, so the cases do not depend on each other.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.sourceLufs) + " LUFS to " +
                     std::to_string(c.target) + " LUFS, " + c.extension);
        const auto source = dir_ / "source.wav";
        WriteAtLoudness(source, c.signal, c.sourceLufs, 4.0);
        const auto output = dir_ / (std::string("out.") + c.extension);
        const TTerminateInfo report = Convert(source, output, c.target);
        ASSERT_TRUE(report.Finished && !report.Failed) << report.ErrorMessage;
        // report.Loudness holds the source as the conversion measured it before adjusting.
        EXPECT_NEAR(report.Loudness.Integrated, c.sourceLufs, 0.5); // the source as measured first
        const TLoudness result = MeasureLoudness({output.string()});
        EXPECT_NEAR(result.Integrated, c.target, 1.0);
        // Whatever the gain, the result must stay under the component's true-peak ceiling.
        EXPECT_LE(result.TruePeak, kTruePeakCeiling);
        EXPECT_NEAR(result.Seconds, 4.0, 0.1);
    }
}

TEST_F(Loudness, ALoudSquareWaveIsLimitedBelowTheTruePeakCeiling) {
    const auto source = dir_ / "square.wav";
    WriteWav(source, Sample(LowSquare, 4.0));
    const TLoudness before = MeasureLoudness({source.string()});
    // Sample peaks are 0.99, but the true peak between samples measures above 0 dBTP.
    ASSERT_GT(before.TruePeak, 0.0); // over full scale between the samples
    for (const char* extension : {"wav", "mp3"}) {
        SCOPED_TRACE(extension);
        const auto output = dir_ / (std::string("square_out.") + extension);
        // At -5 LUFS the gain needed would push the peaks past the ceiling, so the limiter must
        // act.
        const TTerminateInfo report = Convert(source, output, -5);
        ASSERT_TRUE(report.Finished && !report.Failed) << report.ErrorMessage;
        const TLoudness result = MeasureLoudness({output.string()});
        EXPECT_LE(result.TruePeak, kTruePeakCeiling);
        EXPECT_NEAR(result.Integrated, -5, 1.0);
    }
}

TEST_F(Loudness, OnlyTheKeptPartOfATrimmedFileIsMeasured) {
    // Two seconds at -40 LUFS, then four at -10 LUFS; the kept part is the loud one.
    std::vector<float> quiet = Sample(Tone, 2.0, std::pow(10.0, -34.0 / 20));
    // Tone at about -6 LUFS scaled by -34 dB and -4 dB gives the -40 and -10 LUFS steps.
    const std::vector<float> loud = Sample(Tone, 4.0, std::pow(10.0, -4.0 / 20));
    quiet.insert(quiet.end(), loud.begin(), loud.end());
    const auto source = dir_ / "steps.wav";
    WriteWav(source, quiet);
    // Start 2.5 s and duration 3 s keep 2.5–5.5 s, all inside the loud part (2–6 s), so the
    // measurement should read -10.
    const TTerminateInfo report = Convert(source, dir_ / "steps_out.wav", -23, 2500000, 3000000);
    ASSERT_TRUE(report.Finished && !report.Failed) << report.ErrorMessage;
    EXPECT_NEAR(report.Loudness.Integrated, -10, 0.5);
    const TLoudness result = MeasureLoudness({(dir_ / "steps_out.wav").string()});
    EXPECT_NEAR(result.Integrated, -23, 1.0);
    EXPECT_NEAR(result.Seconds, 3.0, 0.1);
}

TEST_F(Loudness, SoundWithoutAFigureIsLeftAsItIs) {
    struct Case {
        const char* name;
        std::vector<float> samples;
        TLoudnessVerdict verdict;
        const char* text;
    };
    // Three seconds of zeros give the Silent verdict; 200 ms of tone gives TooShort.
    const std::vector<Case> cases = {
        {"digital silence", std::vector<float>(3 * kRate, 0.0f), TLoudnessVerdict::Silent, "silent"},
        {"200 ms", Sample(Tone, 0.2), TLoudnessVerdict::TooShort, "too short to measure"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto source = dir_ / "plain.wav";
        WriteWav(source, c.samples);
        const TTerminateInfo report = Convert(source, dir_ / "plain_out.wav", -16);
        ASSERT_TRUE(report.Finished && !report.Failed) << report.ErrorMessage;
        EXPECT_EQ(report.Loudness.Verdict, c.verdict);
        EXPECT_EQ(LoudnessText(report.Loudness), c.text);
        // No verdict with a figure means no loudness filter is built for the target.
        EXPECT_EQ(LoudnessFilter(report.Loudness, -16), "");
        const TLoudness result = MeasureLoudness({(dir_ / "plain_out.wav").string()});
        // Digital silence has a true peak of minus infinity, which EXPECT_NEAR cannot compare.
        if (std::isinf(report.Loudness.TruePeak))
            EXPECT_TRUE(std::isinf(result.TruePeak)); // still silence
        else
            EXPECT_NEAR(result.TruePeak, report.Loudness.TruePeak, 0.1); // the level unchanged
    }
}

TEST_F(Loudness, AFileWithoutSoundHasNoFigure) {
    const TLoudness none = MeasureLoudness({test::Fixtures().videoOnly});
    EXPECT_EQ(none.Verdict, TLoudnessVerdict::NoSound);
    EXPECT_EQ(LoudnessText(none), "");
    // A missing file throws rather than returning a verdict.
    EXPECT_THROW(MeasureLoudness({(dir_ / "missing.wav").string()}), FFmpegException);
}

TEST_F(Loudness, AStopWhileMeasuringEndsTheTaskAsStoppedWithNoOutput) {
    const auto source = dir_ / "long.wav";
    // A minute of speech keeps the measuring pass busy long enough to stop it mid-way.
    WriteWav(source, Sample(Speech, 60.0));
    std::vector<TTerminateInfo> reports;
    // The measuring pass's first report holds the task until the test is about to stop it, so the
    // stop comes while the pass still has nearly all of its minute to read, however slow the machine.
    std::mutex passMutex;
    std::condition_variable passChanged;
    bool measuring = false, stopping = false; // guarded by passMutex
    converter_.SetTriggerEventInMainThread(false);
    converter_.OnProgress = [&](TCustomFFConverter&, PProgressInfo info) {
        // Only the measuring phase blocks; later conversion reports pass straight through.
        if (info->Phase != TTaskPhase::MeasuringLoudness)
            return;
        std::unique_lock lock(passMutex);
        measuring = true;
        passChanged.notify_all();
        // kHangBound caps the wait, so the worker is released even if the test never sets
        // stopping.
        passChanged.wait_for(lock, test::kHangBound, [&] { return stopping; });
    };
    std::mutex mutex;
    converter_.OnTerminate = [&](TCustomFFConverter&, const TTerminateInfo& info) {
        std::lock_guard lock(mutex);
        reports.push_back(info);
    };
    const int task = converter_.AddTask(source.string());
    TOutputOptions options;
    options.LoudnessTarget = -23;
    const auto output = dir_ / "long_out.wav";
    ASSERT_TRUE(converter_.SetOutputFile(task, output.string(), &options));
    converter_.StartTask(1);
    bool measured = false;
    {
        std::unique_lock lock(passMutex);
        measured = passChanged.wait_for(lock, test::kHangBound, [&] { return measuring; });
        // Set even when waiting timed out, so the progress handler is never left blocked.
        stopping = true;
    }
    passChanged.notify_all();
    // Stop(true) comes while the measuring pass is still held in its first report.
    converter_.Stop(true);
    ASSERT_TRUE(measured) << "the measuring pass reported nothing";
    // ClearTasks is accepted only after the run is over, so the reports below are complete.
    converter_.ClearTasks();
    std::lock_guard lock(mutex);
    ASSERT_FALSE(reports.empty());
    EXPECT_FALSE(reports.front().Finished);
    EXPECT_FALSE(reports.front().Failed) << reports.front().ErrorMessage;
    // Stopped while measuring, the task never reached writing, so no output file exists.
    EXPECT_FALSE(std::filesystem::exists(output));
}

} // namespace
