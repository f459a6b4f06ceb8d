#pragma once

#include <string>
#include <string_view>
#include <vector>

// The number of single-character insertions, deletions, replacements and swaps of two neighbours
// that turn one text into the other, letter case ignored.
int editDistance(std::string_view a, std::string_view b);

// The candidate nearest to a misspelt name, when it is close enough to be what was meant (at most
// two edits, and fewer than half the name's length); empty otherwise.
std::string nearestName(std::string_view name, const std::vector<std::string>& candidates);
