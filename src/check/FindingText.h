#pragma once

#include "check/Finding.h"

#include <QString>
#include <string>
#include <vector>

// Findings for a person: one line each, "FILE:LINE: warning: [SECTION] message", then a count.
// UTF-8.
std::string findingsText(const QString& fileName, const std::vector<Finding>& findings);

// The same for tools, as one JSON object (docs/configuration.md lists its fields). UTF-8.
std::string findingsJson(const QString& fileName, const std::vector<Finding>& findings);

const char* severityName(Severity severity);
