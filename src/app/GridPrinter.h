#pragma once

#include <cstdio>

class RecordGrid;

// The title row and every record of the grid as tab-separated UTF-8, one line each; a tab, a
// line end or a backslash inside a cell is written as \t, \n, \r or \\.
void printGrid(const RecordGrid& grid, std::FILE* out);
// The same for rows first..last of the grid alone (row 0: the titles), for a grid read in chunks.
void printGridRows(const RecordGrid& grid, int first, int last, std::FILE* out);
