/*
 * Computes the forces of a smoothed-particle fluid on a particle system. One call of apply sums
 * densities over neighbour pairs, scales them by the particle mass, adds gravity, derives a
 * pressure per particle and then sums pressure and viscosity over the pairs. A pair is visited
 * once and written to both partners, so when the cells are split, each work unit but the last
 * fills its own buffer, which is added to the property afterwards. The densities have to be merged
 * and scaled before the pressures are computed, and the force pass reuses the cell split of the
 * density pass.
 */
#include <Zy/ZyPsSphForce>

#include <Zy/ZyFrame>
#include <Zy/ZyParticleSystem>
#include <Zy/ZyPsCollisionForce>
#include <Zy/ZyPsGrid>
#include <ZyFoundation/ZyLog.h>

#include "QelCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Zy {

namespace {

constexpr const char* kScope = "ZyPsSphForce";
constexpr int kTableSamples = 100;
// Single-precision constants widened to double.
constexpr double kCoincidentScale = static_cast<double>(0.001f);
constexpr double kMinDistanceScale = static_cast<double>(0.02f);
constexpr double kResponseViscosityScale = static_cast<double>(0.001f);

bool positiveFinite(double v) { return std::isfinite(v) && v > 0.0; }

// A view of a packed array of n elements of `floats` floats, for the bulk accessor operations.
template <class Accessor>
Accessor packedView(float* data, int n, int floats) {
  // The view only points at the caller's memory and must not outlive it. Stride equal to size
  // means no gaps: floats = 3 gives 12 bytes per element.
  Accessor view;
  view.data = reinterpret_cast<unsigned char*>(data);
  view.size = view.stride = static_cast<int>(sizeof(float)) * floats;
  view.count = n;
  return view;
}

}  // namespace

// These two are shared by all instances. Each apply overwrites them after its density pass, and
// relaxed order is enough because no other data is published through them.
std::atomic<int> ZyPsSphForce::testedPair{0};
std::atomic<int> ZyPsSphForce::interactingPair{0};

// Members are initialized in the order the class declares them, so diameter has to be declared
// before the members computed from it. maxAccelerationSquared is 98 * 98 = 9604 and has to change
// together with maxAcceleration.
ZyPsSphForce::ResponseData::ResponseData(double particleRadius)
    : diameter(2.0 * particleRadius),
      repulsionScale(100.0),
      minDistance(kMinDistanceScale * diameter),
      repulsionTable(ZyPsKernelLJnm(kTableSamples, kCoincidentScale * diameter, diameter, 1.0, 2, 1)),
      viscosityTable(ZyPsKernelViscosity(kTableSamples, 0.0, diameter, kSpikyConstant)),
      maxAcceleration(98.0),
      maxAccelerationSquared(9604.0),
      viscosityScale(kResponseViscosityScale),
      particleForceScale(1.0) {}

ZyPsSphForce::ZyPsSphForce(int densityProperty, double particleRadius, double h, double rho0, int units,
                           int capacity)
    : ZyPsForce(kSphForce),
      densityKernelTable(ZyPsKernelPoly6(kTableSamples, 0.0, h, kPoly6Constant)),
      pressureKernelTable(ZyPsKernelDSpiky(kTableSamples, 0.0, h, kSpikyConstant)),
      viscosityKernelTable(ZyPsKernelViscosity(kTableSamples, 0.0, h, kSpikyConstant)),
      boundaryKernelTable(
          ZyPsKernelLJnm(kTableSamples, kCoincidentScale * 2.0 * particleRadius, 2.0 * particleRadius, 1.0, 6, 2)),
      smoothingLength(h),
      densityGradientKernelTable(ZyPsKernelPoly6Gradient(kTableSamples, 0.0, h, kPoly6DerivativeConstant)),
      densityLaplacianKernelTable(ZyPsKernelPoly6Laplacian(kTableSamples, 0.0, h, kPoly6DerivativeConstant)),
      pressureRadius(h),
      viscosityRadius(h),
      boundaryRange(2.0 * particleRadius),
      restDensity(rho0),
      densityIndex(densityProperty),
      responseData(particleRadius) {
  valid = positiveFinite(h) && positiveFinite(particleRadius) && positiveFinite(rho0);
  if (!valid)
    QelRefuseIn(kScope, __func__,
                "the smoothing length %g, particle radius %g and rest density %g must be finite and > 0; the force "
                "does nothing.\n",
                h, particleRadius, rho0);
  threadCount = std::max(1, units);
  if (threadCount >= 2) {
    ZyFrame* frame = ZyFrame::currentInstance();
    threadPool = frame ? frame->getThreadPool() : nullptr;
    // Without a pool the units run one after the other on the calling thread.
    if (!threadPool) QelRefuseIn(kScope, "CONSTRUCTOR", "thread pool not available.\n");
  }
  const size_t t = static_cast<size_t>(threadCount);
  proximityCellLists.resize(t);
  densityUnits.resize(t);
  forceUnits.resize(t);
  workUnits.reserve(t);
  firstCell.assign(t, 0);
  cellCount.assign(t, 0);
  reserveBuffers(std::max(0, capacity));
}

