#pragma once
// Row kernels over a row store shared by the steppers and the constraint solvers. A body vector
// is eight doubles: linear x, y, z, spare, angular x, y, z, spare. A block row is six doubles:
// the linear and the angular Jacobian entries of one row for one body.
//
// Each kernel refuses (debug message, nothing written) a null store or array and a non-finite
// scale; inside, the store is trusted as the push left it.
#include <cstddef>

struct QeldsConstraints;
struct _QeldsBody;

// G = J M^-1 per block: linear part times the body's inverse mass, angular part times its world
// inverse inertia; a body with added mass uses its stabilised 6x6 inverse unless noAddedMass.
// Each block's G pointer is set to the G storage at the place of its J rows. bodies is not read
// (the blocks know their bodies).
void jacobian_mass_mm(QeldsConstraints* rows, _QeldsBody** bodies, bool noAddedMass);
// y[r] = beta y[r] + alpha sum over r's blocks of (row[0..2] . v_lin + row[3..5] . v_ang), row
// from blockRows (rows->blockJ or rows->blockG) and v the body vector at byte offset inside the
// block's _QeldsBody. beta scales y once per row, however many blocks the row has.
void jacobian_with_body_vector_mv(double alpha, QeldsConstraints* rows, double** blockRows, size_t offset,
                                  double beta, double* y);
// Block force = J^T lambda over the constraint's rows; each body's constraint force and torque
// += scale times its block forces.
void jacobian_get_forces(QeldsConstraints* rows, double scale);

// out[r] = sum over r's blocks of G row . J row: the diagonal of J M^-1 J^T (without epsilon).
void jacobian_row_g_inv_mass_gt(QeldsConstraints* rows, double* out);
// out[r] = sum over r's blocks of G row . G row.
void jacobian_row_g_inv_mass_sq_gt(QeldsConstraints* rows, double* out);
// out[r] = sum over r's blocks and k < 6 of J[k]^2 v[6 i + k], i the block's body index: the
// diagonal of J V J^T for a diagonal V of six doubles per body.
void jacobian_row_g_body_v_gt(QeldsConstraints* rows, const double* v, double* out);

// Per body i of n: y_lin = beta y_lin + alpha m x_lin, y_ang = beta y_ang + alpha I x_ang, with
// M + 12 i three rows of four doubles (the 3x3 I, m in the fourth slot of the first row) and
// x + 8 i, y + 8 i body vectors. beta 0 overwrites y without reading it; the spare slots stay.
void mass_matrix_mv(int n, double alpha, const double* M, const double* x, double beta, double* y);
