#pragma once

#include "db/DbConnection.h"
#include "db/TableTraits.h"

#include <optional>
#include <string>
#include <string_view>

// A record's UPDATE finds its row by "where key = 'text'", as the server compares the text with
// the column's values; a batch's INSERT ... ON DUPLICATE KEY UPDATE finds it by the value the
// column makes of the key when it stores it. The two meet the same row only when the key's text
// is exactly a value of the column: '12.4' compares with no INT but is stored as 12.

// Whether storedKeyIdentity can judge the keys of a column of this type.
bool keyTypeJudged(const ColumnTraits& column);

// The key's identity when its text is exactly a value that the column stores, written as the
// INSERT writes it (quoted, or as a plain number); none otherwise. Two keys that the column could
// hold as one row have the same identity (keys that it keeps apart may share one, never the other
// way); the identity is empty when the text alone cannot tell (letters outside ASCII, which the
// column's collation may take as equal to others).
std::optional<std::string> storedKeyIdentity(
    const ColumnTraits& column, std::string_view key, bool quoted, const ConnectionCharset& charset);
