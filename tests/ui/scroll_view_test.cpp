// The scroll view through input events: wheel, drag and keys move the content; what lies
// outside the viewport is neither drawn nor pressable.
#include <gtest/gtest.h>

#include "engine/core/scene.h"
#include "engine/input/input.h"
#include "engine/render/graphic.h"
#include "engine/render/renderer.h"
#include "engine/ui/ui.h"
#include "tests/render/pixels.h"

using namespace zest;

namespace {

struct RowClicks : ComponentOf<RowClicks> {
    std::vector<std::string> rows;
    bool CallOperation(std::string_view op, GameObject* arg) override {
        if (op != "Row" || !arg) return false;
        rows.push_back(arg->name);
        return true;
    }
};

// A 500 × 400 viewport at canvas (20, 100) over ten 100-unit rows (1000 units of content, so
// the offset runs 0..600). Rows are 400 wide and centred, leaving free strips at both sides.
class ScrollFixture : public ::testing::Test {
protected:
    void SetUp() override {
        auto& canvas = scene.CreateObject("Canvas");
        canvas.AddComponent<Canvas>();
        auto& viewport = scene.CreateObject("Viewport", &canvas);
        viewport.AddComponent<RectTransform>().Anchor({0, 0}, {20, 100}, {500, 400}, {0, 0});
        view = &MakeScrollView(viewport, 1000);
        for (int i = 0; i < 10; ++i) {
            auto& row = scene.CreateObject("Row" + std::to_string(i), view->content.get());
            auto& rt = row.AddComponent<RectTransform>();
            rt.anchorMin = rt.anchorMax = {0.5f, 1};
            rt.pivot = {0.5f, 1};
            rt.sizeDelta = {400, 100};
            rt.anchoredPosition = {0, -100.0f * float(i)};
            row.AddComponent<Image>().color = Color(1, 0, 0, 1);
            row.AddComponent<Button>().AddCall(clicks, "Row", &row);
        }
        input = &scene.System<InputSystem>();
        Frame();
    }
    void Frame() { scene.Frame(1 / 60.f); }
    void Key(const std::string& k) {
        input->KeyDown(k);
        Frame();
    }

