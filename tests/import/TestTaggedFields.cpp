#include "import/TaggedFields.h"

#include <gtest/gtest.h>

namespace {

// A grid with a Command column in 1 and tagged columns from 2 on, current row 1.
RecordModel modelWithTags(const std::vector<std::vector<std::string>>& tagged)
{
    RecordModel model;
    model.grid.setColumnCount(static_cast<int>(tagged.size()) + 2);
    model.grid.setRowCount(3);
    model.grid.attachDefinition(0, KeyValueList::fromLines({ "STARTCHAR=1", "ENDCHAR=4" }));
    model.grid.attachDefinition(
        1, KeyValueList::fromLines({ "STARTCHAR=5", "ENDCHAR=30", "FIELDTYPE=Command" }));
    for (size_t i = 0; i < tagged.size(); ++i)
        if (!tagged[i].empty())
            model.grid.attachDefinition(static_cast<int>(i) + 2, KeyValueList::fromLines(tagged[i]));
    model.primaryColumn = 0;
    model.currentRow = 1;
    return model;
}

} // namespace

TEST(TaggedFields, TheWorkedExample)
{
    RecordModel model = modelWithTags({
        { "IDENTIFY=Q=", "FIELDTYPE=Integer" },
        { "IDENTIFY=P=", "FIELDTYPE=Boolean" },
        { "IDENTIFY=N=", "FIELDTYPE=String" },
        { "IDENTIFY=X=", "FIELDTYPE=String" },
    });
    model.grid.setCell(5, 1, "old");
    ReadTaggedFields("Q=12 P=Y N=FRAGILE.", model);
    EXPECT_EQ(model.grid.cell(2, 1), "12");
    EXPECT_EQ(model.grid.cell(3, 1), "Y");
    EXPECT_EQ(model.grid.cell(4, 1), "FRAGILE");
    EXPECT_EQ(model.grid.cell(5, 1), "old");
    EXPECT_EQ(model.grid.cell(1, 1), ""); // the Command column's own cell
    for (int column = 0; column < model.grid.columnCount(); ++column) {
        EXPECT_EQ(model.grid.cell(column, 0), "");
        EXPECT_EQ(model.grid.cell(column, 2), "");
    }
}

TEST(TaggedFields, ReadingRulesByType)
{
    const struct {
        const char* tag;
        const char* type;
        const char* command;
        const char* expected; // "old" when the cell is left alone
    } cases[] = {
        { "Q", "Integer", "Q-5.5x", "-5.5" }, { "QTY=", "Integer", "QTY=7", "7" },
        { "Q=", "Integer", "Q=1-2.3 rest", "1-2.3" },
        { "Q=", "Integer", "Q=x12", "old" }, // an empty reading writes nothing
        { "Q=", "Integer", "Q=", "old" }, { "F", "Boolean", "xF", "N" }, // the tag ends the text
        { "F", "Boolean", "Fy", "Y" }, { "F", "Boolean", "F\xEB", "Y" }, { "F", "Boolean", "FN", "N" },
        { "F", "Boolean", "F Y", "N" }, { "N", "String", "NAB", "A" }, { "N", "String", "NA", "old" },
        { "N", "String", "N", "old" }, { "N=", "String", "N= two words \r\n", " two words \r" },
        { "D", "Date", "D01/02/03 ", "old" }, { "R", "Real", "R1.5 ", "old" }, { "R", "", "R1.5 ", "old" },
        { "Q", "integer", "Q5 ", "old" }, // the type compares case included
        { "q", "Integer", "Q=3", "old" }, // and so does the tag
        { "A=", "String", "B=A=1 A=2 ", "1 A=2" }, // first occurrence, also inside another value
    };
    for (const auto& c : cases) {
        RecordModel model
            = modelWithTags({ { std::string("IDENTIFY=") + c.tag, std::string("FIELDTYPE=") + c.type } });
        model.grid.setCell(2, 1, "old");
        ReadTaggedFields(c.command, model);
        EXPECT_EQ(model.grid.cell(2, 1), c.expected)
            << c.tag << " " << c.type << " in " << testing::PrintToString(std::string(c.command));
    }
}

TEST(TaggedFields, AnyColumnWithATagTakesPartAndOthersAreSkipped)
{
    RecordModel model = modelWithTags(
        { {}, { "FIELDTYPE=String", "STARTCHAR=1", "ENDCHAR=2" }, { "IDENTIFY=K:", "FIELDTYPE=String" } });
    // The primary column can carry a tag as well; blank columns and untagged ones are left alone.
    model.grid.attachDefinition(0, KeyValueList::fromLines({ "IDENTIFY=ID:", "FIELDTYPE=Integer" }));
    model.grid.setCell(3, 1, "keep");
    ReadTaggedFields("ID:42 K:v1;", model);
    EXPECT_EQ(model.grid.cell(0, 1), "42");
    EXPECT_EQ(model.grid.cell(2, 1), "");
    EXPECT_EQ(model.grid.cell(3, 1), "keep");
    EXPECT_EQ(model.grid.cell(4, 1), "v1");
}
