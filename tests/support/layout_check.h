#pragma once
// The layout check the screen tests share: it walks every shown element of every screen canvas
// and lists, from the laid-out rects and the measured text, each text wider or taller than its
// box, each piece of a card that leaves the card's face (texts its inner line), and pieces of a
// card that run into one another.
#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace zest::test {

class LayoutCheck {
public:
    explicit LayoutCheck(Harness& h) : h_(h) {}
    // One line per fault, naming the element, what it needs and where it must stay.
    std::vector<std::string> Faults();
    // The faults as one message, a line each (empty when there are none).
    static std::string Describe(const std::vector<std::string>& faults);

private:
    Harness& h_;
};

}  // namespace zest::test
