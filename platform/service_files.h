#pragma once
// The small files the desktop services keep in the data folder: read carefully (a size cap
// and a nesting cap before parsing), replaced atomically, and set aside with one warning when
// damaged so the game goes on with a fresh one.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace zest::platform::files {

// What reading a kept file found.
struct Read {
    enum class State { Missing, Ok, Damaged } state = State::Missing;
    nlohmann::json json;  // State::Ok only
    std::string why;      // State::Damaged only
};
// At most maxBytes of JSON nested at most maxDepth deep.
Read ReadJson(const std::string& path, size_t maxBytes = 1 << 20, int maxDepth = 16);

// Moves a damaged file out of the way (to "<path>.bad", replacing an older one) and logs one
// warning naming `what` and why; the next write starts a fresh file.
void SetAside(const std::string& path, const std::string& what, const std::string& why);

// Temporary file, synced, renamed over the old one: a crash leaves the old file or the new one.
// The error text when it could not be written.
std::optional<std::string> WriteAtomically(const std::string& path, const std::string& text);

}  // namespace zest::platform::files
