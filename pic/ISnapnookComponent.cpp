/*
 * Gives the component interface its out-of-line constructors, assignment and destructor, which
 * derived components link against.
 */
#include "ISnapnookComponent.h"

namespace ZNT {

ISnapnookComponent::ISnapnookComponent() = default;
ISnapnookComponent::ISnapnookComponent(const ISnapnookComponent&) = default;
ISnapnookComponent& ISnapnookComponent::operator=(const ISnapnookComponent&) = default;
ISnapnookComponent::~ISnapnookComponent() = default;

}  // namespace ZNT
