/*
 * Turns HDR code values into SDR code values and writes that mapping as a 3D table file.
 * ToneMappedColour decodes PQ or HLG into light relative to reference white, converts the
 * primaries in linear light, compresses the brightest channel with a Möbius curve and scales the
 * other channels by the same factor, then encodes with BT.709's transfer. ToneTableFile samples it
 * on a cube of kToneTableSize points per side, writes the .cube text to a private part file and
 * renames it into a per-transfer, per-peak cache in the temporary folder.
 */
#include "base/ToneCurve.h"

#include "base/FFUtils.h"
#include "base/ToneMapping.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <unistd.h>

namespace tarnel {

namespace {

namespace fs = std::filesystem;

// SMPTE ST 2084: code value → cd/m².
double PqToNits(double code) {
    constexpr double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128;
    constexpr double c1 = 3424.0 / 4096, c2 = 2413.0 / 4096 * 32, c3 = 2392.0 / 4096 * 32;
    const double p = std::pow(std::clamp(code, 0.0, 1.0), 1 / m2);
    // Code 0 gives 0 nits; at code 1, p is 1 and (1 − c1)/(c2 − c3) is 1, giving the full 10000.
    return 10000 * std::pow(std::max(p - c1, 0.0) / (c2 - c3 * p), 1 / m1);
}

// ARIB STD-B67 (HLG): code value → scene light, 0…1.
double HlgToScene(double code) {
    constexpr double a = 0.17883277, b = 1 - 4 * a;
    const double c = 0.5 - a * std::log(4 * a);
    code = std::clamp(code, 0.0, 1.0);
    // The two pieces meet at code 0.5 (scene 1/12); code 1 gives about 1.0.
    return code <= 0.5 ? code * code / 3 : (std::exp((code - c) / a) + b) / 12;
}

// BT.709's transfer: light (0…1) → code value.
double Bt709FromLight(double light) {
    light = std::clamp(light, 0.0, 1.0);
    // Example: light 0.5 gives 1.099 × 0.5^0.45 − 0.099 ≈ 0.705, and light 1 gives 1.
    return light < 0.018 ? 4.5 * light : 1.099 * std::pow(light, 0.45) - 0.099;
}

// A Möbius transform that is the identity up to `knee`, meets it there with the same slope and
// reaches 1 at `peak`.
double Mobius(double x, double knee, double peak) {
    // With peak at most 1 there is no headroom to roll off, so values are only clipped at 1.
    if (x <= knee || peak <= 1)
        return std::min(x, 1.0);
    const double a = -knee * knee * (peak - 1) / (knee * knee - 2 * knee + peak);
    const double b = (knee * knee - 2 * knee * peak + peak) / std::max(peak - 1, 1e-6);
    // Example with knee 0.3 and peak 5: a ≈ −0.080, b ≈ 0.5225; x = 0.3 gives 0.3 and x = 5 gives
    // 1.0.
    return (b * b + 2 * b * knee + knee * knee) / (b - a) * (x + a) / (x + b);
}

// In light relative to reference white, where 1.0 is SDR white.
constexpr double kKnee = 0.3;

} // namespace

std::array<double, 3> ToneMappedColour(AVColorTransferCharacteristic transfer, double peakNits,
                                       const std::array<double, 3>& code) {
    std::array<double, 3> light{};
    if (transfer == AVCOL_TRC_ARIB_STD_B67) {
        // The display light of an HLG picture on a `peakNits` display (BT.2100's OOTF).
        const double gamma = std::max(1.0, 1.2 + 0.42 * std::log10(peakNits / 1000));
        std::array<double, 3> scene{};
        for (int i = 0; i < 3; ++i)
            scene[i] = HlgToScene(code[i]);
        const double luminance = 0.2627 * scene[0] + 0.6780 * scene[1] + 0.0593 * scene[2];
        // Scene white (luminance 1) reaches peakNits exactly; darker pixels are lowered more as
        // gamma grows.
        const double ootf = peakNits * std::pow(std::max(luminance, 1e-9), gamma - 1);
        for (int i = 0; i < 3; ++i)
            light[i] = ootf * scene[i] / kReferenceWhiteNits;
    } else {
        for (int i = 0; i < 3; ++i)
            light[i] = PqToNits(code[i]) / kReferenceWhiteNits;
    }
    // BT.2020 → BT.709, in linear light; colours outside BT.709 are clipped at zero.
    const double r = 1.660491 * light[0] - 0.587641 * light[1] - 0.072850 * light[2];
    const double g = -0.124550 * light[0] + 1.132899 * light[1] - 0.008349 * light[2];
    const double b = -0.018151 * light[0] - 0.100579 * light[1] + 1.118730 * light[2];
    std::array<double, 3> sdr{std::max(r, 0.0), std::max(g, 0.0), std::max(b, 0.0)};
    const double brightest = std::max({sdr[0], sdr[1], sdr[2]});
    // Example: peakNits 1000 over 203 gives a peak of about 4.93, which the curve brings to 1.
    const double peak = std::max(1.0, peakNits / kReferenceWhiteNits);
    // Black or fully clipped colours stay zero and skip the division.
    if (brightest > 0) {
        const double scale = Mobius(brightest, kKnee, peak) / brightest;
        for (double& channel : sdr)
            channel *= scale;
    }
    for (double& channel : sdr)
        channel = Bt709FromLight(channel);
    return sdr;
}

std::string ToneTableFile(AVColorTransferCharacteristic transfer, double peakNits) {
    std::error_code error;
    const fs::path folder = fs::temp_directory_path(error) / "tarnel-tone-tables";
    // An empty result makes the caller fall back to filters that need no table.
    if (error)
        return {};
    // Its error is not checked here; an unwritable folder shows up as a failed write below.
    fs::create_directories(folder, error);
    const fs::path path =
        folder / Format("%s-%.0f-%d-v1.cube", transfer == AVCOL_TRC_ARIB_STD_B67 ? "hlg" : "pq", peakNits,
                        kToneTableSize);
    // An existing file is reused as it is, without reading it.
    if (fs::exists(path, error))
        return path.string();
    // Written aside and renamed into place: a conversion beside this one never reads half a table.
    static std::atomic<int> counter{0};
    // Process id plus a per-process counter keeps writers in this process and in others off the
    // same part file.
    const fs::path part = folder / Format("part-%d-%d.cube", static_cast<int>(getpid()), counter++);
    {
        std::ofstream out(part);
        out << "LUT_3D_SIZE " << kToneTableSize << "\n";
        // Grid points run 0, 1/32, …, 1 for a 33-point side.
        const double step = 1.0 / (kToneTableSize - 1);
        char line[64];
        // Red varies fastest, then green, then blue, the order the .cube format lists entries in.
        for (int b = 0; b < kToneTableSize; ++b)
            for (int g = 0; g < kToneTableSize; ++g)
                for (int r = 0; r < kToneTableSize; ++r) {
                    const std::array<double, 3> sdr =
                        ToneMappedColour(transfer, peakNits, {r * step, g * step, b * step});
                    std::snprintf(line, sizeof line, "%.6f %.6f %.6f\n", sdr[0], sdr[1], sdr[2]);
                    out << line;
                }
        // A failed open or write leaves the stream failed, so nothing half-written is renamed into
        // place.
        if (!out.flush()) {
            fs::remove(part, error);
            return {};
        }
    }
    // If another writer finished first, its complete table is replaced by this equally complete
    // one.
    fs::rename(part, path, error);
    if (error) {
        fs::remove(part, error);
        return {};
    }
    return path.string();
}

} // namespace tarnel
