/*
 * Turns visually ordered DOS Hebrew text into logical order by walking it from the end, mapping
 * letters on the way and copying other runs whole.
 */
#include "import/HebrewVisual.h"

namespace {

constexpr bool isDosHebrewLetter(unsigned char c)
{
    return c >= 128 && c <= 154;
}

constexpr bool isNeutral(unsigned char c)
{
    switch (c) {
    case ',':
    case '.':
    case '"':
    case '\'':
    case '/':
    case '\\':
    case '+':
    case '-':
    case ' ':
        return true;
    default:
        return false;
    }
}

constexpr bool isReversedOneByOne(unsigned char c)
{
    return isDosHebrewLetter(c) || isNeutral(c);
}

} // namespace

unsigned char MapDosHebrewLetter(unsigned char code)
{
    // Both alphabets list the letters in the same order, so a fixed shift is enough: 128 becomes
    // 224 and 154 becomes 250.
    return isDosHebrewLetter(code) ? static_cast<unsigned char>(code + 96) : code;
}

void appendVisualToLogical(std::string_view text, std::string& out)
{
    // May reallocate out, so text must not be a view into it.
    out.reserve(out.size() + text.size());
    size_t end = text.size();
    while (end > 0) {
        const auto c = static_cast<unsigned char>(text[end - 1]);
        if (isReversedOneByOne(c)) {
            out.push_back(static_cast<char>(MapDosHebrewLetter(c)));
            --end;
            continue;
        }
        size_t begin = end - 1;
        // Finds where the run starts so it can be copied forwards: "AB 12" becomes "12 AB".
        while (begin > 0 && !isReversedOneByOne(static_cast<unsigned char>(text[begin - 1])))
            --begin;
        out.append(text.substr(begin, end - begin));
        end = begin;
    }
}

std::string VisualToLogical(std::string_view text)
{
    std::string out;
    appendVisualToLogical(text, out);
    return out;
}
