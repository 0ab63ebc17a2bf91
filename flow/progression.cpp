/*
 * Turns the stored level number into unlocks, pictures and cues. The Modules methods look the
 * level up in tier tables, remember the last tier seen, and announce a change only when the tier
 * differs from the remembered one. A badge change runs in two steps: CheckNewBadge records the new
 * tier and fires the animator trigger, then ChangeMyBadge, called by name through CallOperation,
 * reads that shared index and swaps the picture. The small components at the end play or pick from
 * their own lists.
 */
#include "flow/progression.h"

#include "engine/anim/animator.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/prefs/prefs.h"
#include "flow/audio_cues.h"
#include "services/qor_gplay_games.h"
#include "state/encrypted_prefs.h"
#include "state/modules.h"
#include "state/slots.h"
#include "state/wiring.h"

namespace zest::game {

void Modules::CheckShowNewFruits() {
    int level = EncryptedPlayerPrefs::GetInt("LevCount");
    QorGPlayGames* games = QorGPlayGames::instance.get();
    for (auto& e : listIndexFruits) {
        // The match is exact, so an entry fires only if this runs while the stored level equals
        // its own. The break then stops at the first match, and later entries with the same level
        // are ignored.
        if (e.level != level) continue;
        if (e.index == 10) {
            if (games) games->UnlockGoldenWatermelonAch();
        } else if (e.index == 11) {
            if (games) games->UnlockDiamondPineappleAch();
        }
        if (e.boxShow) e.boxShow->SetActive(true);
        break;
    }
    for (auto& e : listIndexBooms) {
        if (e.level != level) continue;
        if (games) games->UnlockGoldenBombAch();
        if (e.boxShow) e.boxShow->SetActive(true);
        break;
    }
}

void Modules::UpdateListCocktailNow() {
    listCocktailNow.clear();
    int level = EncryptedPlayerPrefs::GetInt("LevCount", 1);
    Log::Info(Format("levelNow: {0}", {std::to_string(level)}));
    size_t tier = 0;
    for (size_t i = 0; i < listLevelCocktail.size(); ++i) {
        // Entries at or below the level add up, and tier ends as the last one that matched, so the
        // table must be in ascending order. With tiers at levels 1, 5 and 10, level 7 collects the
        // pictures of the first two and leaves tier at 1.
        if (listLevelCocktail[i].level <= level) {
            for (auto& s : listLevelCocktail[i].listCocktail) listCocktailNow.push_back(s);
            tier = i;
        }
    }
    // The code below indexes the table with tier, which is 0 even when nothing matched, so an
    // empty table must stop here.
    if (listLevelCocktail.empty()) return;
    auto first = [&](size_t t) -> SpriteRef {
        auto& l = listLevelCocktail[t].listCocktail;
        return l.empty() ? nullptr : l.front();
    };
    // The first call adopts the current tier as already known. Without this, a returning player
    // would be shown the new cocktail box for something unlocked earlier.
    if (firstTime) {
        oldIndexFinal = int(tier);
        firstTime = false;
    }
    if (int(tier) != oldIndexFinal) {
        oldIndexFinal = int(tier);
        constexpr std::string_view rule = "new cocktail";
        if (Image* img = Wiring::Get<Image>(Wiring::Child(Wiring::Child(boxCocktail.get(), slots::kPanelCard, rule),
                                                          slots::kCocktailBoxPicture, rule),
                                            rule, "Image"))
            img->sprite = first(tier);
        if (boxCocktail) boxCocktail->SetActive(true);
        if (QorGPlayGames* games = QorGPlayGames::instance.get()) games->UnlockNewCocktailAch();
    }
    // On the last tier there is no next entry, so the picture stays its own and b stays equal to
    // a, which marks the end of the progress below.
    cocktailNext = first(tier);
    int a = listLevelCocktail[tier].level, b = a;
    if (tier + 1 < listLevelCocktail.size()) {
        cocktailNext = first(tier + 1);
        b = listLevelCocktail[tier + 1].level;
    }
    // Progress is the share of the way from this tier's level to the next: at level 7 between 5
    // and 10 it is 2 / 5 = 0.4. The casts avoid integer division, and the test avoids dividing by
    // zero.
    if (b != a)
        processCocktail = float(level - a) / float(b - a);
    else
        endProcess = true;
    if (!barCocktail) return;
    if (!endProcess) {
        constexpr std::string_view rule = "cocktail bar";
        if (Image* img =
                Wiring::Get<Image>(Wiring::Child(barCocktail.get(), slots::kCocktailBarNext, rule), rule, "Image"))
            img->sprite = cocktailNext;
        GameObject* track = Wiring::Child(barCocktail.get(), slots::kCocktailBarTrack, rule);
        if (Image* img = Wiring::Get<Image>(Wiring::Child(track, slots::kCocktailTrackFill, rule), rule, "Image"))
            img->fillAmount = processCocktail;
        barCocktail->SetActive(true);
    } else {
        barCocktail->SetActive(false);
    }
}

namespace {
// The last badge tier whose level is strictly below `level`, or tier 0.
size_t BadgeTier(int level) {
    size_t t = 0;
    // The comparison is strict, unlike the cocktail tiers: with badges at levels 1, 5 and 10,
    // level 5 still gives tier 0 and level 6 gives tier 1. The last match wins, so this table must
    // ascend too.
    for (size_t i = 0; i < Modules::listLevelBadge.size(); ++i)
        if (Modules::listLevelBadge[i].level < level) t = i;
    return t;
}
}  // namespace

void Modules::CheckNewBadge() {
    if (listLevelBadge.empty()) return;
    int level = EncryptedPlayerPrefs::GetInt("LevCount");
    int t = int(BadgeTier(level));
    // The first call sets the picture directly and records the tier, so the comparison below finds
    // no change and no animation plays.
    if (firstTimeBadge) {
        oldIndexBadge = t;
        constexpr std::string_view rule = "badge";
        if (Image* img = Wiring::Get<Image>(Wiring::Child(myBadge.get(), slots::kBadgePicture, rule), rule, "Image"))
            img->sprite = listLevelBadge[size_t(t)].badge;
        firstTimeBadge = false;
    }
    if (t != oldIndexBadge) {
        // Recorded before the trigger, because ChangeMyBadge takes the new picture from this index
        // when the animation calls it.
        oldIndexBadge = t;
        if (auto* anim = Wiring::Get<Animator>(myBadge.get(), "badge", "Animator")) anim->SetTrigger("TriPlay");
    }
}

SpriteRef Modules::GetBadgeForLevel(int level) {
    if (listLevelBadge.empty()) return nullptr;
    return listLevelBadge[BadgeTier(level)].badge;
}

void Modules::CheckPlayWow(bool reset) {
    if (Prefs::GetInt("Sound", 1) == 0) return;
    if (reset) {
        countPlayWow = 0;
        return;
    }
    countPlayWow += 1;
    // With timePlayWow at 3, the third counted call plays the cue and the count starts again from
    // 0. Calls made while sound is off return earlier and are not counted.
    if (countPlayWow >= timePlayWow) {
        countPlayWow = 0;
        if (auto* wow = Wiring::Get<RandomWowAudio>(playWow.get(), "wow cue", "RandomWowAudio")) wow->CallPlay();
    }
}

void Modules::CheckShowXSpeed() {
    // The offer bar's visibility is the scene's; the level is read while the bar is hidden, as
    // the rule does, and nothing more is decided here.
    if (barXSpeed && !barXSpeed->activeSelf()) (void)EncryptedPlayerPrefs::GetInt("LevCount");
}

void RandomWowAudio::CallPlay() { PlayRandomClip(gameObject(), listAudioWow); }

bool RandomWowAudio::CallOperation(std::string_view op, GameObject* arg) {
    if (op == "CallPlay") return CallPlay(), true;
    return Component::CallOperation(op, arg);
}

void ChangeBadge::ChangeMyBadge() {
    if (auto* src = gameObject().GetComponent<AudioSource>()) src->Play();
    const auto& ladder = Modules::listLevelBadge;
    int t = Modules::oldIndexBadge;
    // The index is shared state set elsewhere, so it is checked against the table before use; out
    // of range, the old picture stays.
    if (t >= 0 && t < int(ladder.size()))
        if (Image* img = Wiring::Get<Image>(Wiring::Child(&gameObject(), slots::kBadgePicture, "badge change"),
                                            "badge change", "Image"))
            img->sprite = ladder[size_t(t)].badge;
}

bool ChangeBadge::CallOperation(std::string_view op, GameObject* arg) {
    if (op == "ChangeMyBadge") return ChangeMyBadge(), true;
    return Component::CallOperation(op, arg);
}

void RandomCocktail::OnEnable() {
    if (listCocktail.empty() || !myImage) return;
    myImage->sprite = listCocktail[size_t(Random::Range(0, int(listCocktail.size())))];
}

}  // namespace zest::game
