/*
 * Checks that the library loader loads the converter and player sets and keeps them loaded on
 * repeat. It also checks that an empty set is refused, and that a library that fails to load is
 * named with its directory in the error while only the requested set is unloaded. It covers
 * unloading single libraries and subsets, and the soname expected for each library from the
 * headers the test is built with. The loader is one shared object reached through Loader(), so
 * each test changes state the next one sees. TearDown clears the library path and reloads the
 * player set to put that state back.
 */
#include "base/FFmpegLoader.h"

#include <SDL.h>
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/version.h>
#include <libavfilter/version.h>
#include <libavformat/version.h>
#include <libavutil/version.h>
#include <libswresample/version.h>
#include <libswscale/version.h>
}

#include <string>

namespace tarnel {
namespace {

// Every library number, so that each test can walk all libraries and pick out the members of a
// set.
constexpr TLibraryNo kAllLibraries[] = {lnAVCodec, lnAVDevice, lnAVFilter,   lnAVFormat,
                                        lnAVUtil,  lnSwScale,  lnSwResample, lnSDL};

class LoaderTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Clears any path a test set, so that later loads no longer look in that directory.
        Loader().SetLibraryPath("");
        // Leave the libraries ready for the suites that follow.
        Loader().LoadSet(kPlayerLibraries);
    }
};

TEST_F(LoaderTest, ConverterSetLoadsAndStaysLoadedOnRepeat) {
    ASSERT_TRUE(Loader().LoadSet(kConverterLibraries)) << Loader().LastLoadError();
    EXPECT_TRUE(Loader().AllLoaded(kConverterLibraries));
    for (TLibraryNo n : kAllLibraries) {
        // A one-member set and-ed with the converter set keeps only the libraries that belong to
        // it.
        if (kConverterLibraries & LibrarySet({n})) {
            EXPECT_TRUE(Loader().IsLoaded(n)) << Loader().LibraryFileName(n);
        }
    }
    // The device library is not in the converter set, so it must stay unloaded even after the set
    // loads.
    EXPECT_FALSE(Loader().IsLoaded(lnAVDevice));

    EXPECT_TRUE(Loader().LoadSet(kConverterLibraries));
    EXPECT_TRUE(Loader().AllLoaded(kConverterLibraries));
}

// SDL is linked by the player's programs, not by the loader's layer. This suite links it (and calls
// it, so that the linker keeps it); the loader finds it among the process's modules.
TEST_F(LoaderTest, PlayerSetLoadsSDL) {
    SDL_version linked{};
    SDL_GetVersion(&linked);
    // The loader's file name for SDL is built for major version 2, so any other linked version
    // would make the next check meaningless.
    ASSERT_EQ(linked.major, 2);
    ASSERT_TRUE(Loader().LoadSet(kPlayerLibraries)) << Loader().LastLoadError();
    EXPECT_TRUE(Loader().AllLoaded(kPlayerLibraries));
}

TEST_F(LoaderTest, EmptySetIsRefused) {
    // A set of 0 holds no library and must be refused.
    EXPECT_FALSE(Loader().LoadSet(0));
}

TEST_F(LoaderTest, MissingLibraryUnloadsWholeSetOnly) {
    struct Case {
        std::string libraryPath;
        std::string errorDirectory;
    };
    // The path is tried empty, without a trailing slash and with one. The error shows the
    // directory with exactly one trailing slash, and no directory at all for the empty path.
    const Case cases[] = {
        {"", ""}, {"/opt/tarnel/LibAV", "/opt/tarnel/LibAV/"}, {"/opt/LibAV/", "/opt/LibAV/"}};
    // Adding the device library to the converter set makes every case below fail to load.
    const TLibrarySet withDevice = kConverterLibraries | LibrarySet({lnAVDevice});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.libraryPath);
        ASSERT_TRUE(Loader().LoadSet(kPlayerLibraries)) << Loader().LastLoadError();
        Loader().SetLibraryPath(c.libraryPath);

        EXPECT_FALSE(Loader().LoadSet(withDevice));

        // The error must start with "Load library ", the directory and the device library's file
        // name, then " error: ", and must go on with a reason.
        const std::string prefix =
            "Load library " + c.errorDirectory + TFFmpegLoader::LibraryFileName(lnAVDevice) + " error: ";
        const std::string error = Loader().LastLoadError();
        EXPECT_EQ(error.substr(0, prefix.size()), prefix);
        EXPECT_GT(error.size(), prefix.size()) << "the reason is missing";
        for (TLibraryNo n : kAllLibraries) {
            if (withDevice & LibrarySet({n})) {
                EXPECT_FALSE(Loader().IsLoaded(n)) << TFFmpegLoader::LibraryFileName(n);
            }
        }
        // SDL is only in the player set loaded above, so a failed converter-and-device set must
        // leave it loaded.
        EXPECT_TRUE(Loader().IsLoaded(lnSDL)) << "a library outside the set was unloaded";
        // A failed load keeps the path as it was set.
        EXPECT_EQ(Loader().LibraryPath(), c.libraryPath);
    }
}

TEST_F(LoaderTest, UnloadOneLeavesTheOthers) {
    ASSERT_TRUE(Loader().LoadSet(kPlayerLibraries)) << Loader().LastLoadError();
    // Unloading SDL alone breaks the player set but leaves the converter set whole.
    Loader().UnloadOne(lnSDL);
    EXPECT_FALSE(Loader().IsLoaded(lnSDL));
    EXPECT_FALSE(Loader().AllLoaded(kPlayerLibraries));
    EXPECT_TRUE(Loader().AllLoaded(kConverterLibraries));

    Loader().UnloadSet(LibrarySet({lnAVCodec, lnSwScale}));
    EXPECT_FALSE(Loader().IsLoaded(lnAVCodec));
    EXPECT_FALSE(Loader().IsLoaded(lnSwScale));
    EXPECT_TRUE(Loader().IsLoaded(lnAVFormat));

    // Loading the player set again brings back every library unloaded above.
    EXPECT_TRUE(Loader().LoadSet(kPlayerLibraries)) << Loader().LastLoadError();
    EXPECT_TRUE(Loader().AllLoaded(kPlayerLibraries));
}

TEST(LoaderFileNameTest, SonamesOfTheBuildTimeLibraries) {
    // Builds "lib" + base + ".so." + the header's major version; for example base avcodec with
    // major N gives libavcodec.so.N.
    auto soname = [](const std::string& base, int major) {
        return "lib" + base + ".so." + std::to_string(major);
    };
    const std::pair<TLibraryNo, std::string> cases[] = {
        {lnAVCodec, soname("avcodec", LIBAVCODEC_VERSION_MAJOR)},
        {lnAVDevice, soname("avdevice", LIBAVFORMAT_VERSION_MAJOR)},
        {lnAVFilter, soname("avfilter", LIBAVFILTER_VERSION_MAJOR)},
        {lnAVFormat, soname("avformat", LIBAVFORMAT_VERSION_MAJOR)},
        {lnAVUtil, soname("avutil", LIBAVUTIL_VERSION_MAJOR)},
        {lnSwScale, soname("swscale", LIBSWSCALE_VERSION_MAJOR)},
        {lnSwResample, soname("swresample", LIBSWRESAMPLE_VERSION_MAJOR)},
        {lnSDL, "libSDL2-" + std::to_string(SDL_MAJOR_VERSION) + ".0.so.0"},
    };
    for (const auto& [library, expected] : cases)
        EXPECT_EQ(TFFmpegLoader::LibraryFileName(library), expected);
}

} // namespace
} // namespace tarnel
