// The real game in a window on an X server of its own (Xvfb, with no window manager): a
// full-screen request that nothing carries out must not leave the picture laid out for a size
// the window does not have. Skipped where Xvfb is not installed.
#include <SDL2/SDL_image.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include "tests/durable/game_process.h"
#include "tests/support/harness.h"

using namespace zest;

namespace {

// A PNG's width and height, from its header.
std::pair<int, int> PngSize(const std::string& path) {
    const std::string b = test::ReadText(path);
    if (b.size() < 24 || b.compare(1, 3, "PNG") != 0) return {0, 0};
    auto be = [&](size_t at) {
        return int(uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 |
                   uint32_t(uint8_t(b[at + 2])) << 8 | uint32_t(uint8_t(b[at + 3])));
    };
    return {be(16), be(20)};
}

// An X server of its own on a display it picks, stopped with the object.
class Xvfb {
public:
    explicit Xvfb(const test::TempDir& dir) {
        const std::string displayFile = dir.File("display");
        pid_ = ::fork();
        if (pid_ == 0) {
            FILE* out = std::fopen(displayFile.c_str(), "w");
            if (!out) ::_exit(127);
            const std::string fd = std::to_string(fileno(out));
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int i = 0; i < 100 && display_.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::string n = test::ReadText(displayFile);
            if (!n.empty() && n.back() == '\n') display_ = ":" + n.substr(0, n.size() - 1);
        }
    }
    ~Xvfb() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// The colour (0xRRGGBB) of one pixel of a saved frame, or -1 when it cannot be read.
long PngPixel(const std::string& path, int x, int y) {
    SDL_Surface* png = IMG_Load(path.c_str());
    if (!png) return -1;
    long rgb = -1;
    if (SDL_Surface* rgba = SDL_ConvertSurfaceFormat(png, SDL_PIXELFORMAT_RGBA32, 0)) {
        if (x >= 0 && y >= 0 && x < rgba->w && y < rgba->h) {
            const auto* p = static_cast<const uint8_t*>(rgba->pixels) + y * rgba->pitch + x * 4;
            rgb = long(p[0]) << 16 | long(p[1]) << 8 | long(p[2]);
        }
        SDL_FreeSurface(rgba);
    }
    SDL_FreeSurface(png);
    return rgb;
}

bool HaveXvfb() { return std::system("command -v Xvfb >/dev/null 2>&1") == 0; }

// The game's environment for a window on `display`.
std::function<void()> OnDisplay(const std::string& display) {
    return [display] {
        ::setenv("DISPLAY", display.c_str(), 1);
        ::setenv("SDL_VIDEODRIVER", "x11", 1);
        ::unsetenv("SDL_RENDER_DRIVER");
        // In a sanitizer build: the system's X, D-Bus and GL libraries keep memory to the end of
        // a windowed run on purpose; the headless runs check the game's own.
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string options = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "detect_leaks=0";
        ::setenv("ASAN_OPTIONS", options.c_str(), 1);
    };
}

}  // namespace

TEST(Window, AFullScreenRequestNoWindowManagerCarriesOutStillFillsTheScreenAndComesBack) {
    if (!HaveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
    test::TempDir work;
    Xvfb x(work);
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    {
        std::ofstream script(work.File("window.script"));
        script << "at 1.0 screenshot " << work.File("windowed.png") << "\n"
               << "at 1.1 key f11\n"
               << "at 2.5 screenshot " << work.File("full.png") << "\n"
               << "at 2.6 key f11\n"
               << "at 4.0 screenshot " << work.File("back.png") << "\n";
    }
    std::string err;
    const std::string display = x.display();
    const test::Exit e =
        test::RunGame({"--seconds", "4.3", "--script", work.File("window.script"), "--data-dir", work.File("d")},
                      work.path(), &err, 60, OnDisplay(display));
    ASSERT_TRUE(e.exited && e.code == 0) << err;
    EXPECT_EQ(PngSize(work.File("windowed.png")), std::make_pair(540, 960));
    EXPECT_EQ(PngSize(work.File("full.png")), std::make_pair(1280, 1024)) << "the whole display";
    EXPECT_EQ(PngSize(work.File("back.png")), std::make_pair(540, 960)) << "the window as it was";
    // The frame drawn for the whole display is the display's: its bars in their own colour beside
    // a picture that is not (a frame laid out for the old window size would leave them black or
    // picture), in the channel order the window shows.
    EXPECT_EQ(PngPixel(work.File("full.png"), 10, 512), 0x07080d);
    EXPECT_EQ(PngPixel(work.File("full.png"), 1270, 512), 0x07080d);
    EXPECT_NE(PngPixel(work.File("full.png"), 640, 512), 0x07080d);
    EXPECT_NE(err.find("full screen was not carried out"), std::string::npos) << err;
}

// Xvfb has GLX, drawn by Mesa on the processor, and none of the direct-rendering extensions: the
// game must see that from the X server alone and never load the GL stack (tens of megabytes and
// a tenth of a second to make a context it would only throw away).
TEST(Window, ADisplayWithoutDirectRenderingIsDrawnInSoftwareWithoutLoadingGl) {
    if (!HaveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
    test::TempDir work;
    Xvfb x(work);
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    test::GameProcess game({"--seconds", "3", "--autoplay", "--data-dir", work.File("d")}, work.path(),
                           OnDisplay(x.display()));
    std::string maps;
    // The maps are read once play runs, well after the renderer was chosen.
    for (int i = 0; i < 200 && game.Stderr().find("Start game") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    maps = test::ReadText("/proc/" + std::to_string(game.pid()) + "/maps");
    const test::Exit e = game.Wait(60);
    ASSERT_TRUE(e.exited && e.code == 0) << game.Stderr();
    ASSERT_FALSE(maps.empty()) << "the game was gone before its libraries could be read";
    EXPECT_NE(game.Stderr().find("the X server offers no direct rendering: drawing in software"), std::string::npos)
        << game.Stderr();
    EXPECT_NE(maps.find("libSDL2"), std::string::npos) << "the maps are the game's";
    for (const char* gl : {"libGLX", "libGL.so", "swrast_dri", "libLLVM"})
        EXPECT_EQ(maps.find(gl), std::string::npos) << gl << " was loaded";
}