// The boundary system is owned by this force, and clearing it here deletes it.
ZyPsSphForce::~ZyPsSphForce() { setBoundary(nullptr, -1); }

// Grows the buffers and never shrinks them. The last unit writes straight to the properties, so
// only threadCount - 1 parts are needed: 4 units and 1000 particles take 3000 density floats, 9000
// force floats and 1000 pressures. Old contents need not survive, since apply clears or overwrites
// what it uses.
bool ZyPsSphForce::reserveBuffers(int n) {
  if (n <= bufferCapacity) return true;
  const size_t parts = static_cast<size_t>(threadCount - 1);
  const size_t count = static_cast<size_t>(n);
  densityBuffers.resize(parts * count);
  forceBuffers.resize(parts * count * 3);
  pressures.resize(count);
  bufferCapacity = n;
  return true;
}

// apply looks this table up with r² and takes its first sample as the share of a particle in its
// own density, so a replacement has to start at distance zero.
void ZyPsSphForce::setDensityKernelTable(const ZyPsInteractionTable* table) { densityKernelTable.copyFrom(table); }
// Looked up with r. The values have to be negative for positive pressures to push particles apart,
// as s < 0 moves i along x_i - x_j.
void ZyPsSphForce::setPressureKernelTable(const ZyPsInteractionTable* table) { pressureKernelTable.copyFrom(table); }
void ZyPsSphForce::setViscosityKernelTable(const ZyPsInteractionTable* table) {
  viscosityKernelTable.copyFrom(table);
}
void ZyPsSphForce::setDensityGradientKernelTable(const ZyPsInteractionTable* table) {
  densityGradientKernelTable.copyFrom(table);
}
void ZyPsSphForce::setDensityLaplacianKernelTable(const ZyPsInteractionTable* table) {
  densityLaplacianKernelTable.copyFrom(table);
}

// A null or non-finite input leaves the previous gravity in place. The vector is an acceleration,
// which apply multiplies by the density.
void ZyPsSphForce::setGravity(const double* g) {
  QEL_REFUSE_IN(kScope, !g, , "Input is null.\n");
  QEL_REFUSE_IN(kScope, !std::isfinite(g[0]) || !std::isfinite(g[1]) || !std::isfinite(g[2]), ,
                "the gravity is not finite.\n");
  for (int a = 0; a < 3; ++a) gravity[a] = g[a];
}

// Takes ownership of the system: the previous one is deleted when another or null replaces it.
// Passing the current system again only changes the normal index, which keeps it from being
// deleted and then stored.
void ZyPsSphForce::setBoundary(ZyParticleSystem* system, int normalIndex) {
  if (system == boundary.get()) {
    boundaryNormalIndex = system ? normalIndex : -1;
    return;
  }
  // The pointer forgets a system that was deleted elsewhere.
  ZyParticleSystem* old = boundary.get();
  boundary = nullptr;
  delete old;
  boundary = system;
  boundaryNormalIndex = system ? normalIndex : -1;
}

// ---- The pair passes ----

