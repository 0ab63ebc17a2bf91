// The image picker: the scriptable fake, and the desktop one with its list, drops, crops and
// errors, driven through the real scene the way the player meets it.
#include "platform/picker.h"

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/web/web.h"
#include "tests/render/pixels.h"
#include "tests/support/harness.h"

namespace zest::test {
namespace {

using platform::DesktopPicker;
using platform::FakePicker;
using platform::ImagePicker;

// What the listeners heard, in order: "select:<path>", "load:<path>", "error:<msg>", "cancel".
struct Heard {
    std::vector<std::string> events;
    // The callbacks keep a pointer to this object, so it must stay at its address for as long as
    // the picker may call them. The returned id is what RemoveListener takes.
    ImagePicker::ListenerId Listen(ImagePicker& p) {
        platform::PickerListener l;
        l.onImageSelect = [this](const std::string& path, platform::ImageOrientation) {
            events.push_back("select:" + path);
        };
        l.onImageLoad = [this](const std::string& path, SpriteRef, platform::ImageOrientation) {
            events.push_back("load:" + path);
        };
        l.onError = [this](const std::string& m) { events.push_back("error:" + m); };
        l.onCancel = [this] { events.push_back("cancel"); };
        return p.AddListener(std::move(l));
    }
};

// ------------------------------------------------------------------ the fake

TEST(FakePickerFlows, EachBrowseTakesTheNextScriptedOutcomeAfterItsDelay) {
    FakePicker p;
    Heard heard;
    heard.Listen(p);
    p.Script({FakePicker::Outcome::Kind::Pick, "/tmp/a.jpg", "", 0.5});
    p.Script({FakePicker::Outcome::Kind::Error, "", "no gallery", 0});
    p.BrowseImage(true, 1, 1);
    EXPECT_TRUE(p.browsing());
    p.BrowseImage(true, 1, 1);  // already open: ignored, but recorded
    EXPECT_EQ(p.browses.size(), 2u);
    p.Pump(0.4f);
    EXPECT_TRUE(heard.events.empty());
    // Delays add up over the pumps: 0.4 was short of the scripted 0.5, and 0.6 is past it. Select
    // and load then arrive in the same pump, in that order.
    p.Pump(0.2f);
    EXPECT_EQ(heard.events, (std::vector<std::string>{"select:/tmp/a.jpg", "load:/tmp/a.jpg"}));
    EXPECT_FALSE(p.browsing());

    heard.events.clear();
    p.BrowseImage(false, 4, 3);
    EXPECT_TRUE(heard.events.empty());  // never from inside the call
    p.Pump(0);
    // This is the second scripted outcome, so the ignored call above used none up.
    EXPECT_EQ(heard.events, std::vector<std::string>{"error:no gallery"});
    EXPECT_FALSE(p.browses.back().cropping);
    EXPECT_EQ(p.browses.back().aspectX, 4);

    heard.events.clear();
    p.BrowseImage(true, 1, 1);  // the script is used up: the player backs out
    p.Pump(0);
    EXPECT_EQ(heard.events, std::vector<std::string>{"cancel"});
}

// The listeners are looked up when the outcome is delivered, not when browsing starts: one removed
// in between hears nothing, and one added in between hears it.
TEST(FakePickerFlows, OnlyListenersRegisteredAtDeliveryHear) {
    FakePicker p;
    Heard kept, dropped, late;
    kept.Listen(p);
    auto id = dropped.Listen(p);
    p.Script({FakePicker::Outcome::Kind::Cancel, "", "", 0.1});
    p.BrowseImage(true, 1, 1);
    p.RemoveListener(id);
    late.Listen(p);
    p.Pump(0.2f);
    EXPECT_EQ(kept.events, std::vector<std::string>{"cancel"});
    EXPECT_TRUE(dropped.events.empty());
    EXPECT_EQ(late.events, std::vector<std::string>{"cancel"});
    EXPECT_EQ(p.listenerCount(), 2u);
}

// Removal must take effect within the delivery that is under way, so the picker cannot simply work
// through a list of callbacks copied beforehand.
TEST(FakePickerFlows, AListenerMayRemoveAnotherWhileBeingTold) {
    FakePicker p;
    Heard second;
    ImagePicker::ListenerId secondId = 0;
    platform::PickerListener first;
    // Captured by reference because the id is only known once the second listener is added, and
    // that has to come later for this one to be told first.
    first.onCancel = [&] { p.RemoveListener(secondId); };
    p.AddListener(first);
    secondId = second.Listen(p);
    p.BrowseImage(true, 1, 1);
    p.Pump(0);
    EXPECT_TRUE(second.events.empty());
}

// ------------------------------------------------------------------ the desktop

struct SurfaceFree {
    // SDL surfaces must go back through SDL_FreeSurface; the default deleter of unique_ptr would
    // call delete on them.
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceFree>;

// w × h in three equal bands of red, green and blue: across when wide, down when tall.
Surface Bands(int w, int h, Uint8 alpha = 255) {
    Surface s(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32));
    const Uint32 c[3] = {SDL_MapRGBA(s->format, 255, 0, 0, alpha), SDL_MapRGBA(s->format, 0, 255, 0, alpha),
                         SDL_MapRGBA(s->format, 0, 0, 255, alpha)};
    for (int i = 0; i < 3; ++i) {
        // Each band ends exactly where the next begins, even when the size does not divide by
        // three: a width of 40 gives edges at 0, 13, 26 and 40, so the last band takes the extra
        // pixel.
        SDL_Rect r = w >= h ? SDL_Rect{w * i / 3, 0, w * (i + 1) / 3 - w * i / 3, h}
                            : SDL_Rect{0, h * i / 3, w, h * (i + 1) / 3 - h * i / 3};
        // SDL_FillRect writes the pixel value without blending, so with alpha 0 the colour stays
        // in the surface under full transparency.
        SDL_FillRect(s.get(), &r, c[i]);
    }
    return s;
}

class DesktopPickerFlows : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(pictures);
        std::filesystem::create_directories(out);
        DesktopPicker::Options o;
        o.picturesDir = pictures;
        o.outputDir = out;
        auto p = std::make_unique<DesktopPicker>(o);
        picker = p.get();
        // SetPicker takes over ownership; the raw pointer kept in the fixture is good only until
        // TearDown replaces the picker.
        platform::SetPicker(std::move(p));
        heard.Listen(*picker);
    }
    // Runs before the members are destroyed, so the picker lets go of its listeners while the
    // object they point to still exists.
    void TearDown() override { platform::SetPicker(nullptr); }

