/*
 * Checks the rectangles that UI elements resolve to on a canvas, and the slider, button and row
 * components. Each test builds its own Scene, so nothing carries over from one to the next. The
 * rectangle and slider tests read CanvasRect() straight after setting fields, with no frame in
 * between, while the row test has to run scene.Frame() before positions change. Rectangles are x,
 * y, width, height, with y growing upwards and x, y naming the bottom-left corner. The button
 * tests use Target, which writes down the operations it receives, to see which calls arrive and in
 * what order.
 */
#include <gtest/gtest.h>

#include <functional>

#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/ui/row_layout.h"
#include "engine/ui/ui.h"

using namespace zest;

namespace {

// Uses EXPECT rather than ASSERT, so one wrong rectangle reports all its wrong sides at once. The
// tolerance absorbs float rounding from anchors and scales.
void ExpectRect(const RectTransform::Rect& got, RectTransform::Rect want) {
    EXPECT_NEAR(got.x, want.x, 1e-3);
    EXPECT_NEAR(got.y, want.y, 1e-3);
    EXPECT_NEAR(got.w, want.w, 1e-3);
    EXPECT_NEAR(got.h, want.h, 1e-3);
}

struct LayoutCase {
    const char* name;
    // Takes the object as well as its rect, because scale and position are set on the GameObject.
    // It runs on a freshly added RectTransform, so a case states only what differs from the
    // defaults.
    std::function<void(RectTransform&, GameObject&)> setup;
    RectTransform::Rect want;
};

// One element directly under a 540 × 960 screen canvas.
TEST(Layout, RectFromAnchorsPivotSizeAndScale) {
    const LayoutCase cases[] = {
        {"centred",
         [](RectTransform& rt, GameObject&) {
             // Default anchors and pivot are central: the canvas centre (270, 480) less half the
             // size gives (220, 455).
             rt.sizeDelta = {100, 50};
         },
         {220, 455, 100, 50}},
        {"bottom-left corner",
         [](RectTransform& rt, GameObject&) {
             // The arguments are anchor, position, size, pivot.
             rt.Anchor({0, 0}, {10, 20}, {100, 50}, {0, 0});
         },
         {10, 20, 100, 50}},
        {"top-right corner, pivot top-right",
         [](RectTransform& rt, GameObject&) {
             // The anchor (540, 960) moved by (-10, -20) is (530, 940), which is the element's
             // top-right corner; taking off the size gives (430, 890).
             rt.Anchor({1, 1}, {-10, -20}, {100, 50}, {1, 1});
         },
         {430, 890, 100, 50}},
        {"top anchor, centre pivot",
         [](RectTransform& rt, GameObject&) {
             // With no pivot given the centre is used: (270, 860) less (100, 40) is (170, 820).
             rt.Anchor({0.5f, 1}, {0, -100}, {200, 80});
         },
         {170, 820, 200, 80}},
        {"stretched with margins",
         [](RectTransform& rt, GameObject&) { rt.Stretch(10, 20, 30, 40); },
         {10, 20, 500, 900}},
        {"full stretch", [](RectTransform& rt, GameObject&) { rt.Stretch(); }, {0, 0, 540, 960}},
        {"horizontal band, pivot at its bottom",
         [](RectTransform& rt, GameObject&) {
             // Where the anchors are apart, sizeDelta is added to the distance between them: 540 -
             // 20 = 520 wide. Where they meet, it is the size itself: 80 high. The bottom pivot
             // puts the lower edge at 480 + 100 = 580.
             rt.anchorMin = {0, 0.5f};
             rt.anchorMax = {1, 0.5f};
             rt.pivot = {0.5f, 0};
             rt.sizeDelta = {-20, 80};
             rt.anchoredPosition = {0, 100};
         },
         {10, 580, 520, 80}},
        {"scaled around a corner pivot",
         [](RectTransform& rt, GameObject& g) {
             rt.Anchor({0, 0}, {10, 20}, {100, 50}, {0, 0});
             // Scaling keeps the pivot point still, so the corner stays at (10, 20) and only the
             // size doubles.
             g.localScale = {2, 2, 1};
         },
         {10, 20, 200, 100}},
        {"scaled around the centre",
         [](RectTransform& rt, GameObject& g) {
             // Half of 100 around the centre (270, 480) leaves 25 on each side: (245, 455).
             rt.sizeDelta = {100, 100};
             g.localScale = {0.5f, 0.5f, 1};
         },
         {245, 455, 50, 50}},
        {"moved by its transform position too",
         [](RectTransform& rt, GameObject& g) {
             rt.Anchor({0, 0}, {10, 10}, {20, 20}, {0, 0});
             // The object's position adds to anchoredPosition: 10 + 5 and 10 - 5.
             g.localPosition = {5, -5, 0};
         },
         {15, 5, 20, 20}},
    };
    for (const LayoutCase& c : cases) {
        // Every case fails at the same lines inside ExpectRect, so the trace is what tells them
        // apart.
        SCOPED_TRACE(c.name);
        Scene scene;
        auto& canvas = scene.CreateObject("Canvas");
        canvas.AddComponent<Canvas>();
        auto& g = scene.CreateObject("e", &canvas);
        auto& rt = g.AddComponent<RectTransform>();
        c.setup(rt, g);
        ExpectRect(rt.CanvasRect(), c.want);
    }
}

TEST(Layout, ChildrenLayOutInsideTheirParent) {
    Scene scene;
    auto& canvas = scene.CreateObject("Canvas");
    canvas.AddComponent<Canvas>();
    auto& panel = scene.CreateObject("panel", &canvas);
    auto& prt = panel.AddComponent<RectTransform>();
    prt.Stretch(10, 10, 10, 10);  // 10,10 .. 530,950
    auto& badge = scene.CreateObject("badge", &panel);
    auto& brt = badge.AddComponent<RectTransform>();
    // The panel's bottom-right corner is (530, 10), and the pivot is the badge's own bottom-right,
    // so it reaches left to x 500.
    brt.Anchor({1, 0}, {0, 0}, {30, 30}, {1, 0});
    ExpectRect(brt.CanvasRect(), {500, 10, 30, 30});

    // A plain object in between (no rect of its own) passes the parent's rect through.
    auto& group = scene.CreateObject("group", &panel);
    auto& icon = scene.CreateObject("icon", &group);
    auto& irt = icon.AddComponent<RectTransform>();
    // Margins go left, bottom, right, top. The panel is 940 high, so a top margin of 470 leaves
    // the lower 470.
    irt.Stretch(0, 0, 0, 470);
    ExpectRect(irt.CanvasRect(), {10, 10, 520, 470});

    // A parent's scale carries its children with it, sizes included.
    prt.Anchor({0.5f, 0.5f}, {0, 0}, {200, 200});
    // The panel's 200 units become 400 around (270, 480), which puts its corner at (70, 280).
    panel.localScale = {2, 2, 1};
    ExpectRect(prt.CanvasRect(), {70, 280, 400, 400});
    brt.Anchor({0, 0}, {0, 0}, {50, 50}, {0, 0});
    ExpectRect(brt.CanvasRect(), {70, 280, 100, 100});
    // Scales multiply down the tree: 50 × 2 × 0.5 = 50.
    badge.localScale = {0.5f, 0.5f, 1};  // its own scale inside the scaled parent
    ExpectRect(brt.CanvasRect(), {70, 280, 50, 50});
}

TEST(Layout, WorldCanvasIsCentredOnItsObject) {
    Scene scene;
    auto& label = scene.CreateObject("label");
    label.localPosition = {1, 2, 0};
    auto& cv = label.AddComponent<Canvas>();
    cv.mode = Canvas::Mode::World;
    cv.worldUnitsPerPixel = 0.01f;
    auto& rt = label.AddComponent<RectTransform>();
    // Half the size taken from (100, 200) puts the corner at (0, 150).
    rt.sizeDelta = {200, 100};
    // Canvas units are world units / 0.01, so (1,2) is canvas (100,200).
    ExpectRect(rt.CanvasRect(), {0, 150, 200, 100});
    auto& text = scene.CreateObject("text", &label);
    auto& trt = text.AddComponent<RectTransform>();
    // The canvas object's own rect is the parent here: 200 wide less a right margin of 100.
    trt.Stretch(0, 0, 100, 0);
    ExpectRect(trt.CanvasRect(), {0, 150, 100, 100});
}

TEST(Slider, ValueClampsAndDrivesTheFill) {
    Scene scene;
    auto& canvas = scene.CreateObject("Canvas");
    canvas.AddComponent<Canvas>();
    auto& bar = scene.CreateObject("bar", &canvas);
    bar.AddComponent<RectTransform>().Anchor({0, 0}, {0, 0}, {400, 20}, {0, 0});
    auto& slider = bar.AddComponent<Slider>();
    auto& fill = scene.CreateObject("fill", &bar);
    auto& frt = fill.AddComponent<RectTransform>();
    frt.Stretch();
    slider.fillRect = Ref<GameObject>(&fill);
    slider.minValue = 10;
    slider.maxValue = 20;

    // The normalized value is the share of the range 10..20, so 12.5 gives 0.25 and a fill 100
    // wide on the 400-wide bar. 25 and -3 lie outside and stop at the ends.
    struct Case {
        float set, value, normalized;
    } cases[] = {{15, 15, 0.5f}, {25, 20, 1}, {-3, 10, 0}, {12.5f, 12.5f, 0.25f}};
    for (const Case& c : cases) {
        slider.SetValue(c.set);
        EXPECT_FLOAT_EQ(slider.value(), c.value);
        EXPECT_FLOAT_EQ(slider.normalizedValue(), c.normalized);
        ExpectRect(frt.CanvasRect(), {0, 0, 400 * c.normalized, 20});
    }
    slider.maxValue = slider.minValue;  // an empty range reads as empty, not as a division by zero
    EXPECT_FLOAT_EQ(slider.normalizedValue(), 0);
}

// Records the operations a button calls.
struct Target : ComponentOf<Target> {
    std::vector<std::string> calls;
    bool CallOperation(std::string_view op, GameObject* arg) override {
        // Returning false is how an operation is reported as unknown; the "Nope" call below
        // depends on it.
        if (op != "Pick" && op != "Rebind") return false;
        calls.push_back(std::string(op) + ":" + (arg ? arg->name : "-"));
        // Empties the list while the button is still going through it.
        if (op == "Rebind") button->onClick.clear();
        return true;
    }
    // Must be set before a "Rebind" call arrives, which uses it unchecked; tests that only "Pick"
    // may leave it null.
    Button* button = nullptr;
};

TEST(Button, ClickCallsLiveTargetsInOrderWhenUsable) {
    Scene scene;
    auto& b = scene.CreateObject("button");
    auto& button = b.AddComponent<Button>();
    auto& t = scene.CreateObject("target").AddComponent<Target>();
    t.button = &button;
    auto& arg = scene.CreateObject("knife 3");
    // Its call is added between those of t, so the click has to get past a destroyed target to
    // reach the later ones. The reference must not be used after the Destroy below.
    auto& doomed = scene.CreateObject("doomed").AddComponent<Target>();
    button.AddCall(t, "Pick", &arg);
    button.AddCall(doomed, "Pick");
    button.AddCall(t, "Rebind");
    button.AddCall(t, "Pick");
    scene.Destroy(doomed.gameObject());
    scene.Frame(0.016f);

    Log::StartCapture();
    button.Click();  // the rebinding call does not cut the list being run short
    EXPECT_EQ(t.calls, (std::vector<std::string>{"Pick:knife 3", "Rebind:-", "Pick:-"}));
    EXPECT_TRUE(button.onClick.empty());

    // The list was emptied by "Rebind", so this is the only call the next click makes.
    button.AddCall(t, "Nope");
    t.calls.clear();
    button.Click();
    EXPECT_TRUE(Log::Contains("button button calls unknown operation Nope", LogLevel::Warning));
    Log::StopCapture();

    button.onClick.clear();
    button.AddCall(t, "Pick");
    // Three ways to be unusable, each undone before the next, so every click is held back by one
    // cause alone. The single check afterwards covers all three.
    button.interactable = false;
    button.Click();
    button.interactable = true;
    b.SetActive(false);
    button.Click();
    b.SetActive(true);
    button.SetEnabled(false);
    button.Click();
    EXPECT_TRUE(t.calls.empty());
    button.SetEnabled(true);
    button.Click();
    EXPECT_EQ(t.calls.size(), 1u);
}

// Button and target sit on the same object, so a clone that kept the old reference would add its
// "Pick" to the original's list.
TEST(Button, ClonedButtonsCallTheClonedTarget) {
    Scene scene;
    auto& card = scene.CreateObject("card");
    auto& t = card.AddComponent<Target>();
    card.AddComponent<Button>().AddCall(t, "Pick");
    auto& copy = scene.Instantiate(card);
    copy.GetComponent<Button>()->Click();
    EXPECT_TRUE(t.calls.empty());
    EXPECT_EQ(copy.GetComponent<Target>()->calls.size(), 1u);
}

TEST(RowLayout, ShownChildrenSitEvenlyAboutTheCentreAndCloseUpWhenOneHides) {
    Scene scene;
    auto& canvas = scene.CreateObject("Canvas");
    canvas.AddComponent<Canvas>();
    auto& row = scene.CreateObject("row", &canvas);
    row.AddComponent<RectTransform>().sizeDelta = {440, 100};
    auto& layout = row.AddComponent<RowLayout>();
    layout.spacing = 100;
    std::vector<RectTransform*> items;
    for (int i = 0; i < 4; ++i) {
        auto& item = scene.CreateObject("item" + std::to_string(i), &row);
        items.push_back(&item.AddComponent<RectTransform>());
        // The 7 has to be overwritten by the layout, and the 12 has to survive it.
        items.back()->anchoredPosition = {7, 12};  // wherever the builder put it
    }
    // Reads the shown items in creation order, so a hidden item's stale position does not count.
    auto xs = [&] {
        std::vector<float> out;
        for (auto* rt : items)
            if (rt->gameObject().activeSelf()) out.push_back(rt->anchoredPosition.x);
        return out;
    };
    scene.Frame(1.f / 60);
    // Four items 100 apart span 300, so they start at -150. These values are exact in float, which
    // allows a plain comparison.
    EXPECT_EQ(xs(), (std::vector<float>{-150, -50, 50, 150}));
    EXPECT_EQ(items[0]->anchoredPosition.y, 12) << "only the row's axis is laid out";
    items[3]->gameObject().SetActive(false);
    scene.Frame(1.f / 60);
    EXPECT_EQ(xs(), (std::vector<float>{-100, 0, 100}));
    // Hides one from the middle while the last stays hidden: items 0 and 2 must close the gap and
    // sit at ±50.
    items[1]->gameObject().SetActive(false);
    scene.Frame(1.f / 60);
    EXPECT_EQ(xs(), (std::vector<float>{-50, 50}));
}

}  // namespace