namespace {

// For each cell C of the run and each listed cell N near it with id(N) >= id(C), every pair
// (i in C, j in N, j after i when N is C) is visited once: row(i, begin, end) gets i and the
// slots begin .. end - 1 of its partners.
template <class Row>
void forEachCellPair(ZyPsGrid::Cell* const* first, unsigned long cells, ZyPsGrid::CellList* list,
                     const ZyPsGrid* grid, float radius, ZyPsSphForce::Slots slots, Row row) {
  for (unsigned long c = 0; c < cells; ++c) {
    const ZyPsGrid::Cell* cell = first[c];
    list->clear();
    grid->getProximityCell(cell, radius, *list);
    ZyPsDropFarCells(*grid, cell, radius, *list);
    for (const ZyPsGrid::Cell* other : *list) {
      // A pair of cells belongs to the one with the smaller id: cells 4 and 7 are paired while
      // visiting 4 and skipped at 7. Cell 7 may lie in the run of another unit, so a unit also
      // writes to particles outside its run and needs its own output array.
      if (other->id < cell->id) continue;
      const int otherEnd = other->start + other->count;
      for (int a = cell->start; a < cell->start + cell->count; ++a)
        row(slots[a], other == cell ? a + 1 : other->start, otherEnd);
    }
  }
}

}  // namespace

//   ρ_i += W(r²), ρ_j += W(r²)   when r² < h²
void ZyPsSphForce::accumulateDensity(ZyPsGrid::Cell* const* first, unsigned long cells, ZyPsGrid::CellList* list,
                                     const ZyPsGrid* grid, const VectorAccessor& positions, float* density, double h,
                                     const ZyPsInteractionTable* table, Slots slots, PairCounts& counts) {
  const double h2 = h * h;
  forEachCellPair(first, cells, list, grid, static_cast<float>(h), slots, [&](int i, int begin, int end) {
    const float* xi = positions[i];
    counts.tested += std::max(0, end - begin);
    for (int b = begin; b < end; ++b) {
      const int j = slots[b];
      const float* xj = positions[j];
      const float d[3] = {xi[0] - xj[0], xi[1] - xj[1], xi[2] - xj[2]};
      const float r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
      if (static_cast<double>(r2) >= h2) continue;
      const float w = static_cast<float>(table->lookup(r2));
      density[i] += w;
      density[j] += w;
      ++counts.interacting;
    }
  });
}

// For a pair with d = x_i - x_j, r = |d| < cutoff (coincident: r = 0.001 cutoff, d = (r, 0, 0)):
//   s = (P_i + P_j) ∇W(r),  s *= negativePressureScale when s > 0 (tension)
//   F_i += -s / (ρ_j r) d - μ W_visc(r) / ρ_j Δv,   F_j += s / (ρ_i r) d + μ W_visc(r) / ρ_i Δv
void ZyPsSphForce::accumulateForce(ZyPsGrid::Cell* const* first, unsigned long cells, ZyPsGrid::CellList* list,
                                   const ZyPsGrid* grid, const VectorAccessor& positions,
                                   const VectorAccessor& velocities, const FloatAccessor& densities,
                                   float (*forces)[3], double cutoff, const double* pressures, double mu,
                                   double negativeScale, const ZyPsInteractionTable* pressureTable,
                                   const ZyPsInteractionTable* viscosityTable, Slots slots) {
  const double cutoff2 = cutoff * cutoff;
  forEachCellPair(first, cells, list, grid, static_cast<float>(cutoff), slots, [&](int i, int begin, int end) {
    const float* xi = positions[i];
    const float* vi = velocities[i];
    const double rhoI = densities[i];
    const double pI = pressures[i];
    for (int b = begin; b < end; ++b) {
      const int j = slots[b];
      const float* xj = positions[j];
      const float d[3] = {xi[0] - xj[0], xi[1] - xj[1], xi[2] - xj[2]};
      const float r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
      if (static_cast<double>(r2) >= cutoff2) continue;
      double r = std::sqrt(static_cast<double>(r2));
      double dd[3] = {d[0], d[1], d[2]};
      // Coincident particles have no direction and r = 0 would divide by zero, so i is taken to
      // lie a little to the +x side of j: with a cutoff of 0.1, r becomes about 0.0001.
      if (r2 == 0.0f) {
        r = kCoincidentScale * cutoff;
        dd[0] = r;
        dd[1] = dd[2] = 0.0;
      }
      const double rhoJ = densities[j];
      double s = (pI + pressures[j]) * pressureTable->lookup(r);
      // A table value of -2 and a pressure sum of 5 give s = -10, a push that is left alone. A sum
      // of -5 gives s = 10, and a scale of 0.1 turns that into 1; a scale of 0 removes the pull.
      if (s > 0.0) s *= negativeScale;
      const double w = mu * viscosityTable->lookup(r);
      const float* vj = velocities[j];
      // Each side is divided by the density of its partner, so the two coefficients differ when
      // the densities do: s = -6, r = 1, ρ_i = 2 and ρ_j = 3 give 2 for i and -3 for j.
      const double pressureI = -s / (rhoJ * r), pressureJ = s / (rhoI * r);
      const double viscousI = -w / rhoJ, viscousJ = w / rhoI;
      float* fi = forces[i];
      float* fj = forces[j];
      for (int k = 0; k < 3; ++k) {
        const double dv = static_cast<double>(vi[k]) - static_cast<double>(vj[k]);
        fi[k] += static_cast<float>(pressureI * dd[k] + viscousI * dv);
        fj[k] += static_cast<float>(pressureJ * dd[k] + viscousJ * dv);
      }
    }
  });
}