    std::string SavePng(const std::string& name, SDL_Surface* s) {
        std::string path = pictures + "/" + name;
        // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
        // function that returns a string.
        EXPECT_EQ(IMG_SavePNG(s, path.c_str()), 0);
        return path;
    }
    std::string SaveJpeg(const std::string& name, SDL_Surface* s) {
        std::string path = pictures + "/" + name;
        // JPEG is lossy even at this quality, which is why the colour checks below allow a
        // tolerance.
        auto bytes = EncodeJpeg(s, 95);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
        return path;
    }
    // Counts everything heard since the last clear, so a test that browses twice must empty the
    // events first, or this returns at once.
    bool UntilHeard(size_t n = 1) {
        return h.AdvanceUntil([&] { return heard.events.size() >= n; }, 20);
    }
    // The crop the load notification named, read back as the game reads it.
    SpriteRef LoadedCrop() {
        for (auto& e : heard.events)
            if (e.rfind("load:", 0) == 0) {
                // Skips the five characters of "load:" to get the path. The request finishes over
                // later frames, so the harness has to keep running until it is done.
                auto r = Web::Get("file://" + e.substr(5), WebKind::Picture);
                EXPECT_TRUE(h.AdvanceUntil([&] { return r->isDone(); }, 10));
                return r->texture();
            }
        // Without a load event there is no crop; callers check for null before they read pixels.
        return nullptr;
    }

    // Must stay ahead of the two paths, whose initialisers call it. Being first, it is also
    // destroyed last, after the harness and the paths.
    TempDir dir;
    std::string pictures = dir.File("Pictures");
    std::string out = dir.File("data");
    Harness h;
    DesktopPicker* picker = nullptr;
    Heard heard;
};

