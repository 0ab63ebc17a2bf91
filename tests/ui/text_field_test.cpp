// The text field through the input system, the way the keyboard reaches it: SDL sends a key
// press and, for printable keys, the typed text as well.
#include <gtest/gtest.h>

#include "engine/core/scene.h"
#include "engine/input/input.h"
#include "engine/ui/ui.h"

using namespace zest;

namespace {

class TextFieldFixture : public ::testing::Test {
protected:
    void SetUp() override {
        auto& canvas = scene.CreateObject("Canvas");
        canvas.AddComponent<Canvas>();
        auto& box = scene.CreateObject("Name", &canvas);
        box.AddComponent<RectTransform>().Anchor({0, 0}, {50, 300}, {300, 60}, {0, 0});
        field = &box.AddComponent<InputField>();
        field->characterLimit = 8;
        field->text = "Kiwi";
        field->onSubmit = [this](const std::string& t) { submitted.push_back(t); };
        field->onCancel = [this] { ++cancels; };
        input = &scene.System<InputSystem>();
    }
    void Frame() { scene.Frame(1 / 60.f); }
    void Focus() {
        input->PressAt({100, 330});
        Frame();
        ASSERT_EQ(input->focusedField(), field);
    }
    // What the space bar sends while text input is on.
    void SpaceBar() {
        input->SpaceBar();
        input->TextInput(" ");
    }

    Scene scene;
    InputField* field = nullptr;
    InputSystem* input = nullptr;
    std::vector<std::string> submitted;
    int cancels = 0;
};

TEST_F(TextFieldFixture, SpaceTypesIntoTheFocusedFieldAndNeverReachesTheGame) {
    Focus();
    input->TextInput("Bi");
    SpaceBar();
    input->TextInput("Z");
    Frame();
    EXPECT_EQ(field->text, "KiwiBi Z");
    EXPECT_FALSE(input->PointerDown());
    EXPECT_FALSE(input->KeyPressed("space"));
    EXPECT_EQ(input->focusedField(), field);  // the space did not end the edit as a game press would
}

TEST_F(TextFieldFixture, SpaceWithoutAFocusedFieldIsAPressForTheGame) {
    SpaceBar();
    Frame();
    EXPECT_TRUE(input->PointerDown());
    EXPECT_TRUE(input->KeyPressed("space"));
    EXPECT_EQ(field->text, "Kiwi");
}

TEST_F(TextFieldFixture, EnterSubmitsTheTypedTextAndEndsTheEdit) {
    Focus();
    input->KeyDown("backspace");
    input->TextInput("Z");
    input->KeyDown("Return");
    input->TextInput("after");  // typed once the edit is over: goes nowhere
    Frame();
    EXPECT_EQ(submitted, std::vector<std::string>{"KiwZ"});
    EXPECT_EQ(field->text, "KiwZ");
    EXPECT_FALSE(field->focused);
    EXPECT_EQ(input->focusedField(), nullptr);
    EXPECT_FALSE(input->KeyPressed("return"));
    EXPECT_EQ(cancels, 0);
}

TEST_F(TextFieldFixture, EscapeRestoresTheTextAndIsNotTheBackKey) {
    Focus();
    input->TextInput("Lem");
    input->KeyDown("backspace");
    Frame();
    EXPECT_EQ(field->text, "KiwiLe");
    input->KeyDown("escape");
    Frame();
    EXPECT_EQ(field->text, "Kiwi");
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(submitted.empty());
    EXPECT_FALSE(input->BackKeyDown());
    EXPECT_EQ(input->focusedField(), nullptr);

    input->KeyDown("escape");  // no edit now: the back key as always
    Frame();
    EXPECT_TRUE(input->BackKeyDown());
    EXPECT_EQ(cancels, 1);
}

TEST_F(TextFieldFixture, CancelRestoresTheTextOfTheLatestEdit) {
    Focus();
    input->TextInput("X");
    input->KeyDown("return");
    Frame();
    Focus();  // a second edit starts from the submitted text
    input->TextInput("Y");
    input->KeyDown("escape");
    Frame();
    EXPECT_EQ(field->text, "KiwiX");
}

TEST_F(TextFieldFixture, APressElsewhereEndsTheEditKeepingTheText) {
    Focus();
    input->TextInput("!");
    input->PressAt({450, 50});
    Frame();
    EXPECT_EQ(field->text, "Kiwi!");
    EXPECT_EQ(input->focusedField(), nullptr);
    EXPECT_TRUE(submitted.empty());
    EXPECT_EQ(cancels, 0);
}

TEST_F(TextFieldFixture, TheLimitHoldsForSpacesToo) {
    Focus();
    input->TextInput("Lime");
    SpaceBar();
    Frame();
    EXPECT_EQ(field->text, "KiwiLime");
}

}  // namespace
