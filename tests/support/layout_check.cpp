#include "tests/support/layout_check.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <sstream>

#include "engine/render/graphic.h"
#include "engine/ui/ui.h"
#include "engine/ui/ui_layout.h"
#include "play/motion.h"

namespace zest::test {

namespace {

using Rect = RectTransform::Rect;

constexpr float kSlack = 0.5f;  // canvas units of rounding allowed on every edge

// The card sprite's face, as fractions of its size: the frame is 18 of 420 wide at the sides
// and top, and 30 of 520 at the bottom, where the drop shadow sits.
Rect Face(const Rect& card) {
    float side = card.w * 18.f / 420.f, top = card.h * 18.f / 520.f, bottom = card.h * 30.f / 520.f;
    return {card.x + side, card.y + bottom, card.w - 2 * side, card.h - top - bottom};
}

// Inside the face, the thin inner line 30 of 420 in (42 of 520 at the bottom): lines of text
// keep within it.
Rect Lined(const Rect& face) {
    // The face's rect back to the card's, then the line's insets.
    float w = face.w * 420.f / 384.f, h = face.h * 520.f / 472.f;
    Rect card{face.x - w * 18.f / 420.f, face.y - h * 30.f / 520.f, w, h};
    float side = w * 30.f / 420.f, top = h * 30.f / 520.f, bottom = h * 42.f / 520.f;
    return {card.x + side, card.y + bottom, card.w - 2 * side, card.h - top - bottom};
}

bool Inside(const Rect& inner, const Rect& outer) {
    return inner.x >= outer.x - kSlack && inner.y >= outer.y - kSlack &&
           inner.x + inner.w <= outer.x + outer.w + kSlack && inner.y + inner.h <= outer.y + outer.h + kSlack;
}

bool Intersect(Rect& r, const Rect& clip) {
    float x0 = std::max(r.x, clip.x), y0 = std::max(r.y, clip.y);
    float x1 = std::min(r.x + r.w, clip.x + clip.w), y1 = std::min(r.y + r.h, clip.y + clip.h);
    if (x1 <= x0 || y1 <= y0) return false;
    r = {x0, y0, x1 - x0, y1 - y0};
    return true;
}

std::string Show(const Rect& r) {
    std::ostringstream o;
    o << "(" << r.x << ", " << r.y << " " << r.w << " x " << r.h << ")";
    return o.str();
}

std::string PathOf(const GameObject& g) {
    std::string p = g.name;
    for (const GameObject* q = g.parent(); q; q = q->parent()) p = q->name + "/" + p;
    return p;
}

bool IsCard(const GameObject& g) {
    auto* img = g.GetComponent<Image>();
    return img && img->sprite && img->sprite->name() == "panel";
}

// What an element shows on screen, in canvas units: a text's measured lines placed in its
// rect as the renderer places them, an image's rect (turned with the element).
struct Drawn {
    Rect box;
    bool text = false;
};

class Walker {
public:
    explicit Walker(Harness& h) : h_(h) {}

    // Walks every shown element of every canvas and lists what breaks the rules.
    std::vector<std::string> Faults() {
        faults_.clear();
        reported_.clear();
        for (GameObject* root : h_.scene().Roots())
            if (root->activeInHierarchy() && root->GetComponent<Canvas>() &&
                root->GetComponent<Canvas>()->mode == Canvas::Mode::ScreenSpace)
                Walk(*root, nullptr, Clip{}, false);
        return faults_;
    }

private:
    struct Clip {
        bool on = false;
        Rect rect;
    };

    std::optional<Drawn> DrawnBox(const GameObject& g) {
        ui::Frame f = ui::FrameOf(g);
        Rect r = f.ToCanvas();
        if (auto* t = g.GetComponent<Text>(); t && t->IsActiveAndEnabled() && !t->text.empty() && t->color.a > 0) {
            Vec2 size = h_.game().renderer().MeasureText(*t);
            float kx = std::fabs(f.k.x), ky = std::fabs(f.k.y);
            float w = size.x * kx, hgt = size.y * ky;
            if (t->fitWidth && w > r.w && w > 0) hgt *= r.w / w, w = r.w;
            if ((w > r.w + kSlack || hgt > r.h + kSlack) && reported_.insert(PathOf(g)).second)
                faults_.push_back(PathOf(g) + ": \"" + t->text + "\" needs " + std::to_string(int(std::ceil(w))) +
                                  " x " + std::to_string(int(std::ceil(hgt))) + " but its box is " + Show(r));
            float x = t->align == Text::Align::Left    ? r.x
                      : t->align == Text::Align::Right ? r.x + r.w - w
                                                       : r.x + (r.w - w) / 2;
            return Drawn{{x, r.y + (r.h - hgt) / 2, w, hgt}, true};
        }
        if (auto* img = g.GetComponent<Image>(); img && img->IsActiveAndEnabled() && img->color.a > 0) {
            // A spinning element stands at every angle: it covers the circle its rect sweeps.
            Vec2 mid = r.Center();
            if (g.GetComponent<game::RotateWeapon>()) {
                float d = std::sqrt(r.w * r.w + r.h * r.h);
                return Drawn{{mid.x - d / 2, mid.y - d / 2, d, d}, false};
            }
            return Drawn{r, false};
        }
        return std::nullopt;
    }

