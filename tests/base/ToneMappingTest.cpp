// The peak brightness HDR metadata gives, and the tone-mapping chain built from it.
#include "base/ToneMapping.h"

#include "base/ToneCurve.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace tarnel {
namespace {

TEST(ToneMapping, ThePeakComesFromPlausibleMetadataOnly) {
    struct Case {
        const char* name;
        // A maximum content light level of 0 (or a negative case value) means the light struct has
        // no usable value.
        int maxCll;      // -1: no content light metadata
        int displayPeak; // -1: no mastering display metadata; 0 … as its luminance
        double peak;
    };
    // The expected behaviour: a plausible content light level wins over the display (4000 over
    // 1000). A zero or absurd level falls back to the display's peak. A display above PQ's 10000
    // cd/m² ceiling, or only a level below SDR white, gives 0, meaning no peak.
    const Case cases[] = {
        {"none", -1, -1, 0},
        {"content light level", 4000, 1000, 4000},
        {"a zero content light level leaves the display's", 0, 1000, 1000},
        {"an absurd content light level leaves the display's", 50000, 600, 600},
        {"both zero", 0, 0, 0},
        {"a display beyond PQ's ceiling", -1, 20000, 0},
        {"below SDR's white", 80, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AVContentLightMetadata light{};
        // A negative case value is stored as 0, so the unsigned field never receives a negative
        // number.
        light.MaxCLL = c.maxCll > 0 ? static_cast<unsigned>(c.maxCll) : 0;
        AVMasteringDisplayMetadata display{};
        display.has_luminance = 1;
        // The display peak is a rational {n, 1}; `std::max` keeps the "no display" cases from
        // storing -1, although their pointer is null anyway.
        display.max_luminance = {std::max(0, c.displayPeak), 1};
        EXPECT_DOUBLE_EQ(
            MetadataPeakNits(c.maxCll >= 0 ? &light : nullptr, c.displayPeak >= 0 ? &display : nullptr),
            c.peak);
    }
    AVMasteringDisplayMetadata broken{};
    broken.has_luminance = 1;
    // A zero denominator must yield 0 rather than a division result.
    broken.max_luminance = {1000, 0};
    EXPECT_EQ(MetadataPeakNits(nullptr, &broken), 0) << "a luminance with a zero denominator";
}

TEST(ToneMapping, TheChainUsesATableOrLinearLight) {
    const std::string pq =
        ToneMapFilterText(AVCOL_TRC_SMPTE2084, AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG, 1000);
    // `rfind(..., 0) == 0` checks a prefix: PQ content is expected to go to 16-bit planar RGB and
    // then through a 3D table read from a file.
    EXPECT_EQ(pq.rfind("format=gbrp16le,lut3d=file='", 0), 0u) << pq;
    const std::string table = ToneTableFile(AVCOL_TRC_SMPTE2084, 1000);
    ASSERT_FALSE(table.empty());
    // The table file from `ToneTableFile` must be the same path named in the filter text.
    EXPECT_NE(pq.find(table), std::string::npos);
    EXPECT_GT(std::filesystem::file_size(table), 35937u * 20) << "33 × 33 × 33 colours";
    // Constant-luminance BT.2020 has no matrix the scaler knows: through linear light.
    const std::string cl =
        ToneMapFilterText(AVCOL_TRC_ARIB_STD_B67, AVCOL_SPC_BT2020_CL, AVCOL_RANGE_JPEG, 100);
    EXPECT_NE(cl.find("tin=arib-std-b67:min=2020_cl:pin=2020:rin=full"), std::string::npos) << cl;
    // A requested peak of 100 cd/m² is still expected to appear as 1 in the linear-light chain.
    EXPECT_NE(cl.find("peak=1,"), std::string::npos) << "never below SDR's white: " << cl;
}

TEST(ToneMapping, TheCurveKeepsBlackWhiteAndGreys) {
    const double white = 0.5807; // PQ's code value for 203 cd/m²
    const auto grey = [](const std::array<double, 3>& c) {
        return c[0];
    };
    // At a peak of 203 cd/m² there is nothing above white: black must stay 0 and white must map to
    // 1.
    EXPECT_NEAR(grey(ToneMappedColour(AVCOL_TRC_SMPTE2084, 203, {0, 0, 0})), 0, 1e-6);
    EXPECT_NEAR(grey(ToneMappedColour(AVCOL_TRC_SMPTE2084, 203, {white, white, white})), 1.0, 0.01)
        << "with nothing above white, white stays white";
    const std::array<double, 3> rolled = ToneMappedColour(AVCOL_TRC_SMPTE2084, 1000, {white, white, white});
    EXPECT_GT(rolled[0], 0.8) << "a 1000 cd/m² peak costs white only a little";
    EXPECT_LT(rolled[0], 1.0);
    EXPECT_NEAR(rolled[1], rolled[0], 1e-5) << "a grey stays grey";
    EXPECT_NEAR(rolled[2], rolled[0], 1e-5);
    // 0.7518 is PQ's code value near 1000 cd/m², so at a 1000 cd/m² peak it should reach 1.
    EXPECT_NEAR(grey(ToneMappedColour(AVCOL_TRC_SMPTE2084, 1000, {0.7518, 0.7518, 0.7518})), 1.0, 0.01)
        << "the peak itself reaches SDR's white";
    // Starting at -1 lets the first sample pass; after that, each step of 0.05 must give no darker
    // a result than the one before.
    double previous = -1;
    for (double code = 0; code <= 1.0; code += 0.05) {
        const double value = grey(ToneMappedColour(AVCOL_TRC_SMPTE2084, 1000, {code, code, code}));
        EXPECT_GE(value, previous) << code;
        previous = value;
    }
    // HLG's reference white (75 % of the signal) is PQ's 203 cd/m² on a 1000 cd/m² display.
    EXPECT_NEAR(grey(ToneMappedColour(AVCOL_TRC_ARIB_STD_B67, 1000, {0.75, 0.75, 0.75})), rolled[0], 0.02);
    // A pure BT.2020 red stays red.
    const std::array<double, 3> red = ToneMappedColour(AVCOL_TRC_SMPTE2084, 1000, {0.5, 0, 0});
    // Red must stay well above 0.5 while green and blue stay near 0.
    EXPECT_GT(red[0], 0.5);
    EXPECT_LT(red[1], 0.05);
    EXPECT_LT(red[2], 0.05);
}

} // namespace
} // namespace tarnel
