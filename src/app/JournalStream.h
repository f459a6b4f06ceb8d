#pragma once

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

// The text with "<N>" before each of its lines. Every line gets it: the journal reads each
// line as an entry of its own, and a line that began with a value's own "<0>" would otherwise
// be taken for an emergency.
std::string withPriority(std::string_view text, Priority priority);
