/*
 * Checks the keyed public picture names, the random source and the rate limiter without a running
 * service. Names are compared with a published HMAC vector and with one another. The limiter takes
 * its time from a clock the test moves by hand, so refills are exact and no test sleeps.
 */
#include <gtest/gtest.h>

#include <set>

#include "server/keys.h"
#include "server/rate_limit.h"

using namespace zest::scores;

TEST(PictureNames, KeyedHashTruncatedToThirtyTwoHexDigits) {
    // HMAC-SHA256 test case 2 of RFC 4231: key "Jefe".
    EXPECT_EQ(PublicPictureName("Jefe", "what do ya want for nothing?"), "5bdcc146bf60754e6a042426089575c7");
    const std::string id = "0123456789abcdef0123456789abcdef";
    std::string a = PublicPictureName("key one", id);
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(a, PublicPictureName("key one", id)) << "the same key and identifier give the same name";
    EXPECT_NE(a, PublicPictureName("key two", id)) << "another key gives another name";
    // Only the last digit of the identifier differs, and the name must still change.
    EXPECT_NE(a, PublicPictureName("key one", "0123456789abcdef0123456789abcdee"));
}

TEST(PictureNames, RandomSourceGivesFreshBytes) {
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        std::string b = RandomBytes(32);
        EXPECT_EQ(b.size(), 32u);
        seen.insert(b);
    }
    EXPECT_EQ(seen.size(), 20u);
    EXPECT_EQ(RandomHex(16).size(), 32u);
}

namespace {
struct ManualClock {
    std::chrono::steady_clock::time_point now{};
    void Advance(double seconds) {
        now += std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    }
};
}  // namespace

TEST(RateLimits, BurstThenRefillAtTheRate) {
    ManualClock clock;
    // The lambda holds the clock by reference, so Advance takes effect at the next Allow.
    RateLimiter limiter(100, [&] { return clock.now; });
    const RateRule rule{5, 60};  // five at once, one a second after that
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(limiter.Allow("a", rule)) << i;
    EXPECT_FALSE(limiter.Allow("a", rule));
    EXPECT_TRUE(limiter.Allow("b", rule)) << "another client has its own bucket";
    clock.Advance(0.5);
    EXPECT_FALSE(limiter.Allow("a", rule));
    // 0.5 and 0.6 seconds make 1.1 tokens at one a second: one request passes and the next does
    // not. The refused call in between must not discard the half token already earned.
    clock.Advance(0.6);
    EXPECT_TRUE(limiter.Allow("a", rule));
    EXPECT_FALSE(limiter.Allow("a", rule));
    clock.Advance(3600);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(limiter.Allow("a", rule)) << "refills up to the burst only";
    EXPECT_FALSE(limiter.Allow("a", rule));
}

TEST(RateLimits, TableStaysBounded) {
    ManualClock clock;
    RateLimiter limiter(3, [&] { return clock.now; });
    const RateRule rule{2, 60};
    for (const char* k : {"a", "b", "c"}) EXPECT_TRUE(limiter.Allow(k, rule));
    EXPECT_FALSE(limiter.Allow("d", rule)) << "a full table of busy clients turns a new one away";
    EXPECT_EQ(limiter.TrackedClients(), 3u);
    EXPECT_TRUE(limiter.Allow("a", rule)) << "known clients are still served";
    clock.Advance(2);  // every bucket has filled up again and can be forgotten
    // Client a had spent both tokens and needs the full two seconds to be idle again; only then is
    // there room for d.
    EXPECT_TRUE(limiter.Allow("d", rule));
    EXPECT_LE(limiter.TrackedClients(), 3u);
}