void ZyPsSphForce::AccumulateDensityWorkUnit::process() {
  // Units are kept between calls of apply, so the totals of the last call have to be cleared
  // first.
  counts = PairCounts{};
  accumulateDensity(firstCell, static_cast<unsigned long>(cellCount), list, grid, *positions, density, h,
                    densityTable, slots, counts);
}

// The inputs are only read and are shared by the units; forces has to be an array that no other
// unit writes to at the same time.
void ZyPsSphForce::AccumulateForceWorkUnit::process() {
  accumulateForce(firstCell, static_cast<unsigned long>(cellCount), list, grid, *positions, *velocities, *densities,
                  forces, cutoff, pressures, mu, negativePressureScale, pressureTable, viscosityTable, slots);
}

// ---- apply ----

bool ZyPsSphForce::splitCells(const ZyPsGrid& grid, int particleCount) {
  const uint64_t cells = grid.occupiedCells.size();
  const uint64_t units = static_cast<uint64_t>(threadCount);
  // With fewer cells than units some units would have no work, so the caller does everything in
  // one pass: 8 units and 5 cells return false. firstCell and cellCount then keep old values and
  // must not be read.
  if (units == 1 || cells < units) return false;
  ZyPsSplitCollisionCells(grid.occupiedCells.data(), cells, particleCount, units, firstCell.data(), cellCount.data());
  return true;
}

// Runs the queued units and empties the queue. The callers merge the buffers right after it, so it
// must not return before the last unit is done.
void ZyPsSphForce::runUnits() {
  // The frame replaces its pool when its thread count changes: take the one it has now.
  if (threadPool) {
    ZyFrame* frame = ZyFrame::currentInstance();
    threadPool = frame ? frame->getThreadPool() : nullptr;
  }
  if (threadPool) {
    threadPool->execute(workUnits);
  } else {
    for (ZyPlatform::ThreadPool::WorkUnit* unit : workUnits) unit->process();
  }
  clearWorkUnits();
}

// A grid that keeps the particles where they are: the indices sorted by (cell, index) put each
// cell's particles in its start .. start + count - 1 slots.
ZyPsSphForce::Slots ZyPsSphForce::slotsFor(ZyPsGrid& grid, int particleCount) {
  if (grid.getReorderParticles() || grid.isUnbounded()) return Slots{};
  const size_t n = static_cast<size_t>(particleCount);
  cellOfParticle.resize(n);
  particleOfSlot.resize(n);
  grid.computeAllCellIndices(cellOfParticle.data());
  for (size_t p = 0; p < n; ++p) particleOfSlot[p] = static_cast<int32_t>(p);
  const int32_t* cellOf = cellOfParticle.data();
  // Particles 0 .. 3 in cells 5, 2, 5, 2 give the slots 1, 3, 0, 2. std::sort is not stable, so
  // the index as second key fixes the order within a cell and with it the order of the float sums.
  std::sort(particleOfSlot.begin(), particleOfSlot.end(),
            [cellOf](int32_t a, int32_t b) { return cellOf[a] < cellOf[b] || (cellOf[a] == cellOf[b] && a < b); });
  // Points into particleOfSlot, so the result holds only until the next call changes that array.
  return Slots{particleOfSlot.data()};
}

