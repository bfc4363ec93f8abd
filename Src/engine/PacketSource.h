// Where a run's loop takes its input from. A packet source hands out what it read, one item at a
// time, in reading order; the loop copies, decodes, encodes and writes. There are two: the direct
// reader reads on the run's thread (DirectReader.h), the read-ahead reads and decodes on a thread of
// its own (ReadAhead.h).
#pragma once

#include "base/LibHandles.h"
#include "engine/TranscodeTables.h"

#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace tarnel {

class TInputWatch;
struct TInputFile;
struct TOptionState;

// The time one decoded picture or block of samples covers, in µs (OutputPacket.cpp).
int64_t DecodedDuration(const TInputStream& ist, const AVFrame* frame);
// Replaces the decoded picture with its upright copy; false when the libraries fail.
bool TurnUpright(TInputStream& ist, AVFrame* frame);

// One decoded picture or block of samples, with the stream's clock as it stood when it was decoded.
struct TDecodedData {
    FramePtr Frame;      // null when it comes before the start time and reaches no output
    int64_t Pts = 0;     // µs
    int64_t NextPts = 0; // µs
    int Quality = 0;     // pictures: the decoder's quality
    int32_t Counter = 0; // pictures: the hook's picture counter
};

// What one read gave.
struct TReadItem {
    enum class TKind {
        Idle,     // nothing this time (the input asked to be read again later, or the packet goes nowhere)
        Packet,   // a packet for the run's thread to copy or decode, its timestamps corrected
        Decoded,  // a packet that was decoded on the reading thread, and what its decoder gave
        Past,     // a packet past the recording time
        End,      // the end of FileIndex (or a read error)
        Finished, // nothing more is read: every stream is done, or a limit is reached
        Failure,  // the input stopped answering: Text
        Error     // an exception on the reading thread: Error
    };
    TKind Kind = TKind::Finished;
    int FileIndex = 0;
    int InputIndex = 0;
    PacketPtr Packet;
    int64_t PacketDts = AV_NOPTS_VALUE; // Decoded: the packet's decoding time in µs
    std::vector<TDecodedData> Decoded;
    int Result = 0; // Decoded: -1 when decoding failed
    std::string Text;
    std::exception_ptr Error;
    size_t Bytes = 0; // the memory its pictures and samples hold
};

// What a source takes from the engine: its inputs and options, and the steps of reading that do not
// depend on where the packets go.
struct TReadingSide {
    const TOptionState& Options;
    TInputWatch& Watch;                    // the inputs' interrupt callback
    std::vector<const TInputFile*> Inputs; // by file index
    bool Joined = false;                   // the output joins the inputs one after another
    std::function<bool()> StopRequested;
    // The input to read next, or -1 when none is to be read (run's thread).
    std::function<int()> ChooseInput;
    // The first output has reached its size limit (run's thread).
    std::function<bool()> OutputFull;
    std::function<void(int fileIndex, const TInputStream& ist, AVPacket* packet)> AdjustTimestamps;
    // Takes a timestamp jump out of the file's offset; reads the stream's clock (run's thread).
    std::function<void(int fileIndex, const TInputStream& ist, AVPacket* packet)> CorrectDiscontinuity;
    std::function<bool(const TInputStream& ist, const AVPacket* packet)> BeyondRecordingTime;
    // Runs the frame hook on a decoded picture; the hook's picture counter after it.
    std::function<int32_t(int64_t pts, AVFrame* picture)> PreProcessPicture;
    std::function<void(const TInputStream& ist, int64_t pts)> EmulateRate;
};

class TPacketSource {
public:
    virtual ~TPacketSource() = default;
    // The next item in reading order; Finished once nothing more comes.
    virtual TReadItem Next() = 0;
};

// A read that waited longer than the time-out: the interrupt callback cut it short, or the
// protocol's own time-out ended it. The demuxer may still hand out what it holds before it reports
// the end of the file, so the caller remembers it until then.
bool InputGaveNoAnswer(const AVFormatContext* input, int code, const TInputWatch& watch);

// The input stream a packet read from `fileIndex` belongs to, after the packet dump; -1 for a packet
// no output takes.
int TakenStream(const TReadingSide& side, const TTranscodeRun& run, int fileIndex, const AVPacket* packet);

} // namespace tarnel
