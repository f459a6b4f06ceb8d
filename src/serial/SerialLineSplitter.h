#pragma once

#include <string>

// Cuts the characters that arrive from a port into serial lines. A line ends with CR LF or LF CR;
// a lone CR or LF is a character of the line. What has no end yet waits for further characters.
class SerialLineSplitter {
public:
    // Takes one character; true when it ends a line, which takeLine() then hands over.
    bool add(char c);
    // The line just ended, its end included; the splitter starts the next one empty.
    std::string takeLine();
    // The characters of a line whose end has not arrived yet.
    const std::string& pending() const { return m_pending; }

private:
    std::string m_pending;
};
