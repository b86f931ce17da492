#pragma once
// The registrars through which the geometry families fill the interaction table, run once by the
// collision layer's start after the geometry types are registered. Each calls, in a fixed order,
// the registrations of its family's pairs (a later registration of the same two types replaces an
// earlier one); a pair whose test the library does not have yet gets no call, and its entry stays
// empty (its pairs make no contacts) until it does.
//
// The composite's entries are written for every type id below the registry's capacity, registered
// or not, before any other family registers, and no other family writes an entry involving the
// composite: every pair with a composite, whatever types come later, reaches the composite's
// generic functions.
//
// Running a registrar again writes the same functions again, which changes nothing. Registration
// runs under the collision layer's lock, on the thread that starts the layer.

// Sphere-sphere, box-box, box-plane, (box-sphere), sphere-plane, (the segment casts of box,
// sphere and plane). Returns 1.
int QelcSphereBoxPlaneRegisterInteractions();
// QelcSphereBoxPlaneRegisterInteractions, then (cone-plane, cone-sphere, cone-box, cone-cone,
// cone segment, box-cylinder), cylinder-plane, cylinder-sphere, (cylinder-cylinder, cylinder
// segment, cone-cylinder, sphere, box and cylinder with the triangle list). Returns 1.
int QelcPrimitivesRegisterInteractions();
// (The sphere, box and cylinder holes with the solids.) Returns 1.
int QelcHolesPrimitivesRegisterInteractions();
// Registers the capsule type, then (capsule segment), capsule-plane, capsule-sphere, (box-capsule,
// cylinder-capsule), capsule-capsule, (capsule-triangle list). Returns the last registration's
// answer.
int QelcCapsulePrimitiveRegisterInteraction();
// (Sphere, box, cylinder and capsule with the height-field query geometry, then its segment
// cast.) Returns 1.
int QelcHeightFieldQueryInterfacePrimitivesRegisterInteractions();

// Entry (composite, t) for every t below the registry's capacity: intersect
// QelcCompositeGenericIntersect, every other slot null; then the composite's segment cast.
// Returns 1.
int QelcCompositeGenericRegisterInteractions();
// The approximate distance of (composite, t), every t below the capacity:
// QelcCompositeGenericApproximateDistance. Returns 1.
int QelcCompositeGenericRegisterDistance();
// The composite type's segment cast, QelcCompositeLineSegmentIntersect. Returns 1.
int QelcCompositeLineSegmentRegisterInteraction();