// The occupied cells are used as they stand, so the grid has to match the current positions before
// the call. Forces are added to what the force property already holds; densities are overwritten.
void ZyPsSphForce::apply(ZyParticleSystem* ps) {
  QEL_REFUSE_IN(kScope, !ps, , "particle system is null.\n");
  const int n = ps->particleCount;
  // An empty system returns here, so the divisions by n in printStatistics have n > 0.
  if (!valid || n <= 0) return;
  ZyPsGrid* grid = ps->grid;
  QEL_REFUSE_IN(kScope, !grid, , "the particle system has no grid.\n");
  const int props = ps->singleDataCount;
  auto inTable = [props](int p) { return p >= 0 && p < props; };
  QEL_REFUSE_IN(kScope,
                !inTable(densityIndex) || !inTable(ps->forceIndex) || !inTable(ps->positionIndex) ||
                    !inTable(ps->velocityIndex),
                , "the density property %d or a property of motion is missing.\n", densityIndex);
  FloatAccessor densities(ps, densityIndex);
  VectorAccessor forces(ps, ps->forceIndex);
  const VectorAccessor positions(ps, ps->positionIndex);
  const VectorAccessor velocities(ps, ps->velocityIndex);
  // rho and f below address the data as plain arrays of 4-byte and 12-byte elements, and the merge
  // adds packed buffers to them, so gaps between elements are refused.
  QEL_REFUSE_IN(kScope,
                !densities.data || !forces.data || densities.size != 4 || forces.size != 12 ||
                    !densities.isContiguous() || !forces.isContiguous(),
                , "the density or force property is not a packed array.\n");
  if (n > bufferCapacity) {
    // Growing by at least half avoids a new allocation for each added particle: with room for
    // 1000, 1001 particles make room for 1500 and 2000 make room for 2000.
    const int grown = std::max(n, bufferCapacity + bufferCapacity / 2);
    LogDebug("ZyPsSphForce::apply: growing the work unit buffers to %d particles.\n", grown);
    reserveBuffers(grown);
  }

  // Distance between the buffers of two units, in particles: with room for 1500 the part of unit 2
  // starts at 3000, whatever n is.
  const size_t cap = static_cast<size_t>(bufferCapacity);
  const int partial = threadCount - 1;
  const Slots slots = slotsFor(*grid, n);
  const auto& cells = grid->occupiedCells;
  float* rho = &densities[0];
  float(*f)[3] = reinterpret_cast<float(*)[3]>(forces.data);

  // 1. Densities: each particle's own share, then its neighbours'.
  densities.set(static_cast<float>(densityKernelTable.getSamples()[0]), n);
  pairCounts = PairCounts{};
  const bool split = splitCells(*grid, n);
  if (!split) {
    accumulateDensity(cells.data(), cells.size(), &proximityCellLists[0], grid, positions, rho, smoothingLength,
                      &densityKernelTable, slots, pairCounts);
  } else {
    for (int u = 0; u < threadCount; ++u) {
      // The last unit adds to the property itself, which already holds each particle's own share.
      // The other buffers start from zero, so the merge counts that share once.
      float* out = u < partial ? densityBuffers.data() + static_cast<size_t>(u) * cap : rho;
      if (u < partial) std::fill(out, out + n, 0.0f);
      AccumulateDensityWorkUnit& unit = densityUnits[static_cast<size_t>(u)];
      unit.firstCell = cells.data() + firstCell[static_cast<size_t>(u)];
      unit.cellCount = static_cast<int32_t>(cellCount[static_cast<size_t>(u)]);
      unit.list = &proximityCellLists[static_cast<size_t>(u)];
      unit.grid = grid;
      unit.positions = &positions;
      unit.density = out;
      unit.h = smoothingLength;
      unit.densityTable = &densityKernelTable;
      unit.slots = slots;
      workUnits.push_back(&unit);
    }
    runUnits();
    for (int u = 0; u < threadCount; ++u) {
      const PairCounts& counts = densityUnits[static_cast<size_t>(u)].counts;
      pairCounts.tested += counts.tested;
      pairCounts.interacting += counts.interacting;
      if (u == partial) continue;
      const FloatAccessor part = packedView<FloatAccessor>(densityBuffers.data() + static_cast<size_t>(u) * cap, n, 1);
      densities.add(&part, n);
    }
  }
  testedPair.store(pairCounts.tested, std::memory_order_relaxed);
  interactingPair.store(pairCounts.interacting, std::memory_order_relaxed);
  // The mass of particle 0 stands for the whole system. The sums so far hold only kernel values:
  // an own share of 1.5 and neighbours of 0.5 and 0.25 give 2.25, and a mass of 2 makes the
  // density 4.5.
  const double m = ps->getParticleMassValue(0);
  densities.scale(static_cast<float>(m), n);

  // 2. Gravity, F_i += ρ_i g.
  const float g[3] = {static_cast<float>(gravity[0]), static_cast<float>(gravity[1]), static_cast<float>(gravity[2])};
  forces.scaleAdd(&densities, g, n);

  // 3. Pressure and viscosity: P_i = k ((ρ_i / ρ0)^γ - 1) once per particle.
  const double cutoff = std::max(viscosityRadius, pressureRadius);
  const double k = m * stiffness;
  const double mu = m * viscosity;
  const double invRestDensity = 1.0 / restDensity;
  // At rest density the pressure is zero. With γ = 2, a density 10% above rest gives 0.21 k and
  // one 10% below gives -0.19 k, which is where negative pressure sums come from.
  for (int i = 0; i < n; ++i) pressures[static_cast<size_t>(i)] = k * (std::pow(rho[i] * invRestDensity, gamma) - 1.0);
  applySurfaceTerm(*ps, true);
  if (!split) {
    accumulateForce(cells.data(), cells.size(), &proximityCellLists[0], grid, positions, velocities, densities, f,
                    cutoff, pressures.data(), mu, negativePressureScale, &pressureKernelTable, &viscosityKernelTable,
                    slots);
  } else {
    for (int u = 0; u < threadCount; ++u) {
      // For the last unit this pointer is the end of the array; it is neither cleared nor used,
      // because that unit writes to f, on top of the gravity already there.
      float* buffer = forceBuffers.data() + static_cast<size_t>(u) * cap * 3;
      if (u < partial) std::fill(buffer, buffer + 3 * static_cast<size_t>(n), 0.0f);
      AccumulateForceWorkUnit& unit = forceUnits[static_cast<size_t>(u)];
      unit.firstCell = cells.data() + firstCell[static_cast<size_t>(u)];
      unit.cellCount = static_cast<int32_t>(cellCount[static_cast<size_t>(u)]);
      unit.list = &proximityCellLists[static_cast<size_t>(u)];
      unit.grid = grid;
      unit.positions = &positions;
      unit.velocities = &velocities;
      unit.densities = &densities;
      unit.forces = u < partial ? reinterpret_cast<float(*)[3]>(buffer) : f;
      unit.cutoff = cutoff;
      unit.pressures = pressures.data();
      unit.mu = mu;
      unit.negativePressureScale = negativePressureScale;
      unit.pressureTable = &pressureKernelTable;
      unit.viscosityTable = &viscosityKernelTable;
      unit.slots = slots;
      workUnits.push_back(&unit);
    }
    runUnits();
    for (int u = 0; u < partial; ++u) {
      const VectorAccessor part =
          packedView<VectorAccessor>(forceBuffers.data() + static_cast<size_t>(u) * cap * 3, n, 3);
      forces.add(&part, n);
    }
  }
  applySurfaceTerm(*ps, false);

  // Runs after the pair pass because it changes velocities, which the viscosity term reads.
  if (boundary.get()) applyBoundaryForce(ps);
  if (verbose) printStatistics(*ps, cutoff);
}

