/*
 * Checks the subtitle path from palette to picture. A bitmap subtitle's ARGB palette is turned
 * into studio-range YUVA, one palette rectangle is blended into a YUV420P picture (luma per pixel,
 * chroma per 2×2 block), and the session's ring of subtitle slots is expired and blended by video
 * time. A decoding thread fills that ring from packets. Expected values are worked out here,
 * independently, from a fixed-point matrix and a per-pixel cover map. Queue tests write slots
 * directly under SubtitleMutex. Thread tests feed a DVD subtitle that the libraries encode, then
 * stop the thread the way the reader does.
 */
#include "player/PlayerSubtitleBlend.h"

#include "Waiting.h"
#include "base/FFmpegLoader.h"
#include "base/LibHandles.h"
#include "player/FFPlayer.h"
#include "player/PlaybackSession.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace tarnel {
namespace {

// ---- Palette conversion -------------------------------------------------------------------------

uint32_t Argb(int a, int r, int g, int b) {
    // Alpha goes in the top byte, then red, green and blue; Argb(255, 200, 10, 30) gives
    // 0xFFC80A1E.
    return static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 |
           static_cast<uint32_t>(b);
}

// The BT.601 studio-range row (coefficients × 1024 rounded, half added before the shift).
int FixedPointRow(double cr, double cg, double cb, int offset, int r, int g, int b) {
    const auto fixed = [](double c) {
        // Each coefficient is rounded to a step of 1/1024; 0.25678822 × 1024 = 262.95 becomes 263.
        return static_cast<int>(std::lround(c * 1024));
    };
    // Adding 512 rounds to the nearest before the shift. For white, the Y row gives ((263 + 516 +
    // 100) × 255 + 512) >> 10 = 219, and 219 + 16 = 235.
    return ((fixed(cr) * r + fixed(cg) * g + fixed(cb) * b + 512) >> 10) + offset;
}

TEST(SubtitlePalette, FollowsTheStudioRangeMatrixAndKeepsAlpha) {
    // Steps of 15 land exactly on 255, so both ends of each channel are tested: 18 values per
    // channel, 5832 colours in all.
    for (int r = 0; r < 256; r += 15) {
        for (int g = 0; g < 256; g += 15) {
            for (int b = 0; b < 256; b += 15) {
                // The alpha is derived from the colour so that it varies from case to case; the
                // mask keeps it within 0..255.
                const int alpha = (r + 3 * g + 7 * b) & 0xFF;
                // The packed result is split back into components so each one can be compared on
                // its own.
                const YuvaColor c = UnpackYuva(RgbaToYuva(Argb(alpha, r, g, b)));
                const std::string where =
                    std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b);
                ASSERT_EQ(c.Y, FixedPointRow(0.25678822, 0.5041294, 0.09790588, 16, r, g, b)) << where;
                ASSERT_EQ(c.U, FixedPointRow(-0.14822651, -0.2909892, 0.4392157, 128, r, g, b)) << where;
                ASSERT_EQ(c.V, FixedPointRow(0.4392157, -0.36779043, -0.07142525, 128, r, g, b)) << where;
                ASSERT_EQ(c.A, alpha) << where;
            }
        }
    }
}

TEST(SubtitlePalette, MapsBlackAndWhiteToTheEndsOfTheStudioRange) {
    const YuvaColor black = UnpackYuva(RgbaToYuva(Argb(255, 0, 0, 0)));
    // White is given alpha 0, so a lost or swapped alpha would show against black's 255.
    const YuvaColor white = UnpackYuva(RgbaToYuva(Argb(0, 255, 255, 255)));
    // Black sits at the bottom of the studio range and white at the top (235, as traced in
    // FixedPointRow); both have neutral chroma of 128.
    EXPECT_EQ(std::make_tuple(black.Y, black.U, black.V, black.A), std::make_tuple(16, 128, 128, 255));
    EXPECT_EQ(std::make_tuple(white.Y, white.U, white.V, white.A), std::make_tuple(235, 128, 128, 0));
}