TEST_F(DesktopPickerFlows, TheListShowsThePicturesOfTheFolder) {
    Surface s = Bands(30, 30);
    SavePng("Beach 10.png", s.get());
    SaveJpeg("beach 9.JPG", s.get());
    SaveJpeg("apple.jpeg", s.get());
    SavePng("beach 010b.png", s.get());
    std::ofstream(pictures + "/notes.txt") << "not a picture";
    // A folder with a picture's extension must be left out of the list, just like the text file.
    std::filesystem::create_directories(pictures + "/folder.png");
    picker->BrowseImage(true, 1, 1);
    h.Frames(1);
    std::vector<std::string> names;
    for (auto& f : picker->listedFiles()) names.push_back(std::filesystem::path(f).filename().string());
    // The order ignores case and compares numbers by value, so 9 comes before 10. "10" and "010"
    // count as equal, and the next character decides: "." sorts before "b".
    EXPECT_EQ(names, (std::vector<std::string>{"apple.jpeg", "beach 9.JPG", "Beach 10.png", "beach 010b.png"}));
    // Rows are numbered from 0 in list order, so this is the third file.
    GameObject* row = h.Find("PickerFile2");
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->activeInHierarchy());
    EXPECT_EQ(row->GetChild(0)->GetComponent<Text>()->text, "Beach 10.png");
}

TEST_F(DesktopPickerFlows, ChoosingFromTheListDeliversASquareCropInTheDataFolder) {
    Surface wide = Bands(300, 100);
    SavePng("wide.png", wide.get());
    picker->BrowseImage(true, 1, 1);
    h.Frames(1);
    ASSERT_TRUE(h.Click("PickerFile0"));
    // Waits for two events, as a successful pick tells select first and then load.
    ASSERT_TRUE(UntilHeard(2));
    const std::string crop = out + "/picked_avatar.jpg";
    EXPECT_EQ(heard.events, (std::vector<std::string>{"select:" + crop, "load:" + crop}));
    EXPECT_FALSE(picker->browsing());
    EXPECT_EQ(h.Find("PickerList"), nullptr);
    h.Frames(1);
    SpriteRef s = LoadedCrop();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->pixelWidth(), 100);
    EXPECT_EQ(s->pixelHeight(), 100);
    // The centred square of red | green | blue is the green band, edge to edge.
    for (int x : {2, 50, 97}) EXPECT_TRUE(Near(PixelAt(s->surface(), x, 50), {0, 255, 0, 255}, 40)) << x;
}

TEST_F(DesktopPickerFlows, ADroppedJpegIsCroppedAcrossItsHeight) {
    Surface tall = Bands(90, 270);
    std::string path = SaveJpeg("tall.jpg", tall.get());
    picker->BrowseImage(true, 1, 1);
    h.Frames(1);
    // Goes in through the game, so the way from a dropped file to the picker is tested as well.
    h.game().DropFile(path);
    ASSERT_TRUE(UntilHeard(2));
    SpriteRef s = LoadedCrop();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->pixelWidth(), 90);
    EXPECT_EQ(s->pixelHeight(), 90);
    // The middle square of a 90 by 270 picture runs from y = 90 to 180, again the green band
    // alone.
    for (int y : {3, 45, 86}) EXPECT_TRUE(Near(PixelAt(s->surface(), 45, y), {0, 255, 0, 255}, 40)) << y;
}

TEST_F(DesktopPickerFlows, ALargePhotoIsShrunkOnTheWorkerAndArrivesOnALaterFrame) {
    Surface big = Bands(2400, 1600);
    std::string path = SaveJpeg("big.jpg", big.get());
    picker->BrowseImage(true, 1, 1);
    h.Frames(1);
    // Called directly, with no frame in between, so the working state can be seen before the
    // result is able to arrive.
    picker->FileDropped(path);
    EXPECT_TRUE(picker->working());  // the drop returned; the crop is made elsewhere
    EXPECT_TRUE(heard.events.empty());
    ASSERT_TRUE(UntilHeard(2));
    EXPECT_FALSE(picker->working());
    SpriteRef s = LoadedCrop();
    ASSERT_NE(s, nullptr);
    // The 1600 pixel square is scaled down to 256. The crops of 90 and 100 pixels above kept their
    // size, so this is an upper limit and small pictures are not enlarged.
    EXPECT_EQ(s->pixelWidth(), 256);
    EXPECT_EQ(s->pixelHeight(), 256);
    // Only the centre is checked, because this crop holds parts of all three bands: green runs
    // from about x = 64 to 192.
    EXPECT_TRUE(Near(PixelAt(s->surface(), 128, 128), {0, 255, 0, 255}, 40));
}

