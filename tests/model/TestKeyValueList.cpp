#include "model/KeyValueList.h"

#include <gtest/gtest.h>

TEST(KeyValueList, LookupIgnoresCaseOfNamesAndKeepsValuesAsWritten)
{
    const auto list
        = KeyValueList::fromLines({ "name=Total", "DEFAULT=a=b", "NAME=second", "Empty=", "noequals" });
    EXPECT_EQ(list.value("NAME"), "Total");
    EXPECT_EQ(list.value("nAmE"), "Total");
    EXPECT_EQ(list.value("default"), "a=b");
    EXPECT_EQ(list.value("EMPTY"), "");
    EXPECT_FALSE(list.contains("empty"));
    EXPECT_EQ(list.value("missing"), "");
    EXPECT_EQ(list.value("noequals"), "");
}

TEST(KeyValueList, EntriesWalkInFileOrderWithoutEmptyOrRepeatedNames)
{
    const auto list = KeyValueList::fromLines({ "EXCEPT2=x", "a=1", "Except1=y", "A=2", "b=", "EXCEPT1=z" });
    EXPECT_EQ(list.names(), (std::vector<std::string> { "EXCEPT2", "a", "Except1" }));
    EXPECT_EQ(list.value("except1"), "y");
}
