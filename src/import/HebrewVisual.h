#pragma once

#include <string>
#include <string_view>

// DOS programs store Hebrew in code page 862 and in visual order (as the screen shows it,
// left to right). The database wants code page 1255 in logical order.

// A DOS Hebrew letter (128..154, alef to tav with the final forms) becomes the same letter of
// code page 1255 (224..250); every other code comes back unchanged.
unsigned char MapDosHebrewLetter(unsigned char code);

// Reverses the text as a whole, mapping DOS letters, except that every maximal run of
// characters that are neither DOS letters nor neutral (blank , . " ' / \ + -) keeps its own
// order, so numbers and Latin words still read left to right. Brackets are not mirrored.
// The result has exactly the input's length.
std::string VisualToLogical(std::string_view text);

// The same, appending to out (which the hot path reuses).
void appendVisualToLogical(std::string_view text, std::string& out);
