#pragma once
// The game's sound recipes (the music, the hums, the knife, the fruit, the coins and every cue),
// handed to the engine's clip library by name. Made off the frame thread while the game starts.

namespace zest::game {

// Registers every recipe with Clips (once; later calls do nothing).
void RegisterSounds();

}  // namespace zest::game
