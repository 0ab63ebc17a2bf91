// The online leaderboard screen (own card, edit mode, avatar chooser, four pages in one scrolling
// list), and the rank bar and top-player card on the title screen.
#include "engine/anim/animator.h"
#include "engine/audio/audio.h"
#include "online/avatar_choose.h"
#include "online/get_infor_top1.h"
#include "online/lead_board.h"
#include "online/list_layout.h"
#include "online/mine_rank_controller.h"
#include "play/game_manager.h"
#include "scene/builders.h"
#include "scene/ui_kit.h"
#include "state/slots.h"
#include "state/wiring.h"

namespace zest::game {

using namespace ui;

namespace {

// The row sizes of the pages, in canvas units.
constexpr float kRowWidth = 460, kRowHeight = 84;

Text& Label(Scene& s, GameObject& parent, const std::string& name, const std::string& text, int size, Color color,
            Vec2 anchor, Vec2 pos, Vec2 box, Text::Align align = Text::Align::Center) {
    return AddText(Node(s, parent, name, anchor, pos, box), text, size, color, align);
}

Image& Picture(Scene& s, GameObject& parent, const std::string& name, const std::string& sprite, Vec2 anchor, Vec2 pos,
               Vec2 box) {
    Image& img = AddImage(Node(s, parent, name, anchor, pos, box), sprite);
    img.preserveAspect = true;
    return img;
}

// A frame with a place background and its two decorations: child 1 the crown of the first
// place, child 2 the disc under the number from the fifth place on. Child 0 is given by the caller.
void Decorations(Scene& s, GameObject& frame, Vec2 numberAt) {
    Picture(s, frame, "Crown", "decor_crown", {0, 0.5f}, numberAt + Vec2{0, 34}, {40, 30});
    Picture(s, frame, "Disc", "decor_disc", {0, 0.5f}, numberAt, {50, 50});
}

// The row template: "Avatar" is the row's background with the picture frame (child 0, the
// picture as its child 0), the decorations and "BGIndex" (the number as its child 0); beside it
// "Name", "Score", "Badge" and "Weapon".
GameObject& RowTemplate(Scene& s, GameObject& list) {
    GameObject& row = Node(s, list, "Row", {0.5f, 1}, {0, 0}, {kRowWidth, kRowHeight}, {0.5f, 1});
    GameObject& avatar = Fill(s, row, "Avatar");
    AddImage(avatar, "row_top1");
    GameObject& frame = Node(s, avatar, "Frame", {0, 0.5f}, {100, 0}, {66, 66});
    AddImage(Fill(s, frame, "Picture"), "avatar_none");
    Decorations(s, avatar, {38, 0});
    GameObject& index = Node(s, avatar, "BGIndex", {0, 0.5f}, {38, 0}, {50, 50});
    AddText(Fill(s, index, "Number"), "1", 26, kNavy).outlineWidth = 0;
    Text& name = Label(s, row, "Name", "", 20, kNavy, {0, 0.5f}, {226, 0}, {158, 40}, Text::Align::Left);
    name.outlineWidth = 0;
    name.fitWidth = true;
    Text& level = Label(s, row, "Score", "", 24, kPink, {0, 0.5f}, {342, 0}, {66, 40});
    level.outlineWidth = 0;
    level.fitWidth = true;  // a legend's five-figure level shrinks rather than run into the badge
    Picture(s, row, "Badge", "badge_1", {0, 0.5f}, {396, 0}, {38, 38});
    Picture(s, row, "Weapon", "knife_0", {0, 0.5f}, {438, 0}, {18, 64});
    Wiring::Expect(avatar, {slots::kAvatarFrame, slots::kAvatarCrown, slots::kAvatarDisc}, "leaderboard row builder");
    Wiring::Expect(frame, {slots::kFramePicture}, "leaderboard row builder");
    Wiring::Expect(index, {slots::kIndexNumber}, "leaderboard row builder");
    return row;
}

// A page: its band's heading (child 0), left alone by the screen, and the row template (child 1).
GameObject& Page(Scene& s, GameObject& parent, const std::string& name, const std::string& heading) {
    GameObject& page = Node(s, parent, name, {0.5f, 1}, {0, 0}, {kRowWidth, 200}, {0.5f, 1});
    page.AddComponent<StackLayout>().spacing = 6;
    GameObject& head = Node(s, page, "Heading", {0.5f, 1}, {0, 0}, {kRowWidth, 46}, {0.5f, 1});
    AddImage(head, "panel_header");
    AddText(Fill(s, head, "Title", 6), heading, 24);
    RowTemplate(s, page);
    Wiring::Expect(page, {slots::kPageRowTemplate}, "leaderboard page builder");
    return page;
}

std::shared_ptr<const AnimatorController> ChooserAnimation() {
    AnimatorController::Builder b;
    b.State("ContainInfoShow", 0.25f)
        .Track("", Prop::Active, AnimationCurve::Steps({{0, 1}}))
        .Track("", Prop::ScaleUniform, AnimationCurve::EaseInOut(0, 0.85f, 0.25f, 1))
        .Track("", Prop::Alpha, AnimationCurve::Linear(0, 0, 0.2f, 1));
    b.State("ContainInfoHide", 0.2f)
        .Track("", Prop::ScaleUniform, AnimationCurve::EaseInOut(0, 1, 0.2f, 0.85f))
        .Track("", Prop::Alpha, AnimationCurve::Linear(0, 1, 0.2f, 0))
        .Track("", Prop::Active, AnimationCurve::Steps({{0, 1}, {0.2f, 0}}));
    return b.Build();
}

// The avatar chooser with its grid: child 0 the upload cell (the template of the built-in cells
// the scene controller adds), each cell's child 0 its selection mark.
GameObject& AvatarChooser(Scene& s, GameObject& card, GameManager& gm, LeadBoard& board) {
    GameObject& panel = Node(s, card, "SelectAvatar", {0.5f, 1}, {0, -228}, {470, 480}, {0.5f, 1});
    AddImage(panel, "panel").raycastTarget = true;
    Label(s, panel, "Title", "CHOOSE YOUR AVATAR", 26, kPink, {0.5f, 1}, {0, -42}, {420, 40}).outlineWidth = 0;
    GameObject& grid = Node(s, panel, "AvatarGrid", {0.5f, 1}, {0, -64}, {420, 300}, {0.5f, 1});
    auto& layout = grid.AddComponent<GridLayout>();
    layout.columns = 4;
    layout.cellSize = {96, 96};
    layout.spacing = {12, 10};
    GameObject& cell = Node(s, grid, "UploadCell", {0, 1}, {0, 0}, {96, 96}, {0, 1});
    AddImage(cell, "avatar_browse");
    cell.AddComponent<Button>();
    cell.AddComponent<AudioSource>().clip = Clips::Get("select");
    auto& choose = cell.AddComponent<AvatarChoose>();
    choose.typeAvatar = TypeAvatar::Upload;
    choose.indexAvatar = 0;
    cell.GetComponent<Button>()->AddCall(choose, "ButAvatarClick");
    GameObject& mark = Fill(s, cell, "Selected", -4);
    AddImage(mark, "select_mark");
    mark.SetActive(false);
    Wiring::Expect(grid, {slots::kGridUploadCell}, "avatar chooser builder");
    Wiring::Expect(cell, {slots::kCellMark}, "avatar chooser builder");
    gm.containAvatar = Ref<GameObject>(&grid);
    gm.avatarBrowse = Sprites::Get("avatar_browse");

    // Save and cancel under the grid: the edit mode is the chooser and the name field together.
    GameObject& save = PillButton(s, panel, "SaveButton", "button_green", "SAVE", {0.5f, 0}, {-106, 66}, {190, 70});
    save.GetComponent<Button>()->AddCall(board, "ButtonSaveClick");
    GameObject& exit = PillButton(s, panel, "CancelButton", "button_pink", "CANCEL", {0.5f, 0}, {106, 66}, {190, 70});
    exit.GetComponent<Button>()->AddCall(board, "ButtonExitClick");
    board.butSave = Ref<GameObject>(&save);
    board.butExit = Ref<GameObject>(&exit);
    save.SetActive(false);
    exit.SetActive(false);

    panel.AddComponent<Animator>().controller = ChooserAnimation();
    panel.SetActive(false);
    return panel;
}

// The own card: the frame (containMyAvatar) with the picture as child 0 and the decorations,
// the rank number, the name (or the name field while editing), the level, the badge, and the
// edit button.
void OwnCard(Scene& s, GameObject& card, LeadBoard& board) {
    GameObject& own = Node(s, card, "MyCard", {0.5f, 1}, {0, -112}, {kRowWidth, 104}, {0.5f, 1});
    GameObject& frame = Fill(s, own, "MyFrame");
    AddImage(frame, "row_top4");
    GameObject& holder = Node(s, frame, "MyPicture", {0, 0.5f}, {106, 0}, {80, 80});
    board.myAvatar = Ref<Image>(&AddImage(holder, "avatar_none"));
    Decorations(s, frame, {40, 0});
    board.containMyAvatar = Ref<GameObject>(&frame);
    board.myIndex = Ref<Text>(&Label(s, own, "MyIndex", "?", 26, kNavy, {0, 0.5f}, {40, 0}, {56, 40}));
    board.myIndex->outlineWidth = 0;
    board.myName =
        Ref<Text>(&Label(s, own, "MyName", "NoName", 26, kNavy, {0, 0.5f}, {232, 14}, {170, 40}, Text::Align::Left));
    board.myName->outlineWidth = 0;
    board.myName->fitWidth = true;

    GameObject& input = Node(s, own, "MyInput", {0, 0.5f}, {232, 14}, {176, 44});
    AddImage(input, "", Color::Hex(0xFFFFFF, 0.85f));
    auto& field = input.AddComponent<InputField>();
    field.characterLimit = 16;
    GameObject& inputText = Fill(s, input, "Text", 4);
    Text& typed = AddText(inputText, "", 24, kNavy, Text::Align::Left);
    typed.outlineWidth = 0;
    typed.fitWidth = true;  // a long name shrinks to its field, as it does on the card
    field.textComponent = Ref<GameObject>(&inputText);
    board.myInput = Ref<InputField>(&field);
    input.SetActive(false);

    Label(s, own, "LevelLabel", "LEVEL", 18, kNavy, {0, 0.5f}, {182, -24}, {66, 26}, Text::Align::Left).outlineWidth =
        0;
    board.myScore =
        Ref<Text>(&Label(s, own, "MyScore", "1", 26, kPink, {0, 0.5f}, {264, -24}, {80, 30}, Text::Align::Left));
    board.myScore->outlineWidth = 0;
    board.myScore->fitWidth = true;
    board.myBadge = Ref<Image>(&Picture(s, own, "MyBadge", "badge_1", {0, 0.5f}, {338, -20}, {40, 40}));

    GameObject& edit = IconButton(s, own, "EditButton", "icon_edit", {1, 0.5f}, {-40, 0}, 62);
    edit.GetComponent<Button>()->AddCall(board, "ButtonEditClick");
}

// The rank bar and the top-player card, side by side at the foot of the title screen.
GameObject& Standings(Scene& s, GameObject& title, GameManager& gm) {
    GameObject& row = Node(s, title, "Standings", {0.5f, 0}, {0, 18}, {528, 96}, {0.5f, 0});

    GameObject& bar = Node(s, row, "RankBar", {0, 0.5f}, {0, 0}, {258, 92}, {0, 0.5f});
    AddImage(bar, "row_top4");
    auto& rank = bar.AddComponent<MineRankController>();
    rank.myAvatar = Ref<Image>(&Picture(s, bar, "Avatar", "avatar_none", {0, 0.5f}, {46, 0}, {68, 68}));
    rank.userName =
        Ref<Text>(&Label(s, bar, "UserName", "Guest", 20, kNavy, {0, 0.5f}, {160, 16}, {160, 30}, Text::Align::Left));
    rank.userName->outlineWidth = 0;
    rank.userName->fitWidth = true;
    Label(s, bar, "RankLabel", "RANK", 16, kNavy, {0, 0.5f}, {106, -18}, {60, 26}, Text::Align::Left).outlineWidth = 0;
    rank.myRank =
        Ref<Text>(&Label(s, bar, "MyRank", "???", 24, kPink, {0, 0.5f}, {190, -18}, {112, 30}, Text::Align::Left));
    rank.myRank->fitWidth = true;
    gm.mineRankBar = Ref<GameObject>(&bar);

    GameObject& top = Node(s, row, "TopPlayer", {1, 0.5f}, {0, 0}, {258, 92}, {1, 0.5f});
    AddImage(top, "row_top1");
    auto& card = top.AddComponent<GetInforTop1>();
    card.avatarTop = Ref<Image>(&Picture(s, top, "Avatar", "avatar_none", {0, 0.5f}, {46, 0}, {68, 68}));
    Picture(s, top, "Crown", "decor_crown", {0, 0.5f}, {46, 40}, {36, 28});
    Label(s, top, "TopLabel", "TOP PLAYER", 16, kNavy, {0, 0.5f}, {150, 22}, {130, 24}, Text::Align::Left)
        .outlineWidth = 0;
    card.nameTop =
        Ref<Text>(&Label(s, top, "NameTop", "NoName", 20, kNavy, {0, 0.5f}, {150, -12}, {130, 30}, Text::Align::Left));
    card.nameTop->outlineWidth = 0;
    card.nameTop->fitWidth = true;
    card.bagdeTop = Ref<Image>(&Picture(s, top, "BadgeTop", "badge_1", {1, 0.5f}, {-26, -12}, {36, 36}));
    return top;
}

}  // namespace

void BuildLeaderboard(Scene& s, GameObject& canvas, GameObject& title, GameManager& gm, GameObject& knifeCells) {
    GameObject& topCard = Standings(s, title, gm);

    GameObject& screen = Fill(s, canvas, "LeaderBoard");
    AddImage(screen, "dim", Color(0.06f, 0.04f, 0.14f, 0.9f)).raycastTarget = true;
    auto& board = screen.AddComponent<LeadBoard>();
    board.containWeapon = Ref<GameObject>(&knifeCells);
    board.avatarTop = Ref<GameObject>(&topCard);

    GameObject& card = Node(s, screen, "Card", {0.5f, 0.5f}, {0, -24}, {510, 880});
    AddImage(card, "panel");
    GameObject& ribbon = Node(s, card, "Ribbon", {0.5f, 1}, {0, 10}, {400, 96});
    AddImage(ribbon, "panel_header");
    AddText(Fill(s, ribbon, "Title", 10), "WORLD RANKING", 36);
    GameObject& close = IconButton(s, card, "Close", "icon_close", {1, 1}, {-14, -14}, 64);
    close.AddComponent<AudioSource>().clip = Clips::Get("click");
    close.GetComponent<Button>()->AddCall(board, "ButtonCloseClick");

    OwnCard(s, card, board);

    // The four pages, best band first, in one scrolling list under the own card.
    GameObject& view = Node(s, card, "Lists", {0.5f, 0}, {0, 72}, {476, 588}, {0.5f, 0});
    view.AddComponent<RectMask>();  // rows scrolled out of the view are not drawn over the card
    GameObject& content = Node(s, view, "Content", {0.5f, 1}, {0, 0}, {kRowWidth, 620}, {0.5f, 1});
    content.AddComponent<StackLayout>().spacing = 14;
    view.AddComponent<ScrollView>().content = Ref<GameObject>(&content);
    board.listScoreParent = Ref<GameObject>(&content);
    board.listScoreA = Ref<GameObject>(&Page(s, content, "PageA", "LEGENDS  LEVEL 1000+"));
    board.listScoreB = Ref<GameObject>(&Page(s, content, "PageB", "MASTERS  LEVEL 500-999"));
    board.listScoreC = Ref<GameObject>(&Page(s, content, "PageC", "CHEFS  LEVEL 100-499"));
    board.listScoreD = Ref<GameObject>(&Page(s, content, "PageD", "ROOKIES  LEVEL 1-99"));
    content.SetActive(false);

    GameObject& loading = Node(s, view, "Loading", {0.5f, 1}, {0, -150}, {300, 160});
    GameObject& spinner = Node(s, loading, "Spinner", {0.5f, 1}, {0, 0}, {90, 90});
    AddImage(spinner, "loading_circle");
    AnimatorController::Builder spin;
    spin.State("Spin", 1.0f, true).Track("", Prop::RotationZ, AnimationCurve::Linear(0, 0, 1.0f, -360));
    spinner.AddComponent<Animator>().controller = spin.Build();
    // Navy on the card's cream: white was lost on it.
    Label(s, loading, "Text", "LOADING...", 26, kNavy, {0.5f, 0}, {0, 20}, {300, 40}).outlineWidth = 0;
    board.loadingCicle = Ref<GameObject>(&loading);

    board.selectAvatar = Ref<GameObject>(&AvatarChooser(s, card, gm, board));

    // Row backgrounds by place.
    gm.bgTop1 = Sprites::Get("row_top1");
    gm.bgTop2 = Sprites::Get("row_top2");
    gm.bgTop3 = Sprites::Get("row_top3");
    gm.bgTop4 = Sprites::Get("row_top4");
    gm.bgOther = Sprites::Get("row_other");

    if (GameObject* open = title.scene().FindPath("Canvas/Title/Buttons/WorldRankButton")) {
        open->AddComponent<AudioSource>().clip = Clips::Get("click");
        open->GetComponent<Button>()->AddCall(board, "CallStart");
    }
    screen.SetActive(false);
}

}  // namespace zest::game