TEST(SubtitlePalette, ConvertsOnlyTheRectanglesColoursInPlace) {
    // The third entry lies beyond nb_colors and must come out untouched.
    std::array<uint32_t, 3> palette{Argb(255, 200, 10, 30), Argb(40, 5, 250, 90), Argb(1, 2, 3, 4)};
    const std::array<uint32_t, 3> original = palette;
    AVSubtitleRect rect{};
    rect.type = SUBTITLE_BITMAP;
    rect.data[1] = reinterpret_cast<uint8_t*>(palette.data());
    // Only the first two of the three entries count as the rectangle's colours.
    rect.nb_colors = 2;
    ConvertPaletteToYuva(rect);
    EXPECT_EQ(palette[0], RgbaToYuva(original[0]));
    EXPECT_EQ(palette[1], RgbaToYuva(original[1]));
    EXPECT_EQ(palette[2], original[2]);
}

// ---- Blending one rectangle ---------------------------------------------------------------------

const YuvaColor kBackground{100, 60, 200, 0};

// Returns nullptr when the frame buffer cannot be allocated; callers assert on that.
FramePtr MakePicture(int width, int height) {
    FramePtr picture = MakeFrame();
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = width;
    picture->height = height;
    if (av_frame_get_buffer(picture.get(), 0) < 0)
        return nullptr;
    const int values[3] = {kBackground.Y, kBackground.U, kBackground.V};
    for (int plane = 0; plane < 3; ++plane) {
        // The chroma planes of 4:2:0 have half the rows, rounded up: 7 luma rows give 4 chroma
        // rows.
        const int rows = plane == 0 ? height : (height + 1) / 2;
        for (int row = 0; row < rows; ++row)
            std::fill_n(picture->data[plane] + row * picture->linesize[plane], picture->linesize[plane],
                        static_cast<uint8_t>(values[plane]));
    }
    return picture;
}

// A rectangle whose indices and palette live in the test.
struct TestRect {
    // rect.data points into this object's own indices and palette, so rect is usable only while
    // this object lives.
    AVSubtitleRect rect{};
    std::vector<uint8_t> indices;
    std::array<uint32_t, AVPALETTE_COUNT> palette{};

    // Palette entries past colors.size() stay zero, and nb_colors is colors.size(), so indexAt may
    // return indices outside the palette.
    TestRect(int x, int y, int w, int h, const std::vector<YuvaColor>& colors, int (*indexAt)(int, int))
        : indices(static_cast<size_t>(w * h)) {
        for (size_t i = 0; i < colors.size(); ++i)
            palette[i] = PackYuva(colors[i]);
        for (int row = 0; row < h; ++row) {
            for (int col = 0; col < w; ++col)
                indices[static_cast<size_t>(row * w + col)] = static_cast<uint8_t>(indexAt(col, row));
        }
        rect.type = SUBTITLE_BITMAP;
        rect.x = x;
        rect.y = y;
        rect.w = w;
        rect.h = h;
        rect.data[0] = indices.data();
        rect.linesize[0] = w;
        rect.data[1] = reinterpret_cast<uint8_t*>(palette.data());
        rect.nb_colors = static_cast<int>(colors.size());
    }
};

using Plane = std::vector<int>;

// The picture's three planes as plain rows of width × height and their chroma halves.
std::array<Plane, 3> ReadPlanes(const AVFrame& picture) {
    std::array<Plane, 3> planes;
    for (int plane = 0; plane < 3; ++plane) {
        // Chroma width is rounded up like the height, so a 9 × 7 picture reads back as 9 × 7 luma
        // and 5 × 4 chroma. Linesize padding is left out, so planes compare as plain vectors.
        const int w = plane == 0 ? picture.width : (picture.width + 1) / 2;
        const int h = plane == 0 ? picture.height : (picture.height + 1) / 2;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x)
                planes[plane].push_back(picture.data[plane][y * picture.linesize[plane] + x]);
        }
    }
    return planes;
}

