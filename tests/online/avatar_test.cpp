// The avatar grid and the edit mode: choosing a built-in picture or a picked one, the name
// field, saving and cancelling.
#include <SDL.h>
#include <gtest/gtest.h>

#include <fstream>

#include "engine/core/log.h"
#include "engine/input/input.h"
#include "engine/prefs/prefs.h"
#include "engine/web/web.h"
#include "online/avatar_choose.h"
#include "online/avatar_picture.h"
#include "platform/picker.h"
#include "play/knife.h"
#include "tests/online/online_fixture.h"

using namespace zest;
using namespace zest::game;
using namespace zest::test;

namespace {

constexpr const char* kGrid = "Canvas/LeaderBoard/Card/SelectAvatar/AvatarGrid";
constexpr const char* kOwn = "Canvas/LeaderBoard/Card/MyCard";

// The harness, scripted picker and temporary files that the avatar tests share. Each test launches
// through LaunchWithPicker, opens the board, and in most cases calls Edit before it taps cells by
// index.
class Avatars : public OnlineTest {
protected:
    // The optional prepare step runs inside the launch callback, after the fake picker is
    // installed, so a test can fill Prefs there and still rely on picker_ being set.
    void LaunchWithPicker(std::function<void()> prepare = nullptr) {
        Launch([this, prepare] {
            auto picker = std::make_unique<platform::FakePicker>();
            // The raw pointer has to be taken before the move, because ownership then passes to
            // the platform layer. It stays usable for scripting until TearDown installs a null
            // picker.
            picker_ = picker.get();
            platform::SetPicker(std::move(picker));
            if (prepare) prepare();
        });
    }
    void TearDown() override {
        // The scene goes before the picker. The upload cell is a listener of the picker while it
        // is shown, so the opposite order would remove the picker while a cell may still be
        // registered with it.
        harness_.reset();
        platform::SetPicker(nullptr);
    }
    GameObject* Cell(int i) { return Find(kGrid)->GetChild(i); }
    // A cell's first child is its selection mark, and the mark being active is what counts as
    // chosen.
    bool Marked(int i) { return Cell(i)->GetChild(0)->activeSelf(); }
    std::string CellPicture(int i) { return Cell(i)->GetComponent<Image>()->sprite->name(); }
    // Enters the edit mode through the real button. An ASSERT that fails in here ends this helper
    // but not the calling test, so later failures in that test may just follow from this one.
    void Edit() {
        ASSERT_TRUE(h().Click(std::string(kOwn) + "/EditButton"));
        h().Frames(1);
        Run(0.3);  // the chooser's show animation
    }
    void Tap(int cell) {
        ASSERT_TRUE(h().Click(std::string(kGrid) + "/" + Cell(cell)->name)) << cell;
        h().Frames(1);
    }
    // A picture file as the picker's crop would be.
    std::string PictureFile(int w, int h) {
        // The name is fixed, so a second call in one test overwrites the first picture.
        std::string path = dir_.File("crop.jpg");
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // file is complete before its path is handed to the picker.
        std::ofstream(path, std::ios::binary) << SolidJpeg(w, h, 250, 120, 20);
        return path;
    }
    platform::FakePicker* picker_ = nullptr;
    TempDir dir_;
};

}  // namespace

// The scale is 128 divided by the shorter side, applied to both sides, and small pictures are
// enlarged too. For 300x200 the width is 300 * 128 / 200 = 192. For 1000x3 it is 42666.67, and the
// expected 42666 shows that the fraction is cut off, not rounded.
TEST(AvatarResize, TheShorterSideBecomes128) {
    struct Case {
        int w, h;
        avatars::Size want;
    } cases[] = {{300, 200, {192, 128}}, {200, 300, {128, 192}}, {100, 100, {128, 128}},
                 {256, 256, {128, 128}}, {129, 128, {129, 128}}, {1000, 3, {42666, 128}}};
    for (auto& c : cases) EXPECT_EQ(avatars::ResizedSize(c.w, c.h), c.want) << c.w << "x" << c.h;
    // A zero side has no scale, so the answer is the default Size and not a division by zero.
    EXPECT_EQ(avatars::ResizedSize(0, 10), avatars::Size{});
}

