/*
 * Prints a column-major matrix row by row, showing zeros as a bare 0 so that the nonzero pattern
 * stands out.
 */
#include "QelMatrixPrint.h"

#include "QelCheck.h"

extern "C" {

void QelMatrixFPrint(FILE* stream, const double* M, int n, int m, const char* fmt) {
  if (n < 1) return;
  QEL_REFUSE_IF(!stream || !M || !fmt, , "null stream, matrix or format.\n");
  // With a null buffer snprintf just returns the length: "%8.3f" gives 8, so a zero prints as
  // seven spaces and a 0.
  const int w = std::snprintf(nullptr, 0, fmt, 0.0);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < m; ++j) {
      if (j > 0) std::fputc(' ', stream);
      const double v = M[i + j * n];
      if (v == 0.0)
        std::fprintf(stream, "%*d", w, 0);
      else
        std::fprintf(stream, fmt, v);
    }
    std::fputc('\n', stream);
  }
}

void QelMatrixPrint(const double* M, int n, int m, const char* fmt) { QelMatrixFPrint(stdout, M, n, m, fmt); }
}
