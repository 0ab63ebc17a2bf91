// The desktop share dialog: the card saved as a picture, the link opened, a cancel, a save
// that fails, and the pictures folder it saves into.
#include <SDL2/SDL_image.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/core/application.h"
#include "platform/os.h"
#include "tests/platform/services_fixture.h"

namespace zest::test {
namespace {

using platform::DesktopSocial;
using platform::ShareResult;

// Runs the real DesktopSocial against a fake OS, so a test can read which links were handed over
// for opening. The dialog is driven through the scene of ServicesTest by element name, and each
// completed share lands in `results`.
class ShareTest : public ServicesTest {
protected:
    // The raw pointer is taken before the move, because ownership passes to the platform while the
    // tests still need to read the fake. The base constructor has already built the scene by now.
    ShareTest() {
        auto os = std::make_unique<platform::FakeOs>();
        fakeOs = os.get();
        platform::SetOs(std::move(os));
    }
    // Runs before the base destructor, so the fake OS is taken out while the scene still exists.
    ~ShareTest() override { platform::SetOs(nullptr); }

    // Replaces any service installed earlier, so use only the newest returned reference. An empty
    // `picturesDir` leaves the choice of folder to the service, which the last test relies on.
    DesktopSocial& Install(std::string picturesDir) {
        DesktopSocial::Options o;
        o.picturesDir = std::move(picturesDir);
        auto s = std::make_unique<DesktopSocial>(o);
        DesktopSocial& ref = *s;
        platform::SetSocial(std::move(s));
        return ref;
    }
    // Steps one frame after the call, so the dialog can be found by name straight away. The
    // callback only appends, so a share completed twice would show up as an extra entry.
    void Share(DesktopSocial& s, const std::string& link = "https://store.example/details?id=com.zest") {
        s.ShareLink(link, "Zestorama", "Slice the fruit, mix the drinks and collect the coins in this juicy game!",
                    "https://store.example/icon.png", [this](const ShareResult& r) { results.push_back(r); });
        Frames(1);
    }
    std::vector<ShareResult> results;
    // Not owned here; the platform holds the object.
    platform::FakeOs* fakeOs = nullptr;
};

TEST_F(ShareTest, SavingTheCardWritesAPictureAndCompletesWithoutAPost) {
    const std::string pics = dir.File("Pictures");
    std::filesystem::create_directories(pics);
    DesktopSocial& s = Install(pics);
    Share(s);
    ASSERT_TRUE(Find("ShareDialog"));
    EXPECT_EQ(TextOf("ShareCardTitle"), "Zestorama");
    // The scheme is left out of the search, so this holds whether or not the card shows it.
    EXPECT_NE(TextOf("ShareCardLink").find("store.example/details?id=com.zest"), std::string::npos);
    EXPECT_NE(TextOf("ShareCardDescription").find("collect the coins"), std::string::npos);
    Screenshot("share_dialog.png");
    // Showing the dialog completes nothing; the result waits for the player's choice.
    EXPECT_TRUE(results.empty());

    Press("ShareSaveButton");
    Frames(1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0].cancelled);
    EXPECT_EQ(results[0].error, "");
    // A saved card is a success with no post behind it: not cancelled, no error and an empty id.
    EXPECT_EQ(results[0].postId, "");
    ASSERT_FALSE(s.lastSavedCard().empty());
    EXPECT_EQ(std::filesystem::path(s.lastSavedCard()).parent_path(), pics);
    // Decoding the file shows that it is a real picture of the card's size, not just a file with
    // the right name.
    SDL_Surface* card = IMG_Load(s.lastSavedCard().c_str());
    ASSERT_TRUE(card) << SDL_GetError();
    EXPECT_EQ(card->w, 440);
    EXPECT_EQ(card->h, 540);
    SDL_FreeSurface(card);
    // A copy to look at after the run.
    const std::string copy = std::string(::testing::TempDir()) + "share_card.png";
    // The test folder may still hold the copy of an earlier run, and without the overwrite option
    // copy_file would throw on it.
    std::filesystem::copy_file(s.lastSavedCard(), copy, std::filesystem::copy_options::overwrite_existing);
    std::printf("saved card: %s\n", copy.c_str());
    EXPECT_NE(TextOf("ShareDialogStatus").find("Card saved in"), std::string::npos);

    Screenshot("share_saved.png");
    // The dialog stays to say where the card went; closing it completes nothing more.
    Press("ShareDoneButton");
    Frames(1);
    EXPECT_FALSE(Find("ShareDialog"));
    EXPECT_EQ(results.size(), 1u);

    // A second save the same second does not replace the first card.
    Share(s);
    Press("ShareSaveButton");
    // A default-made iterator marks the end, so this counts the folder's entries, one for each
    // save.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(pics), {}), 2);
}

TEST_F(ShareTest, OpeningTheLinkHandsItToTheBrowserAndCompletes) {
    DesktopSocial& s = Install(dir.path());
    Share(s);
    Press("ShareOpenButton");
    Frames(1);
    // Comparing the whole list checks that the link arrives unchanged and only once.
    EXPECT_EQ(fakeOs->opened, std::vector<std::string>{"https://store.example/details?id=com.zest"});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0].cancelled);
    EXPECT_EQ(results[0].error, "");
    EXPECT_FALSE(Find("ShareDialog"));
}

