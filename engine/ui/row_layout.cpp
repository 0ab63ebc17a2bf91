/*
 * Spreads the active children that have a RectTransform along x, leaving y alone.
 */
#include "engine/ui/row_layout.h"

#include <vector>

#include "engine/ui/ui.h"

namespace zest {

void RowLayout::Arrange() {
    std::vector<RectTransform*> shown;
    for (const Ref<GameObject>& child : gameObject().children())
        if (child && child->activeSelf())
            if (auto* rt = child->GetComponent<RectTransform>()) shown.push_back(rt);
    // Three children at spacing 110 land at -110, 0 and 110; an empty row must not compute size()
    // - 1, which would wrap.
    const float first = -spacing * float(shown.size() > 0 ? shown.size() - 1 : 0) / 2;
    for (size_t i = 0; i < shown.size(); ++i) shown[i]->anchoredPosition.x = first + spacing * float(i);
}

}  // namespace zest