// The expected picture after blending, worked out from a map of which colour covers each pixel.
std::array<Plane, 3> ReferenceBlend(const AVFrame& picture, const TestRect& test) {
    const int width = picture.width, height = picture.height;
    // Each entry holds the colour that lands on that pixel, or nothing where the rectangle does
    // not reach.
    std::vector<std::optional<YuvaColor>> cover(static_cast<size_t>(width * height));
    const AVSubtitleRect& rect = test.rect;
    for (int row = 0; row < rect.h; ++row) {
        for (int col = 0; col < rect.w; ++col) {
            const int x = rect.x + col, y = rect.y + row;
            // Rectangle pixels that fall outside the picture are clipped here, on every side.
            if (x < 0 || y < 0 || x >= width || y >= height)
                continue;
            const int index = test.indices[static_cast<size_t>(row * rect.w + col)];
            // An index at or past nb_colors counts as transparent black: it covers the pixel but
            // with alpha 0.
            cover[static_cast<size_t>(y * width + x)] =
                index < rect.nb_colors ? UnpackYuva(test.palette[index]) : YuvaColor{16, 128, 128, 0};
        }
    }
    std::array<Plane, 3> expected = ReadPlanes(picture);
    for (int i = 0; i < width * height; ++i) {
        // Luma is mixed per pixel with truncating division by 255. Background 100 under Y 180 at
        // alpha 128 gives (127 × 100 + 128 × 180) / 255 = 140.
        if (const auto& c = cover[static_cast<size_t>(i)])
            expected[0][i] = ((255 - c->A) * expected[0][i] + c->A * c->Y) / 255;
    }
    const int chromaWidth = (width + 1) / 2;
    // Each chroma sample covers a 2 × 2 block of luma pixels, and only the covered pixels of that
    // block take part.
    for (int by = 0; by < (height + 1) / 2; ++by) {
        for (int bx = 0; bx < chromaWidth; ++bx) {
            std::vector<YuvaColor> covered;
            constexpr std::array<std::pair<int, int>, 4> kBlock{{{0, 0}, {1, 0}, {0, 1}, {1, 1}}};
            for (const auto& [dx, dy] : kBlock) {
                const int x = 2 * bx + dx, y = 2 * by + dy;
                if (x < width && y < height && cover[static_cast<size_t>(y * width + x)])
                    covered.push_back(*cover[static_cast<size_t>(y * width + x)]);
            }
            if (covered.empty())
                continue;
            const int n = static_cast<int>(covered.size());
            // An axis-aligned rectangle covers a 1 × 1, 1 × 2, 2 × 1 or 2 × 2 part of a block, so
            // n is 1, 2 or 4 and s is log2 n. The old value is scaled by n to match the summed u
            // and v.
            const int s = n == 4 ? 2 : n == 2 ? 1 : 0;
            int a = 0, u = 0, v = 0;
            for (const YuvaColor& c : covered) {
                a += c.A;
                u += c.U;
                v += c.V;
            }
            // Alpha is averaged over the covered pixels, while u and v stay sums. With n = 4,
            // alpha 128, U 90 each and old U 60: (240 × 127 + 360 × 128) / 1020 = 75.
            a /= n;
            int& oldU = expected[1][by * chromaWidth + bx];
            int& oldV = expected[2][by * chromaWidth + bx];
            oldU = ((oldU << s) * (255 - a) + u * a) / (255 << s);
            oldV = ((oldV << s) * (255 - a) + v * a) / (255 << s);
        }
    }
    return expected;
}

// Entry 0 is fully transparent; the others run from half to full opacity.
const std::vector<YuvaColor> kMixedPalette{
    {16, 128, 128, 0}, {180, 90, 170, 128}, {235, 30, 220, 255}, {50, 240, 16, 200}};
// Cycles through the palette and, every fifth pixel, an index beyond it.
int MixedIndex(int col, int row) {
    // Gives 0..4, and 4 lies past the four-entry palette. Each row shifts by 2, so the index 4
    // does not stay in one column.
    return (col + 2 * row) % 5;
}

// drawn is both the expected return of BlendSubtitleRect and whether any plane may change.
struct BlendCase {
    const char* name;
    int pictureWidth, pictureHeight;
    int x, y, w, h;
    bool drawn;
};
std::ostream& operator<<(std::ostream& os, const BlendCase& c) {
    return os << c.name;
}

class SubtitleRectBlend : public ::testing::TestWithParam<BlendCase> {};

