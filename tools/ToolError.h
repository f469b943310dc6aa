#ifndef PICREC_TOOLS_TOOLERROR_H
#define PICREC_TOOLS_TOOLERROR_H

#include <stdexcept>
#include <string>

namespace picrec_tools {

// A failure the tool reports as one line on standard error; the program
// exits with `Code()`: 2 for bad input (nothing was changed), 1 for a
// failure while working, 3 when another process held the catalogue locked
// for longer than the tool waits (nothing was changed; try again).
class ToolError : public std::runtime_error {
public:
    static constexpr int kBadInput = 2;
    static constexpr int kFailed = 1;
    static constexpr int kLocked = 3;

    ToolError(int nCode, const std::string& strMessage)
        : std::runtime_error(strMessage), m_nCode(nCode) {}
    int Code() const { return m_nCode; }

private:
    int m_nCode;
};

}  // namespace picrec_tools

#endif  // PICREC_TOOLS_TOOLERROR_H
