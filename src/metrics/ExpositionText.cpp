#include "metrics/ExpositionText.h"

#include <charconv>
#include <cmath>

namespace {

// Backslash and line feed in a help text, and the double quote too in a label value.
void appendEscaped(std::string& out, std::string_view text, bool quoted)
{
    for (const char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '"' && quoted)
            out += "\\\"";
        else
            out += c;
    }
}

} // namespace

std::string ExpositionText::number(double value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "+Inf" : "-Inf";
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

void ExpositionText::family(std::string_view name, Type type, std::string_view help)
{
    m_name = name;
    m_text += "# HELP ";
    m_text += name;
    m_text += ' ';
    appendEscaped(m_text, help, false);
    m_text += "\n# TYPE ";
    m_text += name;
    m_text += type == Type::Counter ? " counter\n" : " gauge\n";
}

void ExpositionText::sample(double value, const Labels& labels)
{
    m_text += m_name;
    if (!labels.empty()) {
        m_text += '{';
        for (size_t i = 0; i < labels.size(); ++i) {
            if (i > 0)
                m_text += ',';
            m_text += labels[i].first;
            m_text += "=\"";
            appendEscaped(m_text, labels[i].second, true);
            m_text += '"';
        }
        m_text += '}';
    }
    m_text += ' ';
    m_text += number(value);
    m_text += '\n';
}
