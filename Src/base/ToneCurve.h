// The tone mapping as a table: what each HDR colour (PQ or HLG code values, BT.2020 primaries)
// becomes in SDR (BT.709 primaries and transfer), computed here and handed to the libraries' lut3d
// filter, which is far cheaper per picture than converting every pixel through linear light.
#pragma once

#include <array>
#include <string>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace tarnel {

constexpr int kToneTableSize = 33; // points along each side of the table's cube

// The SDR colour (BT.709 code values, 0…1) of an HDR colour given as code values (0…1): light from
// the transfer (HLG with its system gamma for a `peakNits` display), diffuse white at 203 cd/m²
// taken as SDR's white, BT.2020 → BT.709 primaries, the brightest channel rolled off towards
// `peakNits` by a Möbius curve that keeps the hue and leaves everything below 30 % of white as it
// is, then the BT.709 transfer.
std::array<double, 3> ToneMappedColour(AVColorTransferCharacteristic transfer, double peakNits,
                                       const std::array<double, 3>& code);

// The table for `transfer` and `peakNits` as a .cube file in the temporary folder, written the first
// time it is asked for and shared after; empty when it cannot be written.
std::string ToneTableFile(AVColorTransferCharacteristic transfer, double peakNits);

} // namespace tarnel
