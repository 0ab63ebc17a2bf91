/*
 * Checks sprites loaded from SVG files, the cache they share, the placeholder given on failure and
 * sprites built from raw surfaces. The fixture points the global asset folder at a temporary one
 * and captures the log, then undoes both after each test. Sprites are asked for by bare name and
 * judged by their size, their pixels and the number of errors logged.
 */
#include "engine/render/sprite.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/core/log.h"
#include "pixels.h"

using namespace zest;

namespace {

// A throw-away asset folder with a few SVG drawings.
class SpriteFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name is in the path, so different tests running at once in separate processes
        // do not delete each other's files.
        dir = std::filesystem::temp_directory_path() /
              ("zest_sprites_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::create_directories(dir / "sprites");
        // Opaque red on the left half, half-transparent blue on the right, meeting at x = 20.
        Write("box", R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20">
  <rect x="0" y="0" width="20" height="20" fill="#ff0000"/>
  <rect x="20" y="0" width="20" height="20" fill="#0000ff" fill-opacity="0.5"/>
</svg>)");
        Write("garbage", "this is not a drawing");
        previous = Sprites::AssetDir();
        Sprites::SetAssetDir(dir.string());
        Log::StartCapture();
    }
    void TearDown() override {
        Log::StopCapture();
        Sprites::SetAssetDir(previous);
        // The cache outlives a test: without this, a later one could get a "box" drawn from an
        // earlier folder.
        Sprites::Clear();
        std::filesystem::remove_all(dir);
    }
    void Write(const std::string& name, const std::string& text) {
        // The temporary stream closes at the end of the statement, so the text is on disk before a
        // sprite is loaded from it.
        std::ofstream(dir / "sprites" / (name + ".svg")) << text;
    }
    static int Errors() {
        int n = 0;
        for (auto& l : Log::Captured()) n += l.level == LogLevel::Error;
        return n;
    }
    std::filesystem::path dir;
    std::string previous;
};

TEST_F(SpriteFixture, SvgIsRasterizedAtItsOwnSizeTimesTheScale) {
    SpriteRef s = Sprites::Get("box");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->name(), "box");
    EXPECT_FALSE(s->isPlaceholder());
    EXPECT_EQ(s->pixelWidth(), 40);
    EXPECT_EQ(s->pixelHeight(), 20);
    EXPECT_FLOAT_EQ(s->pixelsPerUnit(), 100);
    // 40 pixels at 100 per unit.
    EXPECT_FLOAT_EQ(s->worldWidth(), 0.4f);
    ASSERT_NE(s->surface(), nullptr);
    EXPECT_EQ(s->surface()->format->format, SDL_PIXELFORMAT_RGBA32);
    Rgba left = PixelAt(s->surface(), 5, 10), right = PixelAt(s->surface(), 35, 10);
    EXPECT_TRUE(Near(left, {255, 0, 0, 255}));
    EXPECT_EQ(left.a, 255);
    // Half of 255 is 127.5, hence 128 with some tolerance; the blue stays at 255, not multiplied
    // by alpha.
    EXPECT_TRUE(Near(right, {0, 0, 255, 128}));
    EXPECT_NEAR(right.a, 128, 3);

    SpriteRef big = Sprites::Get("box", 2.5f);
    EXPECT_EQ(big->pixelWidth(), 100);
    EXPECT_EQ(big->pixelHeight(), 50);
    // At 2.5 times the size the red half spans x = 0 to 49.
    EXPECT_TRUE(Near(PixelAt(big->surface(), 10, 25), {255, 0, 0, 255}));
    EXPECT_EQ(Errors(), 0);
}

TEST_F(SpriteFixture, LoadedOncePerNameAndScale) {
    SpriteRef a = Sprites::Get("box"), b = Sprites::Get("box"), c = Sprites::Get("box", 2);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_NE(a.get(), c.get());
    // The cache holds the picture: rewriting the file does not change a sprite already loaded.
    Write("box", R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"/>)");
    EXPECT_EQ(Sprites::Get("box")->pixelWidth(), 40);
    Sprites::Clear();
    EXPECT_EQ(Sprites::Get("box")->pixelWidth(), 8);
}

TEST_F(SpriteFixture, MissingOrUnreadableFilesGiveAPlaceholderAndOneError) {
    std::filesystem::create_directory(dir / "sprites" / "folder.svg");  // a folder in the file's place
    for (const char* name : {"nowhere", "garbage", "folder"}) {
        SCOPED_TRACE(name);
        // Capture starts afresh for each name, since the counts below expect one line per name.
        Log::StartCapture();
        SpriteRef s = Sprites::Get(name);
        SpriteRef again = Sprites::Get(name);
        ASSERT_TRUE(s);
        // The placeholder is cached too, which is why two requests log a single error.
        EXPECT_EQ(s.get(), again.get());
        EXPECT_TRUE(s->isPlaceholder());
        EXPECT_EQ(s->name(), name);
        EXPECT_GT(s->pixelWidth(), 0);
        EXPECT_EQ(Errors(), 1);
        ASSERT_EQ(Log::Captured().size(), 1u);
        EXPECT_NE(Log::Captured()[0].text.find(name), std::string::npos);
        // Magenta and black squares.
        Rgba corner = PixelAt(s->surface(), 0, 0), next = PixelAt(s->surface(), s->pixelWidth() / 4, 0);
        EXPECT_TRUE(Near(corner, {255, 0, 255, 255}));
        EXPECT_TRUE(Near(next, {0, 0, 0, 255}));
    }
}

TEST_F(SpriteFixture, FromSurfaceConvertsAndKeepsItsPixelsPerUnit) {
    // This format has no alpha, so the conversion has to supply the 255 checked below.
    SDL_Surface* raw = SDL_CreateRGBSurfaceWithFormat(0, 30, 10, 24, SDL_PIXELFORMAT_RGB24);
    SDL_FillRect(raw, nullptr, SDL_MapRGB(raw->format, 10, 200, 30));
    SpriteRef s = Sprites::FromSurface("photo", raw, 30);
    EXPECT_EQ(s->name(), "photo");
    EXPECT_EQ(s->surface()->format->format, SDL_PIXELFORMAT_RGBA32);
    EXPECT_FLOAT_EQ(s->worldWidth(), 1.0f);
    // The last pixel of the 30 by 10 picture.
    EXPECT_TRUE(Near(PixelAt(s->surface(), 29, 9), {10, 200, 30, 255}));

    SpriteRef none = Sprites::FromSurface("lost", nullptr);
    EXPECT_TRUE(none->isPlaceholder());
    EXPECT_EQ(Errors(), 1);
}

}  // namespace
