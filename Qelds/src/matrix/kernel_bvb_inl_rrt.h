#pragma once
// Tile kernels of the block variable-band Cholesky (bvbCholRRT).
//
// A symmetric matrix of dimension N = 4 nb is held as nb x nb tiles of 4 x 4 doubles, tile (I,J)
// at element (I stride + J) x 16 of G, row-major inside the tile. Block row I stores tiles
// min_col[I] .. I of the lower part (the factor L after factorisation) and, once the owner has
// built the upper copy, tiles I+1 .. max_col[I] holding L(K,I)^T. The kernels own no memory and
// are reentrant; the only state is the block-row product variant chosen once at start-up. A null
// array (for a matrix with blocks) is refused with a debug message and nothing is computed.

#include <cstddef>

// Block-row product: out[r] = sum over the count tiles t of sum over c of tile_t[r][c] v_t[c].
// tiles points at count consecutive tiles of one block row, v at count consecutive 4-vectors.
using kernel_bvb_inl_rrt_block_row_fn = void (*)(int count, const double* tiles, const double* v, double* out);

// The three variants. They add in different orders, so results may differ in the last bits.
void kernel_bvb_inl_rrt_block_row_scalar(int count, const double* tiles, const double* v, double* out);
void kernel_bvb_inl_rrt_block_row_sse(int count, const double* tiles, const double* v, double* out);
void kernel_bvb_inl_rrt_block_row_avx(int count, const double* tiles, const double* v, double* out);

// The variant the kernels call: the chosen one, or the scalar one before the selection. The solve
// calls it for the whole of a long block row; a short one (a few tiles) hands it all but the tile
// next to the diagonal, which the solve takes two-wide with the block just solved still in
// registers (see kernel_bvb_inl_rrt_solve).
kernel_bvb_inl_rrt_block_row_fn kernel_bvb_inl_rrt_block_row();

// Tile products of the factorisation: t -= sum over k < count of a_k b_k^T, a_k and b_k the k-th
// of count consecutive tiles (4x4 products, all 16 entries of t).
using kernel_bvb_inl_rrt_tile_products_fn = void (*)(double* t, const double* a, const double* b, int count);

// Two-wide, for every x86-64 processor; four-wide, chosen together with the AVX block-row product.
// They add in different orders, so results may differ in the last bits.
void kernel_bvb_inl_rrt_tile_products_sse2(double* t, const double* a, const double* b, int count);
void kernel_bvb_inl_rrt_tile_products_avx(double* t, const double* a, const double* b, int count);

// The tile products the factorisation calls: the four-wide ones with the AVX variant, else the
// two-wide ones (also before the selection).
kernel_bvb_inl_rrt_tile_products_fn kernel_bvb_inl_rrt_tile_products();

// Factors the envelope tiles of every block row in place into L (A = L L^T) and writes
// inv_d[i] = 1 / (L(i,i) + 1e-14). Never fails: a negative pivot takes its magnitude and a zero
// pivot gives inv_d = 1e14.
void kernel_bvb_inl_rrt_factorize(double* G, unsigned long stride, int nb, double* inv_d, const int* min_col);

// x := A^-1 x in place, forward substitution from startRow's block (entries of earlier blocks
// are taken as already substituted: pass zeros there), then backward substitution.
void kernel_bvb_inl_rrt_solve(const double* G, unsigned long stride, int nb, const double* inv_d,
                              const int* min_col, const int* max_col, double* x, int startRow);
// Its two halves: x := L^-1 x from startRow's block (the same rule for earlier blocks), and
// x := L^-T x (reads the upper copy).
void kernel_bvb_inl_rrt_forward(const double* G, unsigned long stride, int nb, const double* inv_d,
                                const int* min_col, double* x, int startRow);
void kernel_bvb_inl_rrt_backward(const double* G, unsigned long stride, int nb, const double* inv_d,
                                 const int* max_col, double* x);
// kernel_bvb_inl_rrt_forward on columns vectors at X + ldx c, column c from startRows[c]'s
// block, the same operations on each (the same results to the bit).
void kernel_bvb_inl_rrt_forward_columns(const double* G, unsigned long stride, int nb, const double* inv_d,
                                        const int* min_col, double* X, size_t ldx, int columns,
                                        const int* startRows);

// y := L L^T x (= A x for the factored matrix); x and y hold N doubles and must not overlap.
void kernel_bvb_inl_rrt_multiply(const double* G, unsigned long stride, int nb, int N, const int* min_col,
                                 const int* max_col, const double* x, double* y);

// One-time choice of the block-row product and the tile products by processor features: AVX,
// else SSE, else scalar (the scalar and SSE variants factor with the two-wide tile products). A
// second call keeps the first choice and logs nothing; calls from several threads at once agree on
// one choice, logged once. Until it runs the kernels use the scalar product and the two-wide tile
// products.
void kernel_bvb_inl_rrt_initialize_fct_pointer();

bool kernel_bvb_inl_rrt_uses_sse();  // the SSE or the AVX variant is chosen
bool kernel_bvb_inl_rrt_uses_avx();  // the AVX variant is chosen
bool kernel_bvb_inl_rrt_uses_fma();  // always false

// Replaces the chosen variant, for tests and benchmarks that compare the variants. Refuses,
// with an error (not a debug message), a variant the processor cannot run. Call only while no
// kernel runs.
enum KernelBvbVariant { kKernelBvbScalar = 0, kKernelBvbSSE = 1, kKernelBvbAVX = 2 };
bool kernel_bvb_inl_rrt_force_variant(int variant);
