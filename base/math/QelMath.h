#pragma once
// The low layer's math on plain double arrays, in one include.
#include "QelEulerAngles.h"
#include "QelMatrix3.h"
#include "QelMatrixInverse.h"
#include "QelMatrixPrint.h"
#include "QelMatrixProduct.h"
#include "QelMatrixSolve.h"
#include "QelQuaternion.h"
#include "QelTransform.h"
#include "QelTransformUpdate.h"
#include "QelVector3.h"
