/*
 * Forwards start-up and the feature queries to the tile kernel, keeping no state here.
 */
#include "QeldsUsesAVX.h"

#include "kernel_bvb_inl_rrt.h"

void QeldsInitialize() { kernel_bvb_inl_rrt_initialize_fct_pointer(); }

bool QeldsUsesSSE() { return kernel_bvb_inl_rrt_uses_sse(); }

bool QeldsUsesAVX() { return kernel_bvb_inl_rrt_uses_avx(); }

bool QeldsUsesFMA() { return kernel_bvb_inl_rrt_uses_fma(); }
