// Runs one conversion with the engine in the calling thread, for tests that need a converted file.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tarnel::test {

using EngineOptions = std::vector<std::pair<std::string, std::string>>;

// Converts `input` into `output` with `options` set before the output; the error message, or empty
// when the run finished without one.
std::string ConvertWithEngine(const std::string& input, const EngineOptions& options,
                              const std::string& output);

// An HDR10 grade of an SDR source, as the libraries' zscale makes it: SDR white at BT.2408's
// 203 cd/m², BT.2020 primaries, PQ transfer, 10-bit H.264, with the colour tags; the error message,
// or empty.
std::string MakeHdr10Grade(const std::string& sdrSource, const std::string& output);

} // namespace tarnel::test