// Pins the layout the other tests build on: child 0 is the upload cell and children 1 to 8 carry
// the built-in picture of the same number. That is why Tap and Marked can be given a picture index
// directly.
TEST_F(Avatars, TheGridHasTheUploadCellAndOneActiveCellPerBuiltInPicture) {
    LaunchWithPicker();
    OpenBoard();
    GameObject* grid = Find(kGrid);
    ASSERT_EQ(grid->childCount(), 9);
    EXPECT_EQ(grid->GetChild(0)->GetComponent<AvatarChoose>()->typeAvatar, TypeAvatar::Upload);
    EXPECT_EQ(CellPicture(0), "avatar_browse");
    for (int i = 1; i < 9; ++i) {
        auto* cell = grid->GetChild(i);
        EXPECT_TRUE(cell->activeSelf()) << i;
        EXPECT_EQ(cell->GetComponent<AvatarChoose>()->typeAvatar, TypeAvatar::Choose);
        EXPECT_EQ(cell->GetComponent<AvatarChoose>()->indexAvatar, i);
        EXPECT_EQ(CellPicture(i), "avatar_" + std::to_string(i));
    }
}

TEST_F(Avatars, EditMarksTheChosenPictureAndOnlyOnce) {
    LaunchWithPicker([] {
        AtLevel(1);
        Prefs::SetInt("IndexAvatar", 4);
    });
    OpenBoard();
    Edit();
    EXPECT_TRUE(board().editing);
    // All nine cells are checked, so a mark left on another cell fails as well as a missing one on
    // cell 4.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(Marked(i), i == 4) << i;
    EXPECT_TRUE(Shown(std::string(kOwn) + "/MyInput"));
    EXPECT_FALSE(Shown(std::string(kOwn) + "/MyName"));
    // The prepare step stored no name, so the field opens with the placeholder name.
    EXPECT_EQ(board().myInput->text, "NoName");
    Tap(2);
    // Calling the handler directly repeats the edit request while one is running. If it were
    // carried out again, the stored index 4 would be marked anew and the tap on 2 lost.
    board().ButtonEditClick();  // a second edit changes nothing
    EXPECT_TRUE(Marked(2));
    EXPECT_FALSE(Marked(4));
}

TEST_F(Avatars, SaveAndCancelOutsideTheEditDoNothing) {
    LaunchWithPicker();
    OpenBoard();
    // Launching and opening the board account for two posts. Both must have arrived before the
    // count is taken, or a late one would look like a post made by the save.
    ASSERT_TRUE(SawRequests("PostScore.php", 2));
    size_t posts = svc().received("PostScore.php").size();
    board().ButtonSaveClick();
    board().ButtonExitClick();
    h().Frames(2);
    EXPECT_FALSE(Prefs::HasKey("yourName"));
    EXPECT_EQ(svc().received("PostScore.php").size(), posts);
    EXPECT_TRUE(Shown(std::string(kOwn) + "/MyName"));
}

