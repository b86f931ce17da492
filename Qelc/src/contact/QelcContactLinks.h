#pragma once
// What the contact records and the path intersect need of subsystems built on top of them. The
// links are weak: those subsystems define them, and until they are linked the calls are skipped.
// A definition must include this header and keep the signature given here exactly, so that the
// compiler checks it against these declarations (a weak declaration of another signature would
// link and be called with the wrong arguments).

struct QelcModel;
struct QelcTriangleList;

// Defined by the broad phase as
//   bool QelcSpaceModelIsFrozen(QelcModel* model);
// whether the model is frozen in its space. Until it is linked no model is in a space, and a
// model in no space is not frozen.
bool QelcSpaceModelIsFrozen(QelcModel* model) __attribute__((weak));

// Defined by the triangle-list geometry as
//   void QelcTriangleListReset(QelcTriangleList* list);
// emptying the list a triangle-list pair fills. Until it is linked a result's list is never set.
void QelcTriangleListReset(QelcTriangleList* list) __attribute__((weak));
