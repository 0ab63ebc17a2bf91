#include "engine/input/input.h"

#include <gtest/gtest.h>

#include "engine/core/scene.h"
#include "engine/ui/ui.h"

using namespace zest;

namespace {

struct Counter : ComponentOf<Counter> {
    int clicks = 0;
    bool CallOperation(std::string_view op, GameObject*) override {
        if (op != "Hit") return false;
        ++clicks;
        return true;
    }
};

// A screen canvas with: a blocking panel over the top half, a button on that panel, a button
// in the bottom half, and a non-interactable button lying on the panel.
class InputFixture : public ::testing::Test {
protected:
    void SetUp() override {
        canvas = &scene.CreateObject("Canvas");
        canvas->AddComponent<Canvas>();
        panel = &Element(*canvas, "Panel", 0, 480, 540, 480);
        panel->AddComponent<Image>().raycastTarget = true;
        onPanel = &MakeButton(*panel, "Ok", 100, 100, 200, 80);
        lone = &MakeButton(*canvas, "Play", 100, 100, 200, 80);
        locked = &MakeButton(*panel, "Locked", 300, 300, 100, 100);
        locked->GetComponent<Button>()->interactable = false;
        input = &scene.System<InputSystem>();
    }
    GameObject& Element(GameObject& parent, const std::string& name, float x, float y, float w, float h) {
        auto& g = scene.CreateObject(name, &parent);
        g.AddComponent<RectTransform>().Anchor({0, 0}, {x, y}, {w, h}, {0, 0});
        return g;
    }
    GameObject& MakeButton(GameObject& parent, const std::string& name, float x, float y, float w, float h) {
        auto& g = Element(parent, name, x, y, w, h);
        g.AddComponent<Button>().AddCall(counter, "Hit");
        return g;
    }
    void Press(Vec2 p) {
        input->PressAt(p);
        scene.Frame(1 / 60.f);
    }

    Scene scene;
    Counter& counter = scene.CreateObject("counter").AddComponent<Counter>();
    GameObject* canvas = nullptr;
    GameObject *panel = nullptr, *onPanel = nullptr, *lone = nullptr, *locked = nullptr;
    InputSystem* input = nullptr;
};

TEST_F(InputFixture, PressOnAButtonSelectsAndClicksIt) {
    Press({150, 620});  // on "Ok", which lies on the panel and draws after it
    EXPECT_EQ(input->currentSelected(), onPanel);
    EXPECT_EQ(counter.clicks, 1);
    EXPECT_FALSE(input->PointerDown());
    EXPECT_TRUE(input->AnyPress());

    Press({150, 120});
    EXPECT_EQ(input->currentSelected(), lone);
    EXPECT_EQ(counter.clicks, 2);
}

TEST_F(InputFixture, BlockingPanelSwallowsThePressAndClearsSelection) {
    input->SetSelected(lone);
    Press({50, 900});
    EXPECT_EQ(input->currentSelected(), nullptr);
    EXPECT_FALSE(input->PointerDown());
    EXPECT_TRUE(input->AnyPress());
    EXPECT_EQ(counter.clicks, 0);

    Press({350, 830});  // a button that is not interactable does not let the press through
    EXPECT_FALSE(input->PointerDown());
    EXPECT_EQ(counter.clicks, 0);
}

TEST_F(InputFixture, PressOnNothingGoesToTheGame) {
    input->SetSelected(lone);
    Press({450, 50});
    EXPECT_EQ(input->currentSelected(), nullptr);
    EXPECT_TRUE(input->PointerDown());

    scene.Frame(1 / 60.f);  // nothing pending: no press this frame
    EXPECT_FALSE(input->PointerDown());
    EXPECT_FALSE(input->AnyPress());

    input->SetSelected(lone);
    panel->SetActive(false);
    input->PressGame();
    scene.Frame(1 / 60.f);
    EXPECT_TRUE(input->PointerDown());
    EXPECT_EQ(input->currentSelected(), nullptr);

    panel->SetActive(true);  // a panel that takes presses takes the space bar too
    input->PressGame();
    scene.Frame(1 / 60.f);
    EXPECT_FALSE(input->PointerDown());
    EXPECT_TRUE(input->AnyPress());
}

TEST_F(InputFixture, InactiveOrDisabledElementsTakeNoPresses) {
    panel->SetActive(false);  // its button goes with it
    Press({150, 620});
    EXPECT_TRUE(input->PointerDown());
    EXPECT_EQ(counter.clicks, 0);

    lone->SetActive(false);
    Press({150, 120});
    EXPECT_TRUE(input->PointerDown());
    lone->SetActive(true);
    lone->GetComponent<Button>()->SetEnabled(false);
    Press({150, 120});
    EXPECT_TRUE(input->PointerDown());
    EXPECT_EQ(counter.clicks, 0);

    panel->SetActive(true);
    canvas->GetComponent<Canvas>()->SetEnabled(false);
    Press({50, 900});
    EXPECT_TRUE(input->PointerDown());
}

TEST_F(InputFixture, HigherCanvasCoversLowerOnesAndLaterSiblingsCoverEarlier) {
    auto& overlay = scene.CreateObject("Overlay");
    overlay.AddComponent<Canvas>().sortingOrder = 10;
    auto& dim = scene.CreateObject("Dim", &overlay);
    dim.AddComponent<RectTransform>().Stretch();
    dim.AddComponent<Image>().raycastTarget = true;
    EXPECT_EQ(input->HitTest({150, 120}), &dim);
    // Ordered below the first canvas it is under it, although it comes later in the hierarchy.
    overlay.GetComponent<Canvas>()->sortingOrder = -1;
    EXPECT_EQ(input->HitTest({150, 120}), lone);
    EXPECT_EQ(input->HitTest({450, 50}), &dim);  // nothing of the first canvas there

    // Within a canvas a later sibling draws over an earlier one.
    overlay.SetActive(false);
    auto& cover = scene.CreateObject("Cover", canvas);
    cover.AddComponent<RectTransform>().Anchor({0, 0}, {0, 0}, {540, 300}, {0, 0});
    cover.AddComponent<Image>().raycastTarget = true;
    EXPECT_EQ(input->HitTest({150, 120}), &cover);
    // An image that is no raycast target is see-through for presses.
    cover.GetComponent<Image>()->raycastTarget = false;
    EXPECT_EQ(input->HitTest({150, 120}), lone);
}

TEST_F(InputFixture, KeysAreLowerCaseAndLastOneFrame) {
    input->KeyDown("Escape");
    input->KeyDown("F11");
    EXPECT_FALSE(input->BackKeyDown());  // pending until the frame reads input
    scene.Frame(1 / 60.f);
    EXPECT_TRUE(input->BackKeyDown());
    EXPECT_TRUE(input->KeyPressed("f11"));
    EXPECT_TRUE(input->KeyPressed("F11"));
    EXPECT_FALSE(input->KeyPressed("space"));
    EXPECT_FALSE(input->AnyPress());  // a key is not a pointer press
    scene.Frame(1 / 60.f);
    EXPECT_FALSE(input->BackKeyDown());
}

TEST_F(InputFixture, ClickRunsDuringInputSoTheFrameSeesIt) {
    struct Watcher : ComponentOf<Watcher> {
        Counter* counter = nullptr;
        int seen = -1;
        void Update() override { seen = counter->clicks; }
    };
    auto& w = scene.CreateObject("watcher").AddComponent<Watcher>();
    w.counter = &counter;
    scene.Frame(1 / 60.f);
    Press({150, 120});
    EXPECT_EQ(w.seen, 1);
}

}  // namespace