// The surface term's properties are zeroed before the force pass; after it, a particle whose
// vector n_i is longer than the threshold gets F_i += -coefficient c_i / (|n_i| + 1e-8) n_i.
void ZyPsSphForce::applySurfaceTerm(ZyParticleSystem& ps, bool before) {
  if (surfaceColorIndex < 0) return;
  const int props = ps.singleDataCount;
  if (surfaceColorIndex >= props || surfaceCurvatureIndex < 0 || surfaceCurvatureIndex >= props ||
      surfaceNormalIndex < 0 || surfaceNormalIndex >= props)
    return;
  const int n = ps.particleCount;
  if (before) {
    ps.singleData[surfaceColorIndex].setTo0(0, n);
    ps.singleData[surfaceCurvatureIndex].setTo0(0, n);
    ps.singleData[surfaceNormalIndex].setTo0(0, n);
    return;
  }
  const VectorAccessor normals(&ps, surfaceNormalIndex);
  const FloatAccessor curvatures(&ps, surfaceCurvatureIndex);
  const VectorAccessor forces(&ps, ps.forceIndex);
  const double threshold2 = surfaceThreshold * surfaceThreshold;
  for (int i = 0; i < n; ++i) {
    const float* v = normals[i];
    const double length2 = double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2];
    if (length2 <= threshold2) continue;
    const double scale = -surfaceCoefficient * curvatures[i] / (std::sqrt(length2) + static_cast<double>(1e-8f));
    float* fi = forces[i];
    for (int a = 0; a < 3; ++a) fi[a] += static_cast<float>(scale * v[a]);
  }
}

