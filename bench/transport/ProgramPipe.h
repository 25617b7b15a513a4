#pragma once
// A child process spoken to over a pair of pipes, one line each way: the
// program under test, or an echo that answers every line with itself (the
// floor of any round trip over a pipe).

#include <sys/types.h>

#include <string>
#include <vector>

class ProgramPipe {
public:
    // Runs `arguments[0]` with the rest as its arguments, its standard error
    // going to `errorFile` (when given).
    static ProgramPipe program(const std::vector<std::string>& arguments, const std::string& errorFile = {});
    static ProgramPipe echo();

    ProgramPipe(ProgramPipe&& other) noexcept;
    ProgramPipe& operator=(ProgramPipe&&) = delete;
    ~ProgramPipe();

    // Writes `line` and a line end, and reads up to the next answer line (one
    // that begins `{"id":` or `{"error":`; notifications are skipped). The
    // echo's answer is the line itself.
    const std::string& roundTrip(const std::string& line);
    pid_t pid() const { return pid_; }

private:
    ProgramPipe(pid_t pid, int toChild, int fromChild, bool echo);
    void writeAll(const std::string& bytes);
    void readLine();

    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    bool echo_ = false;
    std::string pending_;  // read, not yet handed out
    std::string line_;
};
