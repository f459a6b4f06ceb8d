#pragma once

#include "db/DbConnection.h"
#include "model/KeyValueList.h"

#include <QString>
#include <optional>
#include <string>
#include <string_view>

// The login, as the fields hold it; an empty text leaves the value to the client option files.
struct Credentials {
    QString host;
    QString user;
    QString password;
};

// "user@host:3306" in code page 1255, as the CONNECTION log lines name a connection. The port
// in it is fixed: the connection itself takes whatever the client library's defaults say.
std::string connectionName(const Credentials& login);

// How far a connection attempt got.
enum class ConnectReached { Nothing, Server, Database };

struct ConnectOutcome {
    ConnectReached reached = ConnectReached::Nothing;
    // The client library's reason when no connection was made: trimmed, at most 200 characters.
    std::string error;
};

// The connection's character set that SETUP's SQLCHARSET names (utf8mb4 without it). Throws
// when it names one the connection cannot use safely.
ConnectionCharset configuredCharset(const std::optional<SettingsList>& settings);

// The timeouts that SETUP's SQLCONNECTTIMEOUT and SQLTIMEOUT give in whole seconds; a key that
// is missing or not a whole number above 0 keeps its default.
ConnectionTimeouts configuredTimeouts(const std::optional<SettingsList>& settings);

// What step 3 connects with.
struct ConnectionSettings {
    ConnectionCharset charset;
    ConnectionTimeouts timeouts;
};

// Step 3's work: connects with the login (closing the connection it replaces) and selects the
// database, a name in code page 1255.
ConnectOutcome connectToServer(DbConnection& connection, const ConnectionSettings& settings,
    const Credentials& login, std::string_view database);
