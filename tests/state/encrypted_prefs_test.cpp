/*
 * Checks the guarded store, which keeps a value readable in Prefs beside two further entries: an
 * MD5 digest and the index of the secondary key that went into it. The tests write through
 * EncryptedPlayerPrefs, inspect or alter the raw entries through Prefs, and read back through the
 * guarded side, where a failed check yields the caller's default. The fixture starts each of its
 * tests with an empty store, default settings and a fixed seed, since all of these are global
 * state. The last tests cover values that are refused, where the earlier value and its digest must
 * survive.
 */
#include "state/encrypted_prefs.h"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "engine/core/random.h"
#include "engine/prefs/prefs.h"
#include "state/settings.h"

using namespace zest;
using zest::game::EncryptedPlayerPrefs;
using zest::game::Settings;

namespace {

class GuardedStore : public ::testing::Test {
protected:
    // One test changes the private key in the shared settings; assigning fresh defaults here keeps
    // that from reaching the next test. The fixed seed makes draws from Random repeat from run to
    // run.
    void SetUp() override {
        Prefs::OpenInMemory();
        Settings::Current() = Settings{};
        Random::Seed(11);
    }
    // Rebuilds the digest independently from its layout: tag, private key, secondary key and value
    // text joined by underscores, so an int of 500 ends in "_500". The index goes straight into
    // the key table, so it must already be known to be in range.
    static std::string Expected(const std::string& tag, int index, const std::string& text) {
        const Settings& s = Settings::Current();
        return EncryptedPlayerPrefs::Md5(tag + "_" + s.guardPrivateKey + "_" + s.guardKeys[size_t(index)] + "_" + text);
    }
};

}  // namespace

