#pragma once
// The one-time start-up of the solver layer and what it chose. The LCP-matrix tile kernel is
// picked by processor features (AVX, else SSE, else scalar); until QeldsInitialize runs the
// kernels use the scalar variant and these queries say so. Scratch memory of the solvers is
// aligned to 32 bytes when QeldsUsesAVX() is true, else to 16.

// Selects the tile kernel once (later calls keep the first choice). Assumes a single thread:
// the universe calls it while it initialises.
void QeldsInitialize();

bool QeldsUsesSSE();  // the SSE or the AVX kernel was selected
bool QeldsUsesAVX();  // the AVX kernel was selected
bool QeldsUsesFMA();  // always false
