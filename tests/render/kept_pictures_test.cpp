// Large drawings' pixels are kept in the data folder once rasterized: a later launch reads them
// back, pixel for pixel, instead of rasterizing them again, and a kept file that is wrong in any
// way is not used but made again.
#include <SDL2/SDL_image.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/background.h"
#include "engine/render/sprite.h"

using namespace zest;
namespace fs = std::filesystem;

namespace {

// 256 × 160: large enough to be kept.
std::string Drawing(const char* colour) {
    // The raw string is split around the fill, so two colours give drawings of the same size that
    // differ only in content.
    return std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" width="256" height="160" viewBox="0 0 256 160">
  <rect x="8" y="8" width="240" height="144" rx="30" fill=")") +
           colour + R"("/>
  <circle cx="128" cy="80" r="50" fill="#3070d0" fill-opacity="0.6"/>
</svg>)";
}
const char* kSmall = R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40" viewBox="0 0 40 40">
  <circle cx="20" cy="20" r="18" fill="#e0a020"/>
</svg>)";

// Copies the pixels out row by row without the padding, so the result outlives the sprite and can
// be compared whole: 256 × 160 × 4 = 163840 bytes for the card. No sprite or no surface gives an
// empty vector.
std::vector<uint8_t> PixelsOf(const SpriteRef& s) {
    SDL_Surface* p = s ? s->surface() : nullptr;
    if (!p) return {};
    std::vector<uint8_t> out;
    for (int y = 0; y < p->h; ++y) {
        const auto* row = static_cast<const uint8_t*>(p->pixels) + y * p->pitch;
        out.insert(out.end(), row, row + size_t(p->w) * 4);
    }
    return out;
}

// Gives each test its own asset and data folders and puts the shared Sprites state back
// afterwards. The members are public because the spoiling functions below reach them through a
// KeptPictures reference, which protected access would not allow from a derived test class.
class KeptPictures : public ::testing::Test {
public:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("zest_kept_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // A run that was cut off may have left its folder behind, and a kept file in it would
        // spoil the raster counts.
        fs::remove_all(dir);
        fs::create_directories(dir / "assets" / "sprites");
        Draw("card", Drawing("#e0a020"));
        Draw("dot", kSmall);
        previous = Sprites::AssetDir();
        Sprites::SetAssetDir((dir / "assets").string());
        Sprites::Clear();
        Sprites::KeepPicturesIn((dir / "data").string());
    }
    void TearDown() override {
        // Comes first, so no worker is still writing into the folder when it is removed.
        background::WaitIdle();
        Sprites::KeepPicturesIn("");
        Sprites::SetAssetDir(previous);
        Sprites::Clear();
        fs::remove_all(dir);
    }
    void Draw(const std::string& name, const std::string& text) {
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before anything loads it.
        std::ofstream(dir / "assets" / "sprites" / (name + ".svg"), std::ios::binary) << text;
    }
    fs::path Kept(const std::string& name) const { return dir / "data" / "cache" / "pictures" / (name + "@1.pict"); }
    // A launch's load of one sprite and its pixels, with the rasters it cost; the writing the
    // workers were handed is waited for.
    std::vector<uint8_t> Load(const std::string& name, long long& rasters) {
        // Dropping the sprites in memory is what stands for a new launch: Get has to start from
        // the files again.
        Sprites::Clear();
        const long long before = Sprites::RastersMade();
        std::vector<uint8_t> pixels = PixelsOf(Sprites::Get(name));
        // Waited for before the count is taken, so rasters made on workers are included and the
        // kept file is on disk when the caller looks for it.
        background::WaitIdle();
        rasters = Sprites::RastersMade() - before;
        return pixels;
    }
    // The pixels a launch without any kept files makes.
    std::vector<uint8_t> Fresh(const std::string& name) {
        Sprites::KeepPicturesIn("");
        long long ignored = 0;
        std::vector<uint8_t> pixels = Load(name, ignored);
        Sprites::KeepPicturesIn((dir / "data").string());
        return pixels;
    }

    fs::path dir;
    std::string previous;
};

TEST_F(KeptPictures, ALaterLaunchReadsThePixelsBackInsteadOfRasterizing) {
    long long rasters = 0;
    const std::vector<uint8_t> first = Load("card", rasters);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(rasters, 1);
    EXPECT_TRUE(fs::is_regular_file(Kept("card")));
    const std::vector<uint8_t> later = Load("card", rasters);
    EXPECT_EQ(rasters, 0) << "read back, not rasterized";
    EXPECT_EQ(later, first);
    EXPECT_EQ(later, Fresh("card"));
}

TEST_F(KeptPictures, SmallDrawingsAndRunsWithoutADataFolderKeepNothing) {
    long long rasters = 0;
    Load("dot", rasters);
    EXPECT_FALSE(fs::exists(Kept("dot")));
    Sprites::KeepPicturesIn("");
    Load("card", rasters);
    // The folder itself must be missing, which also shows that loading the small drawing left
    // nothing there.
    EXPECT_FALSE(fs::exists(dir / "data"));
}

// Each case keeps a good file, spoils it, then loads twice: the first load must rasterize once and
// give the right pixels, the second must rasterize nothing, which proves the file was replaced.
TEST_F(KeptPictures, AKeptFileThatIsWrongIsNotUsedAndIsMadeAgain) {
    struct Case {
        const char* what;
        std::function<void(KeptPictures&)> spoil;
    };
    const std::vector<Case> cases = {
        {"cut short", [](KeptPictures& t) { fs::resize_file(t.Kept("card"), fs::file_size(t.Kept("card")) - 100); }},
        {"a pixel changed",
         [](KeptPictures& t) {
             // Opened for reading and writing, so the file is not truncated: its length stays
             // right and only its content can give the change away.
             std::fstream f(t.Kept("card"), std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(std::streamoff(fs::file_size(t.Kept("card")) / 2));
             f.put('\x5a');
         }},
        {"the drawing changed since", [](KeptPictures& t) { t.Draw("card", Drawing("#20a0e0")); }},
        {"a folder in its place",
         [](KeptPictures& t) {
             fs::remove(t.Kept("card"));
             // With something inside, the folder cannot be taken away by a plain remove, so making
             // the file again has to clear the whole tree.
             fs::create_directories(t.Kept("card") / "inside");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One case changes the drawing and all of them touch the kept file, so both are reset
        // before each case.
        Draw("card", Drawing("#e0a020"));
        fs::remove_all(dir / "data");
        long long rasters = 0;
        Load("card", rasters);
        ASSERT_TRUE(fs::is_regular_file(Kept("card")));
        c.spoil(*this);
        const std::vector<uint8_t> pixels = Load("card", rasters);
        EXPECT_EQ(rasters, 1) << "made again";
        // Fresh turns keeping off only for its own load, so the file made again just before is
        // still there for the last one.
        EXPECT_EQ(pixels, Fresh("card")) << "the drawing as it is now";
        Load("card", rasters);
        EXPECT_EQ(rasters, 0) << "kept again, whole";
    }
}

}  // namespace