    // `face`: the face of the card this element is drawn on, if any.
    void Walk(GameObject& g, const Rect* face, Clip clip, bool onEdge) {
        if (!g.activeInHierarchy()) return;
        if (auto* group = g.GetComponent<CanvasGroup>(); group && group->enabled() && group->alpha <= 0) return;
        std::optional<Drawn> drawn = DrawnBox(g);
        if (drawn && face && !onEdge && !IsCard(g)) {
            Rect box = drawn->box;
            bool shown = !clip.on || Intersect(box, clip.rect);
            const Rect bound = drawn->text ? Lined(*face) : *face;
            if (shown && !Inside(box, bound) && reported_.insert(PathOf(g) + "@card").second)
                faults_.push_back(PathOf(g) + (drawn->text ? " (its text) " : " ") + Show(box) +
                                  (drawn->text ? " crosses its card's inner line " : " leaves its card's face ") +
                                  Show(bound));
        }
        if (g.GetComponent<RectMask>()) {
            Rect r = ui::FrameOf(g).ToCanvas();
            if (!clip.on || Intersect(r, clip.rect)) clip = {true, r};
        }
        // A card's face holds its own children; a card named "Card" is the face of its whole
        // panel, so the panel's buttons beside it count too. The ribbon and the close button sit
        // on the frame by design.
        std::optional<Rect> own;
        if (IsCard(g)) own = Face(ui::FrameOf(g).ToCanvas());
        const Rect* inner = own ? &*own : face;
        for (auto& child : g.children()) {
            if (!child) continue;
            bool edge = onEdge || OnEdge(*child);
            Walk(*child, inner, clip, edge && inner);
        }
        if (own && g.name == "Card" && g.parent()) {
            for (auto& sibling : g.parent()->children())
                if (sibling && sibling.get() != &g && !Covers(*sibling)) Walk(*sibling, &*own, clip, OnEdge(*sibling));
        }
        if (own) Apart(g);
    }

    // The pieces laid out on a card (its own children, and for a panel's card the panel's other
    // children) do not run into one another: a picture on a button, a line over a line.
    void Apart(GameObject& card) {
        std::vector<std::pair<GameObject*, Rect>> pieces;
        auto add = [&](GameObject& g) {
            if (!g.activeInHierarchy() || OnEdge(g) || Covers(g)) return;
            if (auto* group = g.GetComponent<CanvasGroup>(); group && group->alpha <= 0) return;
            if (std::optional<Drawn> d = DrawnBox(g)) pieces.push_back({&g, d->box});
        };
        for (auto& child : card.children())
            if (child) add(*child);
        if (card.name == "Card" && card.parent())
            for (auto& sibling : card.parent()->children())
                if (sibling && sibling.get() != &card) add(*sibling);
        for (size_t i = 0; i < pieces.size(); ++i)
            for (size_t j = i + 1; j < pieces.size(); ++j) {
                Rect a = pieces[i].second;
                if (Intersect(a, pieces[j].second) && a.w > 2 * kSlack && a.h > 2 * kSlack &&
                    reported_.insert(PathOf(*pieces[i].first) + "^" + PathOf(*pieces[j].first)).second)
                    faults_.push_back(PathOf(*pieces[i].first) + " " + Show(pieces[i].second) + " runs into " +
                                      pieces[j].first->name + " " + Show(pieces[j].second));
            }
    }
    // The ribbon and the close button sit on the frame by design; the knife shop's message
    // line stands above its panel, where the coin box a too-dear knife opens leaves it in sight.
    static bool OnEdge(const GameObject& g) {
        return g.name == "Ribbon" || g.name == "Close" ||
               (g.name == "Message" && g.parent() && g.parent()->name == "Panel");
    }
    // A backdrop that covers the panel (its dim) is not on the card.
    static bool Covers(const GameObject& g) {
        auto* rt = g.GetComponent<RectTransform>();
        return rt && rt->anchorMin.x == 0 && rt->anchorMin.y == 0 && rt->anchorMax.x == 1 && rt->anchorMax.y == 1 &&
               g.childCount() == 0;
    }

    Harness& h_;
    std::vector<std::string> faults_;
    std::set<std::string> reported_;  // an element is walked twice when it sits beside a card
};

}  // namespace

std::vector<std::string> LayoutCheck::Faults() { return Walker(h_).Faults(); }

std::string LayoutCheck::Describe(const std::vector<std::string>& faults) {
    std::string all;
    for (const auto& f : faults) all += "\n  " + f;
    return all;
}

}  // namespace zest::test
