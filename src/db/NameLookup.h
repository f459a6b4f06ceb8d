#pragma once

#include <string>

// How a host name's lookup ended.
struct NameLookup {
    enum class Outcome { Found, NotFound, TimedOut, Stopped };
    Outcome outcome = Outcome::Found;
    std::string error; // the resolver's reason when not found
};

// Looks a server's host name up as the client library would, but for at most `seconds`, and not
// beyond the moment `stopDescriptor` (when not -1) becomes readable: the client library waits for
// a name server as long as the resolver's own settings say (seconds per name server, several
// tries), with no way to end the wait. Numeric addresses, "localhost" (the Unix socket) and an
// empty host (the option files' host) are found at once.
NameLookup lookUpName(const std::string& host, unsigned seconds, int stopDescriptor);
