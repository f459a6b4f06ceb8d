#pragma once

#include "model/RecordGrid.h"
#include "model/RecordModel.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Values that a report marks by a short text (a tag) inside a stretch of the line, the
// command text, instead of fixed positions. Each column with an IDENTIFY key takes the value
// that follows the first occurrence of its tag (case-sensitive).
class TagSearch final {
public:
    enum class Kind { Integer, String, Boolean, None };
    struct Tag {
        int column;
        std::string tag;
        Kind kind;
    };

    // The tagged columns of the grid, in column order.
    static TagSearch of(const RecordGrid& grid);

    // Calls found(column, value) in column order for every tag that yields a non-empty value;
    // the value is a view into the command text or a constant.
    template <typename Found> void search(std::string_view commandText, Found&& found) const
    {
        for (const Tag& tag : m_tags) {
            const std::string_view value = valueOf(tag, commandText);
            if (!value.empty())
                found(tag.column, value);
        }
    }

    bool empty() const { return m_tags.empty(); }

private:
    static std::string_view valueOf(const Tag& tag, std::string_view commandText);

    std::vector<Tag> m_tags;
};

// Searches the command text for the tags of every tagged column and writes what it finds into
// the model's current row; a tag that is missing or yields nothing leaves its cell alone.
void ReadTaggedFields(std::string_view commandText, RecordModel& model);
