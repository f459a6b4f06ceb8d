#include "model/KeyValueList.h"

#include "text/Blank.h"

KeyValueList KeyValueList::fromLines(const std::vector<std::string>& lines)
{
    KeyValueList list;
    for (const std::string& line : lines) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            list.add(std::string_view(line).substr(0, eq), std::string_view(line).substr(eq + 1));
    }
    return list;
}

void KeyValueList::add(std::string_view name, std::string_view value)
{
    if (value.empty() || contains(name))
        return;
    m_entries.push_back({ std::string(name), std::string(value) });
}

const std::string& KeyValueList::value(std::string_view key) const
{
    static const std::string kEmpty;
    for (const Entry& entry : m_entries)
        if (text::equalsIgnoreCase(entry.name, key))
            return entry.value;
    return kEmpty;
}

std::vector<std::string> KeyValueList::names() const
{
    std::vector<std::string> result;
    result.reserve(m_entries.size());
    for (const Entry& entry : m_entries)
        result.push_back(entry.name);
    return result;
}
