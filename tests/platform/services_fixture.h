#pragma once
// A small scene for the desktop services: the input system and the services' dispatch, with
// something underneath that would notice a press or the back key getting past a service screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/core/log.h"
#include "engine/input/input.h"
#include "engine/render/renderer.h"
#include "engine/ui/ui.h"
#include "platform/analytics.h"
#include "platform/games.h"
#include "platform/main_queue.h"
#include "platform/review.h"
#include "platform/social.h"
#include "tests/support/harness.h"

namespace zest::test {

// Counts presses on the full-screen button under everything and back keys seen in frame steps
// (where the game's panels read them).
class Underneath : public ComponentOf<Underneath> {
public:
    int presses = 0;
    int backKeys = 0;
    int gamePresses = 0;  // presses that reached the play area (the space bar among them)
    bool CallOperation(std::string_view op, GameObject* arg) override {
        if (op == "Hit") {
            ++presses;
            return true;
        }
        return Component::CallOperation(op, arg);
    }

protected:
    void Update() override {
        if (scene().System<InputSystem>().BackKeyDown()) ++backKeys;
        if (scene().System<InputSystem>().PointerDown()) ++gamePresses;
    }
};

class ServicesTest : public ::testing::Test {
public:
    ServicesTest() {
        Log::StartCapture();
        NewScene();
    }
    ~ServicesTest() override {
        scene.reset();
        platform::SetGames(nullptr);
        platform::SetSocial(nullptr);
        platform::SetReview(nullptr);
        platform::SetAnalytics(nullptr);
        Log::StopCapture();
    }

    void NewScene() {
        scene.reset();
        scene = std::make_unique<Scene>();
        scene->System<InputSystem>();
        platform::InstallServices(*scene);
        GameObject& root = scene->CreateObject("PlayCanvas");
        root.AddComponent<Canvas>();
        root.AddComponent<RectTransform>().sizeDelta = {540, 960};
        GameObject& button = scene->CreateObject("UnderButton", &root);
        button.AddComponent<RectTransform>().Stretch();
        button.AddComponent<Image>().color = Color::Hex(0x2a6f3a);
        under = &root.AddComponent<Underneath>();
        button.AddComponent<Button>().AddCall(*under, "Hit");
    }

    void Frames(int n) {
        for (int i = 0; i < n; ++i) scene->Frame(1.0f / 60.0f);
    }
    void Seconds(double s) { Frames(int(s * 60 + 0.5)); }
    GameObject* Find(const std::string& name) {
        GameObject* g = scene->Find(name);
        return g && g->activeInHierarchy() ? g : nullptr;
    }
    // Presses the centre of a named element (or a canvas point), as the player would.
    void Press(const std::string& name) {
        GameObject* g = Find(name);
        ASSERT_TRUE(g) << name << " is not on screen";
        scene->System<InputSystem>().PressAt(g->GetComponent<RectTransform>()->CanvasRect().Center());
        Frames(1);
    }
    void PressAt(Vec2 p) {
        scene->System<InputSystem>().PressAt(p);
        Frames(1);
    }
    void SpaceBar() {
        scene->System<InputSystem>().PressGame();
        Frames(1);
    }
    void Key(const std::string& name) {
        scene->System<InputSystem>().KeyDown(name);
        Frames(1);
    }
    std::string TextOf(const std::string& name) {
        GameObject* g = scene->Find(name);
        if (!g) return "<missing " + name + ">";
        if (auto* t = g->GetComponent<Text>()) return t->text;
        if (GameObject* label = g->childCount() > 0 ? g->GetChild(0) : nullptr)
            if (auto* t = label->GetComponent<Text>()) return t->text;
        return "<no text>";
    }
    // Every text under a named object, joined by newlines.
    std::string AllText(const std::string& name) {
        std::string out;
        std::function<void(GameObject&)> walk = [&](GameObject& g) {
            if (!g.activeInHierarchy()) return;
            if (auto* t = g.GetComponent<Text>()) out += t->text + "\n";
            for (int i = 0; i < g.childCount(); ++i)
                if (GameObject* c = g.GetChild(i)) walk(*c);
        };
        if (GameObject* g = scene->Find(name)) walk(*g);
        return out;
    }
    int Count(const std::string& name) {
        int n = 0;
        for (GameObject* g : scene->AllObjects())
            if (g->name == name && g->activeInHierarchy()) ++n;
        return n;
    }
    static int LogLines(LogLevel level) {
        int n = 0;
        for (const LogLine& l : Log::Captured()) n += l.level == level ? 1 : 0;
        return n;
    }
    static int Warnings() { return LogLines(LogLevel::Warning); }
    static int Errors() { return LogLines(LogLevel::Error); }
    // Copies of `name` set aside in the test folder (<name>.corrupt-<time>); `remove` clears them.
    int SetAside(const std::string& name, bool remove = false) {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            if (e.path().filename().string().rfind(name + ".corrupt-", 0) == 0) {
                ++n;
                if (remove) std::filesystem::remove(e.path());
            }
        return n;
    }
    // Saves the current frame (for looking at the screens); the path is printed.
    void Screenshot(const std::string& file) {
        Renderer r;
        Renderer::Options o;
        o.headless = true;
        ASSERT_TRUE(r.Init(o));
        r.Render(*scene);
        const std::string path = std::string(::testing::TempDir()) + file;
        ASSERT_TRUE(r.SavePNG(path));
        std::printf("screenshot: %s\n", path.c_str());
    }

    TempDir dir;
    std::unique_ptr<Scene> scene;
    Underneath* under = nullptr;
};

}  // namespace zest::test
