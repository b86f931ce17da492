#pragma once
// The height-field query geometry (type 8, "HeightFieldQueryInterface"): no surface of its own but
// a function that, given a query box in the terrain's local frame, returns the regular-grid
// height field that covers it (the whole field of a plain height field, or a patch cut from a
// tiled one). The pair tests call it with the box of the other shape and triangulate the cells
// they get. To the broad phase it is its local box, which the owner keeps up to date.
//
// Transforms are sixteen doubles in the layout of lsTransform; world boxes are (min x, max x,
// min y, max y, min z, max z).
//
// Threads: queries only read the record; a tiled field's function guards its own cache.
#include <ZyMath/Vector3T.h>

#include <cstdint>
#include <functional>

#include "QelcCore.h"

struct CxRGHeightField_;

struct QelcHeightFieldQueryInterface : QelcGeometry {
  // Query box min and max, local; returns the field under it or null (no terrain there).
  using HeightPatchFn =
      std::function<CxRGHeightField_*(ZyMath::Vector3T<double> const&, ZyMath::Vector3T<double> const&)>;

  HeightPatchFn heightPatch;        // owned copy
  ZyMath::Vector3T<double> boxMin;  // terrain extent in its own frame; zero until set
  ZyMath::Vector3T<double> boxMax;

  void setBoundingBox(const ZyMath::Vector3T<double>& min, const ZyMath::Vector3T<double>& max);
  // The function's field for the local query box; null (debug message) when no function is set.
  CxRGHeightField_* getHeightPatch(const ZyMath::Vector3T<double>& min, const ZyMath::Vector3T<double>& max) const;
};

// A record holding a copy of fn, box zero, skin 0; registers the type when needed. Null when the
// record cannot be had.
QelcHeightFieldQueryInterface* QelcHeightFieldQueryInterfaceCreate(const QelcHeightFieldQueryInterface::HeightPatchFn& fn);
// Null allowed.
void QelcHeightFieldQueryInterfaceDestroy(QelcHeightFieldQueryInterface* g);

// 8 once registered, -1 (0xFFFF) before and after QelcTerm.
int16_t QelcHeightFieldQueryInterfaceGetTypeId();
// Registers the functions below under id 8 and arms a term action that sets the id back to -1
// when the framework ends. Returns the id.
int QelcHeightFieldQueryInterfaceRegisterType();

// ---- Registry functions ----
// With c = (min + max)/2 and h = (max − min)/2 of the local box.

// World box: c through the transform ± Σ_i h_i·|R_ij|; with min > max on any axis the empty box
// (+DBL_MAX, −DBL_MAX on every axis). 1.
int QelcHeightFieldQueryInterfaceGetAABB(const QelcGeometry* geometry, const double* transform, double* min,
                                         double* max, double* box);
void QelcHeightFieldQueryInterfaceUpdateAABB(const QelcGeometry* geometry, const double* transform, double* box);
void QelcHeightFieldQueryInterfaceGetXYAABB(const QelcGeometry* geometry, const double* transform, double* xy);
// Centre c, radius |h|.
void QelcHeightFieldQueryInterfaceGetBSphere(const QelcGeometry* geometry, double* centre, double* radius);
// c + (localSignZ(dl_i)·h_i), dl the local direction, to the world.
void QelcHeightFieldQueryInterfaceMaximumPoint(const QelcGeometry* geometry, const double* transform,
                                               const double* direction, double* point);
// As the plane: identity frame, identity inertia, volume 1. 1.
int QelcHeightFieldQueryInterfaceGetMassProperties(const QelcGeometry* geometry, double (*frame)[4],
                                                   double (*inertia)[3], double* volume);
// Always false: the terrain answers through its patches.
bool QelcHeightFieldQueryInterfaceGetPointInVolume(const QelcGeometry* geometry, const double* transform,
                                                   const double* point);
