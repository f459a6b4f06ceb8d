/*
 * Turns the host field and the settings into servers, timeouts and a character set, then connects
 * to the first usable server and selects the database. The host field is split into entries, each
 * parsed into a host, a port and possibly a problem that keeps it from being tried. With several
 * entries, failures are gathered into one text while the search moves on; a stop request ends it
 * at once. The connection object is shared by all attempts, so it is closed before moving on from
 * a server that had accepted it.
 */
#include "db/ServerConnect.h"

#include "text/Blank.h"
#include "text/Cp1255.h"
#include "text/WholeNumber.h"

#include <QStringList>

#include <algorithm>
#include <poll.h>
#include <stdexcept>

namespace {

constexpr size_t kErrorTextLimit = 200;

// The cut comes before the trim, so a blank left at the cut goes too and the result may be shorter
// than 200 bytes.
std::string limitedError(std::string error)
{
    if (error.size() > kErrorTextLimit)
        error.resize(kErrorTextLimit);
    return std::string(text::trimmed(error));
}

// A cluster node outside the cluster's primary component accepts connections and the database's
// selection but refuses statements (1047). A server that is no cluster node is always ready.
bool nodeNotReady(DbConnection& connection)
{
    // A query that fails or gives no row counts as ready, so only a clear answer makes the search
    // pass a server over.
    const auto on = connection.selectRows("SELECT @@GLOBAL.wsrep_on");
    if (!on || on->empty() || on->front().empty() || on->front().front() != "1")
        return false;
    const auto ready = connection.selectRows("SHOW STATUS LIKE 'wsrep_ready'");
    return ready && !ready->empty() && ready->front().size() == 2 && ready->front()[1] != "ON";
}

bool stopRequested(int stopDescriptor)
{
    if (stopDescriptor < 0)
        return false;
    // A timeout of 0 makes poll return at once. Nothing is read from the descriptor, so a stop
    // stays visible to later checks; a poll that fails counts as no stop.
    pollfd watch { stopDescriptor, POLLIN, 0 };
    return ::poll(&watch, 1, 0) > 0;
}

// "host:port" with a port of digits only; "[address]:port" for an IPv6 address, which without
// brackets is a host as it stands (it has more than one colon). A port that is no number from 1 to
// 65535 makes the entry one that is not tried: a host name has no colon, and the client library
// would only look the whole entry up as one.
ServerAddress serverAddress(const QString& entry)
{
    // Gives 0 for a port that cannot be used. The digit check is needed because toUInt also takes
    // a sign, as in "+80"; an empty text passes the digit check but fails toUInt, so "db:" is
    // refused as well.
    const auto port = [](const QString& digits) -> unsigned {
        bool ok = false;
        const unsigned number = digits.toUInt(&ok);
        const bool onlyDigits
            = std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit(); });
        return ok && onlyDigits && number > 0 && number <= 65535 ? number : 0;
    };
    const auto refused = [&](const char* why) {
        return ServerAddress { entry, 0, "the host entry '" + cp1255::encode(entry) + "' " + why };
    };
    const char* badPort = "has a port that is not a number from 1 to 65535";
    if (entry.startsWith(u'[')) {
        // "[::1]:3307" has its "]:" at 4: the host is the 3 characters from 1, "::1", and the port
        // starts at 6.
        const qsizetype close = entry.indexOf(u"]:");
        if (close < 0)
            return { entry, 0, {} };
        const unsigned number = port(entry.mid(close + 2));
        if (number == 0)
            return refused(badPort);
        if (close == 1)
            return refused("names no host before its port");
        return { entry.mid(1, close - 1), number, {} };
    }
    const qsizetype colon = entry.indexOf(u':');
    // Two different colon positions mean an IPv6 address without brackets, so "::1" is kept whole,
    // while "db:3307" splits at 2.
    if (colon < 0 || colon != entry.lastIndexOf(u':'))
        return { entry, 0, {} };
    const unsigned number = port(entry.mid(colon + 1));
    if (number == 0)
        return refused(badPort);
    if (colon == 0)
        return refused("names no host before its port");
    return { entry.left(colon), number, {} };
}

} // namespace

ConnectionCharset configuredCharset(const std::optional<SettingsList>& settings)
{
    // Missing settings and a missing key both reach connectionCharset as an empty name.
    const std::string name = settings ? settings->value("SQLCHARSET") : std::string();
    const auto charset = connectionCharset(name);
    if (!charset)
        throw std::runtime_error("SQLCHARSET " + name
            + " is not a character set the connection can use: name utf8mb4, utf8 "
              "or a single-byte set such as latin1 or hebrew");
    return *charset;
}

std::vector<ServerAddress> serverAddresses(const QString& hostField)
{
    // Without a comma the text is not trimmed or dropped even when empty, unlike the entries of a
    // list.
    if (!hostField.contains(u','))
        return { serverAddress(hostField) };
    std::vector<ServerAddress> servers;
    for (const QString& entry : hostField.split(u',', Qt::SkipEmptyParts))
        if (const QString host = entry.trimmed(); !host.isEmpty())
            servers.push_back(serverAddress(host));
    // A field of commas and blanks only still gives one entry, with an empty host and port 0. The
    // result is thus never empty, which connectToServer relies on when it takes the last server as
    // the end of its search.
    if (servers.empty())
        servers.push_back({});
    return servers;
}

std::string connectionName(const QString& user, const ServerAddress& server)
{
    return cp1255::encode(user) + "@" + cp1255::encode(server.host) + ":"
        + std::to_string(server.port == 0 ? 3306 : server.port);
}