TEST_F(DesktopPickerFlows, TransparencyBecomesWhite) {
    Surface clear = Bands(40, 40, 0);
    std::string path = SavePng("clear.png", clear.get());
    picker->BrowseImage(true, 1, 1);
    picker->FileDropped(path);
    ASSERT_TRUE(UntilHeard(2));
    SpriteRef s = LoadedCrop();
    ASSERT_NE(s, nullptr);
    // The source pixel here is green with alpha 0, so merely dropping the alpha would give green;
    // it has to be laid over white.
    EXPECT_TRUE(Near(PixelAt(s->surface(), 20, 20), {255, 255, 255, 255}, 12));
}

TEST_F(DesktopPickerFlows, ClosingTheListIsACancel) {
    picker->BrowseImage(true, 1, 1);
    h.Frames(1);
    ASSERT_TRUE(h.Click("PickerCloseButton"));
    ASSERT_TRUE(UntilHeard());
    EXPECT_EQ(heard.events, std::vector<std::string>{"cancel"});
    EXPECT_FALSE(picker->browsing());

    // The first cancel must go, or the next wait would be satisfied by it.
    heard.events.clear();
    picker->BrowseImage(true, 1, 1);
    h.Frames(1);
    h.Key("escape");  // the back key closes the list too
    ASSERT_TRUE(UntilHeard());
    EXPECT_EQ(heard.events, std::vector<std::string>{"cancel"});
    EXPECT_EQ(h.Find("PickerList"), nullptr);
}

TEST_F(DesktopPickerFlows, AFileThatCannotBeReadIsAnError) {
    std::ofstream(pictures + "/fake.png") << "this is no picture at all";
    Surface s = Bands(30, 30);
    std::string real = SaveJpeg("real.jpg", s.get());
    std::vector<unsigned char> bytes;
    {
        std::ifstream in(real, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // A quarter of a real JPEG still begins like one, so this case fails on missing data and not
    // on the file type.
    std::ofstream(pictures + "/cut.jpg", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size() / 4));
    // Four ways to fail: text named as a picture, a file cut short, a path that does not exist,
    // and a folder.
    const std::string cases[] = {pictures + "/fake.png", pictures + "/cut.jpg", pictures + "/missing.jpg", pictures};
    for (const std::string& path : cases) {
        heard.events.clear();
        picker->BrowseImage(true, 1, 1);
        h.game().DropFile(path);
        ASSERT_TRUE(UntilHeard()) << path;
        ASSERT_EQ(heard.events.size(), 1u) << path;
        // rfind with position 0 tests for a prefix, so the message may go on with a reason after
        // the path.
        EXPECT_EQ(heard.events[0].rfind("error:Could not read " + path, 0), 0u) << heard.events[0];
        // An error also ends the browsing, which lets the next round open the picker again.
        EXPECT_FALSE(picker->browsing());
    }
    // None of the failed picks may leave a crop behind in the data folder.
    EXPECT_FALSE(std::filesystem::exists(out + "/picked_avatar.jpg"));
}

TEST_F(DesktopPickerFlows, ADropWhileNotBrowsingIsIgnored) {
    Surface s = Bands(30, 30);
    // A good picture, so that not browsing is the only reason left for ignoring it.
    std::string path = SavePng("x.png", s.get());
    h.game().DropFile(path);
    // A few frames give a crop started by mistake the time to show up.
    h.Frames(5);
    EXPECT_FALSE(picker->working());
    EXPECT_TRUE(heard.events.empty());
}

}  // namespace
}  // namespace zest::test
