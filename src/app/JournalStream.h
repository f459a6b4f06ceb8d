#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The journal's priorities, as syslog numbers them. A line written to a stream that the journal
// reads may begin with "<N>" to give its priority (the sd-daemon convention), so that
// `journalctl -p err` finds it.
enum class Priority { Error = 3, Warning = 4, Notice = 5, Info = 6 };

// True when the descriptor is the stream that systemd connected to the journal: JOURNAL_STREAM
// ("device:inode") names that stream, and fd's own device and inode match it. A program started
// from a service's shell inherits the variable with other streams, which then do not match.
bool isJournalStream(int fd, std::string_view journalStream);

// The same for standard error, or standard output, and the environment's JOURNAL_STREAM.
bool standardErrorIsJournal();
bool standardOutputIsJournal();

// The longest line written to the journal, its "<N>" and line end included: well below the 48 KiB
// at which journald (LineMax) cuts a line and reads the rest as a line of its own.
inline constexpr size_t kJournalLineBytes = 32 * 1024;

// The text with "<N>" before each of its lines. Every line gets it: the journal reads each
// line as an entry of its own, and a line that began with a value's own "<0>" would otherwise
// be taken for an emergency. A line longer than kJournalLineBytes is cut to that length and ends
// with " [cut: N bytes in all]"; the rest of it is not written.
std::string withPriority(std::string_view text, Priority priority);