TEST_F(Avatars, TypingANameAndEnterSavesAndPostsIt) {
    LaunchWithPicker();
    OpenBoard();
    SettleBoard();
    ASSERT_TRUE(SawRequests("PostScore.php", 2));
    Edit();
    // The tap makes the pick and takes the focus from the name field, which is why the field is
    // clicked again before typing.
    Tap(3);
    ASSERT_TRUE(h().Click(std::string(kOwn) + "/MyInput")) << "back to the name field";
    h().Frames(1);
    auto& input = h().scene().System<InputSystem>();
    // Six backspaces remove the six letters of "NoName".
    for (int i = 0; i < 6; ++i) input.KeyDown("backspace");
    input.TextInput("Mia");
    input.SpaceBar();  // as the window gives it: the key, then its text
    input.TextInput(" ");
    input.TextInput("K");
    h().Frames(1);
    EXPECT_EQ(board().myInput->text, "Mia K");
    EXPECT_EQ(KnifeScript::Current(h().scene())->Playable, 0) << "the space typed; it did not start a level";
    // Return in the field has to do all that a save does: end the edit, store name and picture,
    // and post them.
    input.KeyDown("return");
    h().Frames(2);
    EXPECT_FALSE(board().editing);
    EXPECT_EQ(Prefs::GetString("yourName"), "Mia K");
    EXPECT_EQ(Prefs::GetInt("IndexAvatar"), 3);
    // The default of -1 tells a stored 0 from a key that was never written.
    EXPECT_EQ(Prefs::GetInt("UseMyImage", -1), 0);
    // Two posts come from the launch and the opening, so the third is the one caused by saving.
    // back() below then reads that latest one.
    ASSERT_TRUE(SawRequests("PostScore.php", 3));
    auto post = svc().received("PostScore.php").back();
    EXPECT_EQ(post.Field("name"), "Mia K");
    EXPECT_EQ(post.Field("indexAvatar"), "3");
    EXPECT_EQ(TextAt(std::string(kOwn) + "/MyName"), "Mia K");
    EXPECT_TRUE(Shown(kBoard));
}

TEST_F(Avatars, AnEmptyNameKeepsThePreviousOne) {
    LaunchWithPicker([] { Prefs::SetString("yourName", "Old"); });
    OpenBoard();
    Edit();
    // The text is emptied directly, and the save button is used so that this path is covered as
    // well as the Return key.
    board().myInput->text.clear();
    ASSERT_TRUE(h().Click("Canvas/LeaderBoard/Card/SelectAvatar/SaveButton"));
    h().Frames(2);
    EXPECT_EQ(Prefs::GetString("yourName"), "Old");
}

TEST_F(Avatars, EscapeCancelsTheEditAndOnlyThenClosesTheScreen) {
    LaunchWithPicker([] { Prefs::SetString("yourName", "Old"); });
    OpenBoard();
    // With the name field focused: the field answers Escape.
    Edit();
    ASSERT_EQ(h().scene().System<InputSystem>().focusedField(), board().myInput.get());
    // The field now holds "Older". The cancel must drop this, so the card has to show "Old" again
    // below.
    board().myInput->Append("er");
    h().Key("escape");
    h().Frames(2);
    EXPECT_FALSE(board().editing);
    EXPECT_TRUE(Shown(kBoard)) << "Escape cancelled the edit; it was not also the back key";
    EXPECT_FALSE(Shown(std::string(kOwn) + "/MyInput"));
    EXPECT_EQ(TextAt(std::string(kOwn) + "/MyName"), "Old");
    // With the focus on the grid: the screen answers it the same way.
    Edit();
    int stored = Prefs::GetInt("IndexAvatar");
    // Picks a cell that surely differs from the stored index: 6 when 5 is stored, otherwise 5.
    // Without that, the comparisons of picked and stored below would prove nothing.
    Tap(stored == 5 ? 6 : 5);
    int picked = Modules::indexAvatar;
    h().Key("escape");
    h().Frames(2);
    EXPECT_FALSE(board().editing);
    EXPECT_TRUE(Shown(kBoard));
    EXPECT_EQ(Prefs::GetString("yourName"), "Old");
    EXPECT_EQ(Prefs::GetInt("IndexAvatar"), stored) << "nothing stored";
    EXPECT_NE(picked, stored);
    EXPECT_EQ(Modules::indexAvatar, picked) << "the pick stays in the game-wide state";
    // No edit is running any more, so this second Escape acts as the back key and closes the
    // board.
    h().Key("escape");
    h().Frames(2);
    EXPECT_FALSE(Shown(kBoard));
}

