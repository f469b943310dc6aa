#ifndef NOX_NMESSAGE_H
#define NOX_NMESSAGE_H

#include "NRefObj.h"

namespace nox {

// A reference-counted message with a type code.
class NMessage : public virtual NRefObj {
public:
    explicit NMessage(int nType) : m_nType(nType) {}
    int GetType() const { return m_nType; }

private:
    const int m_nType;
};

}  // namespace nox

#endif  // NOX_NMESSAGE_H