// The whole planes are compared with the reference, so clipping, rounding and the chroma rule are
// all checked at once.
TEST_P(SubtitleRectBlend, MatchesPerPixelLumaAndPerBlockChroma) {
    const BlendCase& c = GetParam();
    FramePtr picture = MakePicture(c.pictureWidth, c.pictureHeight);
    ASSERT_TRUE(picture);
    const TestRect rect(c.x, c.y, c.w, c.h, kMixedPalette, MixedIndex);
    const std::array<Plane, 3> expected = ReferenceBlend(*picture, rect);
    const std::array<Plane, 3> before = ReadPlanes(*picture);
    EXPECT_EQ(BlendSubtitleRect(*picture, rect.rect), c.drawn);
    const std::array<Plane, 3> after = ReadPlanes(*picture);
    for (int plane = 0; plane < 3; ++plane)
        EXPECT_EQ(after[plane], expected[plane]) << "plane " << plane;
    // A rectangle reported as not drawn must leave every plane exactly as it was.
    EXPECT_EQ(after != before, c.drawn);
}

// The cases clip on each side, split chroma blocks with odd offsets and sizes, and end on an
// odd-sized picture's last half block. Two rectangles lie wholly outside the picture;
// RightOfPicture starts at x = 10, just past the width.
INSTANTIATE_TEST_SUITE_P(Geometry, SubtitleRectBlend,
                         ::testing::Values(BlendCase{"EvenInside", 10, 8, 2, 2, 4, 4, true},
                                           BlendCase{"OddPositionAndSize", 10, 8, 1, 3, 5, 3, true},
                                           BlendCase{"ClippedLeftTop", 10, 8, -3, -1, 6, 4, true},
                                           BlendCase{"ClippedRightBottom", 10, 8, 7, 5, 6, 6, true},
                                           BlendCase{"LargerThanPicture", 10, 8, -2, -2, 14, 12, true},
                                           BlendCase{"OddSizedPictureEdge", 9, 7, 6, 4, 5, 5, true},
                                           BlendCase{"RightOfPicture", 10, 8, 10, 0, 3, 3, false},
                                           BlendCase{"AboveLeftOfPicture", 10, 8, -5, -5, 3, 5, false}),
                         [](const auto& param) { return std::string(param.param.name); });

// Every pixel takes palette entry 1, so the whole rectangle is one colour.
int AlwaysOne(int, int) {
    return 1;
}

TEST(SubtitleRectBlend, OpaqueColourReplacesCoveredPixelsAndHalfAlphaMixes) {
    const YuvaColor ink{200, 40, 220, 255};
    FramePtr picture = MakePicture(10, 8);
    ASSERT_TRUE(picture);
    // Columns 3..6, rows 1..4: chroma blocks 2 (columns 4, 5) are fully covered, blocks 1 and 3
    // only in one column.
    const TestRect opaque(3, 1, 4, 4, {{16, 128, 128, 0}, ink}, AlwaysOne);
    ASSERT_TRUE(BlendSubtitleRect(*picture, opaque.rect));
    // These are the rectangle's top-left (3, 1) and bottom-right (6, 4) pixels.
    EXPECT_EQ(picture->data[0][1 * picture->linesize[0] + 3], ink.Y);
    EXPECT_EQ(picture->data[0][4 * picture->linesize[0] + 6], ink.Y);
    // Row 0 and column 7 lie just outside the rectangle and keep the background.
    EXPECT_EQ(picture->data[0][0 * picture->linesize[0] + 3], kBackground.Y);
    EXPECT_EQ(picture->data[0][1 * picture->linesize[0] + 7], kBackground.Y);
    // Chroma (2, 1) covers luma columns 4–5 and rows 2–3, all inside, so opaque ink replaces it.
    EXPECT_EQ(picture->data[1][1 * picture->linesize[1] + 2], ink.U);
    EXPECT_EQ(picture->data[2][1 * picture->linesize[2] + 2], ink.V);
    // A block half covered by opaque ink: ((old << 1) × 0 + 2 × ink × 255) / (255 << 1) = ink.
    EXPECT_EQ(picture->data[1][1 * picture->linesize[1] + 1], ink.U);
    // Chroma (2, 0) covers luma rows 0–1, and only row 1 is inside the rectangle.
    EXPECT_EQ(picture->data[1][0 * picture->linesize[1] + 2], ink.U);
    // Chroma column 4 covers luma columns 8–9, past the rectangle.
    EXPECT_EQ(picture->data[1][1 * picture->linesize[1] + 4], kBackground.U);

    FramePtr second = MakePicture(10, 8);
    ASSERT_TRUE(second);
    const YuvaColor halfInk{ink.Y, ink.U, ink.V, 128};
    const TestRect half(4, 2, 2, 2, {{16, 128, 128, 0}, halfInk}, AlwaysOne);
    ASSERT_TRUE(BlendSubtitleRect(*second, half.rect));
    // With background Y 100 and ink Y 200: (127 × 100 + 128 × 200) / 255 = 150.
    EXPECT_EQ(second->data[0][2 * second->linesize[0] + 4], (127 * kBackground.Y + 128 * ink.Y) / 255);
    // All four pixels of this block share alpha 128, so the block rule reduces to the same mix as
    // luma.
    EXPECT_EQ(second->data[1][1 * second->linesize[1] + 2], (127 * kBackground.U + 128 * ink.U) / 255);
}

