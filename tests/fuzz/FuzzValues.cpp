// The date, time and number readers. The first byte chooses the type; a result must have the form
// the table expects, and an Integer or a Date read again must give itself back.
#include "FuzzSupport.h"
#include "import/FieldRules.h"

#include <stdexcept>
#include <string>

namespace {

bool allDigits(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    static const char* const kTypes[] = { "Date", "Time", "Integer", "Boolean", "String", "HebString" };
    const char* type = kTypes[data[0] % 6];
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    DateTimeSettings settings;
    settings.shortDateFormat = data[0] & 0x40 ? "mm/dd/yy" : "dd/mm/yyyy";
    settings.decimalSeparator = data[0] & 0x80 ? ',' : '.';
    const Clock clock = [] { return QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)); };
    std::string value;
    try {
        value = ConvertValue(text, type, settings, clock);
    } catch (const std::runtime_error&) {
        FUZZ_CHECK(std::string_view(type) == "Integer");
        return 0;
    }
    if (value.empty())
        return 0;
    const std::string_view kind(type);
    if (kind == "Integer") {
        const std::string_view digits = value.front() == '-' ? std::string_view(value).substr(1) : value;
        FUZZ_CHECK(allDigits(digits));
        FUZZ_CHECK(ConvertValue(value, type, settings, clock) == value);
    } else if (kind == "Date") {
        FUZZ_CHECK(value.size() == 10 && value[4] == '-' && value[7] == '-');
        FUZZ_CHECK(
            allDigits(value.substr(0, 4)) && allDigits(value.substr(5, 2)) && allDigits(value.substr(8, 2)));
        // Written back in the reader's own order, the date reads as itself.
        const std::string again = settings.shortDateFormat.front() == 'm'
            ? value.substr(5, 2) + "/" + value.substr(8, 2) + "/" + value.substr(0, 4)
            : value.substr(8, 2) + "/" + value.substr(5, 2) + "/" + value.substr(0, 4);
        FUZZ_CHECK(ConvertValue(again, type, settings, clock) == value);
    } else if (kind == "Time") {
        FUZZ_CHECK(value.size() == 8 && value[2] == ':' && value[5] == ':');
        FUZZ_CHECK(value.substr(0, 2) <= "23" && value.substr(3, 2) <= "59" && value.substr(6, 2) <= "59");
    } else if (kind == "Boolean") {
        FUZZ_CHECK(value == "Y" || value == "N");
    }
    return 0;
}
