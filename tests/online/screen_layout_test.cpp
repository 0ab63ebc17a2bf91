// The online screens filled as a busy service fills them: long names and large numbers on every
// row, the player's own card, the avatar chooser and the top-player card on the title, all
// through the layout check (no text out of its box, nothing off its card). ZEST_LAYOUT_SHOTS
// names a folder for a picture of each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "engine/prefs/prefs.h"
#include "tests/online/online_fixture.h"
#include "tests/support/layout_check.h"

using namespace zest;
using namespace zest::test;

namespace {

class OnlineLayout : public OnlineTest {
protected:
    void Check(const std::string& what) {
        if (const char* shots = std::getenv("ZEST_LAYOUT_SHOTS")) {
            std::string file = "Online-" + what + ".png";
            std::replace(file.begin(), file.end(), ' ', '-');
            h().game().Screenshot(std::string(shots) + "/" + file);
        }
        const std::vector<std::string> faults = LayoutCheck(h()).Faults();
        EXPECT_TRUE(faults.empty()) << what << ":" << LayoutCheck::Describe(faults);
    }
};

TEST_F(OnlineLayout, BusyBoardChooserAndCardsStayInTheirBoxes) {
    const std::string rows =
        "a;Bartholomew Featherstonehaugh;12999;2;3\n"
        "b;WWWWWWWWWWWWWWWWWWWW;12500;0;1\n"
        "c;Cy;11042;4;2\n"
        "d;Dorothea Wilhelmina;10001;1;4\n"
        "e;Ed;10000;0;8\n\n";
    svc().PageReply("1000", rows);
    svc().PageReply("0", rows);
    Launch([] {
        AtLevel(12345);
        Prefs::SetString("yourName", "Maximiliana Longfellow");
    });
    h().Advance(3);  // the top-player card and the rank bar fill in on the title
    Check("title");
    OpenBoard();
    Run(0.5);
    ASSERT_FALSE(Rows('A').empty()) << "the service's rows are shown";
    Check("leaderboard");
    ASSERT_TRUE(h().Click("Canvas/LeaderBoard/Card/MyCard/EditButton"));
    Run(0.5);
    ASSERT_TRUE(Shown("Canvas/LeaderBoard/Card/SelectAvatar"));
    Check("avatar chooser");
}

}  // namespace