// ---- The session's subtitle queue ---------------------------------------------------------------

// A subtitle allocated the way the decoder allocates one, so that avsubtitle_free releases it:
// one w × h rectangle of palette index 1 with `color`.
AVSubtitle MakeLibrarySubtitle(uint32_t startMs, uint32_t endMs, int x, int y, int w, int h,
                               const YuvaColor& color) {
    // Every buffer comes from av_malloc or av_mallocz, so the queue may release the subtitle with
    // avsubtitle_free.
    AVSubtitle subtitle{};
    subtitle.format = 0;
    subtitle.start_display_time = startMs;
    subtitle.end_display_time = endMs;
    subtitle.num_rects = 1;
    subtitle.rects = static_cast<AVSubtitleRect**>(av_mallocz(sizeof(AVSubtitleRect*)));
    AVSubtitleRect* rect = static_cast<AVSubtitleRect*>(av_mallocz(sizeof(AVSubtitleRect)));
    subtitle.rects[0] = rect;
    rect->type = SUBTITLE_BITMAP;
    rect->x = x;
    rect->y = y;
    rect->w = w;
    rect->h = h;
    rect->linesize[0] = w;
    rect->data[0] = static_cast<uint8_t*>(av_malloc(static_cast<size_t>(w * h)));
    std::fill_n(rect->data[0], w * h, uint8_t{1});
    // The palette is zeroed, so only entry 1 is set and entry 0 stays all-zero.
    rect->data[1] = static_cast<uint8_t*>(av_mallocz(AVPALETTE_SIZE));
    reinterpret_cast<uint32_t*>(rect->data[1])[1] = PackYuva(color);
    rect->nb_colors = 2;
    return subtitle;
}

class SubtitleQueueTest : public ::testing::Test {
protected:
    void Enqueue(double pts, uint32_t startMs, uint32_t endMs, int x = 0, int y = 0, int w = 2, int h = 2) {
        // Enqueue does what the producer does: it fills the slot at SubtitleWrite, then advances
        // the index modulo kSubtitleSlots. It does not check for a full ring, so tests queue fewer
        // than kSubtitleSlots.
        std::lock_guard lock(session.SubtitleMutex);
        SubtitleSlot& slot = session.Subtitles[session.SubtitleWrite];
        slot.Pts = pts;
        slot.Subtitle = MakeLibrarySubtitle(startMs, endMs, x, y, w, h, {235, 128, 128, 255});
        slot.Valid = true;
        session.SubtitleWrite = (session.SubtitleWrite + 1) % kSubtitleSlots;
        ++session.SubtitleCount;
    }
    int Count() {
        std::lock_guard lock(session.SubtitleMutex);
        return session.SubtitleCount;
    }
    double FirstPts() {
        std::lock_guard lock(session.SubtitleMutex);
        return session.Subtitles[session.SubtitleRead].Pts;
    }

    // A failed load stops each test before it touches the session.
    void SetUp() override { ASSERT_TRUE(librariesLoaded) << Loader().LastLoadError(); }

