#include <gtest/gtest.h>

#include "engine/core/scene.h"

using namespace zest;

namespace {
struct Probe : ComponentOf<Probe> {
    std::vector<std::string>* log = nullptr;
    std::string tagName;
    void Note(const std::string& what) {
        if (log) log->push_back(tagName + ":" + what);
    }
    void Awake() override { Note("create"); }
    void OnEnable() override { Note("enable"); }
    void OnDisable() override { Note("disable"); }
    void Start() override { Note("start"); }
    void Update() override { Note("frame"); }
    void OnDestroy() override { Note("destroy"); }
};
}  // namespace

TEST(Lifecycle, HooksRunInOrder) {
    Scene scene;
    std::vector<std::string> log;
    auto& o = scene.CreateObject("a");
    auto& p = o.AddComponent<Probe>();
    p.log = &log;
    p.tagName = "a";
    // AddComponent on an active object runs creation and enable at once (before log was set).
    log.clear();
    scene.Frame(0.1f);
    scene.Frame(0.1f);
    o.SetActive(false);
    o.SetActive(true);
    scene.Destroy(o);
    scene.Frame(0.1f);
    std::vector<std::string> want{"a:start", "a:frame", "a:frame", "a:disable", "a:enable", "a:frame",
                                  "a:disable", "a:destroy"};
    EXPECT_EQ(log, want);
}
