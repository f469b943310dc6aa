#include "IRecordAccessComponent.h"

namespace ZNT {

// The interface holds no data: these touch nothing but the interface part.
IRecordAccessComponent::IRecordAccessComponent() = default;

IRecordAccessComponent::IRecordAccessComponent(const IRecordAccessComponent&) = default;

IRecordAccessComponent& IRecordAccessComponent::operator=(const IRecordAccessComponent&) =
    default;

IRecordAccessComponent::~IRecordAccessComponent() = default;

}  // namespace ZNT
