#pragma once
// Process-wide facts and requests the game reaches through the engine: quitting, the data
// folder, the app version, whether this is a development build, the device identifier.
#include <string>

namespace zest {

class Application {
public:
    static void Quit() { QuitFlag() = true; }
    static bool quitRequested() { return QuitFlag(); }
    static void ResetQuit() { QuitFlag() = false; }

    static std::string version();
    static bool isDevelopmentBuild();
    static const std::string& dataDir() { return DataDir(); }
    static void SetDataDir(const std::string& dir) { DataDir() = dir; }
    // The default data folder: $XDG_DATA_HOME/zestorama, else ~/.local/share/zestorama.
    static std::string DefaultDataDir();

private:
    static bool& QuitFlag() {
        static bool q = false;
        return q;
    }
    static std::string& DataDir() {
        static std::string d;
        return d;
    }
};

}  // namespace zest
