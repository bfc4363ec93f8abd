// The packet source of a pipelined run: TReadAhead reads the input packets, corrects their timestamps
// and decodes sound and pictures on a thread of its own; the run's thread takes what it made, in
// reading order, through a queue bounded by memory.
#pragma once

#include "engine/PacketSource.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace tarnel {

class TReadAhead final : public TPacketSource {
public:
    TReadAhead(TReadingSide side, TTranscodeRun& run);
    ~TReadAhead() override; // Quit
    TReadAhead(const TReadAhead&) = delete;
    TReadAhead& operator=(const TReadAhead&) = delete;

    void Start(int fileIndex);
    // Join mode: after the End of a file, the next call lets reading go on with the run's next file.
    TReadItem Next() override;
    // Ends the reading thread and waits for it.
    void Quit();

    // What the queue may hold: items, and bytes of pictures and samples (at least one item).
    static constexpr size_t kMaxItems = 256;
    static constexpr size_t kMaxBytes = size_t{24} << 20;

private:
    // The stream's clock as the run's thread will see it once it has taken everything read so far.
    struct TClock {
        int64_t Pts = 0;
        int64_t NextPts = AV_NOPTS_VALUE;
        bool PastRecordingTime = false;
    };

    // The next item in reading order; false when the reading thread has ended without one.
    bool Pop(TReadItem& item);
    void ContinueWith(int fileIndex);
    void Loop(int fileIndex);
    bool ReadFile(int fileIndex, AVPacket* packet);
    void ReadPacket(int fileIndex, AVPacket* packet);
    void DecodePacket(TReadItem& item, TInputStream& ist, const AVPacket* packet);
    bool EveryStreamPast() const;
    bool Push(TReadItem&& item); // waits while the queue is full; false once quitting
    int WaitForNextFile();       // join mode; -1 once quitting

    TReadingSide side_;
    TTranscodeRun& run_;
    std::vector<TClock> clocks_; // by input stream, used on the reading thread only
    std::vector<int> sources_;   // input streams the outputs take
    FramePtr frame_;

    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<TReadItem> queue_;
    size_t bytes_ = 0;
    bool quit_ = false;
    bool ended_ = false;
    int nextFile_ = -1;
    bool continueAfterEnd_ = false; // the run's thread took a file's End in join mode
    std::thread thread_;
};

} // namespace tarnel
