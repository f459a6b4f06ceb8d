#include "db/SqlStatement.h"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

TEST(SqlStatement, UpdateOfTheStockExample)
{
    StatementList list { "left over" };
    UpdateStart(list, "stock");
    UpdateUnquoted(list, "qty", "12");
    UpdateQuoted(list, "descr", "kid's pen");
    UpdateClose(list, "code", "A17");
    EXPECT_EQ(list,
        (StatementList { "update stock", "set qty = 12,descr = 'kid''s pen'", "", "where code = 'A17'" }));
    const std::string text = statementText(list);
    EXPECT_EQ(text, "update stock\r\nset qty = 12,descr = 'kid''s pen'\r\n\r\nwhere code = 'A17'\r\n");
    EXPECT_EQ(FlattenForLog(text), "update stock set qty = 12,descr = 'kid''s pen'\r \nwhere code = 'A17'");
}

TEST(SqlStatement, InsertOfTheStockExample)
{
    StatementList list;
    InsertStart(list, "stock");
    InsertQuoted(list, "code", "A17");
    InsertUnquoted(list, "qty", "12");
    InsertQuoted(list, "descr", "kid's pen");
    InsertClose(list);
    EXPECT_EQ(
        list, (StatementList { "INSERT INTO stock", "(code,qty,descr)", "VALUES ('A17',12,'kid''s pen')" }));
    EXPECT_EQ(
        statementText(list), "INSERT INTO stock\r\n(code,qty,descr)\r\nVALUES ('A17',12,'kid''s pen')\r\n");
}

TEST(SqlStatement, StartEmptiesTheList)
{
    StatementList list;
    UpdateStart(list, "t");
    UpdateQuoted(list, "a", "x");
    UpdateClose(list, "k", "1");
    InsertStart(list, "t");
    EXPECT_EQ(list, (StatementList { "INSERT INTO t", "(", "VALUES (" }));
    UpdateStart(list, "t");
    EXPECT_EQ(list, (StatementList { "update t", "set ", "" }));
}

TEST(SqlStatement, ClosingWithoutColumns)
{
    StatementList insert;
    InsertStart(insert, "t");
    InsertClose(insert);
    EXPECT_EQ(insert, (StatementList { "INSERT INTO t", "(", "VALUES (" }));

    StatementList update;
    UpdateStart(update, "t");
    UpdateClose(update, "code", "A'7");
    EXPECT_EQ(update, (StatementList { "update t", "set ", "", "where code = 'A''7'" }));

    StatementList noKey;
    UpdateStart(noKey, "t");
    UpdateUnquoted(noKey, "n", "5");
    UpdateClose(noKey, "", "A17");
    EXPECT_EQ(noKey, (StatementList { "update t", "set n = 5", "" }));
}

TEST(SqlStatement, Escaping)
{
    const struct {
        std::string in, out;
    } cases[] = {
        { "", "" }, { "plain", "plain" }, { "kid's", "kid''s" }, { "''", "''''" }, { "a\\b", "a\\\\b" },
        { "ends in \\", "ends in \\\\" }, { "\\'", "\\\\''" },
        { "x'); DROP TABLE t; --", "x''); DROP TABLE t; --" }, { "nul\0in"s, "nul\0in"s },
        { "\xF9\xEC\xE5\xED \"%_", "\xF9\xEC\xE5\xED \"%_" }, // Hebrew letters and other bytes pass
    };
    for (const auto& c : cases)
        EXPECT_EQ(EscapeSQLValue(c.in), c.out) << c.in;
}

TEST(SqlStatement, ValueEndingInBackslashKeepsItsClosingQuote)
{
    StatementList list;
    InsertStart(list, "t");
    InsertQuoted(list, "path", "C:\\");
    InsertClose(list);
    EXPECT_EQ(list[2], "VALUES ('C:\\\\')");
}

TEST(SqlStatement, PlainNumbers)
{
    const struct {
        std::string value;
        bool plain;
    } cases[] = {
        { "12", true },
        { "-3", true },
        { "+3", true },
        { "0.00", true },
        { ".5", true },
        { "5.", true },
        { " 7", true },
        { "7  ", true },
        { "12,50", false },
        { "1.2.3", false },
        { "1E5", false },
        { "-", false },
        { "+", false },
        { ".", false },
        { "   ", false },
        { "", false },
        { "\t7", false },
        { "7\r", false },
        { "--3", false },
        { "3-", false },
        { "0x1F", false },
        { "1 2", false },
        { "12)", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(isPlainNumber(c.value), c.plain) << '"' << c.value << '"';
}

TEST(SqlStatement, NumberOperationsWriteNonNumbersQuoted)
{
    StatementList insert;
    InsertStart(insert, "t");
    InsertUnquoted(insert, "a", " 7");
    InsertUnquoted(insert, "b", "12,50");
    InsertUnquoted(insert, "c", "  ");
    InsertUnquoted(insert, "d", "1'1");
    InsertClose(insert);
    EXPECT_EQ(insert[1], "(a,b,c,d)");
    EXPECT_EQ(insert[2], "VALUES ( 7,'12,50','  ','1''1')");

    StatementList update;
    UpdateStart(update, "t");
    UpdateUnquoted(update, "a", "-0.5");
    UpdateUnquoted(update, "b", "1E5");
    UpdateClose(update, "k", "x");
    EXPECT_EQ(update[1], "set a = -0.5,b = '1E5'");
}

TEST(SqlStatement, Flattening)
{
    const struct {
        std::string in, out;
    } cases[] = {
        { "no breaks", "no breaks" },
        { "", "" },
        { "a\r\nb\r\n", "a b\r" },
        { "INSERT INTO t\r\n(a)\r\nVALUES (1)\r\n", "INSERT INTO t (a) VALUES (1)" },
        // Each replacement also drops the last character of the whole text.
        { "a\r\nbcd", "a bc" },
        { "a\n\rbcd", "a bc" },
        { "a\r\n", "a " },
        { "\r\n\r\n", "\r " },
        { "a\n\r\r\nb", "a  " },
    };
    for (const auto& c : cases)
        EXPECT_EQ(FlattenForLog(c.in), c.out) << c.in;
}

} // namespace