void ZyPsSphForce::printStatistics(ZyParticleSystem& ps, double cutoff) const {
  const int n = ps.particleCount;
  const VectorAccessor forces(&ps, ps.forceIndex);
  const VectorAccessor velocities(&ps, ps.velocityIndex);
  const FloatAccessor densities(&ps, densityIndex);
  double force = 0.0, speed = 0.0, density = 0.0, minDensity = 1e10, maxDensity = 0.0;
  auto length = [](const float* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); };
  for (int i = 0; i < n; ++i) {
    force += length(forces[i]);
    speed += length(velocities[i]);
    density += densities[i];
    minDensity = std::min(minDensity, static_cast<double>(densities[i]));
    maxDensity = std::max(maxDensity, static_cast<double>(densities[i]));
  }
  std::printf("force=%g, velocity=%g, density=%g (rest=%g)\n", force / n, speed / n, density / n, restDensity);
  std::printf("mindensity=%g, maxdensity=%g\n", minDensity, maxDensity);
  // The count per particle printed below is an integer division, with each pair counted once: 250
  // pairs among 100 particles print 2.
  const double ratio = pairCounts.tested ? double(pairCounts.interacting) / pairCounts.tested : 0.0;
  std::printf("pairs: tested=%d, interacting=%d (%g) perParticle=%d \ncutOff=%.2f, gridSize=%g\n", pairCounts.tested,
              pairCounts.interacting, ratio, pairCounts.interacting / n, cutoff,
              static_cast<double>(ps.grid->getCellSize()));
}

void ZyPsSphForce::printDensity(ZyParticleSystem* ps) {
  QEL_REFUSE_IN(kScope, !ps, , "particle system is null.\n");
  const int props = ps->singleDataCount;
  const int n = densityIndex >= 0 && densityIndex < props ? ps->particleCount : 0;
  const FloatAccessor densities(ps, densityIndex);
  for (int i = 0; i < n; ++i) {
    // Also breaks before the first value: 20 particles print as rows of 9, 9 and 2.
    if (i % 9 == 0) std::putchar('\n');
    std::printf("%.2f ", static_cast<double>(densities[i]));
  }
  std::putchar('\n');
}

// ---- The boundary passes ----

