// The visual-to-logical conversion: the same length, and the same letters (DOS Hebrew mapped to
// code page 1255), only reordered.
#include "FuzzSupport.h"
#include "import/HebrewVisual.h"

#include <algorithm>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string logical = VisualToLogical(text);
    FUZZ_CHECK(logical.size() == text.size());
    std::string mapped;
    for (const char c : text)
        mapped += static_cast<char>(MapDosHebrewLetter(static_cast<unsigned char>(c)));
    std::sort(mapped.begin(), mapped.end());
    std::sort(logical.begin(), logical.end());
    FUZZ_CHECK(mapped == logical);
    return 0;
}