    // A player (which needs the libraries) only to own the session.
    bool librariesLoaded = Loader().LoadSet(kConverterLibraries);
    TFFPlayer player;
    PlaybackSession session{player, "subtitles"};
};

struct ExpiryCase {
    const char* name;
    double videoTime;
    bool withSecond;
    bool firstDropped;
};
std::ostream& operator<<(std::ostream& os, const ExpiryCase& c) {
    return os << c.name;
}

class SubtitleExpiry : public SubtitleQueueTest, public ::testing::WithParamInterface<ExpiryCase> {};

// First: pts 1.0, shown 1.2 .. 3.0. Second (when queued): pts 2.0, starts at 2.5.
TEST_P(SubtitleExpiry, DropsTheFirstWhenItEndedOrTheNextStarted) {
    // The first subtitle ends at 1.0 + 2.0 = 3.0 and the second starts at 2.0 + 0.5 = 2.5. A time
    // exactly on either bound keeps the first.
    const ExpiryCase& c = GetParam();
    Enqueue(1.0, 200, 2000);
    if (c.withSecond)
        Enqueue(2.0, 500, 4000);
    const int queued = Count();
    // Only the first subtitle may go; a second that is queued stays.
    ExpireSubtitles(session, c.videoTime);
    EXPECT_EQ(Count(), c.firstDropped ? queued - 1 : queued);
    std::lock_guard lock(session.SubtitleMutex);
    // A dropped first slot is invalidated and the read index moves on to slot 1.
    EXPECT_EQ(session.Subtitles[0].Valid, !c.firstDropped);
    EXPECT_EQ(session.SubtitleRead, c.firstDropped ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Rules, SubtitleExpiry,
                         ::testing::Values(ExpiryCase{"BeforeItsEnd", 2.9, false, false},
                                           ExpiryCase{"AtItsEnd", 3.0, false, false},
                                           ExpiryCase{"AfterItsEnd", 3.01, false, true},
                                           ExpiryCase{"BeforeItStarts", 0.5, false, false},
                                           ExpiryCase{"AtTheNextsStart", 2.5, true, false},
                                           ExpiryCase{"AfterTheNextsStart", 2.51, true, true},
                                           ExpiryCase{"AfterItsEndWithANext", 3.01, true, true}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(SubtitleQueueTest, StreamChangeDropsEverySubtitleAndClearsTheFlag) {
    Enqueue(1.0, 0, 1000);
    Enqueue(2.0, 0, 1000);
    Enqueue(3.0, 0, 1000);
    {
        std::lock_guard lock(session.SubtitleMutex);
        // The flag is set under the mutex, as the other fields are.
        session.SubtitleStreamChanged = true;
    }
    // Time 0 lies before every subtitle's end, so only the flag can make these go.
    ExpireSubtitles(session, 0);
    EXPECT_EQ(Count(), 0);
    std::lock_guard lock(session.SubtitleMutex);
    EXPECT_FALSE(session.SubtitleStreamChanged);
    EXPECT_EQ(session.SubtitleRead, session.SubtitleWrite);
    for (const SubtitleSlot& slot : session.Subtitles)
        EXPECT_FALSE(slot.Valid);
}

TEST_F(SubtitleQueueTest, BlendsTheFirstSubtitleOnlyFromItsStart) {
    FramePtr picture = MakePicture(8, 8);
    ASSERT_TRUE(picture);
    // An empty queue draws nothing, whatever the time.
    EXPECT_FALSE(BlendSubtitles(session, picture.get(), 10.0));
    Enqueue(1.0, 500, 2000, 2, 2, 2, 2);
    // The subtitle starts at 1.0 + 0.5 = 1.5 s, so at 1.49 the picture keeps its background.
    EXPECT_FALSE(BlendSubtitles(session, picture.get(), 1.49));
    EXPECT_EQ(picture->data[0][2 * picture->linesize[0] + 2], kBackground.Y);
    EXPECT_TRUE(BlendSubtitles(session, picture.get(), 1.5));
    // Palette entry 1 is opaque with Y 235, so the covered pixel takes 235.
    EXPECT_EQ(picture->data[0][2 * picture->linesize[0] + 2], 235);
}

TEST_F(SubtitleQueueTest, NothingIsDrawnForARectangleOutsideThePicture) {
    FramePtr picture = MakePicture(8, 8);
    ASSERT_TRUE(picture);
    // x = 8 equals the picture's width, so the rectangle lies wholly to its right.
    Enqueue(0.0, 0, 1000, 8, 0, 4, 4);
    EXPECT_FALSE(BlendSubtitles(session, picture.get(), 0.5));
}

// ---- The decoding thread ------------------------------------------------------------------------

// One DVD subtitle (bitmap format) encoded by the libraries.
std::vector<uint8_t> EncodeDvdSubtitle() {
    // Returns an empty vector when the encoder is missing, fails to open or fails to encode; a
    // negative size is clamped to 0.
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_DVD_SUBTITLE);
    if (!codec)
        return {};
    CodecContextPtr encoder(avcodec_alloc_context3(codec));
    encoder->width = 64;
    encoder->height = 32;
    encoder->time_base = {1, 1000};
    if (avcodec_open2(encoder.get(), codec, nullptr) < 0)
        return {};
    std::array<uint32_t, AVPALETTE_COUNT> palette{};
    palette[1] = Argb(255, 250, 250, 250);
    palette[2] = Argb(255, 10, 10, 10);
    std::vector<uint8_t> indices(16 * 8);
    for (size_t i = 0; i < indices.size(); ++i)
        indices[i] = static_cast<uint8_t>(1 + i % 2);
    AVSubtitleRect rect{};
    rect.type = SUBTITLE_BITMAP;
    rect.x = 8;
    rect.y = 4;
    rect.w = 16;
    rect.h = 8;
    rect.data[0] = indices.data();
    rect.linesize[0] = 16;
    rect.data[1] = reinterpret_cast<uint8_t*>(palette.data());
    rect.nb_colors = 3;
    AVSubtitleRect* rects[] = {&rect};
    AVSubtitle subtitle{};
    subtitle.end_display_time = 1000;
    subtitle.num_rects = 1;
    subtitle.rects = rects;
    // A 64 KiB buffer receives the encoded bytes and is then cut to the size returned.
    std::vector<uint8_t> data(65536);
    const int size =
        avcodec_encode_subtitle(encoder.get(), data.data(), static_cast<int>(data.size()), &subtitle);
    data.resize(static_cast<size_t>(std::max(size, 0)));
    return data;
}

CodecContextPtr OpenDvdDecoder() {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DVD_SUBTITLE);
    // Returns an empty pointer when the decoder is missing or fails to open.
    CodecContextPtr decoder(codec ? avcodec_alloc_context3(codec) : nullptr);
    if (decoder && avcodec_open2(decoder.get(), codec, nullptr) < 0)
        decoder.reset();
    return decoder;
}

class SubtitleThreadTest : public SubtitleQueueTest {
protected:
    void SetUp() override {
        // A failure in the base SetUp stops this one, so no thread is started without libraries.
        ASSERT_NO_FATAL_FAILURE(SubtitleQueueTest::SetUp());
        encoded = EncodeDvdSubtitle();
        ASSERT_FALSE(encoded.empty());
        session.SubtitleCodec = OpenDvdDecoder();
        ASSERT_TRUE(session.SubtitleCodec);
        ASSERT_TRUE(container);
        session.SubtitleStream = avformat_new_stream(container.get(), nullptr);
        ASSERT_TRUE(session.SubtitleStream);
        // A time base of 1/1000 makes packet pts milliseconds: pts 2000 reaches the queue as 2.0
        // s.
        session.SubtitleStream->time_base = {1, 1000};
        // The thread starts only once the codec and stream are in place.
        thread = std::thread([this] { RunSubtitleThread(session); });
    }
    void TearDown() override {
        // Stops the thread when a test ends without doing so itself.
        if (thread.joinable())
            CloseLikeTheReader();
    }
    void PutSubtitlePacket(int64_t ptsMs) {
        PacketPtr packet = MakePacket();
        ASSERT_EQ(av_new_packet(packet.get(), static_cast<int>(encoded.size())), 0);
        std::copy(encoded.begin(), encoded.end(), packet->data);
        packet->pts = ptsMs;
        ASSERT_EQ(session.SubtitleQueue.Put(packet.get()), 0);
    }
    void CloseLikeTheReader() {
        // Aborting ends the thread's wait for packets. Setting the flag and notifying under the
        // mutex wakes a thread that waits for a free slot.
        session.SubtitleQueue.Abort();
        {
            std::lock_guard lock(session.SubtitleMutex);
            session.SubtitleStreamChanged = true;
            session.SubtitleCond.notify_all();
        }
        thread.join();
    }

    FormatContextPtr container{avformat_alloc_context()};
    std::vector<uint8_t> encoded;
    std::thread thread;
};

TEST_F(SubtitleThreadTest, QueuesFourConvertedSubtitlesAndEndsWhenAbortedWhileFull) {
    // Six packets at 2.0, 2.5 … 4.5 s are more than the ring holds.
    for (int i = 0; i < 6; ++i)
        PutSubtitlePacket(2000 + 500 * i);
    // Only kSubtitleSlots of them fit; the rest wait.
    ASSERT_TRUE(test::PollUntil([&] { return Count() == kSubtitleSlots; }));
    EXPECT_DOUBLE_EQ(FirstPts(), 2.0);

    // The palette reaches the queue converted once, entry by entry.
    CodecContextPtr reference = OpenDvdDecoder();
    ASSERT_TRUE(reference);
    PacketPtr packet = MakePacket();
    ASSERT_EQ(av_new_packet(packet.get(), static_cast<int>(encoded.size())), 0);
    std::copy(encoded.begin(), encoded.end(), packet->data);
    AVSubtitle raw{};
    int got = 0;
    ASSERT_GE(avcodec_decode_subtitle2(reference.get(), &raw, &got, packet.get()), 0);
    ASSERT_TRUE(got);
    {
        std::lock_guard lock(session.SubtitleMutex);
        const AVSubtitle& queued = session.Subtitles[session.SubtitleRead].Subtitle;
        ASSERT_EQ(queued.num_rects, raw.num_rects);
        ASSERT_GE(raw.num_rects, 1u);
        const AVSubtitleRect& rawRect = *raw.rects[0];
        ASSERT_EQ(queued.rects[0]->nb_colors, rawRect.nb_colors);
        const auto* rawPalette = reinterpret_cast<const uint32_t*>(rawRect.data[1]);
        const auto* queuedPalette = reinterpret_cast<const uint32_t*>(queued.rects[0]->data[1]);
        for (int i = 0; i < rawRect.nb_colors; ++i)
            EXPECT_EQ(queuedPalette[i], RgbaToYuva(rawPalette[i])) << "entry " << i;
    }
    avsubtitle_free(&raw);

    // Freeing one slot lets the fifth in; the sixth waits for a slot until the stream closes.
    ExpireSubtitles(session, 100.0);
    ASSERT_TRUE(test::PollUntil(
        [&] { return Count() == kSubtitleSlots && session.SubtitleQueue.PacketCount() == 0; }));
    // The subtitle at 2.0 s has gone, so the next one, at 2.5 s, is now first.
    EXPECT_DOUBLE_EQ(FirstPts(), 2.5);
    CloseLikeTheReader();
    // The sixth subtitle, still waiting when the stream closed, never enters the ring.
    EXPECT_EQ(Count(), kSubtitleSlots);
}

TEST_F(SubtitleThreadTest, FlushMarkerDropsTheSubtitlesQueuedBeforeIt) {
    PutSubtitlePacket(1000);
    PutSubtitlePacket(3000);
    ASSERT_TRUE(test::PollUntil([&] { return Count() == 2; }));
    // The marker empties the ring of the subtitles decoded before it.
    session.SubtitleQueue.PutFlushMarker();
    ASSERT_TRUE(test::PollUntil([&] { return Count() == 0; }));
    PutSubtitlePacket(500);
    ASSERT_TRUE(test::PollUntil([&] { return Count() == 1; }));
    // A packet after the marker is queued as usual: 500 ms becomes 0.5 s.
    EXPECT_DOUBLE_EQ(FirstPts(), 0.5);
}

} // namespace
} // namespace tarnel
