#include "serial/SerialLineSplitter.h"

#include "serial/SerialLineEnd.h"

#include <utility>

bool SerialLineSplitter::add(char c)
{
    m_pending += c;
    return endsWithSerialLineEnd(m_pending);
}

std::string SerialLineSplitter::takeLine()
{
    return std::exchange(m_pending, std::string());
}
