/*
 * Positions active children by writing their anchors, pivots and offsets, as a stack with running
 * heights or as a grid of fixed cells. Each Apply works everything out afresh and keeps no state
 * between calls.
 */
#include "online/list_layout.h"

namespace zest::game {

void StackLayout::Apply() {
    float y = paddingTop;
    bool first = true;
    for (auto& ref : gameObject().children()) {
        GameObject* child = ref.get();
        if (!child || !child->activeSelf() || child->destroyed()) continue;
        auto* rt = child->GetComponent<RectTransform>();
        if (!rt) continue;
        // The inner stack sets its own height here, and the sum below reads it; laid out later, it
        // would leave the next child placed by a stale height.
        if (auto* inner = child->GetComponent<StackLayout>()) inner->Apply();
        if (!first) y += spacing;
        first = false;
        rt->anchorMin = {rt->anchorMin.x, 1};
        rt->anchorMax = {rt->anchorMax.x, 1};
        rt->pivot = {rt->pivot.x, 1};
        // With paddingTop 10, spacing 5 and heights 40 and 30, the children land at -10 and -55,
        // and y ends at 85.
        rt->anchoredPosition.y = -y;
        y += rt->sizeDelta.y;
    }
    if (auto* own = gameObject().GetComponent<RectTransform>()) own->sizeDelta.y = y + paddingBottom;
}

void GridLayout::Apply() {
    int i = 0;
    for (auto& ref : gameObject().children()) {
        GameObject* child = ref.get();
        if (!child || !child->activeSelf() || child->destroyed()) continue;
        auto* rt = child->GetComponent<RectTransform>();
        if (!rt) continue;
        // With 4 columns, i = 5 gives column 1, row 1; columns must not be 0, as it divides here.
        int col = i % columns, row = i / columns;
        rt->anchorMin = rt->anchorMax = {0, 1};
        rt->pivot = {0, 1};
        rt->sizeDelta = cellSize;
        rt->anchoredPosition = {col * (cellSize.x + spacing.x), -row * (cellSize.y + spacing.y)};
        ++i;
    }
}

}  // namespace zest::game
