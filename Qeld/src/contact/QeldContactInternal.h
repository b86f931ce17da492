#pragma once
// What the base constraint needs of a contact: its material copy ends with the record, on
// every route that returns a contact to its pool.
struct QeldBaseConstraint;

// Destroys the material copy of a kind-5 record; other kinds are left alone.
void QeldContactEndMaterialCopy(QeldBaseConstraint* c);
