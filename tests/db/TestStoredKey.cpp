#include "db/StoredKey.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

ColumnTraits column(const std::string& type, int precision = 0, int scale = 0, int fractionDigits = 0)
{
    ColumnTraits traits;
    traits.name = "k";
    traits.type = type;
    traits.precision = precision;
    traits.scale = scale;
    traits.fractionDigits = fractionDigits;
    return traits;
}

ColumnTraits text(const std::string& type, unsigned long long length, const std::string& charset)
{
    ColumnTraits traits = column(type);
    traits.maxCharacters = length;
    traits.charset = charset;
    return traits;
}

// A key goes in a batch only when its text is exactly a value the column stores; keys the column
// would convert (and so compare otherwise in the UPDATE's where than in the INSERT) have none.
TEST(StoredKey, OnlyTextsTheColumnStoresAsWrittenHaveAnIdentity)
{
    const ConnectionCharset utf8 { "utf8mb4", TextForm::Utf8 };
    const ConnectionCharset latin1 { "latin1", TextForm::SingleByte };
    ColumnTraits tinyUnsigned = column("tinyint");
    tinyUnsigned.isUnsigned = true;
    const struct {
        ColumnTraits column;
        std::string key;
        bool quoted;
        ConnectionCharset charset;
        std::optional<std::string> identity;
    } cases[] = {
        { column("int"), "12", true, utf8, "12" },
        { column("int"), "-5", false, utf8, "-5" },
        { column("int"), "0", true, utf8, "0" },
        { column("int"), "12.4", true, utf8, std::nullopt },
        { column("int"), "012", false, utf8, std::nullopt },
        { column("int"), "+12", true, utf8, std::nullopt },
        { column("int"), " 12", true, utf8, std::nullopt },
        { column("int"), "12 ", true, utf8, std::nullopt },
        { column("int"), "-0", true, utf8, std::nullopt },
        { column("int"), "2147483648", true, utf8, std::nullopt },
        { column("bigint"), "1234567890123456", true, utf8, std::nullopt }, // past a double's exact digits
        { tinyUnsigned, "255", true, utf8, "255" },
        { tinyUnsigned, "-1", true, utf8, std::nullopt },
        { column("decimal", 6, 2), "1.5", true, utf8, "1.5" },
        { column("decimal", 6, 2), "1.50", false, utf8, "1.5" },
        { column("decimal", 6, 2), "1.005", false, utf8, std::nullopt },
        { column("decimal", 6, 2), "12345", true, utf8, std::nullopt },
        { column("decimal", 6, 2), "-0.00", true, utf8, std::nullopt },
        { column("datetime"), "2024-01-05 10:00:00", true, utf8, "2024-01-05 10:00:00" },
        { column("datetime"), "2024-01-05 10:00:00.4", true, utf8, std::nullopt },
        { column("datetime", 0, 0, 1), "2024-01-05 10:00:00.40", true, utf8, std::nullopt },
        { column("datetime", 0, 0, 2), "2024-01-05 10:00:00.40", true, utf8, "2024-01-05 10:00:00.4" },
        { column("datetime"), "2024-1-5 10:00:00", true, utf8, std::nullopt },
        { column("datetime"), "2024-02-30 00:00:00", true, utf8, std::nullopt },
        { column("date"), "2024-02-29", true, utf8, "2024-02-29" },
        { column("date"), "2023-02-29", true, utf8, std::nullopt },
        { column("date"), "20240105", false, utf8, std::nullopt },
        { column("time"), "10:00:00", true, utf8, "10:00:00" },
        { column("time"), "100:00:00", true, utf8, "100:00:00" },
        { column("time"), "10:00:00.4", true, utf8, std::nullopt },
        { column("time"), "10:00", true, utf8, std::nullopt },
        { column("year"), "2024", true, utf8, "2024" },
        { column("year"), "24", true, utf8, std::nullopt },
        { column("timestamp"), "2024-01-05 10:00:00", true, utf8, std::nullopt },
        { column("float"), "1.5", false, utf8, std::nullopt },
        { text("varchar", 10, "utf8mb4"), "Ab'c", true, utf8, "ab'c" },
        { text("varchar", 10, "utf8mb4"), "a ", true, utf8, std::nullopt },
        { text("char", 3, "utf8mb4"), "abcd", true, utf8, std::nullopt },
        { text("varchar", 10, "utf8mb4"), "\xF9\xEC\xE5\xED", true, utf8, "" },
        { text("varchar", 10, "hebrew"), "\xF9\xEC\xE5\xED", true, utf8, "" },
        { text("varchar", 10, "hebrew"), "\x80", true, utf8, std::nullopt },
        { text("varchar", 10, "latin1"), "\xF9", true, utf8, std::nullopt },
        { text("varchar", 10, "latin1"), "\xF9", true, latin1, "" },
        { text("varchar", 10, "utf8mb4"), "12", false, utf8, "12" },
        { text("varchar", 10, "utf8mb4"), "012", false, utf8, std::nullopt },
        { text("varchar", 10, "utf8mb4"), "12.50", false, utf8, "12.50" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(storedKeyIdentity(c.column, c.key, c.quoted, c.charset), c.identity)
            << c.column.type << " " << c.key;
}

} // namespace
