#pragma once
// Lays the shown children of its object out in one row, evenly spaced about the row's centre,
// so a row whose button goes away closes up instead of keeping a gap. Hidden children keep
// their place in the order and take none in the row.
#include "engine/core/object.h"

namespace zest {

class RowLayout : public ComponentOf<RowLayout> {
public:
    float spacing = 110;  // canvas units between the centres of neighbours

    void Arrange();

protected:
    void Start() override { Arrange(); }
    void Update() override { Arrange(); }
};

}  // namespace zest
