#pragma once

#include <string>
#include <string_view>

// Texts that a person replays with the server's client (`mariadb --force DATABASE < file`): the
// reject file, the output of --sql. Whatever a value holds, and wherever such a file is cut, the
// client reads nothing but the statements written.

// A statement (one or more lines) as the replay reads it: a line end (LF as \n, CR as \r) or a
// NUL byte (\0) inside a quoted value is written as its backslash escape, which the server reads
// back as the byte; this takes backslash escapes on, as a reject file's sql_mode line keeps them.
// No byte of a value then starts a line, so that no ";" LF of a value can look like a statement's
// end. The client would also stop for good at a raw NUL.
std::string replayStatementText(std::string_view statement);

// A text (a key, an error) for a comment line: every quote, backslash, "*", "%", line end and
// other control byte written as "%" and its code in hex, so that should a cut file leave the
// line inside a quote or a block comment, none of its bytes can end that, nor start a line.
std::string commentLineText(std::string_view text);
