#pragma once

#include <string>
#include <vector>

// One thing a configuration check found. A warning: the file loads, but something in it has no
// effect or is not what it seems. An error: step 1, 2 or 4 would fail or write nothing.
enum class Severity { Warning, Error };

struct Finding {
    int line = 0; // in the configuration file, counted from 1; 0 for the file as a whole
    Severity severity = Severity::Warning;
    std::string section; // as written in the file; empty for the file as a whole
    std::string key; // empty when the finding is about a section or the file
    std::string message; // one plain sentence, code page 1255

    bool operator==(const Finding&) const = default;
};

// 0 without findings, 1 with warnings only, 2 with an error.
int checkStatus(const std::vector<Finding>& findings);

// Orders findings by line, file-wide ones first, keeping the order of equal lines.
void sortFindings(std::vector<Finding>& findings);
