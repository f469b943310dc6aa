#include "IRenderComponent.h"

namespace ZNT {

// Out of line so that the vtable, type information and these members live in
// the shared library, and a host's component derives from them by linking.
IRenderComponent::IRenderComponent() = default;
IRenderComponent::IRenderComponent(const IRenderComponent&) = default;
IRenderComponent& IRenderComponent::operator=(const IRenderComponent&) = default;
IRenderComponent::~IRenderComponent() = default;

}  // namespace ZNT
