#include "db/ServerConnect.h"

#include "text/Blank.h"
#include "text/Cp1255.h"
#include "text/WholeNumber.h"

#include <QStringList>

#include <algorithm>
#include <stdexcept>

namespace {

constexpr size_t kErrorTextLimit = 200;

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
    const auto on = connection.selectRows("SELECT @@GLOBAL.wsrep_on");
    if (!on || on->empty() || on->front().empty() || on->front().front() != "1")
        return false;
    const auto ready = connection.selectRows("SHOW STATUS LIKE 'wsrep_ready'");
    return ready && !ready->empty() && ready->front().size() == 2 && ready->front()[1] != "ON";
}

// "host:port" with a port of digits only; "[address]:port" for an IPv6 address. Anything else is
// a host as it stands.
ServerAddress serverAddress(const QString& entry)
{
    const auto port = [](const QString& digits) -> unsigned {
        bool ok = false;
        const unsigned number = digits.toUInt(&ok);
        const bool onlyDigits
            = std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit(); });
        return ok && onlyDigits && number > 0 && number <= 65535 ? number : 0;
    };
    if (entry.startsWith(u'[')) {
        const qsizetype close = entry.indexOf(u"]:");
        if (close > 1)
            if (const unsigned number = port(entry.mid(close + 2)))
                return { entry.mid(1, close - 1), number };
        return { entry, 0 };
    }
    const qsizetype colon = entry.indexOf(u':');
    if (colon > 0 && colon == entry.lastIndexOf(u':'))
        if (const unsigned number = port(entry.mid(colon + 1)))
            return { entry.left(colon), number };
    return { entry, 0 };
}

} // namespace

ConnectionCharset configuredCharset(const std::optional<SettingsList>& settings)
{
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
    if (!hostField.contains(u','))
        return { serverAddress(hostField) };
    std::vector<ServerAddress> servers;
    for (const QString& entry : hostField.split(u',', Qt::SkipEmptyParts))
        if (const QString host = entry.trimmed(); !host.isEmpty())
            servers.push_back(serverAddress(host));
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
    const auto seconds = [&](std::string_view key, unsigned& into) {
        if (const std::optional<int> value = parseWholeNumber(settings->value(key)); value && *value > 0)
            into = static_cast<unsigned>(*value);
    };
    seconds("SQLCONNECTTIMEOUT", timeouts.connectSeconds);
    seconds("SQLTIMEOUT", timeouts.statementSeconds);
    return timeouts;
}

ConnectOutcome connectToServer(DbConnection& connection, const ConnectionSettings& settings,
    const Credentials& login, std::string_view database)
{
    const std::vector<ServerAddress> servers = serverAddresses(login.host);
    if (servers.size() == 1) {
        const ServerAddress& server = servers.front();
        if (auto error = connection.connect(
                settings.charset, settings.timeouts, server.host, server.port, login.user, login.password))
            return { ConnectReached::Nothing, limitedError(*error), server };
        if (!connection.selectDatabase(database))
            return { ConnectReached::Server, {}, server };
        return { ConnectReached::Database, {}, server };
    }
    std::string errors;
    for (size_t at = 0; at < servers.size(); ++at) {
        const ServerAddress& server = servers[at];
        const bool last = at + 1 == servers.size();
        const std::string name = cp1255::encode(server.host)
            + (server.port == 0 ? std::string() : ":" + std::to_string(server.port));
        if (auto error = connection.connect(
                settings.charset, settings.timeouts, server.host, server.port, login.user, login.password)) {
            errors += (errors.empty() ? "" : "; ") + name + ": " + limitedError(*error);
            continue;
        }
        if (!connection.selectDatabase(database)) {
            if (connection.errorNumber() != kNodeNotReadyError || last)
                return { ConnectReached::Server, {}, server };
            errors += (errors.empty() ? "" : "; ") + name + ": " + limitedError(connection.errorText());
        } else if (last || !nodeNotReady(connection)) {
            return { ConnectReached::Database, {}, server };
        } else {
            errors += (errors.empty() ? "" : "; ") + name
                + ": a cluster node outside the cluster's primary component";
        }
        connection.close();
    }
    return { ConnectReached::Nothing, errors, {} };
}