namespace {

// Calls visit(b, i, d, r²) for every boundary particle b and particle i of ps within range:
// for each occupied cell of the boundary's grid, the cells of ps's grid around its centre.
template <class Visit>
void walkBoundaryPairs(ZyParticleSystem& boundary, ZyParticleSystem& ps, double range, ZyPsGrid::CellList& list,
                       Visit visit) {
  ZyPsGrid* boundaryGrid = boundary.grid;
  ZyPsGrid* grid = ps.grid;
  if (!boundaryGrid || !grid || boundary.positionIndex < 0) return;
  const VectorAccessor boundaryPositions(&boundary, boundary.positionIndex);
  const VectorAccessor positions(&ps, ps.positionIndex);
  const double range2 = range * range;
  // The search starts at the centre of a cell, but a particle in it can lie up to half the
  // diagonal away, about 0.87 of the cell size. Adding the whole cell size covers that: size 1 and
  // range 0.5 search 1.5 where 1.37 is needed.
  const float radius = static_cast<float>(boundaryGrid->getCellSize() + range);
  for (const ZyPsGrid::Cell* cell = boundaryGrid->getFirstOccupiedCell(); cell; cell = cell->next) {
    float centre[3];
    boundaryGrid->getCellPos(cell, centre);
    list.clear();
    grid->getProximityCell(centre, radius, list);
    for (const ZyPsGrid::Cell* near : list)
      for (int b = cell->start; b < cell->start + cell->count; ++b) {
        const float* xb = boundaryPositions[b];
        for (int i = near->start; i < near->start + near->count; ++i) {
          const float* xi = positions[i];
          const float d[3] = {xb[0] - xi[0], xb[1] - xi[1], xb[2] - xi[2]};
          const double r2 = double(d[0]) * d[0] + double(d[1]) * d[1] + double(d[2]) * d[2];
          if (r2 < range2) visit(b, i, r2);
        }
      }
  }
}

}  // namespace

// F_i += boundaryStiffness LJ(r²) n_b, then v_i -= (v_i · n_b) n_b, for 0 < r < boundaryRange.
void ZyPsSphForce::applyBoundaryForce(ZyParticleSystem* ps) {
  QEL_REFUSE_IN(kScope, !ps, , "particle system is null.\n");
  ZyParticleSystem* b = boundary.get();
  if (!b || !ps->grid || ps->particleCount <= 0) return;
  QEL_REFUSE_IN(kScope, boundaryNormalIndex < 0 || boundaryNormalIndex >= b->singleDataCount, ,
                "the boundary normal property %d does not exist.\n", boundaryNormalIndex);
  const VectorAccessor normals(b, boundaryNormalIndex);
  const VectorAccessor forces(ps, ps->forceIndex);
  const VectorAccessor velocities(ps, ps->velocityIndex);
  // The cell list of unit 0 serves as scratch space here, since no unit is running by then.
  walkBoundaryPairs(*b, *ps, boundaryRange, proximityCellLists[0], [&](int bi, int i, double r2) {
    if (r2 <= 0.0) return;
    const double w = boundaryStiffness * boundaryKernelTable.lookup(r2);
    const float* nb = normals[bi];
    float* fi = forces[i];
    float* vi = velocities[i];
    // Taken once before the loop, which changes vi. With the normal (0, 1, 0), a velocity (3, -2,
    // 0) gives vn = -2 and becomes (3, 0, 0); motion away from the boundary is removed as well.
    // The normals need unit length for exactly the normal part to go.
    const double vn = double(vi[0]) * nb[0] + double(vi[1]) * nb[1] + double(vi[2]) * nb[2];
    for (int a = 0; a < 3; ++a) {
      fi[a] += static_cast<float>(w * nb[a]);
      vi[a] -= static_cast<float>(vn * nb[a]);
    }
  });
}

// ρ_i += m_B W(r²) for r < boundaryRange; the density table must span the boundary range.
void ZyPsSphForce::applyBoundaryDensity(ZyParticleSystem* ps) {
  // Not called by apply, which sets the densities anew near its start: a share added here lasts
  // until the next apply.
  QEL_REFUSE_IN(kScope, !ps, , "particle system is null.\n");
  ZyParticleSystem* b = boundary.get();
  if (!b || !ps->grid || ps->particleCount <= 0) return;
  QEL_REFUSE_IN(kScope, densityIndex < 0 || densityIndex >= ps->singleDataCount, ,
                "the density property %d does not exist.\n", densityIndex);
  const FloatAccessor densities(ps, densityIndex);
  const double mb = b->getParticleMassValue(0);
  // Unlike in the boundary force, a coincident pair counts here.
  walkBoundaryPairs(*b, *ps, boundaryRange, proximityCellLists[0], [&](int, int i, double r2) {
    densities[i] += static_cast<float>(mb * densityKernelTable.lookup(r2));
  });
}

}  // namespace Zy
