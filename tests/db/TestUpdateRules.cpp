#include "db/SqlFieldType.h"
#include "db/TableUpdate.h"
#include "model/RecordModel.h"

#include <gtest/gtest.h>

namespace {

TEST(UpdateRules, DoValues)
{
    EXPECT_EQ(doMode(std::nullopt), DoMode::Nothing);
    const struct {
        std::vector<std::string> settings;
        DoMode mode;
    } cases[] = {
        { {}, DoMode::UpdateOrInsert },
        { { "DO=" }, DoMode::UpdateOrInsert },
        { { "DO=UPDATE&INSERT" }, DoMode::UpdateOrInsert },
        { { "do=UPDATEONLY" }, DoMode::UpdateOnly }, // key names match in any case, values do not
        { { "DO=INSERTONLY" }, DoMode::InsertOnly },
        { { "DO=updateonly" }, DoMode::Nothing },
        { { "DO=InsertOnly" }, DoMode::Nothing },
        { { "DO=UPDATE" }, DoMode::Nothing },
        { { "DO= INSERTONLY" }, DoMode::Nothing },
    };
    for (const auto& c : cases)
        EXPECT_EQ(doMode(KeyValueList::fromLines(c.settings)), c.mode)
            << ::testing::PrintToString(c.settings);
}

TEST(UpdateRules, TypeDefaults)
{
    const struct {
        std::string type, cell, result;
    } cases[] = {
        { "STRING", "  ", "" },
        { "HEBSTRING", " ", "" },
        { "INTEGER", "  ", "0" },
        { "REAL", " ", "0.00" },
        { "DATE", "  ", "2000-01-01" },
        { "TIME", " ", "00:00:00" },
        { "BOOLEAN", "\t", "N" },
        { "MONEY", "  ", "  " },
        { "String", " ", " " },
        { "", "\t ", "\t " },
    };
    for (const auto& c : cases)
        EXPECT_EQ(TypeDefault(c.cell, c.type), c.result) << c.type;
}

// The empty-value rule and the type rule together: how one non-empty cell takes part.
TEST(UpdateRules, ColumnValues)
{
    struct Case {
        std::string type, ifEmpty, cell;
        bool takesPart;
        bool quoted;
        std::string value;
    };
    const Case cases[] = {
        { "String", "", "abc", true, true, "abc" },
        { "String", "", "  ", true, true, "  " },
        { "string", "nothing", " ", true, true, " " },
        { "Integer", "NOTHING", "  ", true, false, "  " }, // the builder then quotes it
        { "Integer", "ZERO", "  ", true, false, "0" },
        { "Integer", "zero", "\t", true, false, "0" },
        { "Real", "ZERO", " ", true, false, "0.00" },
        { "Date", "ZERO", " ", true, true, "2000-01-01" },
        { "Time", "Zero", " ", true, true, "00:00:00" },
        { "Boolean", "ZERO", " ", true, true, "N" },
        { "HebString", "ZERO", " ", true, true, "" },
        { "Integer", "ZERO", "12", true, false, "12" },
        { "Integer", "EXCLUDE", "  ", false, false, "" },
        { "String", "exclude", "x", true, true, "x" },
        { "String", "SKIP", "x", false, false, "" },
        { "String", "SKIP", " ", false, false, "" },
        { "HEBSTRING", "", "\xF9\xEC\xE5\xED", true, true, "\xF9\xEC\xE5\xED" },
        { "Command", "", "x", false, false, "" },
        { "", "", "x", false, false, "" },
        { "Money", "ZERO", " ", false, false, "" },
    };
    for (const auto& c : cases) {
        const auto definition
            = KeyValueList::fromLines({ "FIELDNAME=f", "FIELDTYPE=" + c.type, "IFEMPTY=" + c.ifEmpty });
        const auto value = columnValue(definition, c.cell);
        SCOPED_TRACE(c.type + "/" + c.ifEmpty + "/\"" + c.cell + "\"");
        ASSERT_EQ(value.has_value(), c.takesPart);
        if (value) {
            EXPECT_EQ(value->quoted, c.quoted);
            EXPECT_EQ(value->value, c.value);
        }
    }
}

// A model with the stock example's three columns and a fourth, notes, that is not in the UPDATE.
struct StockModel {
    RecordModel model;
    StatementList list;

