/*
 * Takes values out of a command text by finding a column's IDENTIFY tag in it and reading what
 * follows as its FIELDTYPE directs. Tags are gathered once per search object, which can then serve
 * many lines. Values are views into the text or constants, so the text must outlive them.
 */
#include "import/TaggedFields.h"

TagSearch TagSearch::of(const RecordGrid& grid)
{
    TagSearch search;
    for (int column = 0; column < grid.columnCount(); ++column) {
        const ColumnDefinition* definition = grid.definition(column);
        if (!definition || !definition->contains("IDENTIFY"))
            continue;
        const std::string& type = definition->value("FIELDTYPE");
        // Any other type keeps its tag but never yields a value.
        const Kind kind = type == "Integer" ? Kind::Integer
            : type == "String"              ? Kind::String
            : type == "Boolean"             ? Kind::Boolean
                                            : Kind::None;
        search.m_tags.push_back({ column, definition->value("IDENTIFY"), kind });
    }
    return search;
}

std::string_view TagSearch::valueOf(const Tag& tag, std::string_view text)
{
    if (tag.kind == Kind::None)
        return {};
    const size_t found = text.find(tag.tag);
    if (found == std::string_view::npos)
        return {};
    const size_t after = found + tag.tag.size(); // index of the first character after the tag
    switch (tag.kind) {
    case Kind::Boolean: {
        if (after >= text.size())
            return "N";
        const char c = text[after];
        return c == 'Y' || c == 'y' || c == '\xEB' ? "Y" : "N";
    }
    case Kind::Integer: {
        size_t end = after;
        // Order is not checked: "12-3.4 kg" after the tag gives "12-3.4".
        while (end < text.size()
            && ((text[end] >= '0' && text[end] <= '9') || text[end] == '.' || text[end] == '-'))
            ++end;
        return text.substr(after, end - after);
    }
    case Kind::String:
        // The command text's last character never belongs to the value.
        if (after + 1 >= text.size())
            return {};
        // For tag "N=" in "N=abc;", after is 2 and the size 6, so three characters, "abc", are
        // taken.
        return text.substr(after, text.size() - 1 - after);
    case Kind::None:
        break;
    }
    return {};
}

void ReadTaggedFields(std::string_view commandText, RecordModel& model)
{
    // Tags are collected anew on each call, so changed definitions count.
    TagSearch::of(model.grid).search(commandText, [&](int column, std::string_view value) {
        model.grid.setCell(column, model.currentRow, value);
    });
}
