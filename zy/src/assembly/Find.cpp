// Look-ups by name over the lists of universes, parts and assemblies, each in its own order.
#include <Zy/Find>
#include <Zy/ZyAssembly>
#include <Zy/ZyAttachment>
#include <Zy/ZyAttachmentPoint>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyConstraint>
#include <Zy/ZyDynamicsExtension>
#include <Zy/ZyFrame>
#include <Zy/ZyPart>
#include <Zy/ZyUniverse>

#include <vector>

namespace Zy {
namespace Find {

namespace {

bool named(const ZyBase* object, const std::string& name) {
  // getName may give null, and comparing a std::string with a null pointer is undefined, hence the
  // substitute in the comparison.
  const char* own = object->getName();
  return name == (own ? own : "");
}

template <class T>
T* firstNamed(const std::vector<T*>& list, const std::string& name) {
  // Names need not be unique: the first match in list order wins. Null entries are skipped before
  // named dereferences them.
  for (T* object : list)
    if (object && named(object, name)) return object;
  return nullptr;
}

// The frame's first universe (made when there is none), then the others in index order.
template <class T>
T* inEveryUniverse(T* (*inOne)(const std::string&, ZyUniverse*), const std::string& name) {
  ZyFrame* frame = ZyFrame::instance();
  if (!frame) return nullptr;
  // This call comes before the count is read below, so a universe it makes is already included
  // there.
  if (T* found = inOne(name, frame->getUniverse())) return found;
  // Starts at 1 because universe 0 has just been searched. With three universes the order is 0, 1,
  // 2; with one the loop does not run.
  for (unsigned long i = 1; i < frame->getUniverseCount(); ++i)
    if (T* found = inOne(name, frame->getUniverse(i))) return found;
  return nullptr;
}

}  // namespace

ZyCollisionGeometry* collisionGeometry(const std::string& name, ZyUniverse* universe) {
  return universe ? firstNamed(universe->getCollisionGeometries(), name) : nullptr;
}
ZyCollisionGeometry* collisionGeometry(const std::string& name, ZyPart* part) {
  return part ? firstNamed(part->getCollisionGeometries(), name) : nullptr;
}
ZyCollisionGeometry* collisionGeometry(const std::string& name) {
  // collisionGeometry is an overload set here. Naming the type explicitly fixes the parameter as a
  // function taking a name and a ZyUniverse*, which picks the right overload; the other frame-wide
  // look-ups rely on the same rule.
  return inEveryUniverse<ZyCollisionGeometry>(&collisionGeometry, name);
}

ZyPart* part(const std::string& name, ZyUniverse* universe) {
  return universe ? firstNamed(universe->getParts(), name) : nullptr;
}
ZyPart* part(const std::string& name, ZyAssembly* assembly) {
  return assembly ? firstNamed(assembly->getParts(), name) : nullptr;
}
ZyPart* part(const std::string& name) { return inEveryUniverse<ZyPart>(&part, name); }

ZyConstraint* constraint(const std::string& name, ZyUniverse* universe) {
  return universe ? firstNamed(universe->getConstraints(), name) : nullptr;
}
ZyConstraint* constraint(const std::string& name, ZyAssembly* assembly) {
  return assembly ? firstNamed(assembly->getConstraints(), name) : nullptr;
}
ZyConstraint* constraint(const std::string& name) { return inEveryUniverse<ZyConstraint>(&constraint, name); }

ZyAssembly* assembly(const std::string& name, ZyUniverse* universe) {
  return universe ? firstNamed(universe->getAssemblies(), name) : nullptr;
}
// Looks at direct sub-assemblies only; Recursive::assembly searches the deeper levels.
ZyAssembly* assembly(const std::string& name, ZyAssembly* parent) {
  return parent ? firstNamed(parent->getSubAssemblies(), name) : nullptr;
}
ZyAssembly* assembly(const std::string& name) { return inEveryUniverse<ZyAssembly>(&assembly, name); }

ZyAttachment* attachment(const std::string& name, ZyUniverse* universe) {
  return universe ? firstNamed(universe->getAttachments(), name) : nullptr;
}
ZyAttachment* attachment(const std::string& name, ZyAssembly* assembly) {
  return assembly ? firstNamed(assembly->getAttachments(), name) : nullptr;
}
ZyAttachment* attachment(const std::string& name) { return inEveryUniverse<ZyAttachment>(&attachment, name); }

ZyAttachmentPoint* attachmentPoint(const std::string& name, ZyAssembly* assembly) {
  return assembly ? firstNamed(assembly->getAttachmentPoints(), name) : nullptr;
}
ZyAttachmentPoint* attachmentPoint(const std::string& name, ZyUniverse* universe) {
  // Points are reached through the universe's assemblies, in list order, so a point held by no
  // assembly is not found. A null assembly in the list is harmless, as the assembly overload
  // answers it with null.
  if (!universe) return nullptr;
  for (ZyAssembly* a : universe->getAssemblies())
    if (ZyAttachmentPoint* found = attachmentPoint(name, a)) return found;
  return nullptr;
}
ZyAttachmentPoint* attachmentPoint(const std::string& name) {
  return inEveryUniverse<ZyAttachmentPoint>(&attachmentPoint, name);
}

ZyDynamicsExtension* extension(const std::string& name, ZyUniverse* universe) {
  return universe ? firstNamed(universe->getExtensions(), name) : nullptr;
}
ZyDynamicsExtension* extension(const std::string& name, ZyAssembly* assembly) {
  return assembly ? firstNamed(assembly->getExtensions(), name) : nullptr;
}
ZyDynamicsExtension* extension(const std::string& name) {
  return inEveryUniverse<ZyDynamicsExtension>(&extension, name);
}

namespace Recursive {

namespace {

// The assembly's own look-up, then each sub-assembly's tree, depth first.
template <class T, class Own>
T* depthFirst(const std::string& name, ZyAssembly* assembly, Own own) {
  // Also covers null entries in a sub-assembly list, which the recursion passes on unchecked.
  if (!assembly) return nullptr;
  // An assembly is tried before its children. For a root with subs A and B, where A contains C,
  // the order is root, A, C, B, so a name present in both C and B gives the one in C. The walk
  // ends because addSubAssembly refuses cycles.
  if (T* found = own(name, assembly)) return found;
  for (ZyAssembly* sub : assembly->getSubAssemblies())
    if (T* found = depthFirst<T>(name, sub, own)) return found;
  return nullptr;
}

}  // namespace

ZyCollisionGeometry* collisionGeometry(const std::string& name, ZyAssembly* assembly) {
  // An assembly has no geometry list of its own here, so the look-up for one level goes through
  // its parts in order.
  return depthFirst<ZyCollisionGeometry>(name, assembly, [](const std::string& n, ZyAssembly* a) {
    for (ZyPart* p : a->getParts())
      if (ZyCollisionGeometry* found = p ? Find::collisionGeometry(n, p) : nullptr) return found;
    // The cast gives both returns the same type. A bare nullptr would make the lambda's return
    // type deduction fail.
    return static_cast<ZyCollisionGeometry*>(nullptr);
  });
}

ZyPart* part(const std::string& name, ZyAssembly* assembly) {
  // The Find:: qualifier is needed: plain part would name this very function, which has the same
  // signature, and recurse without end. The look-ups below qualify their calls for the same
  // reason.
  return depthFirst<ZyPart>(name, assembly, [](const std::string& n, ZyAssembly* a) { return Find::part(n, a); });
}

ZyConstraint* constraint(const std::string& name, ZyAssembly* assembly) {
  return depthFirst<ZyConstraint>(name, assembly,
                                  [](const std::string& n, ZyAssembly* a) { return Find::constraint(n, a); });
}

ZyAttachment* attachment(const std::string& name, ZyAssembly* assembly) {
  return depthFirst<ZyAttachment>(name, assembly,
                                  [](const std::string& n, ZyAssembly* a) { return Find::attachment(n, a); });
}

ZyAttachmentPoint* attachmentPoint(const std::string& name, ZyAssembly* assembly) {
  return depthFirst<ZyAttachmentPoint>(
      name, assembly, [](const std::string& n, ZyAssembly* a) { return Find::attachmentPoint(n, a); });
}

ZyDynamicsExtension* extension(const std::string& name, ZyAssembly* assembly) {
  return depthFirst<ZyDynamicsExtension>(name, assembly,
                                         [](const std::string& n, ZyAssembly* a) { return Find::extension(n, a); });
}

ZyAssembly* assembly(const std::string& name, ZyAssembly* parent) {
  // The parent itself is never a candidate, unlike in depthFirst, where the starting assembly's
  // own look-up comes first.
  if (!parent) return nullptr;
  for (ZyAssembly* sub : parent->getSubAssemblies()) {
    if (!sub) continue;
    // Each sub-assembly is tested just before its own tree, not after all its siblings. If A
    // contains an X and a second X follows A in the parent's list, the X inside A is returned.
    if (named(sub, name)) return sub;
    if (ZyAssembly* found = assembly(name, sub)) return found;
  }
  return nullptr;
}

}  // namespace Recursive
}  // namespace Find
}  // namespace Zy
