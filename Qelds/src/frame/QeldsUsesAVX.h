#pragma once
// Whether the solvers run their AVX kernels; scratch memory is then aligned to 32 bytes
// instead of 16.

// True when the processor offers AVX.
bool QeldsUsesAVX();
