// The packet source of a sequential run: it reads on the run's thread from the input the run chooses,
// corrects the packet's timestamps and hands it over for the run to copy or decode.
#pragma once

#include "engine/PacketSource.h"

#include <array>

namespace tarnel {

class TDirectReader final : public TPacketSource {
public:
    TDirectReader(TReadingSide side, TTranscodeRun& run);

    TReadItem Next() override;

private:
    // No input has a packet now: every one asked to be read again later.
    TReadItem WaitForInputs();
    TReadItem TakePacket(int fileIndex);

    TReadingSide side_;
    TTranscodeRun& run_;
    PacketPtr packet_;
    std::array<bool, kMaxFiles> stalled_{}; // by file: a read waited past the time-out
};

} // namespace tarnel
