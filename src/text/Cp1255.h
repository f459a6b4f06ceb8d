#pragma once

#include <QString>
#include <string>
#include <string_view>

// Code page 1255 (Windows Hebrew) is the byte form of every text the model holds.
// These convert at the edges only: the screen, file names, and the database connection.
namespace cp1255 {

QString decode(std::string_view bytes);
// Characters that code page 1255 cannot hold become "?".
std::string encode(const QString& text);
std::string toUtf8(std::string_view bytes);
// toUtf8(bytes) added to the end of utf8.
void appendUtf8(std::string& utf8, std::string_view bytes);
// The length of toUtf8(bytes), without making it.
size_t utf8Length(std::string_view bytes);

} // namespace cp1255
