#include "server/store.h"

namespace zest::scores {

void RankPage(std::vector<PageRow>& rows, std::int64_t firstRank) {
    // A band is one stretch of the whole board in rank order, so only the first row needs a
    // count: everyone above a later row is either above the first row or earlier on this page.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i == 0) {
            rows[i].rank = firstRank;
        } else if (rows[i].score == rows[i - 1].score) {
            rows[i].rank = rows[i - 1].rank;
        } else {
            rows[i].rank = firstRank + static_cast<std::int64_t>(i);
        }
    }
}

}  // namespace zest::scores
