#pragma once
// Body force generators: application code run on bodies at every step of a world, typically
// to apply forces. A generator sits in its world's list of all generators and, while enabled,
// in the list of enabled ones; the step calls the step callback of every enabled generator,
// the most recently enabled first. A null generator (or world) is refused with a debug message
// and the function answers its zero value.
#include <cstdint>

struct QeldWorld;
struct QeldBody;
struct QeldBodyForce;

typedef void (*QeldBodyForceCB)(QeldBodyForce* bf);

struct QeldBodyForce {
  int32_t config;  // for the application; not read by the library
  QeldWorld* world;
  QeldBody** bodies;  // the inline storage or a user array
  QeldBodyForce* next;  // world's list of all generators
  QeldBodyForce** prevLink;
  QeldBodyForce* nextEnabled;  // world's list of enabled generators; both null while disabled
  QeldBodyForce** prevEnabledLink;
  void* userData;
  QeldBodyForceCB step;
  QeldBodyForceCB reset;
  QeldBodyForceCB disable;
  QeldBodyForceCB enable;
  QeldBody* inlineBodies[3];  // two bodies and a terminator
};

QeldBodyForce* QeldBodyForceCreate(QeldWorld* world);
void QeldBodyForceDestroy(QeldBodyForce* bf);
int QeldBodyForceEnable(QeldBodyForce* bf);
void QeldBodyForceDisable(QeldBodyForce* bf);
int QeldBodyForceIsEnabled(const QeldBodyForce* bf);
QeldBodyForce* QeldBodyForceGetFirst(QeldWorld* world);
QeldBodyForce* QeldBodyForceGetNext(const QeldBodyForce* bf);
int QeldBodyForceSetConfig(QeldBodyForce* bf, int config, QeldBodyForceCB step,
                           QeldBodyForceCB enable, QeldBodyForceCB disable, QeldBodyForceCB reset,
                           void* user);
void QeldBodyForceSetBodies(QeldBodyForce* bf, QeldBody* b0, QeldBody* b1);
QeldBody* QeldBodyForceGetBody(const QeldBodyForce* bf, int i);
QeldBody** QeldBodyForceSetUserBodyArray(QeldBodyForce* bf, QeldBody** array);
QeldBody** QeldBodyForceGetUserBodyArray(const QeldBodyForce* bf);
void QeldBodyForceReset(QeldBodyForce* bf);
