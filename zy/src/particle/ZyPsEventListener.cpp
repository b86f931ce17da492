/*
 * Gives an event listener its do-nothing behaviour: both listen overloads discard their arguments,
 * and listensTo answers false whatever the event.
 */
#include <Zy/ZyPsEventListener>

namespace Zy {

ZyPsEventListener::~ZyPsEventListener() = default;

void ZyPsEventListener::listen(int event, ZyParticleSystem* ps, int* indices, int count, int extra, void* data) {
  (void)event, (void)ps, (void)indices, (void)count, (void)extra, (void)data;
}

void ZyPsEventListener::listen(int event, ZyParticleSystem* ps, double dt, int extra, void* data) {
  (void)event, (void)ps, (void)dt, (void)extra, (void)data;
}

bool ZyPsEventListener::listensTo(int event) const {
  (void)event;
  return false;
}

}  // namespace Zy