TEST_F(Avatars, APickedPictureIsScaledAndShownOnTheUploadCell) {
    LaunchWithPicker();
    OpenBoard();
    Edit();
    EXPECT_EQ(picker_->listenerCount(), 1u) << "the upload cell listens while it is shown";
    EXPECT_GE(picker_->permissionChecks, 1);
    // The outcome must be queued before the tap, since the tap is what opens the picker and uses
    // it up.
    picker_->Script({platform::FakePicker::Outcome::Kind::Pick, PictureFile(300, 200), "", 0});
    Log::StartCapture();
    Tap(0);
    ASSERT_EQ(picker_->browses.size(), 1u);
    EXPECT_TRUE(picker_->browses[0].cropping);
    EXPECT_EQ(picker_->browses[0].aspectX, 1);
    EXPECT_EQ(picker_->browses[0].aspectY, 1);
    EXPECT_TRUE(Marked(0));
    // The picture is not there right after the tap, so frames are run until it is set. Capturing
    // began before the tap so that the path's log line is caught whenever it comes.
    ASSERT_TRUE(RunUntil([] { return bool(Modules::imageAvatar); }));
    auto lines = Log::StopCapture();
    EXPECT_TRUE(Logged(lines, LogLevel::Info, "Image Location : " + dir_.File("crop.jpg")));
    // The file is 300x200, so the shorter side becomes 128 and the width 300 * 128 / 200 = 192.
    EXPECT_EQ(Modules::imageAvatar->pixelWidth(), 192);
    EXPECT_EQ(Modules::imageAvatar->pixelHeight(), 128);
    EXPECT_EQ(Modules::useMyAvatar, 1);
    // Compares the sprite itself, not its name: the cell shows the very picture kept in Modules.
    EXPECT_EQ(Cell(0)->GetComponent<Image>()->sprite, Modules::imageAvatar);

    // A built-in cell after the pick: the browse picture is back, the picture stays in memory.
    SpriteRef picked = Modules::imageAvatar;
    Tap(2);
    EXPECT_EQ(Modules::useMyAvatar, 0);
    EXPECT_EQ(Modules::indexAvatar, 2);
    EXPECT_EQ(CellPicture(0), "avatar_browse");
    EXPECT_EQ(Modules::imageAvatar, picked);

    board().ButtonExitClick();
    // Leaves time for the grid to be hidden, which is when the upload cell gives up its listener.
    Run(0.5);
    EXPECT_EQ(picker_->listenerCount(), 0u) << "hidden, it stops listening";
}

TEST_F(Avatars, ACancelledOrFailedPickChangesNothing) {
    LaunchWithPicker([] {
        AtLevel(1);
        Prefs::SetInt("IndexAvatar", 3);
    });
    OpenBoard();
    Edit();
    // The outcomes are used in the order queued, one for each tap in the loop: a cancel, an error
    // with its message, and a pick whose file was never written.
    picker_->Script({platform::FakePicker::Outcome::Kind::Cancel, "", "", 0});
    picker_->Script({platform::FakePicker::Outcome::Kind::Error, "", "no access", 0});
    picker_->Script({platform::FakePicker::Outcome::Kind::Pick, dir_.File("missing.jpg"), "", 0});
    Log::StartCapture();
    for (int i = 0; i < 3; ++i) {
        Tap(0);
        Run(0.5);
    }
    auto lines = Log::StopCapture();
    EXPECT_TRUE(Logged(lines, LogLevel::Info, "Cancel by user"));
    EXPECT_TRUE(Logged(lines, LogLevel::Info, "Error : no access"));
    // The index from the store survives all three taps on the upload cell, so tapping it does not
    // by itself change the choice.
    EXPECT_EQ(Modules::indexAvatar, 3);
    EXPECT_EQ(Modules::useMyAvatar, 0);
    EXPECT_FALSE(Modules::imageAvatar);
    EXPECT_EQ(CellPicture(0), "avatar_browse");
    EXPECT_TRUE(Marked(0)) << "the upload cell keeps its mark";
}

