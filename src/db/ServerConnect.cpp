#include "db/ServerConnect.h"

#include "text/Blank.h"
#include "text/Cp1255.h"
#include "text/WholeNumber.h"

#include <stdexcept>

namespace {

constexpr size_t kErrorTextLimit = 200;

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

std::string connectionName(const Credentials& login)
{
    return cp1255::encode(login.user) + "@" + cp1255::encode(login.host) + ":3306";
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
    if (auto error
        = connection.connect(settings.charset, settings.timeouts, login.host, login.user, login.password)) {
        if (error->size() > kErrorTextLimit)
            error->resize(kErrorTextLimit);
        return { ConnectReached::Nothing, std::string(text::trimmed(*error)) };
    }
    if (!connection.selectDatabase(database))
        return { ConnectReached::Server, {} };
    return { ConnectReached::Database, {} };
}
