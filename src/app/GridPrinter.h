#pragma once

#include <cstdio>

class RecordGrid;

// Rows first..last of the grid (row 0: the titles) as tab-separated UTF-8, one line each; a tab,
// a line end or a backslash inside a cell is written as \t, \n, \r or \\.
void printGridRows(const RecordGrid& grid, int first, int last, std::FILE* out);
