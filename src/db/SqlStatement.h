#pragma once

#include <string>
#include <string_view>
#include <vector>

// The lines of one SQL statement under assembly. An INSERT holds the table line, the column
// list and the value list; an UPDATE the table line, the assignments, an empty line and, once
// closed with a key, the where line. Table and column names come from the configuration and are
// written as they are; values always pass through EscapeSQLValue inside single quotes, unless a
// number operation finds a plain number.
using StatementList = std::vector<std::string>;

void InsertStart(StatementList& list, std::string_view table);
void InsertQuoted(StatementList& list, std::string_view column, std::string_view value);
void InsertUnquoted(StatementList& list, std::string_view column, std::string_view value);
void InsertClose(StatementList& list);

void UpdateStart(StatementList& list, std::string_view table);
void UpdateQuoted(StatementList& list, std::string_view column, std::string_view value);
void UpdateUnquoted(StatementList& list, std::string_view column, std::string_view value);
void UpdateClose(StatementList& list, std::string_view keyName, std::string_view keyValue);

// Appends a value as the statements write it: inside single quotes with EscapeSQLValue, or,
// when not quoted and a plain number, as it stands.
void appendSqlValue(std::string& text, std::string_view value, bool quoted);

// Every single quote and every backslash written twice.
std::string EscapeSQLValue(std::string_view text);

// The one-line form of a statement text for the UPDATE log line: each LF CR pair, then each
// CR LF pair, becomes one blank, and each replacement also drops the text's last character.
std::string FlattenForLog(std::string_view text);

// Optional "+" or "-", decimal digits with at most one ".", at least one digit; blanks (code 32
// only) around it are allowed.
bool isPlainNumber(std::string_view value);

// The lines joined, each followed by CR LF.
std::string statementText(const StatementList& list);
// The same into a text whose storage is reused.
void statementText(const StatementList& list, std::string& text);
