/*
 * Runs a helper program and collects its standard output through a pipe until an awaited line
 * appears. Start keeps the reading end and the process, ReadSome appends arriving bytes to a
 * pending buffer, and WaitForLine cuts finished text out of it. The Windows and POSIX halves
 * differ in how they start, read and kill, but share the waiting loop and the destructor. One
 * object serves one Start, because a second would overwrite the handles of the first.
 */
#include "support/ChildProcess.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

#include <chrono>

namespace picrec_test {

ChildProcess::~ChildProcess() {
    Kill();
#if defined(_WIN32)
    if (m_read) CloseHandle(m_read);
#else
    if (m_fd >= 0) close(m_fd);
#endif
}

bool ChildProcess::WaitForLine(const std::string& line, int nTimeoutMs) {
    const std::string wanted = line + "\n";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    for (;;) {
        // The buffer is searched before any reading, so a line that arrived with an earlier one is
        // found at once, even with a timeout of 0. With "a\nready\nb" pending, waiting for "ready"
        // moves "a\nready\n" to m_said and leaves "b".
        const size_t at = m_pending.find(wanted);
        if (at != std::string::npos) {
            m_said = m_pending.substr(0, at + wanted.size());
            m_pending.erase(0, at + wanted.size());
            return true;
        }
        // Each pass gets only what remains of the one deadline, so a child that keeps writing
        // other text cannot prolong the wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0 || !ReadSome(static_cast<int>(left))) return false;
    }
}

#if defined(_WIN32)

namespace {

// One argument in the form the child's C runtime splits back: quoted, with
// the backslashes before a quote (or the closing one) doubled.
std::string Quoted(const std::string& arg) {
    std::string out = "\"";
    size_t nBackslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++nBackslashes;
            continue;
        }
        // Doubling keeps the backslashes literal and the extra one escapes the quote: one
        // backslash before a quote becomes three. Before other characters the count stays
        // unchanged.
        if (c == '"') nBackslashes = nBackslashes * 2 + 1;
        out.append(nBackslashes, '\\');
        nBackslashes = 0;
        out += c;
    }
    out.append(nBackslashes * 2, '\\');
    return out + "\"";
}

}  // namespace

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args) {
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE hRead = nullptr;
    HANDLE hWrite = nullptr;
    if (!CreatePipe(&hRead, &hWrite, &inherit, 0)) return false;
    // Only the writing end goes to the child: the test's end must not keep
    // the pipe open in it.
    SetHandleInformation(hRead, HANDLE_FLAG_INHERIT, 0);
    std::string command = Quoted(program);
    for (const std::string& arg : args) command += " " + Quoted(arg);
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = hWrite;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info{};
    // Handle inheritance must be on (the TRUE argument), or the child would not receive the pipe
    // end named in startup.
    const BOOL bStarted = CreateProcessA(program.c_str(), &command[0], nullptr, nullptr, TRUE, 0,
                                         nullptr, nullptr, &startup, &info);
    // The child's copy alone keeps the writing end open, so its end reads as
    // the end of the pipe here.
    CloseHandle(hWrite);
    // Stored even when the start failed, so that the destructor closes it.
    m_read = hRead;
    if (!bStarted) return false;
    CloseHandle(info.hThread);
    m_process = info.hProcess;
    return true;
}

bool ChildProcess::ReadSome(int nTimeoutMs) {
    if (!m_process || !m_read) return false;
    // An anonymous pipe has no waitable read: look for data until the time
    // is up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    for (;;) {
        DWORD nAvailable = 0;
        // Fails once the child has closed its end and the pipe is drained, which ends the wait
        // before the deadline.
        if (!PeekNamedPipe(m_read, nullptr, 0, nullptr, &nAvailable, nullptr)) return false;
        if (nAvailable > 0) break;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        Sleep(1);
    }
    char buf[256];
    DWORD nRead = 0;
    if (!ReadFile(m_read, buf, sizeof(buf), &nRead, nullptr) || nRead == 0) return false;
    // A child's C runtime writes its standard output in text mode, every
    // line ending in "\r\n"; lines here end in '\n' alone.
    for (DWORD i = 0; i < nRead; ++i) {
        if (buf[i] != '\r') m_pending += buf[i];
    }
    return true;
}

std::string BesideThisProgram(const std::string& name) {
    char szPath[MAX_PATH];
    const DWORD nLen = GetModuleFileNameA(nullptr, szPath, MAX_PATH);
    // A length of MAX_PATH means the path was cut off; it is dropped, and the bare name is
    // returned.
    std::string path(szPath, nLen < MAX_PATH ? nLen : 0);
    const size_t at = path.find_last_of("\\/");
    return (at == std::string::npos ? std::string() : path.substr(0, at + 1)) + name;
}

void ChildProcess::Kill() {
    if (!m_process) return;
    TerminateProcess(m_process, 9);
    // TerminateProcess only requests the end, so this wait is what makes the child gone on return.
    WaitForSingleObject(m_process, INFINITE);
    CloseHandle(m_process);
    m_process = nullptr;
}

#else

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    // The child has no use for the reading end; a copy left there would keep the pipe from
    // breaking when this side closes.
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn returns an error number and leaves pid unspecified on failure, hence the reset
    // to -1.
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // While this process held a writing end, read would never report the end of output. It must
    // stay open until the spawn has duplicated it.
    close(fds[1]);
    m_fd = fds[0];
    m_pid = pid;
    return m_pid > 0;
}

bool ChildProcess::ReadSome(int nTimeoutMs) {
    if (m_pid <= 0 || m_fd < 0) return false;
    pollfd p{m_fd, POLLIN, 0};
    // A hang-up also wakes poll; read then returns 0, and the wait ends as a failure.
    if (poll(&p, 1, nTimeoutMs) <= 0) return false;
    char buf[64];
    const ssize_t n = read(m_fd, buf, sizeof(buf));
    if (n <= 0) return false;
    m_pending.append(buf, static_cast<size_t>(n));
    return true;
}

void ChildProcess::Kill() {
    // The guard also matters for kill itself, where -1 would address every process this one may
    // signal.
    if (m_pid <= 0) return;
    kill(m_pid, SIGKILL);
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
}

#endif

}  // namespace picrec_test
