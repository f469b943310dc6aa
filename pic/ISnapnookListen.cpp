/*
 * Defines the listener interface's destructor outside its header, for derived listeners to link.
 */
#include "ISnapnookListen.h"

namespace ZNT {

ISnapnookListen::~ISnapnookListen() = default;

}  // namespace ZNT
