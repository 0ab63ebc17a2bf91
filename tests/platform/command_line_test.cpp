// The signed-out switch reaches the desktop game services the game makes on first use.
#include "app/options.h"
#include "tests/platform/services_fixture.h"

namespace zest::test {
namespace {

// The second parse, without the switch, shows that a launch starts signed in unless the switch is
// given.
TEST(SignedOutSwitch, IsParsedAndListed) {
    const char* args[] = {"zestorama", "--headless", "--signed-out"};
    std::string error;
    auto o = app::ParseOptions(3, args, error);
    ASSERT_TRUE(o) << error;
    EXPECT_TRUE(o->signedOut);
    const char* plain[] = {"zestorama"};
    EXPECT_FALSE(app::ParseOptions(1, plain, error)->signedOut);
    EXPECT_NE(app::UsageText().find("--signed-out"), std::string::npos);
}

TEST_F(ServicesTest, TheDefaultsDecideHowTheFirstDesktopClientSignsIn) {
    // The defaults are set before SetGames(nullptr) drops the current client, because the
    // CurrentGames() call after it makes a new one from them. Signed-out ends in Canceled, the
    // other pass in Success.
    for (bool signedOut : {true, false}) {
        platform::DesktopGamesDefaults().signedOut = signedOut;
        platform::DesktopGamesDefaults().dataDir = dir.path();
        platform::SetGames(nullptr);
        std::optional<platform::SignInStatus> status;
        platform::CurrentGames().Authenticate([&](platform::SignInStatus s) { status = s; });
        Seconds(0.5);
        EXPECT_EQ(status, signedOut ? platform::SignInStatus::Canceled : platform::SignInStatus::Success);
        EXPECT_EQ(platform::CurrentGames().IsAuthenticated(), !signedOut);
    }
    // The defaults are shared by the whole process, so they are put back before another test makes
    // its client from them.
    platform::DesktopGamesDefaults() = {};
}

}  // namespace
}  // namespace zest::test
