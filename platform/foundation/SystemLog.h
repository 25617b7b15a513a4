#pragma once
// The process's one log: every diagnostic line of the runtime, the engine and
// the plugins goes through here to standard error (standard output is the
// transport), one whole line per write, lines of concurrent threads never
// interleaved, and no logged value can break a line in two. Tests install a
// sink to capture the lines instead.
//
// Levels: an error line says why the program stops and is always written; an
// info line is what the runtime and the plugins print; a debug line traces the
// transport. The threshold comes from PELLORA_LOG: "quiet" (errors only),
// "info" (the default) or "debug" (everything).

#include <functional>
#include <optional>
#include <string>
#include <string_view>

enum class LogLevel { error, info, debug };

// Writes `line` when its level passes the threshold, as one line: its control
// characters are written as visible escapes (escapedLogText).
void logLine(LogLevel level, std::string_view line);
// The text with line feed, carriage return and tab as \n, \r and \t, a
// backslash as \\, and every other C0 control and DEL as \u00XX (NUL:
// \u0000); all other bytes unchanged, so the escaping can always be undone.
std::string escapedLogText(std::string_view text);
// Whether a line of that level would be written (to skip building costly debug lines).
bool logs(LogLevel level);

// The level threshold; info until set. `parseLogThreshold` reads a PELLORA_LOG
// value ("quiet", "info", "debug"; empty means info) and gives nothing for any other.
void setLogThreshold(LogLevel threshold);
LogLevel logThreshold();
std::optional<LogLevel> parseLogThreshold(std::string_view text);

// The system log of the platform (the keyboard plugin writes here): info lines.
void SystemLog(const std::string& line);

using SystemLogSink = std::function<void(const std::string& line)>;
// Installs `sink` for every line that passes the threshold (none: back to
// standard error) and returns the previous one.
SystemLogSink setSystemLogSink(SystemLogSink sink);
