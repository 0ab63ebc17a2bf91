#pragma once
// The screens the desktop services put over the game (the leaderboard and achievements
// overlays, the share dialog, the review prompt): a top-most canvas whose dark backdrop takes
// every press, with its buttons bound to named actions. ServicesDispatch hands the back key to
// the topmost one, so nothing underneath sees a press or the back key while it is up.
#include <functional>
#include <map>
#include <string>

#include "engine/core/scene.h"
#include "engine/ui/ui.h"

namespace zest::platform {

// Above the play scene's canvases and the ads' sponsor screen and consent form.
inline constexpr int kServiceScreenOrder = 1100;

class ServiceScreen : public ComponentOf<ServiceScreen> {
public:
    std::map<std::string, std::function<void()>, std::less<>> actions;  // button operation → what it does
    std::function<void()> onBack;                                       // the back key

    void Back() {
        if (auto back = onBack) back();
    }
    // Takes the screen down (actions and the back hook go with it).
    void Close();
    bool closed() const { return closed_; }
    bool CallOperation(std::string_view op, GameObject* arg) override;

private:
    bool closed_ = false;
};

// The topmost open service screen, or none.
ServiceScreen* TopServiceScreen(Scene& scene);

// Small builders for these screens.
namespace overlay {

inline constexpr Color kNight{0.03f, 0.02f, 0.08f, 0.92f};
inline constexpr Color kGold = Color::Hex(0xFFD23F);
inline constexpr Color kInk{0.10f, 0.06f, 0.20f, 0.85f};

// A full-screen canvas named `name`, above the others opened before it, with the backdrop.
ServiceScreen& Open(Scene& s, const std::string& name);
// The dark full-screen picture under a screen's content; it takes every press, so nothing
// behind the screen reacts.
GameObject& Backdrop(GameObject& root, const std::string& name);
GameObject& Node(Scene& s, GameObject& parent, const std::string& name, Vec2 position, Vec2 size);
Text& Label(GameObject& g, const std::string& text, int size, Color color = Color::White());
// A button that runs the screen's action `action` when pressed.
GameObject& ActionButton(ServiceScreen& screen, GameObject& parent, const std::string& name, const std::string& label,
                         Vec2 position, Vec2 size, const std::string& action,
                         const std::string& sprite = "button_green");
void SetText(GameObject* g, const std::string& text);

}  // namespace overlay

}  // namespace zest::platform
