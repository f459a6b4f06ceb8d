#include "check/NearestName.h"

#include "text/Blank.h"

#include <algorithm>

int editDistance(std::string_view a, std::string_view b)
{
    const std::string x = text::toUpperAscii(a);
    const std::string y = text::toUpperAscii(b);
    const size_t n = x.size(), m = y.size();
    // Three rows of the table suffice: a swap looks two rows back.
    std::vector<int> before(m + 1), previous(m + 1), current(m + 1);
    for (size_t j = 0; j <= m; ++j)
        previous[j] = static_cast<int>(j);
    for (size_t i = 1; i <= n; ++i) {
        current[0] = static_cast<int>(i);
        for (size_t j = 1; j <= m; ++j) {
            const int cost = x[i - 1] == y[j - 1] ? 0 : 1;
            current[j] = std::min({ previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost });
            if (i > 1 && j > 1 && x[i - 1] == y[j - 2] && x[i - 2] == y[j - 1])
                current[j] = std::min(current[j], before[j - 2] + 1);
        }
        before.swap(previous);
        previous.swap(current);
    }
    return previous[m];
}

std::string nearestName(std::string_view name, const std::vector<std::string>& candidates)
{
    std::string best;
    int bestDistance = 3;
    for (const std::string& candidate : candidates) {
        const int distance = editDistance(name, candidate);
        if (distance < bestDistance && 2 * distance < static_cast<int>(name.size())) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}