    Scene scene;
    RowClicks& clicks = scene.CreateObject("clicks").AddComponent<RowClicks>();
    ScrollView* view = nullptr;
    InputSystem* input = nullptr;
};

TEST_F(ScrollFixture, WheelOverTheViewportScrollsInStepsWithinTheContent) {
    EXPECT_FLOAT_EQ(view->maxOffset(), 600);
    input->Wheel({270, 300}, -1);  // towards the player: further down the list
    Frame();
    EXPECT_FLOAT_EQ(view->offset(), 60);
    input->Wheel({270, 300}, -20);
    Frame();
    EXPECT_FLOAT_EQ(view->offset(), 600);
    input->Wheel({270, 300}, 3);
    Frame();
    EXPECT_FLOAT_EQ(view->offset(), 420);
    input->Wheel({270, 700}, 3);  // not over the viewport
    Frame();
    EXPECT_FLOAT_EQ(view->offset(), 420);
    input->Wheel({270, 300}, 50);
    Frame();
    EXPECT_FLOAT_EQ(view->offset(), 0);
}

TEST_F(ScrollFixture, DragMovesTheContentWithThePointerUntilRelease) {
    input->PressAt({40, 300});  // the free strip beside the rows
    input->PointerMove({40, 380});
    Frame();
    EXPECT_FLOAT_EQ(view->offset(), 80);
    EXPECT_FALSE(input->PointerDown());  // the list took the press: nothing went to the game
    input->PointerMove({40, 350});
    Frame();
    EXPECT_FLOAT_EQ(view->offset(), 50);
    input->PointerUp({40, 400});
    Frame();
    EXPECT_FLOAT_EQ(view->offset(), 100);  // the move up to the release counts
    input->PointerMove({40, 600});
    Frame();
    EXPECT_FLOAT_EQ(view->offset(), 100);
    EXPECT_TRUE(clicks.rows.empty());
}

TEST_F(ScrollFixture, ADragStartedOutsideTheViewportDoesNotScroll) {
    input->PressAt({270, 700});
    input->PointerMove({270, 300});
    Frame();
    EXPECT_FLOAT_EQ(view->offset(), 0);
}

TEST_F(ScrollFixture, KeysScrollByStepPageAndToTheEnds) {
    struct Step {
        const char* key;
        float offset;
    };
    const Step steps[] = {{"down", 60}, {"pagedown", 460}, {"end", 600}, {"down", 600},
                          {"up", 540},  {"pageup", 140},   {"home", 0},  {"up", 0}};
    for (const Step& s : steps) {
        Key(s.key);
        EXPECT_FLOAT_EQ(view->offset(), s.offset) << "after " << s.key;
    }
}

TEST_F(ScrollFixture, KeysAreTheTextFieldsWhileOneHasTheFocus) {
    auto& box = scene.CreateObject("Field", view->gameObject().parent());
    box.AddComponent<RectTransform>().Anchor({0, 0}, {20, 800}, {300, 60}, {0, 0});
    auto& field = box.AddComponent<InputField>();
    input->PressAt({100, 830});
    Frame();
    ASSERT_EQ(input->focusedField(), &field);
    Key("end");
    Key("down");
    EXPECT_FLOAT_EQ(view->offset(), 0);
}

TEST_F(ScrollFixture, TheViewAnswersOverItsOwnBackdrop) {
    // A screen's backdrop drawn before the view (as dialogs and panels have) does not cover it.
    auto& screen = scene.CreateObject("Screen");
    screen.AddComponent<Canvas>().sortingOrder = 5;
    auto& backdrop = scene.CreateObject("Backdrop", &screen);
    backdrop.AddComponent<RectTransform>().Anchor({0, 0}, {0, 0}, {540, 960}, {0, 0});
    backdrop.AddComponent<Image>().raycastTarget = true;
    view->gameObject().SetParent(&screen, false);
    Frame();
    input->Wheel({40, 300}, -1);  // beside the rows: only the backdrop and the view lie there
    Frame();
    EXPECT_FLOAT_EQ(view->offset(), 60);
}

TEST_F(ScrollFixture, ADialogOverTheViewTakesTheWheelDragsAndKeys) {
    auto& dialog = scene.CreateObject("Dialog");
    dialog.AddComponent<Canvas>().sortingOrder = 10;
    auto& cover = scene.CreateObject("Cover", &dialog);
    cover.AddComponent<RectTransform>().Anchor({0, 0}, {0, 0}, {540, 960}, {0, 0});
    cover.AddComponent<Image>().raycastTarget = true;
    input->Wheel({270, 300}, -2);
    input->KeyDown("end");
    Frame();
    input->PressAt({40, 300});
    input->PointerMove({40, 400});
    Frame();
    EXPECT_FLOAT_EQ(view->offset(), 0);
    dialog.SetActive(false);  // closed: the view answers again
    input->Wheel({270, 300}, -2);
    Frame();
    EXPECT_FLOAT_EQ(view->offset(), 120);
}

TEST_F(ScrollFixture, OnlyRowsInsideTheViewportTakePresses) {
    // Row 4 lies at canvas y 0..100, under the viewport's bottom edge (y 100).
    input->PressAt({270, 50});
    Frame();
    EXPECT_TRUE(clicks.rows.empty());
    EXPECT_TRUE(input->PointerDown());  // the press went to whatever lies under the list
    view->SetOffset(100);
    input->PressAt({270, 150});
    Frame();
    EXPECT_EQ(clicks.rows, std::vector<std::string>{"Row4"});
}

TEST_F(ScrollFixture, ContentThatShrinksKeepsTheOffsetInRange) {
    view->SetOffset(600);
    view->content->GetComponent<RectTransform>()->sizeDelta.y = 700;
    Frame();
    EXPECT_FLOAT_EQ(view->offset(), 300);
    view->content->GetComponent<RectTransform>()->sizeDelta.y = 250;  // shorter than the viewport
    Frame();
    EXPECT_FLOAT_EQ(view->offset(), 0);
    input->Wheel({270, 300}, -5);
    Frame();
    EXPECT_FLOAT_EQ(view->offset(), 0);
}

TEST_F(ScrollFixture, FittingTheContentToItsRows) {
    view->content->GetComponent<RectTransform>()->sizeDelta.y = 10;
    view->FitContentToChildren(20);
    EXPECT_FLOAT_EQ(view->contentHeight(), 1020);
    scene.FindPath("Canvas/Viewport/Content/Row9")->SetActive(false);
    view->FitContentToChildren();
    EXPECT_FLOAT_EQ(view->contentHeight(), 900);
}

TEST_F(ScrollFixture, NothingOutsideTheViewportIsDrawn) {
    Renderer renderer;
    Renderer::Options o;
    o.headless = true;
    o.width = 540;
    o.height = 960;
    ASSERT_TRUE(renderer.Init(o));
    view->SetOffset(30);
    renderer.Render(scene);
    SDL_Surface* frame = renderer.CaptureFrame();
    const Rgba red{255, 0, 0, 255};
    auto at = [&](float x, float y) { return PixelAt(frame, int(x), int(960 - y)); };
    EXPECT_TRUE(Near(at(270, 300), red));   // a row inside the viewport
    EXPECT_TRUE(Near(at(270, 495), red));   // row 0, lifted 30 units, still reaches the top edge
    EXPECT_FALSE(Near(at(270, 520), red));  // row 0's lifted part, above the viewport
    EXPECT_FALSE(Near(at(270, 80), red));   // rows 4 and 5, below it
    EXPECT_FALSE(Near(at(270, 5), red));
    SaveOnFailure(frame, "scroll_view_clip");
}

}  // namespace