TEST(Md5, KnownVectors) {
    // RFC 1321 test suite.
    EXPECT_EQ(EncryptedPlayerPrefs::Md5(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(EncryptedPlayerPrefs::Md5("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(EncryptedPlayerPrefs::Md5("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
    // At 80 bytes this input is longer than one 64-byte MD5 block, so it also covers carrying
    // state from one block to the next.
    EXPECT_EQ(
        EncryptedPlayerPrefs::Md5("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
        "57edf4a22be3c955ac49da2e2107b67a");
}

TEST_F(GuardedStore, WriteLeavesValueDigestAndKeyIndex) {
    EncryptedPlayerPrefs::SetInt("Coins", 500);
    EXPECT_EQ(Prefs::GetInt("Coins"), 500);
    std::string check = Prefs::GetString("Coins_encryption_check");
    EXPECT_TRUE(std::regex_match(check, std::regex("[0-9a-f]{32}"))) << check;
    // The default of -1 makes a missing index entry fail the next line. The range checks are
    // asserts because Expected uses the index on the key table.
    int i = Prefs::GetInt("Coins_used_key", -1);
    ASSERT_GE(i, 0);
    ASSERT_LE(i, 4);
    EXPECT_EQ(check, Expected("int", i, "500")) << "digest of tag, private key, secondary key and value";
    EXPECT_EQ(EncryptedPlayerPrefs::GetInt("Coins"), 500);
}

TEST_F(GuardedStore, KeyIndexIsDrawnOverAllFive) {
    std::set<int> seen;
    // With even draws, the chance that one of the five indices is still missing after 200 writes
    // is about 5 times 0.8 to the power 200, which is practically nothing.
    for (int n = 0; n < 200; ++n) {
        EncryptedPlayerPrefs::SetInt("Coins", 7);
        seen.insert(Prefs::GetInt("Coins_used_key"));
        ASSERT_EQ(EncryptedPlayerPrefs::GetInt("Coins"), 7) << "every rewrite verifies";
    }
    EXPECT_EQ(seen, (std::set<int>{0, 1, 2, 3, 4}));
}

TEST_F(GuardedStore, TamperingReadsAsTheCallersDefault) {
    struct Case {
        const char* what;
        std::function<void()> tamper;
    };
    // Each case spoils one thing in an otherwise valid entry. The moved index wraps around, so 4
    // becomes 0 and stays in range, which leaves the digest to catch it; 5 and -1 lie just outside
    // the table on either side.
    std::vector<Case> cases = {
        {"value changed", [] { Prefs::SetInt("Coins", 9999); }},
        {"check entry changed", [] { Prefs::SetString("Coins_encryption_check", std::string(32, 'a')); }},
        {"check entry upper-cased",
         [] {
             std::string c = Prefs::GetString("Coins_encryption_check");
             for (auto& ch : c) ch = char(std::toupper(static_cast<unsigned char>(ch)));
             Prefs::SetString("Coins_encryption_check", c);
         }},
        {"check entry removed", [] { Prefs::DeleteKey("Coins_encryption_check"); }},
        {"key index moved to another key",
         [] { Prefs::SetInt("Coins_used_key", (Prefs::GetInt("Coins_used_key") + 1) % 5); }},
        {"key index above the table", [] { Prefs::SetInt("Coins_used_key", 5); }},
        {"key index negative", [] { Prefs::SetInt("Coins_used_key", -1); }},
        {"value stored as text", [] { Prefs::SetString("Coins", "500"); }},
    };
    for (auto& c : cases) {
        Prefs::OpenInMemory();
        EncryptedPlayerPrefs::SetInt("Coins", 500);
        c.tamper();
        // Taken after the tampering, so the comparison below shows that the failed reads wrote
        // nothing. Reading with two different defaults, 0 and 7, shows that the result is the
        // caller's and not a fixed zero.
        auto before = Prefs::ToJson();
        EXPECT_EQ(EncryptedPlayerPrefs::GetInt("Coins"), 0) << c.what;
        EXPECT_EQ(EncryptedPlayerPrefs::GetInt("Coins", 7), 7) << c.what;
        EXPECT_EQ(Prefs::ToJson(), before) << c.what << ": a read repairs nothing";
        EXPECT_TRUE(EncryptedPlayerPrefs::HasKey("Coins")) << c.what << ": the value entry still exists";
    }
}

TEST_F(GuardedStore, NeverWrittenAndDeleted) {
    EXPECT_EQ(EncryptedPlayerPrefs::GetInt("Knife3", 4), 4);
    Prefs::SetInt("Knife3", 1);  // value without its check entry
    EXPECT_EQ(EncryptedPlayerPrefs::GetInt("Knife3"), 0);
    EncryptedPlayerPrefs::SetInt("Coins", 3);
    EncryptedPlayerPrefs::DeleteKey("Coins");
    EXPECT_FALSE(Prefs::HasKey("Coins"));
    EXPECT_FALSE(Prefs::HasKey("Coins_encryption_check"));
    EXPECT_FALSE(Prefs::HasKey("Coins_used_key"));
}

TEST_F(GuardedStore, KeyNameIsNotPartOfTheDigest) {
    EncryptedPlayerPrefs::SetInt("Knife", 2);
    EncryptedPlayerPrefs::SetInt("TotScore", 2);
    // The two writes may have drawn different keys, so the index has to be copied along with the
    // digest; the digest alone would be checked against the wrong key.
    Prefs::SetInt("TotScore_used_key", Prefs::GetInt("Knife_used_key"));
    Prefs::SetString("TotScore_encryption_check", Prefs::GetString("Knife_encryption_check"));
    EXPECT_EQ(EncryptedPlayerPrefs::GetInt("TotScore"), 2) << "same type, value and key: same check entry";
}

TEST_F(GuardedStore, FloatAndStringValues) {
    struct {
        float value;
        const char* text;
    } texts[] = {{1.5f, "1500"},   {0.0f, "0"},       {-0.0f, "0"},     {-0.0001f, "-1"},
                 {-0.0015f, "-2"}, {2.0005f, "2000"}, {-3.25f, "-3250"}};
    // The digest text is the value times 1000, rounded down and not towards zero: -0.0015 gives
    // -1.5 and so -2, and 2.0005 gives 2000.5 and so 2000. Negative zero must come out as plain
    // "0".
    for (auto& t : texts) EXPECT_EQ(EncryptedPlayerPrefs::FloatText(t.value), t.text) << t.value;

    EncryptedPlayerPrefs::SetFloat("Volume", 0.75f);
    EXPECT_FLOAT_EQ(EncryptedPlayerPrefs::GetFloat("Volume"), 0.75f);
    EXPECT_EQ(Prefs::GetString("Volume_encryption_check"), Expected("float", Prefs::GetInt("Volume_used_key"), "750"));
    // 0.7501 becomes 750.1 and then 750, the same text as for 0.75, so the check holds and the raw
    // value is returned. 0.9 gives 900 and fails.
    Prefs::SetFloat("Volume", 0.7501f);  // a change below the digest's resolution still verifies
    EXPECT_FLOAT_EQ(EncryptedPlayerPrefs::GetFloat("Volume", -1), 0.7501f);
    Prefs::SetFloat("Volume", 0.9f);
    EXPECT_FLOAT_EQ(EncryptedPlayerPrefs::GetFloat("Volume", -1), -1);

    EncryptedPlayerPrefs::SetString("yourName", "Zoë 🍉");
    EXPECT_EQ(EncryptedPlayerPrefs::GetString("yourName"), "Zoë 🍉");
    Prefs::SetString("yourName", "Zoe");
    EXPECT_EQ(EncryptedPlayerPrefs::GetString("yourName", "NoName"), "NoName");
}

TEST_F(GuardedStore, OtherBuiltInKeysInvalidateStoredValues) {
    EncryptedPlayerPrefs::SetInt("LevCount", 12);
    // A read computes the digest with the keys in force at that moment, so a value written under
    // another private key no longer matches and the default of 1 comes back.
    Settings::Current().guardPrivateKey = "AnotherPrivateKeyOf32Characters0";
    EXPECT_EQ(EncryptedPlayerPrefs::GetInt("LevCount", 1), 1);
}

// A value the store cannot keep, or whose digest text has no finite form, is refused whole: the
// previous value and its check stay, so the key keeps verifying.
TEST_F(GuardedStore, UnstorableFloatsLeaveThePreviousValueVerifying) {
    // The limit comes from the factor of 1000 in the digest text: 3.41e35 becomes 3.41e38, just
    // beyond the largest float of about 3.403e38, while 3.4e35 becomes 3.4e38 and still fits.
    const float cases[] = {std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::max(),
                           -1e36f,
                           3.41e35f};
    for (float v : cases) {
        SCOPED_TRACE(v);
        // Written anew for every case, and its digest read only afterwards, because each write may
        // draw a different key index.
        EncryptedPlayerPrefs::SetFloat("Speed", 2.5f);
        const std::string check = Prefs::GetString("Speed_encryption_check");
        EncryptedPlayerPrefs::SetFloat("Speed", v);
        EXPECT_EQ(EncryptedPlayerPrefs::GetFloat("Speed", -1), 2.5f);
        EXPECT_EQ(Prefs::GetString("Speed_encryption_check"), check);
    }
    // The largest value with a finite stored form is kept.
    EncryptedPlayerPrefs::SetFloat("Speed", 3.4e35f);
    EXPECT_EQ(EncryptedPlayerPrefs::GetFloat("Speed", -1), 3.4e35f);
}

TEST_F(GuardedStore, NegativeZeroIsStoredAndVerifiedAsZero) {
    EncryptedPlayerPrefs::SetFloat("Tilt", -0.0f);
    EXPECT_EQ(Prefs::GetString("Tilt_encryption_check"), Expected("float", Prefs::GetInt("Tilt_used_key"), "0"));
    // The default of 9 tells a verified zero from a failed check. The comparison does not see the
    // sign, since 0.0 and -0.0 are equal.
    EXPECT_EQ(EncryptedPlayerPrefs::GetFloat("Tilt", 9), 0.0f);
}

// The store would keep a repaired copy of broken UTF-8 that the check could never match; the value
// is refused instead and the old one still reads back.
TEST_F(GuardedStore, BrokenUtf8StringsAreRefusedAndTheOldValueStays) {
    EncryptedPlayerPrefs::SetString("yourName", "Ann");
    // In order: a byte that never occurs in UTF-8, a two-byte sequence cut short, an overlong
    // form, an encoded surrogate and a stray continuation byte. The last literal is split because
    // the hex escape would otherwise take in the b.
    const std::string broken[] = {"\xFF", "Zo\xC3", "\xC0\xAF", "\xED\xA0\x80",
                                  std::string("a\x80"
                                              "b")};
    for (const std::string& b : broken) {
        EncryptedPlayerPrefs::SetString("yourName", b);
        EXPECT_EQ(EncryptedPlayerPrefs::GetString("yourName", "NoName"), "Ann");
    }
    // The complete form of the cut-off sequence above is accepted, so the refusal concerns broken
    // bytes and not every byte beyond ASCII.
    EncryptedPlayerPrefs::SetString("yourName", "Zo\xC3\xAB");
    EXPECT_EQ(EncryptedPlayerPrefs::GetString("yourName", "NoName"), "Zo\xC3\xAB");
}
