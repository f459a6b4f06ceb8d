#pragma once

#include "db/DbConnection.h"
#include "model/KeyValueList.h"

#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The login, as the fields hold it; an empty text leaves the value to the client option files.
struct Credentials {
    QString host;
    QString user;
    QString password;
};

// One server of the host field's list: "host" or "host:port" ("[v6 address]:port"; an IPv6
// address without brackets is a host without port).
struct ServerAddress {
    QString host;
    unsigned port = 0; // 0: the client library's default
    // Why the entry names no server to try (a port that is not a number from 1 to 65535, no host
    // before the port); empty when it does.
    std::string problem;
};

// The servers the host field names, separated by commas, in order; blanks around an entry do not
// count. A field without a comma is one server, as it stands when it gives no port (an empty
// field leaves the host to the client option files).
std::vector<ServerAddress> serverAddresses(const QString& hostField);

// "user@host:3306" in code page 1255, as the CONNECTION log lines name a connection. The port
// in it is the one the server's entry gave, else the fixed 3306: the connection itself then takes
// whatever the client library's defaults say.
std::string connectionName(const QString& user, const ServerAddress& server);

// How far a connection attempt got.
enum class ConnectReached { Nothing, Server, Database };

struct ConnectOutcome {
    ConnectReached reached = ConnectReached::Nothing;
    // The client library's reason when no connection was made: trimmed, at most 200 characters
    // (with several servers, each one's, after its name).
    std::string error;
    // The server reached.
    ServerAddress server;
    // A stop cut the attempt short, or came before it: no further server was tried.
    bool stopped = false;
    // A server refused the user and password (access denied): sending them again is no use.
    bool loginRefused = false;
};

// The connection's character set that SETUP's SQLCHARSET names (utf8mb4 without it). Throws
// when it names one the connection cannot use safely.
ConnectionCharset configuredCharset(const std::optional<SettingsList>& settings);

// The timeouts that SETUP's SQLCONNECTTIMEOUT and SQLTIMEOUT give in whole seconds; a key that
// is missing or not a whole number above 0 keeps its default.
ConnectionTimeouts configuredTimeouts(const std::optional<SettingsList>& settings);

// How long a run may wait for its server, over all its reconnections together, once its
// connection is lost: SETUP's SQLRECONNECTTIMEOUT in whole seconds, 0 for a run that does not
// reconnect; a key that is missing or not a whole number of 0 or more keeps the default.
constexpr unsigned kDefaultReconnectSeconds = 300;
unsigned configuredReconnectSeconds(const std::optional<SettingsList>& settings);

// What step 3 connects with.
struct ConnectionSettings {
    ConnectionCharset charset;
    ConnectionTimeouts timeouts;
    // Readable once the program is asked to stop: no server is tried after that, and the
    // attempt under way ends at once. -1 for none.
    int stopDescriptor = -1;
};

// Step 3's work: connects with the login (closing the connection it replaces) to the first of
// its servers that answers and selects the database, a name in code page 1255. A server that
// answers but is not ready for statements (a cluster node that is not synced) counts as one that
// does not answer when another follows. A host entry whose port is not a number from 1 to 65535
// is refused without an attempt.
ConnectOutcome connectToServer(DbConnection& connection, const ConnectionSettings& settings,
    const Credentials& login, std::string_view database);
