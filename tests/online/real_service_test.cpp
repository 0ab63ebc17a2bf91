// The game against the real score service (zestorama-scores, a child process on loopback):
// the four pages filled, the own rank, and a picture that goes up and comes back.
#include "tests/online/real_service.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <fstream>

#include "engine/prefs/prefs.h"
#include "engine/web/web.h"
#include "platform/picker.h"
#include "state/encrypted_prefs.h"
#include "tests/online/online_fixture.h"

using namespace zest;
using namespace zest::game;
using namespace zest::test;

namespace {

constexpr const char* kOwn = "Canvas/LeaderBoard/Card/MyCard";

class RealService : public OnlineTest {
protected:
    void TearDown() override {
        harness_.reset();
        platform::SetPicker(nullptr);
    }
    // Opens the board and waits until page D (and so the lists) is shown, the rank is in and
    // every request of the refresh (the other pages, the pictures) has been answered: replies
    // come in real time, however quickly the frames run.
    void OpenAndWait() {
        OpenBoard();
        ASSERT_TRUE(RunUntil([&] {
            return Shown(std::string(kBoard) + "/Card/Lists/Content") &&
                   TextAt(std::string(kOwn) + "/MyIndex") != "?" && Web::inFlight() == 0;
        }));
        Run(0.5);
    }
};

}  // namespace

TEST_F(RealService, FourPagesFilledAndTheOwnRank) {
    RealScoreService service(40);
    ASSERT_TRUE(service.running());
    Launch(
        [] {
            AtLevel(57);
            Prefs::SetString("yourName", "Tester");
        },
        service.root());
    // The rank bar's own refresh two seconds after the start answers first (no game-services
    // rank here); the leaderboard's refresh then writes the service's rank over it.
    Run(3);
    OpenAndWait();
    int total = 0;
    for (char page : {'A', 'B', 'C', 'D'}) {
        auto rows = Rows(page);
        SCOPED_TRACE(page);
        EXPECT_GE(rows.size(), 5u) << "every band has demo players";
        int low = page == 'A' ? 1000 : page == 'B' ? 500 : page == 'C' ? 100 : 0;
        int high = page == 'A' ? 1 << 30 : page == 'B' ? 1000 : page == 'C' ? 500 : 100;
        int previous = high;
        for (size_t i = 0; i < rows.size(); ++i) {
            int score = std::stoi(rows[i].score);
            EXPECT_GE(score, low);
            EXPECT_LT(score, high);
            EXPECT_LE(score, previous) << "best first";
            previous = score;
            EXPECT_EQ(rows[i].number, std::to_string(i + 1));
            EXPECT_NE(rows[i].picture, "") << i;
            EXPECT_NE(rows[i].weapon, "") << "every demo knife has a cell";
        }
        total += int(rows.size());
    }
    EXPECT_EQ(total, 41) << "forty demo players and the tester";

    // The own rank: one more than everyone above level 57.
    int above = 0;
    for (char page : {'A', 'B', 'C', 'D'})
        for (auto& r : Rows(page)) above += std::stoi(r.score) > 57;
    EXPECT_EQ(TextAt(std::string(kOwn) + "/MyIndex"), std::to_string(above + 1));
    EXPECT_EQ(TextAt(std::string(kOwn) + "/MyName"), "Tester");
    EXPECT_EQ(TextAt("Canvas/Title/Standings/RankBar/MyRank"), std::to_string(above + 1));
    bool listed = false;
    for (auto& r : Rows('D')) listed = listed || r.name == "Tester";
    EXPECT_TRUE(listed);
}

TEST_F(RealService, APictureGoesUpAndComesBack) {
    RealScoreService service;
    ASSERT_TRUE(service.running());
    TempDir dir;
    std::string file = dir.File("crop.jpg");
    std::ofstream(file, std::ios::binary) << CornerJpeg(256, 256);
    platform::FakePicker* picker = nullptr;
    Launch(
        [&] {
            AtLevel(20);
            auto p = std::make_unique<platform::FakePicker>();
            picker = p.get();
            platform::SetPicker(std::move(p));
        },
        service.root());
    OpenAndWait();
    ASSERT_TRUE(h().Click(std::string(kOwn) + "/EditButton"));
    h().Frames(1);
    Run(0.3);
    picker->Script({platform::FakePicker::Outcome::Kind::Pick, file, "", 0});
    ASSERT_TRUE(h().Click("Canvas/LeaderBoard/Card/SelectAvatar/AvatarGrid/UploadCell"));
    ASSERT_TRUE(RunUntil([] { return bool(Modules::imageAvatar); }));
    ASSERT_TRUE(h().Click("Canvas/LeaderBoard/Card/SelectAvatar/SaveButton"));

    // The refresh after the save uploads and posts together; the reads may come before the
    // picture is stored, so open once more for a refresh that surely finds it.
    Run(2);
    RunUntil([] { return false; }, 1.0);
    board().CallStart();
    auto picture = [&] {
        return Find(std::string(kOwn) + "/MyFrame/MyPicture")->GetComponent<Image>()->sprite->name();
    };
    ASSERT_TRUE(RunUntil([&] { return picture() == "my-avatar"; }, 15));
    // The own row on page D fetches the same picture by its public name.
    ASSERT_TRUE(RunUntil([&] {
        for (auto& r : Rows('D'))
            if (r.picture == "row-avatar") return true;
        return false;
    }));
    SDL_Surface* s = Find(std::string(kOwn) + "/MyFrame/MyPicture")->GetComponent<Image>()->sprite->surface();
    EXPECT_EQ(s->w, 128);
    EXPECT_EQ(s->h, 128);
}