ConnectionTimeouts configuredTimeouts(const std::optional<SettingsList>& settings)
{
    ConnectionTimeouts timeouts;
    if (!settings)
        return timeouts;
    // Writes only a value above 0, so a missing, malformed, zero or negative setting leaves the
    // default already in the field.
    const auto seconds = [&](std::string_view key, unsigned& into) {
        if (const std::optional<int> value = parseWholeNumber(settings->value(key)); value && *value > 0)
            into = static_cast<unsigned>(*value);
    };
    seconds("SQLCONNECTTIMEOUT", timeouts.connectSeconds);
    seconds("SQLTIMEOUT", timeouts.statementSeconds);
    return timeouts;
}

unsigned configuredReconnectSeconds(const std::optional<SettingsList>& settings)
{
    if (!settings)
        return kDefaultReconnectSeconds;
    const std::optional<int> value = parseWholeNumber(settings->value("SQLRECONNECTTIMEOUT"));
    // Unlike the timeouts above, 0 is accepted here, since it means that the run does not
    // reconnect.
    return value && *value >= 0 ? static_cast<unsigned>(*value) : kDefaultReconnectSeconds;
}

namespace {

// The server's answers to a user and password it does not take.
bool refusesLogin(int error)
{
    constexpr int kAccessDenied = 1045; // ER_ACCESS_DENIED_ERROR
    constexpr int kAccessDeniedNoPassword = 1698; // ER_ACCESS_DENIED_NO_PASSWORD_ERROR
    return error == kAccessDenied || error == kAccessDeniedNoPassword;
}

} // namespace

// Tries the servers in order and reports how far it got. Database means the connection is open
// with the database selected; Server means it is open but the selection failed, with the reason
// left in the connection rather than in the outcome; Nothing carries the reason in the outcome's
// error.
ConnectOutcome connectToServer(DbConnection& connection, const ConnectionSettings& settings,
    const Credentials& login, std::string_view database)
{
    const std::vector<ServerAddress> servers = serverAddresses(login.host);
    // Closes the connection even when the stop came before an attempt, so a stopped outcome never
    // leaves one open.
    const auto stopped = [&](const ServerAddress& server) {
        connection.close();
        return ConnectOutcome { ConnectReached::Nothing, "connecting was stopped", server, true };
    };
    // A single server has no other to fall back on: its error is given without a name before it,
    // and cluster readiness is not checked.
    if (servers.size() == 1) {
        const ServerAddress& server = servers.front();
        if (!server.problem.empty())
            return { ConnectReached::Nothing, server.problem, server };
        if (stopRequested(settings.stopDescriptor))
            return stopped(server);
        if (auto error = connection.connect(settings.charset, settings.timeouts, server.host, server.port,
                login.user, login.password, settings.stopDescriptor)) {
            // The stop is tested before the error is used, so that an attempt cut short is not
            // reported as a server failure or a refused login.
            if (connection.wasStopped())
                return stopped(server);
            ConnectOutcome failed { ConnectReached::Nothing, limitedError(*error), server };
            failed.loginRefused = refusesLogin(connection.connectErrorNumber());
            return failed;
        }
        if (!connection.selectDatabase(database, settings.stopDescriptor))
            return connection.wasStopped() ? stopped(server)
                                           : ConnectOutcome { ConnectReached::Server, {}, server };
        return { ConnectReached::Database, {}, server };
    }
    std::string errors;
    bool loginRefused = false;
    for (size_t at = 0; at < servers.size(); ++at) {
        const ServerAddress& server = servers[at];
        // No attempt starts once a stop has come.
        if (stopRequested(settings.stopDescriptor))
            return stopped(server);
        const bool last = at + 1 == servers.size();
        const std::string name = cp1255::encode(server.host)
            + (server.port == 0 ? std::string() : ":" + std::to_string(server.port));
        // A malformed entry adds its reason and is passed over; the servers after it are still
        // tried.
        if (!server.problem.empty()) {
            errors += (errors.empty() ? "" : "; ") + server.problem;
            continue;
        }
        if (auto error = connection.connect(settings.charset, settings.timeouts, server.host, server.port,
                login.user, login.password, settings.stopDescriptor)) {
            if (connection.wasStopped())
                return stopped(server);
            // Once set, this stays set: a refusal by the first server is still reported when the
            // second merely times out.
            loginRefused = loginRefused || refusesLogin(connection.connectErrorNumber());
            errors += (errors.empty() ? "" : "; ") + name + ": " + limitedError(*error);
            continue;
        }
        if (!connection.selectDatabase(database, settings.stopDescriptor)) {
            if (connection.wasStopped())
                return stopped(server);
            // Only a node that is not ready is worth passing over. Another refusal, such as an
            // unknown database, is returned at once with the connection left open, and so is any
            // refusal by the last server.
            if (connection.errorNumber() != kNodeNotReadyError || last)
                return { ConnectReached::Server, {}, server };
            errors += (errors.empty() ? "" : "; ") + name + ": " + limitedError(connection.errorText());
        } else if (last || !nodeNotReady(connection)) {
            // The last server is taken without asking whether it is ready, as none follows it.
            return { ConnectReached::Database, {}, server };
        } else {
            errors += (errors.empty() ? "" : "; ") + name
                + ": a cluster node outside the cluster's primary component";
        }
        // Reached only when another server follows: this one accepted the connection but cannot
        // run statements yet.
        connection.close();
    }
    // Each server failed to connect or had an unusable entry, so no single server is named in the
    // outcome.
    ConnectOutcome failed { ConnectReached::Nothing, errors, {} };
    failed.loginRefused = loginRefused;
    return failed;
}
