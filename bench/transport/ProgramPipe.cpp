/*
 * Runs a child process with its standard input and output on two pipes and exchanges newline-ended
 * lines with it. The child either execs the given program or, given no arguments, becomes an echo.
 * The parent keeps one write end and one read end: roundTrip writes a whole line, and readLine
 * collects bytes in pending_ until a line end appears and hands the line out through line_.
 */
#include "bench/transport/ProgramPipe.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace {

// Copies input to output in chunks of up to 1 MiB, retrying interrupted calls and finishing
// partial writes; end of input exits with status 0, a failed write with status 1.
[[noreturn]] void echoForever() {
    std::vector<char> buffer(1 << 20);
    for (;;) {
        ssize_t n = ::read(0, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) std::_Exit(0);
        for (ssize_t done = 0; done < n;) {
            ssize_t wrote = ::write(1, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) std::_Exit(1);
            done += wrote;
        }
    }
}

}  // namespace

ProgramPipe ProgramPipe::program(const std::vector<std::string>& arguments, const std::string& errorFile) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::close(in[0]), ::close(in[1]), ::close(out[0]), ::close(out[1]);
        // The parent's write end is closed in the child, so the child sees end of input as soon as
        // the parent closes its own copy.
        if (!errorFile.empty()) {
            int error = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (error >= 0) ::dup2(error, 2), ::close(error);
        }
        if (arguments.empty()) echoForever();
        std::vector<char*> argv;
        for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        // Reached only when execv fails; argv[0] is used as a path and is not searched for in
        // PATH.
        std::perror(argv[0]);
        std::_Exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    // With the child's pipe ends closed here, reading fromChild_ returns end of file once the
    // child exits.
    return ProgramPipe(pid, in[1], out[0], arguments.empty());
}

ProgramPipe ProgramPipe::echo() { return program({}); }

ProgramPipe::ProgramPipe(pid_t pid, int toChild, int fromChild, bool echo)
    : pid_(pid), toChild_(toChild), fromChild_(fromChild), echo_(echo) {}

ProgramPipe::ProgramPipe(ProgramPipe&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      toChild_(std::exchange(other.toChild_, -1)),
      fromChild_(std::exchange(other.fromChild_, -1)),
      echo_(other.echo_),
      pending_(std::move(other.pending_)) {}

ProgramPipe::~ProgramPipe() {
    if (toChild_ >= 0) ::close(toChild_);  // end of input ends the child
    if (fromChild_ >= 0) ::close(fromChild_);
    // Waiting after the closes reaps the child; a moved-from object holds -1 in all three fields
    // and skips all three steps.
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
}

void ProgramPipe::writeAll(const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t wrote = ::write(toChild_, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) throw std::runtime_error("the child stopped reading");
        done += static_cast<std::size_t>(wrote);
    }
}

void ProgramPipe::readLine() {
    std::size_t searched = 0;
    for (;;) {
        // searched resumes the scan where the last one stopped, so each byte is looked at once;
        // the line is handed out without its line end, and any bytes after it stay for the next
        // call.
        if (auto end = pending_.find('\n', searched); end != std::string::npos) {
            line_.assign(pending_, 0, end);
            pending_.erase(0, end + 1);
            return;
        }
        searched = pending_.size();
        const std::size_t chunk = 1 << 20;
        pending_.resize(searched + chunk);
        // The read lands straight in pending_, which is grown by one chunk first and then cut back
        // to what arrived (nothing on error or end of file).
        ssize_t n = ::read(fromChild_, pending_.data() + searched, chunk);
        pending_.resize(searched + static_cast<std::size_t>(n > 0 ? n : 0));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("the child ended its output");
    }
}

const std::string& ProgramPipe::roundTrip(const std::string& line) {
    // The line end goes with the line: one write, as a client would send it.
    writeAll(line + '\n');
    for (;;) {
        readLine();
        if (echo_ || line_.rfind("{\"id\":", 0) == 0 || line_.rfind("{\"error\":", 0) == 0) return line_;
    }
}