TEST_F(Avatars, ASavedPictureIsUploadedAsTheDevicesJpeg) {
    std::string file = PictureFile(160, 160);
    svc().Reply("UpAvatar.php", "Done");
    LaunchWithPicker();
    OpenBoard();
    SettleBoard();
    Edit();
    picker_->Script({platform::FakePicker::Outcome::Kind::Pick, file, "", 0});
    Tap(0);
    ASSERT_TRUE(RunUntil([] { return bool(Modules::imageAvatar); }));
    EXPECT_TRUE(svc().received("UpAvatar.php").empty()) << "nothing is uploaded before the save";
    ASSERT_TRUE(h().Click("Canvas/LeaderBoard/Card/SelectAvatar/SaveButton"));
    ASSERT_TRUE(SawRequests("UpAvatar.php", 1));
    auto up = svc().received("UpAvatar.php")[0];
    // rfind with position 0 tests for a prefix; the boundary after it differs from one request to
    // the next.
    EXPECT_EQ(up.contentType.rfind("multipart/form-data; boundary=", 0), 0u) << up.contentType;
    ASSERT_EQ(up.files.size(), 1u);
    EXPECT_EQ(up.files[0].name, "fileUpload");
    EXPECT_EQ(up.files[0].content_type, "application/octet-stream");
    ASSERT_TRUE(SawRequests("PostScore.php", 3));
    auto post = svc().received("PostScore.php").back();
    // The file is named after the same device id that the score post carries, which is what ties
    // the picture to the entry.
    EXPECT_EQ(up.files[0].filename, post.Field("idDevice") + ".jpg");
    // An index of 0 in the post stands for an uploaded picture; the built-in ones are 1 to 8.
    EXPECT_EQ(post.Field("indexAvatar"), "0");
    std::vector<unsigned char> bytes(up.files[0].content.begin(), up.files[0].content.end());
    int w = 0, hgt = 0;
    // The size is read from the bytes that were sent, so this covers the encoded upload and not
    // just the sprite in memory. The 160x160 source becomes 128x128.
    ASSERT_TRUE(ReadJpegSize(bytes, w, hgt));
    EXPECT_EQ(w, 128);
    EXPECT_EQ(hgt, 128);
    EXPECT_EQ(Prefs::GetInt("UseMyImage"), 1);
}

TEST_F(Avatars, TheStoredChoiceIsTheGameWideOneFromTheStart) {
    // As a relaunch after saving an uploaded picture finds the store.
    LaunchWithPicker([] {
        AtLevel(4);
        Prefs::SetInt("IndexAvatar", 6);
        Prefs::SetInt("UseMyImage", 1);
        Prefs::SetString("yourName", "Old");
    });
    // One frame is enough and the board is still closed: the stored values reach Modules at the
    // start, not when the chooser opens.
    h().Frames(1);
    EXPECT_EQ(Modules::indexAvatar, 6);
    EXPECT_EQ(Modules::useMyAvatar, 1);
    OpenBoard();
    SettleBoard();
    Edit();
    EXPECT_TRUE(Marked(6));
    board().myInput->text = "New";
    ASSERT_TRUE(h().Click("Canvas/LeaderBoard/Card/SelectAvatar/SaveButton"));
    ASSERT_TRUE(SawRequests("PostScore.php", 3));
    EXPECT_EQ(Prefs::GetInt("UseMyImage"), 1) << "saving a name keeps the uploaded avatar";
    EXPECT_EQ(Prefs::GetInt("IndexAvatar"), 6);
    // The stored index stays 6, but the post sends 0 because UseMyImage is 1.
    EXPECT_EQ(svc().received("PostScore.php").back().Field("indexAvatar"), "0");
    EXPECT_TRUE(svc().received("UpAvatar.php").empty()) << "no picture in memory after a relaunch";
}
