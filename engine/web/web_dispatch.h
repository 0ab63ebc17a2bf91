#pragma once
// Pumps the web requests once per frame, at the start of the frame.
#include "engine/core/scene.h"

namespace zest {

class WebDispatch : public SceneSystem {
public:
    explicit WebDispatch(Scene&) {}
    void BeginFrame(Scene& scene) override;
};
// Adds WebDispatch to the scene (again: no change).
void InstallWeb(Scene& scene);

}  // namespace zest