namespace {

TEST_F(InputFixture, InputFieldTakesFocusAndTypedText) {
    auto& box = Element(*panel, "Name", 50, 300, 300, 60);
    auto& field = box.AddComponent<InputField>();
    field.characterLimit = 5;
    auto& shown = scene.CreateObject("Shown", &box);
    shown.AddComponent<Text>();
    field.textComponent = Ref<GameObject>(&shown);

    input->TextInput("ignored");  // nothing focused yet
    Press({100, 800});
    EXPECT_TRUE(field.focused);
    EXPECT_EQ(input->focusedField(), &field);
    EXPECT_EQ(input->currentSelected(), &box);
    EXPECT_FALSE(input->PointerDown());
    EXPECT_EQ(field.text, "");

    input->TextInput("Zé");
    scene.Frame(1 / 60.f);
    input->TextInput("stXYZ");  // the limit counts characters, so "é" is one
    scene.Frame(1 / 60.f);
    EXPECT_EQ(field.text, "ZéstX");
    input->TextInput("ab");  // full
    scene.Frame(1 / 60.f);
    EXPECT_EQ(field.text, "ZéstX");
    EXPECT_EQ(shown.GetComponent<Text>()->text, "ZéstX");

    for (int i = 0; i < 3; ++i) {
        input->KeyDown("BackSpace");
        scene.Frame(1 / 60.f);
    }
    EXPECT_EQ(field.text, "Zé");
    input->KeyDown("backspace");
    scene.Frame(1 / 60.f);
    EXPECT_EQ(field.text, "Z");  // the two bytes of "é" went together

    Press({450, 50});  // a press elsewhere ends the typing
    EXPECT_FALSE(field.focused);
    EXPECT_EQ(input->focusedField(), nullptr);
    input->TextInput("q");
    scene.Frame(1 / 60.f);
    EXPECT_EQ(field.text, "Z");
}

}  // namespace

TEST_F(InputFixture, AGamePressKnowsHowLongBeforeTheFrameItHappened) {
    panel->SetActive(false);
    const float frame = 1 / 60.f;
    struct Case {
        const char* what;
        double after;  // seconds after the last frame's time on the unscaled clock; NaN: no stamp
        bool held;     // the game clock is held
        std::optional<float> age;
    };
    const Case cases[] = {
        {"a press early in the coming frame", 0.004, false, frame - 0.004f},
        {"a press just before the frame", frame, false, 0},
        {"a press with no moment of its own", InputSystem::kAtFrame, false, std::nullopt},
        {"a stamp older than the frame", -1.0, false, frame},
        {"a stamp from after the frame", 1.0, false, 0},
        {"a press while the game clock is held", 0.004, true, 0},
    };
    for (const Case& c : cases) {
        scene.Frame(frame);
        if (c.held) scene.time.Hold();
        input->PressGame(scene.time.unscaledTimeSinceLevelLoad + c.after);
        scene.Frame(frame);
        ASSERT_TRUE(input->PointerDown()) << c.what;
        ASSERT_EQ(input->PointerDownAge().has_value(), c.age.has_value()) << c.what;
        if (c.age) {
            EXPECT_NEAR(*input->PointerDownAge(), *c.age, 1e-4) << c.what;
        }
        scene.Frame(frame);
        EXPECT_FALSE(input->PointerDownAge()) << c.what << ": the next frame has no press";
        if (c.held) scene.time.Release();
    }
    // A press that a button takes is no press for the game, whatever its moment.
    input->PressAt({150, 120}, scene.time.unscaledTimeSinceLevelLoad);
    scene.Frame(frame);
    EXPECT_FALSE(input->PointerDown());
    EXPECT_EQ(counter.clicks, 1);
}
