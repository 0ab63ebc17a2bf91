/*
 * Exercises the engine's scene objects: when component hooks run, when handles go empty, what a
 * clone copies, what lookups return, how world poses follow parents, and how random draws treat
 * their bounds. The lifecycle and frame-step tests let hooks append strings to a shared log, then
 * compare the whole log with an expected list, so order and repetition count as much as presence.
 * Scene tests build a scene of their own and move time on only by calling Frame. References to
 * objects dangle once the object is destroyed, so tests check removal through a Ref or a new
 * lookup instead.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/random.h"
#include "engine/core/scene.h"

using namespace zest;

namespace {

// A counting component that records every hook it sees.
struct Probe : ComponentOf<Probe> {
    // Null until AddProbe sets it, which is after AddComponent has returned. A hook run inside
    // AddComponent would therefore go unrecorded rather than crash.
    std::vector<std::string>* log = nullptr;
    std::string id;
    // Entries read id, colon, event: a probe with id "a" that is started adds "a:start".
    void Note(const std::string& what) {
        if (log) log->push_back(id + ":" + what);
    }
    // The logged words differ from the hook names: Awake writes "create" and Update writes
    // "frame". Expected lists must use the logged words.
    void Awake() override { Note("create"); }
    void OnEnable() override { Note("enable"); }
    void OnDisable() override { Note("disable"); }
    void Start() override { Note("start"); }
    void Update() override { Note("frame"); }
    void OnDestroy() override { Note("destroy"); }
};

// Attaches a probe and gives it its log and id. The probe keeps the address of the vector, so the
// vector has to be declared before the scene to be destroyed after it.
Probe& AddProbe(GameObject& g, std::vector<std::string>& log, const std::string& id) {
    auto& p = g.AddComponent<Probe>();
    p.log = &log;
    p.id = id;
    return p;
}

}  // namespace

// Between BeginLoad and EndLoad hooks are held back. The hidden object is switched off in that
// window, so its probe leaves no entry at all, not even a creation.
TEST(Lifecycle, LoadedSceneRunsCreationThenStartsThenFrames) {
    std::vector<std::string> log;  // outlives the scene, whose teardown still reports
    Scene scene;
    scene.BeginLoad();
    auto& a = scene.CreateObject("a");
    AddProbe(a, log, "a");
    auto& b = scene.CreateObject("b", &a);
    AddProbe(b, log, "b");
    auto& hidden = scene.CreateObject("hidden");
    AddProbe(hidden, log, "h");
    hidden.SetActive(false);
    EXPECT_TRUE(log.empty()) << "nothing runs while the scene loads";
    scene.EndLoad();
    scene.Frame(0.1f);
    // Create and enable come as a pair for each object, parent before child. Starts and frames
    // come in whole passes: both starts are logged before the first frame entry.
    std::vector<std::string> want{"a:create", "a:enable", "b:create", "b:enable",
                                  "a:start",  "b:start",  "a:frame",  "b:frame"};
    EXPECT_EQ(log, want);
}

// Follows one parent and child through switching off, switching on and a deferred destroy, with
// the parent reported before the child at each stage.
TEST(Lifecycle, DeactivationDisablesSubtreeAndDestroyComesAtFrameEnd) {
    std::vector<std::string> log;  // outlives the scene, whose teardown still reports
    Scene scene;
    auto& a = scene.CreateObject("a");
    auto& b = scene.CreateObject("b", &a);
    AddProbe(a, log, "a");
    AddProbe(b, log, "b");
    scene.Frame(0.1f);
    // Drops the entries of the first frame, so the expected list begins with the deactivation.
    log.clear();
    // Only a's own flag changes. b keeps activeSelf true but is inactive through its parent, which
    // is why switching a back on also logs "b:enable" without a call on b.
    a.SetActive(false);
    EXPECT_FALSE(b.activeInHierarchy());
    EXPECT_TRUE(b.activeSelf());
    a.SetActive(true);
    // Both objects still get a frame after this call, and only then the closing hooks: disable for
    // the whole subtree first, then destroy for the whole subtree.
    scene.Destroy(a);
    EXPECT_TRUE(Ref<GameObject>(&b)) << "removal waits for the end of the frame";
    // Taken while b is alive. After the next Frame the reference b dangles, and only the handle
    // may be asked.
    Ref<GameObject> keepB(&b);
    scene.Frame(0.1f);
    std::vector<std::string> want{"a:disable", "b:disable", "a:enable",  "b:enable",  "a:frame",
                                  "b:frame",   "a:disable", "b:disable", "a:destroy", "b:destroy"};
    EXPECT_EQ(log, want);
    EXPECT_FALSE(keepB) << "children go with their parent";
}

// A component added to an inactive object stays silent through a full frame. Its creation waits
// for the first activation, and its start and first frame follow in the usual order.
TEST(Lifecycle, ComponentFirstActivatedLaterGetsCreationThen) {
    std::vector<std::string> log;  // outlives the scene, whose teardown still reports
    Scene scene;
    auto& g = scene.CreateObject("g");
    g.SetActive(false);
    AddProbe(g, log, "g");
    scene.Frame(0.1f);
    EXPECT_TRUE(log.empty());
    g.SetActive(true);
    scene.Frame(0.1f);
    std::vector<std::string> want{"g:create", "g:enable", "g:start", "g:frame"};
    EXPECT_EQ(log, want);
}

// Being disabled postpones the start as well as the frames: "g:start" appears only after
// SetEnabled(true), and right before the first frame entry.
TEST(Lifecycle, DisabledComponentGetsNoFramesAndStartsWhenEnabled) {
    std::vector<std::string> log;  // outlives the scene, whose teardown still reports
    Scene scene;
    auto& g = scene.CreateObject("g");
    auto& p = AddProbe(g, log, "g");
    p.SetEnabled(false);
    // Discards whatever was logged up to the disabling, so the list below also shows that enabling
    // again does not log a second "g:create".
    log.clear();
    scene.Frame(0.1f);
    EXPECT_TRUE(log.empty());
    p.SetEnabled(true);
    scene.Frame(0.1f);
    std::vector<std::string> want{"g:enable", "g:start", "g:frame"};
    EXPECT_EQ(log, want);
}

namespace {
// On its first update it adds a new object with another Spawner and destroys its own object, which
// changes the scene's contents from inside the engine's own walk.
struct Spawner : ComponentOf<Spawner> {
    int spawned = 0;
    void Update() override {
        // The test reads the old value and then adds one: 0 spawns and leaves 1, while a Spawner
        // that begins at 1 would only count up to 2.
        if (spawned++ == 0) {
            // Creating and destroying while the engine walks the components.
            auto& child = scene().CreateObject("spawned");
            // Starting at 1 keeps the child from spawning in turn, and makes any update visible,
            // since one would raise the count to 2.
            child.AddComponent<Spawner>().spawned = 1;
            // Called during the walk, so the removal is held until the frame ends and this Update
            // can return into a living object.
            scene().DestroyImmediate(gameObject());
        }
    }
};
}  // namespace

// Runs a frame in which the component being updated both creates and destroys objects, then checks
// that each change has taken effect once the frame is over.
TEST(Lifecycle, StructuralChangesDuringFrameAreSafe) {
    Scene scene;
    auto& g = scene.CreateObject("g");
    g.AddComponent<Spawner>();
    Ref<GameObject> ref(&g);
    scene.Frame(0.1f);
    EXPECT_FALSE(ref) << "destroy inside a walk is applied at the end of the frame";
    // An assertion that stops the test here, because the next check dereferences the result.
    ASSERT_NE(scene.Find("spawned"), nullptr);
    EXPECT_EQ(scene.Find("spawned")->GetComponent<Spawner>()->spawned, 1) << "a new component waits a frame";
}

// A handle must answer for the one object it was made from, not for whatever occupies the same
// storage later.
TEST(Handles, ReadEmptyAfterRemovalEvenWhenSlotIsReused) {
    Scene scene;
    auto& a = scene.CreateObject("a");
    Ref<GameObject> old(&a);
    // The reference a dangles from here on. Outside a frame the object goes at once, with no Frame
    // call needed.
    scene.DestroyImmediate(a);
    EXPECT_FALSE(old);
    auto& b = scene.CreateObject("b");  // likely takes the freed slot
    // Holds whether or not the slot was reused. When it was, only the generation tells the old
    // object from the new one.
    EXPECT_FALSE(old) << "a new generation never revives an old handle";
    EXPECT_EQ(Ref<GameObject>(&b).get(), &b);
}

// A component handle has to go empty when the object that owns the component is destroyed, here
// after a delay.
TEST(Handles, ComponentHandlesEndWithTheirObject) {
    std::vector<std::string> log;
    Scene scene;
    auto& a = scene.CreateObject("a");
    Ref<Probe> p(&AddProbe(a, log, "a"));
    ASSERT_TRUE(p);
    // Due after 0.5: four frames of 0.1 reach about 0.4 and the handle still holds, the fifth
    // reaches about 0.5 and the object goes.
    scene.Destroy(a, 0.5f);
    for (int i = 0; i < 4; ++i) scene.Frame(0.1f);
    EXPECT_TRUE(p);
    scene.Frame(0.1f);
    EXPECT_FALSE(p) << "delayed destroy happens once its time has passed";
}

namespace {
// Carries one handle for each case cloning has to tell apart: an object inside the cloned tree, an
// object outside it, and a component inside it. The plain value shows that ordinary data comes
// along.
struct Holder : ComponentOf<Holder> {
    Ref<GameObject> inside;
    Ref<GameObject> outside;
    Ref<Holder> peer;
    int value = 0;
};
}  // namespace

// Clones a two-level tree and checks names of another kind than hooks: tags, layers, values,
// handles and poses of the copy.
TEST(Clone, CopiesTreeAndRemapsHandlesInsideIt) {
    Scene scene;
    auto& outside = scene.CreateObject("outside");
    auto& root = scene.CreateObject("root");
    auto& child = scene.CreateObject("child", &root);
    child.tag = "Fruits";
    child.layer = 8;
    child.localPosition = {1, 2, 0};
    auto& h = root.AddComponent<Holder>();
    auto& ch = child.AddComponent<Holder>();
    h.inside = Ref<GameObject>(&child);
    h.outside = Ref<GameObject>(&outside);
    h.peer = Ref<Holder>(&ch);
    h.value = 42;

    // The position and angle given here become the pose of the copied root. The child keeps its
    // local offset, so it lands at (5, 0) + (-2, 1) = (3, 1).
    GameObject& copy = scene.Instantiate(root, Vec3{5, 0, 0}, 90.f);
    auto* hc = copy.GetComponent<Holder>();
    ASSERT_NE(hc, nullptr);
    EXPECT_EQ(hc->value, 42);
    // Must stop the test on failure, since the child fetched next is dereferenced without a null
    // check.
    ASSERT_EQ(copy.childCount(), 1);
    GameObject* copiedChild = copy.GetChild(0);
    EXPECT_EQ(hc->inside.get(), copiedChild) << "a handle inside the tree points into the copy";
    EXPECT_EQ(hc->peer.get(), copiedChild->GetComponent<Holder>());
    EXPECT_EQ(hc->outside.get(), &outside) << "a handle outside the tree stays";
    EXPECT_EQ(copiedChild->tag, "Fruits");
    EXPECT_EQ(copiedChild->layer, 8);
    EXPECT_NEAR(copy.Position().x, 5, 1e-5);
    EXPECT_NEAR(copy.Rotation(), 90, 1e-4);
    // Child keeps its local offset under the rotated copy: (1,2) turned by 90° is (-2,1).
    EXPECT_NEAR(copiedChild->Position().x, 5 - 2, 1e-4);
    EXPECT_NEAR(copiedChild->Position().y, 1, 1e-4);
}

namespace {
struct Base : ComponentOf<Base> {};
// Naming Base as the second argument makes it a base class of Derived, so a lookup for Base also
// returns Derived components. Other has no such link.
struct Derived : ComponentOf<Derived, Base> {};
struct Other : ComponentOf<Other> {};

// Turns found components into the names of their objects, keeping the order, so a lookup can be
// compared with a readable list.
std::vector<std::string> Names(const std::vector<Base*>& found) {
    std::vector<std::string> out;
    for (Base* b : found) out.push_back(b->gameObject().name);
    return out;
}
}  // namespace

// A lookup asked once keeps answering for what comes and goes after it: new objects, clones,
// removed components and destroyed objects, derived types included, in creation order.
TEST(Lookup, ByTypeFollowsTheSceneAfterTheFirstAsk) {
    Scene scene;
    auto& a = scene.CreateObject("a");
    a.AddComponent<Base>();
    scene.CreateObject("x").AddComponent<Other>();
    // The first ask. Everything that follows changes the scene after an answer for Base has
    // already been given.
    EXPECT_EQ(Names(scene.FindObjectsOfType<Base>()), std::vector<std::string>{"a"});

    auto& b = scene.CreateObject("b");
    b.AddComponent<Derived>();
    // The clone's object is named after its source with "(Clone)" added, which tells the two apart
    // in the lists below.
    auto& clone = scene.Instantiate(b);
    EXPECT_EQ(Names(scene.FindObjectsOfType<Base>()), (std::vector<std::string>{"a", "b", "b(Clone)"}));
    ASSERT_EQ(scene.FindObjectsOfType<Derived>().size(), 2u);
    EXPECT_EQ(&scene.FindObjectsOfType<Derived>()[1]->gameObject(), &clone);

    // The lookup below passes true to include inactive objects, so the missing "a" can only come
    // from the removal and not from the activity filter.
    a.RemoveComponent(a.GetComponent<Base>());
    EXPECT_EQ(Names(scene.FindObjectsOfType<Base>(true)), (std::vector<std::string>{"b", "b(Clone)"}))
        << "a removed component is not found even before the frame ends";
    // Unlike RemoveComponent above, this needs the following Frame before the test looks again,
    // because Destroy acts at the frame's end.
    scene.Destroy(b);
    scene.Frame(0.1f);
    EXPECT_EQ(Names(scene.FindObjectsOfType<Base>(true)), std::vector<std::string>{"b(Clone)"});
    EXPECT_EQ(scene.FindObjectOfType<Other>()->gameObject().name, "x");
    auto& late = scene.CreateObject("late");
    late.AddComponent<Base>();
    EXPECT_EQ(Names(scene.FindObjectsOfType<Base>()), (std::vector<std::string>{"b(Clone)", "late"}));
}

namespace {
// A component as a game rule would write one: no copy constructor, no list of handles. Fields
// of every kind a rule keeps copy into a clone, handles aiming inside the cloned tree follow it,
// and only what is marked fresh starts over.
struct Loadout {
    // A handle one level down, inside a struct that knows nothing of components or cloning.
    Ref<GameObject> blade;
    int weight = 0;
};
struct Knife : ComponentOf<Knife> {
    int damage = 1;
    std::string label = "plain";
    std::vector<int> combos;
    std::vector<Ref<GameObject>> marks;
    // Typed as the common base Component and wrapped in an optional, so the handle is reached
    // through both a container and a base type.
    std::optional<Ref<Component>> partner;
    Loadout loadout;
    // The function hides the type of what it captured, so the handle inside cannot be listed from
    // outside. Copying the function does run the handle's own copy constructor.
    std::function<GameObject*()> aim;  // a stored call holding a handle
    float addedLater = 0;              // stands for a field someone adds tomorrow
    // The value in braces is the one a clone starts with: false here and 3 below, whatever the
    // original holds when it is cloned.
    FreshOnClone<bool> thrown{false};
    FreshOnClone<int> hits{3};
};
}  // namespace

// Gives every Knife field a value other than its declared one, clones the object, and checks which
// values came along, which handles now aim into the copy and which fields started over.
TEST(Clone, CopiesEveryFieldByDefaultAndStartsOnlyTheMarkedOnesFresh) {
    Scene scene;
    auto& outside = scene.CreateObject("outside");
    auto& knife = scene.CreateObject("knife");
    auto& tip = scene.CreateObject("tip", &knife);
    auto& k = knife.AddComponent<Knife>();
    // A second Knife on the child gives partner a target inside the tree. It also accounts for the
    // total of four further down: two originals and two copies.
    auto& tipProbe = tip.AddComponent<Knife>();
    k.damage = 7;
    k.label = "gold";
    k.combos = {1, 2, 3};
    k.marks = {Ref<GameObject>(&tip), Ref<GameObject>(&outside)};
    k.partner = Ref<Component>(&tipProbe);
    k.loadout = {Ref<GameObject>(&tip), 12};
    Ref<GameObject> aimed(&tip);
    // Captures the handle by value, so each copy of the function owns a handle of its own that can
    // aim elsewhere.
    k.aim = [aimed] { return aimed.get(); };
    k.addedLater = 2.5f;
    // Set away from the declared false, as hits is set away from 3. Otherwise a plain copy and a
    // fresh start would look the same.
    k.thrown = true;
    k.hits = 0;

    GameObject& copy = scene.Instantiate(knife);
    auto* c = copy.GetComponent<Knife>();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(copy.childCount(), 1);
    GameObject* copiedTip = copy.GetChild(0);
    EXPECT_EQ(c->damage, 7);
    EXPECT_EQ(c->label, "gold");
    EXPECT_EQ(c->combos, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(c->addedLater, 2.5f) << "a field with no copy code of its own still copies";
    ASSERT_EQ(c->marks.size(), 2u);
    EXPECT_EQ(c->marks[0].get(), copiedTip) << "handles in a vector follow the copy";
    EXPECT_EQ(c->marks[1].get(), &outside) << "and those outside the tree stay";
    ASSERT_TRUE(c->partner.has_value());
    EXPECT_EQ(c->partner->get(), copiedTip->GetComponent<Knife>()) << "component handles too";
    EXPECT_EQ(c->loadout.blade.get(), copiedTip) << "handles in a plain struct";
    EXPECT_EQ(c->loadout.weight, 12);
    ASSERT_TRUE(c->aim);
    EXPECT_EQ(c->aim(), copiedTip) << "a handle held by a stored call";
    EXPECT_FALSE(c->thrown) << "a fresh field starts from its declared value";
    // The cast takes the plain int out of the wrapper for the comparison.
    EXPECT_EQ(int(c->hits), 3);

    // The original is untouched and the scene still finds both.
    EXPECT_EQ(k.marks[0].get(), &tip);
    EXPECT_EQ(k.loadout.blade.get(), &tip);
    EXPECT_EQ(k.aim(), &tip);
    EXPECT_TRUE(k.thrown);
    auto all = scene.FindObjectsOfType<Knife>();
    EXPECT_EQ(all.size(), 4u);
    EXPECT_EQ(all.front(), &k);
}

namespace {
// A copy constructor written by hand that assigns its handle rather than copying it.
struct Assigning : ComponentOf<Assigning> {
    Ref<GameObject> target;
    // Has to be spelled out, because declaring a copy constructor removes the implicit default one
    // and AddComponent is called here without arguments.
    Assigning() = default;
    // Target is not in the initializer list, so it is first made empty and then assigned. The
    // handle's copy constructor does not run for it, which leaves assignment as the only place to
    // notice the copy.
    Assigning(const Assigning& o) : ComponentOf(o) {
        target = o.target;
        target = o.target;  // written twice: still one fix-up
    }
};
}  // namespace

// Assigning the handle twice during the copy must end the same as copying it once: the clone's
// target is the clone's own child.
TEST(Clone, AHandleAHandWrittenCopyAssignsFollowsTheCopyToo) {
    Scene scene;
    auto& root = scene.CreateObject("root");
    auto& child = scene.CreateObject("child", &root);
    root.AddComponent<Assigning>().target = Ref<GameObject>(&child);
    GameObject& copy = scene.Instantiate(root);
    EXPECT_EQ(copy.GetComponent<Assigning>()->target.get(), copy.GetChild(0));
}

TEST(Clone, UnderAParentKeepsTheParentsOtherChildrenAndTheSceneListsAsTheyWere) {
    Scene scene;
    auto& shelf = scene.CreateObject("shelf");
    auto& knife = scene.CreateObject("knife", &shelf);
    auto& k = knife.AddComponent<Knife>();
    // The handle aims at its own object, so each clone has to aim at itself and neither at the
    // original nor at an earlier clone.
    k.marks = {Ref<GameObject>(&knife)};
    // Enough clones under the same parent for its child list (and the scene's component list)
    // to grow several times while copies are made.
    for (int i = 0; i < 40; ++i) scene.Instantiate(knife, &shelf);
    ASSERT_EQ(shelf.childCount(), 41);
    EXPECT_EQ(shelf.GetChild(0), &knife);
    // Begins at 1 because child 0 is the original knife; the clones were added behind it as
    // children 1 to 40.
    for (int i = 1; i < 41; ++i) {
        auto* c = shelf.GetChild(i)->GetComponent<Knife>();
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->marks[0].get(), shelf.GetChild(i)) << "clone " << i << " aims at itself";
    }
    // Reads through a reference taken before the forty clones, so the original component must have
    // stayed at its address while the lists grew.
    EXPECT_EQ(k.marks[0].get(), &knife);
    EXPECT_EQ(scene.FindObjectsOfType<Knife>().size(), 41u);
}

// Compares the three ways to look things up, and how each treats objects that are inactive by
// themselves or through a parent.
TEST(Lookup, ByTypeByNameAndByPath) {
    std::vector<std::string> log;  // outlives the scene, whose teardown still reports
    Scene scene;
    auto& a = scene.CreateObject("a");
    auto& b = scene.CreateObject("b");
    auto& c = scene.CreateObject("c", &b);
    // Object a is older, but b gets its probe first. The first result below is b, so the order is
    // that of the components and not of the objects.
    AddProbe(b, log, "b");
    AddProbe(a, log, "a");
    EXPECT_EQ(&scene.FindObjectOfType<Probe>()->gameObject(), &b) << "first in creation order";
    b.SetActive(false);
    EXPECT_EQ(&scene.FindObjectOfType<Probe>()->gameObject(), &a) << "inactive ones are skipped";
    EXPECT_EQ(&scene.FindObjectOfType<Probe>(true)->gameObject(), &b);
    // c was never switched off itself; it is skipped because its parent b is inactive. FindPath
    // below finds it all the same.
    EXPECT_EQ(scene.Find("c"), nullptr);
    EXPECT_EQ(scene.Find("c", true), &c);
    EXPECT_EQ(scene.FindPath("b/c"), &c);
    EXPECT_EQ(c.Path(), "b/c");
    EXPECT_EQ(b.GetChild(0), &c);
    // An index past the last child gives null instead of failing.
    EXPECT_EQ(b.GetChild(1), nullptr);
}

namespace {
// Parts a component can be asked for that sit away from its Component part: an interface listed
// after the component base, and a component whose Component part comes second.
struct Marked {
    // Not a component at all. The virtual destructor makes the type polymorphic, so a dynamic_cast
    // can cross over to it from a Component.
    virtual ~Marked() = default;
    int mark = 7;
};
// Both bases hold data, so they cannot share one address. The pointer to the Marked part differs
// from the pointer to the Component part and has to be adjusted for the class at hand.
struct MarkedAfter : ComponentOf<MarkedAfter>, Marked {
    double weight = 2.5;
};
// The same pair in reverse order, so an adjustment that suits MarkedAfter would be wrong for this
// class.
struct MarkedFirst : Marked, ComponentOf<MarkedFirst> {
    int id = 0;
};
// Enough classes that what is remembered about one asked type outgrows its first table.
template <int N>
struct Numbered : ComponentOf<Numbered<N>> {
    // Holds the template argument, which lets a test confirm that the component found is of the
    // class asked for.
    int n = N;
};
// Adds one component per number, from left to right: the sequence made for 40 attaches Numbered<0>
// up to Numbered<39> to a single object.
template <int... N>
void AddNumbered(GameObject& g, std::integer_sequence<int, N...>) {
    (g.AddComponent<Numbered<N>>(), ...);
}
}  // namespace

// What a component is, asked by type, is worked out once per class and remembered: every answer
// after the first, on any object, is the one a dynamic_cast gives that very component.
TEST(Lookup, ByTypeOnAnObjectFindsTheAskedPartOfEachComponent) {
    Scene scene;
    auto& a = scene.CreateObject("a");
    auto& b = scene.CreateObject("b");
    auto& derivedA = a.AddComponent<Derived>();
    auto& afterA = a.AddComponent<MarkedAfter>();
    auto& firstA = a.AddComponent<MarkedFirst>();
    auto& afterB = b.AddComponent<MarkedAfter>();
    auto& firstB = b.AddComponent<MarkedFirst>();
    // Different ids show that an answer remembered for the class still returns the component of
    // the object being asked.
    firstA.id = 1, firstB.id = 2;
    for (int round = 0; round < 2; ++round) {  // the first ask works it out, the second remembers
        EXPECT_EQ(a.GetComponent<Base>(), &derivedA) << "a base class finds the derived one";
        EXPECT_EQ(a.GetComponent<Other>(), nullptr);
        EXPECT_EQ(b.GetComponent<Base>(), nullptr);
        // a has two parts of this type, in afterA and in firstA. The one added first wins.
        EXPECT_EQ(a.GetComponent<Marked>(), static_cast<Marked*>(&afterA)) << "the first one that has it";
        EXPECT_EQ(b.GetComponent<Marked>(), static_cast<Marked*>(&afterB)) << "on each object its own";
        EXPECT_EQ(a.GetComponent<MarkedAfter>()->weight, 2.5);
        EXPECT_EQ(a.GetComponent<MarkedFirst>(), &firstA);
        EXPECT_EQ(b.GetComponent<MarkedFirst>(), &firstB);
        EXPECT_EQ(b.GetComponent<MarkedFirst>()->id, 2);
        EXPECT_EQ(b.GetComponent<MarkedFirst>()->mark, 7);
        // Both classes are collected in the order they were added, each with its own pointer
        // adjustment.
        const std::vector<Marked*> marked = a.GetComponents<Marked>();
        EXPECT_EQ(marked, (std::vector<Marked*>{&afterA, &firstA}));
    }

    auto& many = scene.CreateObject("many");
    AddNumbered(many, std::make_integer_sequence<int, 40>{});
    for (int round = 0; round < 2; ++round) {
        ASSERT_NE(many.GetComponent<Numbered<39>>(), nullptr);
        EXPECT_EQ(many.GetComponent<Numbered<39>>()->n, 39) << "the last of forty classes";
        EXPECT_EQ(many.GetComponent<Numbered<0>>()->n, 0);
        EXPECT_EQ(many.GetComponent<Marked>(), nullptr) << "none of forty classes has it";
        EXPECT_EQ(many.GetComponents<Component>().size(), 40u);
    }
    // No frame is run before the next check: the removed component has to drop out of the answers
    // at once, leaving firstA as the first match.
    a.RemoveComponent(&afterA);
    EXPECT_EQ(a.GetComponent<Marked>(), static_cast<Marked*>(&firstA)) << "a removed one is passed over";
}

// The roots are remembered between asks (paths are looked up every frame): every way an object
// becomes a root or stops being one is seen by the next ask.
TEST(Lookup, RootsAndPathsFollowTheSceneAfterTheFirstAsk) {
    Scene scene;
    // Calls Roots anew each time it is used, so every call is another ask of the remembered list.
    auto names = [&] {
        std::vector<std::string> out;
        for (GameObject* r : scene.Roots()) out.push_back(r->name);
        return out;
    };
    auto& a = scene.CreateObject("a");
    auto& b = scene.CreateObject("b");
    auto& c = scene.CreateObject("c", &b);
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(scene.FindPath("b/c"), &c);

    // One change to the scene with the roots expected afterwards. The steps run in order on the
    // same scene and build on each other, so moving one alters the lists of those after it.
    struct Step {
        const char* what;
        std::function<void()> change;
        // Listed in creation order, not in the order of becoming a root: c, made before d, appears
        // between a and d when it is detached from b.
        std::vector<std::string> roots;
        // Names something that exists after the change, so that paths are tested against the new
        // roots as well.
        const char* path;  // found after the change
    } steps[] = {
        {"a root made", [&] { scene.CreateObject("d"); }, {"a", "b", "d"}, "d"},
        {"a child made", [&] { scene.CreateObject("e", &a); }, {"a", "b", "d"}, "a/e"},
        {"a root moved under another", [&] { b.SetParent(&a); }, {"a", "d"}, "a/b/c"},
        {"a child made a root", [&] { c.SetParent(nullptr); }, {"a", "c", "d"}, "c"},
        {"a root copied", [&] { scene.Instantiate(c); }, {"a", "c", "d", "c(Clone)"}, "c(Clone)"},
        {"a root destroyed at once", [&] { scene.DestroyImmediate(*scene.Find("d")); }, {"a", "c", "c(Clone)"}, "a/e"},
        {"a root destroyed at the frame's end",
         [&] {
             // The reference c dangles after the frame below, so a step that uses c has to come
             // before this one.
             scene.Destroy(c);
             scene.Frame(0.1f);
         },
         {"a", "c(Clone)"},
         "a/b"},
    };
    for (const Step& s : steps) {
        (void)names();  // asked before each change, so a stale answer would be the one kept
        s.change();
        EXPECT_EQ(names(), s.roots) << s.what;
        EXPECT_NE(scene.FindPath(s.path), nullptr) << s.what << ": " << s.path;
    }
    // "c(Clone)" is still a root here, so this also shows that a path must match the whole name.
    EXPECT_EQ(scene.FindPath("c"), nullptr) << "a destroyed root is not found by its path";
    EXPECT_EQ(scene.FindPath("d"), nullptr);
}

TEST(Transform, ReparentKeepsWorldPose) {
    Scene scene;
    auto& p = scene.CreateObject("p");
    p.localPosition = {3, 0, 0};
    p.localEuler.z = 90;
    p.localScale = {2, 2, 1};
    auto& c = scene.CreateObject("c");
    c.localPosition = {3, 4, 0};
    // Keeps the world pose by rewriting the local one. The offset from p is (0, 4); turned back by
    // 90° it is (4, 0), and divided by the scale 2 the local position becomes (2, 0).
    c.SetParent(&p);
    EXPECT_NEAR(c.Position().x, 3, 1e-4);
    EXPECT_NEAR(c.Position().y, 4, 1e-4);
    // The parent doubles its children, so a world scale of 1 means the local scale was halved in
    // the move.
    EXPECT_NEAR(c.LossyScale().x, 1, 1e-5);
    // With no parent left, local and world pose are the same, so the local y has to read 4 again.
    c.DetachFromParent();
    EXPECT_EQ(c.parent(), nullptr);
    EXPECT_NEAR(c.localPosition.y, 4, 1e-4);
}

TEST(RandomDraws, IntegerRangeRules) {
    Random::Seed(7);
    // Sets keep only the distinct values. With five possible results at most and 2000 draws, a
    // value that can occur is practically certain to show up.
    std::set<int> low, reversed;
    for (int i = 0; i < 2000; ++i) {
        low.insert(Random::Range(0, 5));
        // The first argument is always a possible result and the second is not: Range(4, 0) gives
        // 4 down to 1, never 0.
        reversed.insert(Random::Range(4, 0));
    }
    EXPECT_EQ(low, (std::set<int>{0, 1, 2, 3, 4})) << "low included, high excluded";
    EXPECT_EQ(reversed, (std::set<int>{1, 2, 3, 4})) << "high bound first: the low end is the open one";
    EXPECT_EQ(Random::Range(3, 3), 3);
    for (int i = 0; i < 2000; ++i) {
        // For floats the check allows both bounds, unlike the integer form, which leaves out its
        // second argument.
        float f = Random::Range(2.2f, 7.2f);
        EXPECT_GE(f, 2.2f);
        EXPECT_LE(f, 7.2f);
    }
}

// Seeding again with the same number must restart the sequence. The wide range makes an equal
// result by chance very unlikely.
TEST(RandomDraws, SeedRepeats) {
    Random::Seed(99);
    int a = Random::Range(0, 1000000);
    Random::Seed(99);
    EXPECT_EQ(Random::Range(0, 1000000), a);
}

namespace {
// Frame steps declared every way a component can declare one, and components without one.
struct Stepper {
    std::vector<std::string>* log = nullptr;
    std::string id;
    // Uses log without a null check, so a component of this kind must be given its log before its
    // first frame.
    void Stepped() const { log->push_back(id); }
};
struct PublicStep : ComponentOf<PublicStep>, Stepper {
    void Update() override { Stepped(); }
};
struct PrivateStep : ComponentOf<PrivateStep>, Stepper {
private:
    // Private only limits who may name the function. A virtual call through Component still
    // reaches it, so the step has to run.
    void Update() override { Stepped(); }
};
// Derives from Component directly and serves as the base of InheritedStep, which therefore has a
// step without declaring one itself.
struct StepBase : Component, Stepper {
protected:
    void Update() override { Stepped(); }
};
struct InheritedStep : ComponentOf<InheritedStep, StepBase> {};
struct NoStep : ComponentOf<NoStep> {};
// The class named to ComponentOf is NoStep, which has no step. Only the real class of the object
// shows that there is one.
struct StepAddedLater : NoStep, Stepper {
    void Update() override { Stepped(); }
};

// Works for any component that also has the Stepper fields. They are filled in after AddComponent
// returns, and before the first frame in the tests here.
template <class T>
T& AddStepper(GameObject& g, std::vector<std::string>& log, std::string id) {
    auto& c = g.AddComponent<T>();
    c.log = &log;
    c.id = std::move(id);
    return c;
}
}  // namespace

TEST(FrameSteps, ReachEveryComponentThatHasOneHoweverItIsDeclared) {
    std::vector<std::string> log;
    Scene scene;
    auto& g = scene.CreateObject("g");
    AddStepper<PublicStep>(g, log, "public");
    // Sits between components that do step, so passing over it must not disturb the order of the
    // others.
    g.AddComponent<NoStep>();
    AddStepper<PrivateStep>(g, log, "private");
    AddStepper<InheritedStep>(g, log, "inherited");
    AddStepper<StepAddedLater>(g, log, "subclass");
    scene.Frame(0.1f);
    scene.Frame(0.1f);
    const std::vector<std::string> one{"public", "private", "inherited", "subclass"};
    std::vector<std::string> want = one;
    // Two frames were run, so the list of one frame is expected twice in a row.
    want.insert(want.end(), one.begin(), one.end());
    EXPECT_EQ(log, want) << "every frame, in the order the components were added";

    // Copies step as their originals do.
    auto& h = scene.CreateObject("h");
    AddStepper<PublicStep>(h, log, "copied");
    h.AddComponent<NoStep>();
    // The clone copies id and log along with the rest, so it writes "copied" to the same vector.
    // That gives two such entries in one frame.
    scene.Instantiate(h);
    log.clear();
    scene.Frame(0.1f);
    std::vector<std::string> withCopies = one;
    withCopies.insert(withCopies.end(), {"copied", "copied"});
    EXPECT_EQ(log, withCopies);
}

// Removes components in two different ways between frames and adds a new one later; each frame
// must step exactly those that are left.
TEST(FrameSteps, FollowComponentsThatComeAndGoBetweenFrames) {
    std::vector<std::string> log;
    Scene scene;
    auto& a = scene.CreateObject("a");
    AddStepper<PublicStep>(a, log, "a");
    auto& b = scene.CreateObject("b");
    auto& bStep = AddStepper<PublicStep>(b, log, "b");
    auto& c = scene.CreateObject("c");
    AddStepper<PublicStep>(c, log, "c");
    scene.Frame(0.1f);
    log.clear();

    scene.DestroyImmediate(a);  // between frames: freed at once
    b.RemoveComponent(&bStep);  // freed at the end of the next frame, silent from now on
    scene.Frame(0.1f);
    EXPECT_EQ(log, (std::vector<std::string>{"c"}));
    log.clear();
    auto& d = scene.CreateObject("d");
    AddStepper<PublicStep>(d, log, "d");
    scene.Frame(0.1f);
    EXPECT_EQ(log, (std::vector<std::string>{"c", "d"}));
}

namespace {
// A parent, a child and a grandchild with turns, scales and offsets of their own.
struct Chain {
    // Plain pointers to objects the scene owns. They dangle once the objects are destroyed.
    GameObject* root;
    GameObject* mid;
    GameObject* leaf;
    // The angles, uneven scales and offsets differ at each level, so a value kept too long at any
    // level shows up in the leaf's pose.
    explicit Chain(Scene& scene) {
        root = &scene.CreateObject("root");
        mid = &scene.CreateObject("mid", root);
        leaf = &scene.CreateObject("leaf", mid);
        root->localPosition = {1.5f, -2, 0.25f};
        root->localEuler.z = 33;
        root->localScale = {2, 0.5f, 3};
        mid->localPosition = {0.75f, 1.25f, -1};
        mid->localEuler.z = -120;
        mid->localScale = {1.5f, 1.5f, 0.5f};
        leaf->localPosition = {0.3f, -0.7f, 2};
        leaf->localEuler.z = 10;
    }
};

// Bit for bit (a zero's sign included): a pose kept from an earlier read may never differ from
// one worked out anew.
void ExpectSameBits(float a, float b) {
    // Comparing the floats themselves would treat 0 and -0 as equal and a NaN as different from
    // itself. Comparing the bits avoids both.
    EXPECT_EQ(std::bit_cast<uint32_t>(a), std::bit_cast<uint32_t>(b)) << a << " " << b;
}

// Checks the separate position and rotation calls, then the combined 2D read, and finally the
// combined read against the separate calls, so the two ways of reading must agree as well.
void ExpectSamePose(const GameObject& seen, const GameObject& fresh) {
    for (auto [a, b] : {std::pair{seen.Position().x, fresh.Position().x},
                        {seen.Position().y, fresh.Position().y},
                        {seen.Position().z, fresh.Position().z},
                        {seen.Rotation(), fresh.Rotation()}})
        ExpectSameBits(a, b);
    Vec2 p, q;
    float r = 0, s = 0;
    seen.GetPose2D(p, r);
    fresh.GetPose2D(q, s);
    for (auto [a, b] : {std::pair{p.x, q.x},
                        {p.y, q.y},
                        {r, s},
                        {p.x, fresh.Position().x},
                        {p.y, fresh.Position().y},
                        {r, fresh.Rotation()}})
        ExpectSameBits(a, b);
}
}  // namespace

TEST(Transform, WorldPoseFollowsEveryChangeOfTheParentsBitForBit) {
    struct Case {
        const char* what;
        std::function<void(Chain&)> change;
        // Does nothing unless a case supplies it. It prepares the chain before the first reads, so
        // that the change is the only thing that happens between the warm read and the checked
        // one.
        std::function<void(Chain&)> before = [](Chain&) {};  // the pose first read
    } cases[] = {
        {"root turned", [](Chain& c) { c.root->localEuler.z = 47.5f; }},
        {"root turned from zero to minus zero", [](Chain& c) { c.root->localEuler.z = -0.f; },
         [](Chain& c) {
             // Only signed zeros all the way make the two zeros show.
             c.root->localEuler.z = 0;
             // A sum of zeros is minus zero only if both terms are. One plain zero along the way
             // would swallow the sign this case looks for.
             c.root->localPosition = {-0.f, -0.f, 0};
             c.root->localScale = Vec3::One();
             c.mid->localPosition = {1, -0.f, 0};
             c.mid->localEuler.z = 0;
             c.mid->localScale = Vec3::One();
         }},
        {"mid turned a full circle further", [](Chain& c) { c.mid->localEuler.z += 360; }},
        {"mid scaled",
         [](Chain& c) {
             c.mid->localScale = {0.25f, 4, 1};
         }},
        {"root moved",
         [](Chain& c) {
             c.root->localPosition = {-3, 8, 1};
         }},
        {"leaf placed in the world",
         [](Chain& c) {
             c.leaf->SetPosition({4, 5, 6});
         }},
        {"leaf turned in the world", [](Chain& c) { c.leaf->SetRotation(-75); }},
        {"leaf posed in 2D",
         [](Chain& c) {
             c.leaf->SetPose2D({-1, 2}, 200);
         }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        Chain seen(scene);
        c.before(seen);
        ExpectSamePose(*seen.leaf, *seen.leaf);  // every read once, so anything kept is warm
        ExpectSamePose(*seen.mid, *seen.mid);
        c.change(seen);
        // Built after the change and never read before, then given the same local values, so its
        // world pose has to be worked out from nothing kept.
        Chain fresh(scene);
        for (auto [from, to] : {std::pair{seen.root, fresh.root}, {seen.mid, fresh.mid}, {seen.leaf, fresh.leaf}}) {
            to->localPosition = from->localPosition;
            to->localEuler = from->localEuler;
            to->localScale = from->localScale;
        }
        ExpectSamePose(*seen.leaf, *fresh.leaf);
        // The middle object is checked too, because a change at the root has to reach every level
        // below it.
        ExpectSamePose(*seen.mid, *fresh.mid);
    }
}

TEST(Transform, NewParentsAndRemovedOnesAreSeenAtOnce) {
    Scene scene;
    Chain chain(scene);
    auto& other = scene.CreateObject("other");
    other.localPosition = {10, 0, 0};
    other.localEuler.z = 90;
    Vec3 before = chain.leaf->Position();

    // Moves the leaf out of the chain, so later changes to root and mid no longer concern it.
    chain.leaf->SetParent(&other);  // world pose kept, now through the new parent
    EXPECT_EQ(chain.leaf->parent(), &other);
    EXPECT_NEAR(chain.leaf->Position().x, before.x, 1e-4f);
    EXPECT_NEAR(chain.leaf->Position().y, before.y, 1e-4f);
    // x goes from 10 to 20. A parent's own position is added after its turn, so the leaf moves by
    // the same 10 in world x in spite of the 90° angle.
    other.localPosition.x = 20;  // and follows it from then on
    EXPECT_NEAR(chain.leaf->Position().x, before.x + 10, 1e-4f);

    // The false gives up the world pose: the local values stay as they are and simply count as
    // world values.
    chain.mid->SetParent(nullptr, false);  // the local pose is now the world pose
    EXPECT_EQ(chain.mid->Position(), chain.mid->localPosition);
    EXPECT_EQ(chain.mid->Rotation(), chain.mid->localEuler.z + 0.f);

    // A parent removed takes its children along; one made in its place is a stranger.
    auto& kid = scene.CreateObject("kid", &other);
    Ref<GameObject> kidRef(&kid);
    // The leaf was moved under other above, so it goes too, and chain.leaf must not be used after
    // this line.
    scene.DestroyImmediate(other);
    EXPECT_FALSE(kidRef);
    auto& next = scene.CreateObject("next");
    next.localPosition = {1, 2, 3};
    EXPECT_EQ(next.parent(), nullptr);
    EXPECT_EQ(next.Position(), (Vec3{1, 2, 3}));
}

// Builds two identical objects per case and poses one through the combined 2D calls and the other
// through the separate ones. The results must be exactly equal, not merely near.
TEST(Transform, OneWalkPoseIsTheSameAsThePositionAndRotationCalls) {
    struct Case {
        const char* what;
        int depth;
        Vec3 scale;  // of every parent
    } cases[] = {
        {"a root", 0, {1, 1, 1}},
        {"under one parent", 1, {2, 0.5f, 3}},
        {"under three", 3, {1.5f, 1.5f, 0.5f}},
        {"under a parent of no width", 1, {0, 1, 1}},
        {"under a mirror", 2, {-1, 1, -2}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        GameObject* twins[2] = {};
        for (auto*& t : twins) {
            // Null at depth 0, where the loop does not run and the twin becomes a root.
            GameObject* up = nullptr;
            for (int d = 0; d < c.depth; ++d) {
                GameObject& p = scene.CreateObject("p", up);
                p.localPosition = {0.5f * float(d + 1), -1.25f, 0.75f};
                // Grows with depth, 37, 74 and then 111 degrees, so that no two parents in a chain
                // turn alike.
                p.localEuler.z = 37.f * float(d + 1);
                p.localScale = c.scale;
                up = &p;
            }
            t = &scene.CreateObject("t", up);
            t->localPosition = {0.2f, 0.9f, -4};
            t->localEuler.z = 12;
        }
        Vec2 p;
        float r = 0;
        twins[0]->GetPose2D(p, r);
        EXPECT_EQ(p, twins[0]->Position().xy());
        EXPECT_EQ(r, twins[0]->Rotation());

        twins[0]->SetPose2D({3.25f, -7.5f}, 143);
        // Passes the twin's own z back in, because the 2D call on the other twin carries no z and
        // the local z values are compared below.
        twins[1]->SetPosition({3.25f, -7.5f, twins[1]->Position().z});
        twins[1]->SetRotation(143);
        // Exact comparison also under the parent of no width: a NaN would fail here even if both
        // twins had it, since a NaN is not equal to itself.
        EXPECT_EQ(twins[0]->localPosition.x, twins[1]->localPosition.x);
        EXPECT_EQ(twins[0]->localPosition.y, twins[1]->localPosition.y);
        EXPECT_EQ(twins[0]->localPosition.z, twins[1]->localPosition.z);
        EXPECT_EQ(twins[0]->localEuler.z, twins[1]->localEuler.z);
    }
}
