#pragma once
// Debugging print of a matrix stored column by column (entry (i, j) at M[i + j·n]).
#include <cstdio>

extern "C" {

// One line per row, entries separated by one space; an entry equal to 0.0 is printed as a 0
// right-aligned in the width that fmt gives 0.0, any other entry with fmt. Nothing for n < 1.
void QelMatrixFPrint(FILE* stream, const double* M, int n, int m, const char* fmt);
// QelMatrixFPrint on the standard output.
void QelMatrixPrint(const double* M, int n, int m, const char* fmt);
}