TEST_F(ShareTest, ALinkThatIsNotAWebAddressIsNotOpened) {
    DesktopSocial& s = Install(dir.path());
    Share(s, "file:///etc/passwd");
    Press("ShareOpenButton");
    Frames(1);
    EXPECT_TRUE(fakeOs->opened.empty());
    ASSERT_EQ(results.size(), 1u);
    EXPECT_NE(results[0].error, "");
}

// Both rounds share one fixture, so `results` is cleared each time. The counters in `under` are
// never reset, so a leak in either round would show.
TEST_F(ShareTest, CancelAndTheBackKeyCompleteCancelledAndReachNothingUnderneath) {
    for (bool byKey : {false, true}) {
        SCOPED_TRACE(byKey ? "back key" : "cancel button");
        results.clear();
        DesktopSocial& s = Install(dir.path());
        Share(s);
        // The button underneath stretches over the whole canvas, so a press that got through the
        // backdrop would be counted.
        PressAt({20, 20});  // the backdrop
        EXPECT_EQ(under->presses, 0);
        if (byKey)
            Key("escape");
        else
            Press("ShareCancelButton");
        Frames(1);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_TRUE(results[0].cancelled);
        EXPECT_EQ(results[0].postId, "");
        EXPECT_FALSE(Find("ShareDialog"));
        EXPECT_EQ(under->backKeys, 0);
    }
}

TEST_F(ShareTest, AFailedSaveCompletesWithItsErrorAndSaysSoInTheDialog) {
    const std::string file = dir.File("a-file");
    // The stream is a temporary, so the file is written and closed by the end of this statement.
    std::ofstream(file) << "x";
    DesktopSocial& s = Install(file + "/Pictures");  // under a file: never a folder
    Share(s);
    Press("ShareSaveButton");
    Frames(1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0].cancelled);
    EXPECT_NE(results[0].error.find("Could not save the card"), std::string::npos) << results[0].error;
    EXPECT_EQ(results[0].postId, "");
    EXPECT_NE(TextOf("ShareDialogStatus").find("Could not save the card"), std::string::npos);
    EXPECT_TRUE(Find("ShareDialog"));
    // The dialog stays up to show the error but offers no second save, and closing it afterwards
    // must not add a cancelled result.
    EXPECT_FALSE(Find("ShareSaveButton"));
    Screenshot("share_failed.png");
    Key("escape");
    Frames(1);
    EXPECT_FALSE(Find("ShareDialog"));
    EXPECT_EQ(results.size(), 1u);
}

TEST_F(ShareTest, AShareWhileTheDialogIsUpFailsAndShowsNothingMore) {
    DesktopSocial& s = Install(dir.path());
    Share(s);
    Share(s);
    // The first share is still waiting for the player, so the one result belongs to the second
    // call.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_NE(results[0].error, "");
    EXPECT_EQ(Count("ShareDialog"), 1);
}

TEST_F(ShareTest, InitEndsAfterAMomentThroughTheFrameLoop) {
    DesktopSocial& s = Install(dir.path());
    bool done = false;
    s.Init([&] { done = true; });
    EXPECT_FALSE(done);
    EXPECT_FALSE(s.IsInitialized());
    // 0.3 seconds is 18 frames at 60 a second; initialization must not finish inside the Init call
    // itself.
    Seconds(0.3);
    EXPECT_TRUE(done);
    EXPECT_TRUE(s.IsInitialized());
}

// Environment variables set for one case and put back after it.
class ScopedEnv {
public:
    // The old value is copied, since a later setenv may invalidate what getenv returned. A null
    // `value` unsets the variable.
    ScopedEnv(const char* name, const std::string* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive this object; the callers pass literals.
    const char* name_;
    // Empty means the variable was not set, which differs from set to an empty string.
    std::optional<std::string> old_;
};

TEST_F(ShareTest, ThePicturesFolderFallsBackToTheDataFolder) {
    // A home of its own, with no user-dirs set up (so xdg-user-dir, when installed, answers the
    // home folder, which is not a pictures folder).
    const std::string home = dir.File("home"), xdg = dir.File("xdg-pictures"), data = dir.File("data");
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(xdg);
    const std::string config = home + "/.config";
    ScopedEnv h("HOME", &home);
    ScopedEnv c("XDG_CONFIG_HOME", &config);
    // The data folder is process-wide, so it is put back at the end.
    const std::string oldData = Application::dataDir();
    Application::SetDataDir(data);
    {
        ScopedEnv p("XDG_PICTURES_DIR", &xdg);
        EXPECT_EQ(Install("").PicturesDir(), xdg);
    }
    {
        ScopedEnv p("XDG_PICTURES_DIR", nullptr);
        EXPECT_EQ(Install("").PicturesDir(), data);
        // Creating the folder is the only change between these two checks, so its presence alone
        // moves the answer away from the data folder.
        std::filesystem::create_directories(home + "/Pictures");
        EXPECT_EQ(Install("").PicturesDir(), home + "/Pictures");
    }
    Application::SetDataDir(oldData);
}

}  // namespace
}  // namespace zest::test