    explicit StockModel(
        std::vector<std::string> primary = { "TABLE=stock", "FIELDNAME=code", "FIELDTYPE=String" })
    {
        model.grid.setColumnCount(5);
        model.grid.attachDefinition(0, KeyValueList::fromLines(primary));
        model.grid.attachDefinition(
            1, KeyValueList::fromLines({ "FIELDNAME=qty", "FIELDTYPE=Integer", "UPDATE=Y", "INSERT=Y" }));
        model.grid.attachDefinition(2,
            KeyValueList::fromLines(
                { "FIELDNAME=descr", "FIELDTYPE=String", "UPDATE=Y", "INSERT=Y", "IFEMPTY=EXCLUDE" }));
        model.grid.attachDefinition(
            3, KeyValueList::fromLines({ "FIELDNAME=notes", "FIELDTYPE=String", "UPDATE=y", "INSERT=Y" }));
        // column 4: a blank column without a definition
        model.primaryColumn = 0;
    }
    void record(std::vector<std::string_view> cells)
    {
        model.grid.setRowCount(3);
        model.grid.setRow(1, cells);
    }
};

TEST(UpdateRules, StatementsOfTheWorkedExample)
{
    StockModel stock;
    stock.record({ "A17", "12", "kid's pen", "", "ignored" });
    ASSERT_TRUE(buildUpdate(stock.model, 1, stock.list));
    EXPECT_EQ(stock.list,
        (StatementList { "update stock", "set qty = 12,descr = 'kid''s pen'", "", "where code = 'A17'" }));
    buildInsert(stock.model, 1, stock.list);
    EXPECT_EQ(stock.list,
        (StatementList { "INSERT INTO stock", "(code,qty,descr)", "VALUES ('A17',12,'kid''s pen')" }));
}

TEST(UpdateRules, BlankAndEmptyCells)
{
    StockModel stock;
    stock.record({ "A17", "12", "   ", "", "" }); // descr blank under EXCLUDE
    ASSERT_TRUE(buildUpdate(stock.model, 1, stock.list));
    EXPECT_EQ(stock.list[1], "set qty = 12");
    buildInsert(stock.model, 1, stock.list);
    EXPECT_EQ(stock.list[1], "(code,qty)");

    stock.record({ "A17", "", "pen", "", "" }); // an empty cell never takes part
    buildInsert(stock.model, 1, stock.list);
    EXPECT_EQ(stock.list[1], "(code,descr)");
    EXPECT_EQ(stock.list[2], "VALUES ('A17','pen')");
}

TEST(UpdateRules, OnlyUpdateYTakesPartInTheUpdate)
{
    StockModel stock;
    stock.record({ "A17", "", "", "a note", "" }); // notes has UPDATE=y, which is not yes
    ASSERT_TRUE(buildUpdate(stock.model, 1, stock.list));
    EXPECT_EQ(stock.list, (StatementList { "update stock", "set ", "", "where code = 'A17'" }));
    buildInsert(stock.model, 1, stock.list);
    EXPECT_EQ(stock.list[1], "(code,notes)");
}

TEST(UpdateRules, Keys)
{
    StockModel stock;
    stock.record({ "A'7 ", "1", "", "", "" }); // the key value is used unchanged, quote escaped
    ASSERT_TRUE(buildUpdate(stock.model, 1, stock.list));
    EXPECT_EQ(stock.list[3], "where code = 'A''7 '");

    stock.record({ "", "1", "pen", "", "" });
    EXPECT_FALSE(buildUpdate(stock.model, 1, stock.list));
    buildInsert(stock.model, 1, stock.list); // the INSERT goes without the key column
    EXPECT_EQ(stock.list, (StatementList { "INSERT INTO stock", "(qty,descr)", "VALUES (1,'pen')" }));

    StockModel noKeyName({ "TABLE=stock", "FIELDTYPE=String" });
    noKeyName.record({ "A17", "1", "", "", "" });
    EXPECT_FALSE(buildUpdate(noKeyName.model, 1, noKeyName.list));
}

TEST(UpdateRules, PrimaryColumnTakesPartInTheInsertWithoutInsertKeyButByItsType)
{
    StockModel integerKey({ "TABLE=stock", "FIELDNAME=code", "FIELDTYPE=Integer", "INSERT=N" });
    integerKey.record({ "17", "1", "", "", "" });
    buildInsert(integerKey.model, 1, integerKey.list);
    EXPECT_EQ(integerKey.list[1], "(code,qty)");
    EXPECT_EQ(integerKey.list[2], "VALUES (17,1)");
    ASSERT_TRUE(buildUpdate(integerKey.model, 1, integerKey.list));
    EXPECT_EQ(integerKey.list[3], "where code = '17'"); // the key is always quoted

    StockModel untypedKey({ "TABLE=stock", "FIELDNAME=code" });
    untypedKey.record({ "A17", "1", "", "", "" });
    buildInsert(untypedKey.model, 1, untypedKey.list);
    EXPECT_EQ(untypedKey.list[1], "(qty)");
}

} // namespace
