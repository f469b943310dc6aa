#ifndef PICREC_TESTS_CHILDPROCESS_H
#define PICREC_TESTS_CHILDPROCESS_H

#include <string>
#include <vector>

namespace picrec_test {

// A child program whose standard output comes back through a pipe, to be
// killed outright at a point it reports: posix_spawn and SIGKILL on POSIX,
// CreateProcess and TerminateProcess on Windows. Killed (and waited for) by
// the destructor at the latest.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `program` with `args` (after the program's own name); false if
    // it could not be started.
    bool Start(const std::string& program, const std::vector<std::string>& args);
    // True once the child wrote the line `line` (within `nTimeoutMs`); false
    // if it did not, ended, or closed its output first.
    bool WaitForLine(const std::string& line, int nTimeoutMs = 20000);
    // What the child wrote since the previous wait, up to the awaited line
    // (lines end in '\n' on every system).
    const std::string& Said() const { return m_said; }
    // Ends the child at once and waits until it is gone: a child not yet
    // reaped would still look like a running process.
    void Kill();

private:
    // Reads what is there, waiting up to `nTimeoutMs`; false on timeout, end
    // of output or error.
    bool ReadSome(int nTimeoutMs);

#if defined(_WIN32)
    void* m_process = nullptr;
    void* m_read = nullptr;
#else
    int m_pid = -1;
    int m_fd = -1;
#endif
    std::string m_pending;
    std::string m_said;
};

#if defined(_WIN32)
// `name` in the folder of the running program, where the build puts the
// test's child programs beside it (the build machine's own path of a child
// means nothing to a Windows program under Wine).
std::string BesideThisProgram(const std::string& name);
#endif

}  // namespace picrec_test

#endif  // PICREC_TESTS_CHILDPROCESS_H
