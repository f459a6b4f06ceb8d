#pragma once

#include <string>
#include <string_view>
#include <vector>

// The key=value list of one configuration section: a column definition or the settings list.
// Entries keep the file's order and spelling. A key written with an empty value is not stored,
// so a key is present exactly when its value is not empty; of two names that are equal without
// regard to case, the first is kept.
class KeyValueList final {
public:
    struct Entry {
        std::string name;
        std::string value;
    };

    KeyValueList() = default;

    // Each line is "NAME=value"; the value is everything after the first "=".
    // A line without "=" is a name with an empty value and so is not stored.
    static KeyValueList fromLines(const std::vector<std::string>& lines);

    // Stores name=value unless the value is empty or the name is already present.
    void add(std::string_view name, std::string_view value);

    // The value of the first entry whose name equals key without regard to case; empty when none.
    const std::string& value(std::string_view key) const;
    bool contains(std::string_view key) const { return !value(key).empty(); }

    const std::vector<Entry>& entries() const { return m_entries; }
    std::vector<std::string> names() const;

private:
    std::vector<Entry> m_entries;
};

using ColumnDefinition = KeyValueList;
using SettingsList = KeyValueList;
