#pragma once
// The state dump: the game-wide state, the stored keys, and every scene object.
#include <nlohmann/json.hpp>
#include <string>

namespace zest {
class Scene;
}

namespace zest::app {

nlohmann::json DumpState(const Scene& scene);
// Writes the dump to a file; false (and a logged error) when it cannot.
bool WriteStateDump(const Scene& scene, const std::string& path);

}  // namespace zest::app
