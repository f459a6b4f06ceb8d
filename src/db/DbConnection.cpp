#include "db/DbConnection.h"

#include "text/Blank.h"
#include "text/Cp1255.h"

#include <errmsg.h>
#include <mysql.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <stdexcept>

namespace {

// Character sets whose every character is one byte: a quote or backslash byte is always that
// character.
constexpr std::array kSingleByteSets = {
    "armscii8",
    "ascii",
    "cp1250",
    "cp1251",
    "cp1256",
    "cp1257",
    "cp850",
    "cp852",
    "cp866",
    "dec8",
    "geostd8",
    "greek",
    "hebrew",
    "hp8",
    "keybcs2",
    "koi8r",
    "koi8u",
    "latin1",
    "latin2",
    "latin5",
    "latin7",
    "macce",
    "macroman",
    "swe7",
    "tis620",
};
constexpr std::array kUtf8Sets = { "utf8", "utf8mb3", "utf8mb4" };

std::string lowerAscii(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The one value of a query that gives one (ASCII), or empty.
std::string sessionValue(MYSQL* mysql, std::string_view query)
{
    std::string value;
    if (mysql_real_query(mysql, query.data(), query.size()) != 0)
        return value;
    if (MYSQL_RES* result = mysql_store_result(mysql)) {
        if (MYSQL_ROW row = mysql_fetch_row(result); row && row[0])
            value = row[0];
        mysql_free_result(result);
    }
    return value;
}

} // namespace

std::optional<ConnectionCharset> connectionCharset(std::string_view configuredName)
{
    const std::string name = lowerAscii(text::trimmed(configuredName));
    if (name.empty())
        return ConnectionCharset { "utf8mb4", TextForm::Utf8 };
    for (const char* set : kUtf8Sets)
        if (name == set)
            return ConnectionCharset { name, TextForm::Utf8 };
    for (const char* set : kSingleByteSets)
        if (name == set)
            return ConnectionCharset { name, TextForm::SingleByte };
    return std::nullopt;
}

struct DbConnection::Handle {
    MYSQL* mysql = nullptr;
    ~Handle()
    {
        if (mysql)
            mysql_close(mysql);
    }
};

DbConnection::DbConnection() = default;
DbConnection::~DbConnection() = default;

std::optional<std::string> DbConnection::connect(const ConnectionCharset& charset,
    const ConnectionTimeouts& timeouts, const QString& host, unsigned port, const QString& user,
    const QString& password)
{
    close();
    m_charset = charset;
    auto handle = std::make_unique<Handle>();
    handle->mysql = mysql_init(nullptr);
    if (!handle->mysql)
        throw std::runtime_error("Out of memory for the database connection");
    MYSQL* mysql = handle->mysql;
    // Set before the option files are read, so that their connect-timeout, read-timeout and
    // write-timeout win.
    mysql_options(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &timeouts.connectSeconds);
    mysql_options(mysql, MYSQL_OPT_READ_TIMEOUT, &timeouts.statementSeconds);
    mysql_options(mysql, MYSQL_OPT_WRITE_TIMEOUT, &timeouts.statementSeconds);
    mysql_options(mysql, MYSQL_READ_DEFAULT_GROUP, "plinth");
    mysql_options(mysql, MYSQL_SET_CHARSET_NAME, charset.name.c_str());

    const auto toConnection = [&](const QString& text) {
        return charset.form == TextForm::Utf8 ? text.toStdString() : cp1255::encode(text);
    };
    const std::string hostBytes = toConnection(host);
    const std::string userBytes = toConnection(user);
    const std::string passwordBytes = toConnection(password);
    // An empty field passes no value, so that the option files can supply it.
    const auto orNull = [](const std::string& text) { return text.empty() ? nullptr : text.c_str(); };
    // With CLIENT_FOUND_ROWS the server counts the rows an UPDATE matched, not only those it
    // changed: the one count of an UPDATE's outcome that does not depend on the server's
    // language (its info text is translated by lc_messages).
    mysql_real_connect(mysql, orNull(hostBytes), orNull(userBytes), orNull(passwordBytes), nullptr, port,
        nullptr, CLIENT_FOUND_ROWS);
    if (mysql_errno(mysql) != 0) {
        std::string error = mysql_error(mysql);
        if (charset.form == TextForm::Utf8)
            error = cp1255::encode(QString::fromUtf8(error));
        return error;
    }
    // An option file's default-character-set is applied during the connect and would replace
    // the set asked for; insist on it.
    if (lowerAscii(mysql_character_set_name(mysql)) != charset.name
        && mysql_set_character_set(mysql, charset.name.c_str()) != 0)
        return "Could not set the connection's character set " + charset.name + ": " + mysql_error(mysql);
    // Values are escaped by doubling backslashes; under NO_BACKSLASH_ESCAPES the server would
    // keep both, so a value with a backslash would not land as read.
    if (mysql->server_status & SERVER_STATUS_NO_BACKSLASH_ESCAPES) {
        constexpr std::string_view restore = "SET SESSION sql_mode = TRIM(BOTH ',' FROM REPLACE(CONCAT(',', "
                                             "@@SESSION.sql_mode, ','), ',NO_BACKSLASH_ESCAPES,', ','))";
        if (mysql_real_query(mysql, restore.data(), restore.size()) != 0)
            return "Could not switch off NO_BACKSLASH_ESCAPES: " + std::string(mysql_error(mysql));
    }
    // The option files may switch on multi-statements or automatic reconnection. Neither may
    // hold: one statement text is one statement, and a reconnected session would lack the
    // settings above, where a lost connection must show as failed statements.
    if ((mysql->client_flag & CLIENT_MULTI_STATEMENTS)
        && mysql_set_server_option(mysql, MYSQL_OPTION_MULTI_STATEMENTS_OFF) != 0)
        return "Could not switch off multi-statements: " + std::string(mysql_error(mysql));
    const my_bool noReconnect = 0;
    mysql_options(mysql, MYSQL_OPT_RECONNECT, &noReconnect);
    m_sessionPrologue = "SET NAMES " + charset.name + ";\nSET SESSION sql_mode = '"
        + sessionValue(mysql, "SELECT @@SESSION.sql_mode") + "';\n";
    // Read on every connection: the nodes of a host list may differ. A server that does not say
    // gets the smallest value it could have been started with.
    const std::string maxPacket = sessionValue(mysql, "SELECT @@SESSION.max_allowed_packet");
    m_maxPacket = std::max(1024ull, std::strtoull(maxPacket.c_str(), nullptr, 10));
    m_handle = std::move(handle);
    ++m_sessionNumber;
    return std::nullopt;
}

bool DbConnection::isOpen() const
{
    return m_handle != nullptr;
}

bool DbConnection::selectDatabase(std::string_view name)
{
    if (!m_handle)
        return false;
    const std::string bytes = m_charset.form == TextForm::Utf8 ? cp1255::toUtf8(name) : std::string(name);
    ++m_sessionNumber;
    return mysql_select_db(m_handle->mysql, bytes.c_str()) == 0;
}

int DbConnection::query(std::string_view statement)
{
    if (!m_handle)
        return 1;
    m_refusal.clear();
    if (m_charset.form == TextForm::Utf8) {
        m_buffer = cp1255::toUtf8(statement);
        statement = m_buffer;
    }
    // The server would answer such a statement with an error and drop the connection, whether
    // the client then reads the error or finds the connection gone first; refused here, it fails
    // alone and the statements after it still reach the server.
    if (statement.size() + 1 > m_maxPacket) {
        m_refusal = "the statement is " + std::to_string(statement.size())
            + " bytes as sent, more than the server's max_allowed_packet of " + std::to_string(m_maxPacket)
            + " bytes: not sent";
        return 1;
    }
    return mysql_real_query(m_handle->mysql, statement.data(), statement.size());
}

std::optional<std::vector<DbConnection::Row>> DbConnection::selectRows(std::string_view statement)
{
    if (query(statement) != 0)
        return std::nullopt;
    MYSQL_RES* result = mysql_store_result(m_handle->mysql);
    if (!result)
        return std::nullopt;
    std::vector<Row> rows;
    const unsigned fields = mysql_num_fields(result);
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
        const unsigned long* lengths = mysql_fetch_lengths(result);
        Row& out = rows.emplace_back();
        for (unsigned i = 0; i < fields; ++i) {
            if (!row[i]) {
                out.emplace_back();
                continue;
            }
            const std::string text(row[i], lengths[i]);
            out.emplace_back(
                m_charset.form == TextForm::Utf8 ? cp1255::encode(QString::fromUtf8(text)) : text);
        }
    }
    mysql_free_result(result);
    return rows;
}

void DbConnection::discardResults()
{
    if (!m_handle)
        return;
    if (MYSQL_RES* used = mysql_use_result(m_handle->mysql))
        mysql_free_result(used);
    mysql_free_result(mysql_store_result(m_handle->mysql));
}

std::optional<unsigned long long> DbConnection::matchedRows() const
{
    if (!m_handle)
        return std::nullopt;
    const my_ulonglong count = mysql_affected_rows(m_handle->mysql);
    if (count == static_cast<my_ulonglong>(-1))
        return std::nullopt;
    return count;
}

std::string DbConnection::info() const
{
    if (!m_handle || !m_refusal.empty())
        return {};
    const char* text = mysql_info(m_handle->mysql);
    if (!text)
        return {};
    std::string info = text;
    const bool ascii
        = std::all_of(info.begin(), info.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (m_charset.form == TextForm::Utf8 && !ascii)
        return cp1255::encode(QString::fromUtf8(info));
    return info;
}

unsigned DbConnection::warningCount() const
{
    return m_handle ? mysql_warning_count(m_handle->mysql) : 0;
}

int DbConnection::errorNumber() const
{
    if (!m_refusal.empty())
        return kPacketTooLargeError;
    return m_handle ? static_cast<int>(mysql_errno(m_handle->mysql)) : CR_SERVER_GONE_ERROR;
}

std::string DbConnection::errorText() const
{
    if (!m_handle)
        return "not connected";
    if (!m_refusal.empty())
        return m_refusal;
    std::string text = mysql_error(m_handle->mysql);
    if (m_charset.form == TextForm::Utf8)
        return cp1255::encode(QString::fromUtf8(text));
    return text;
}

bool DbConnection::connectionLost() const
{
    switch (errorNumber()) {
    case CR_SERVER_GONE_ERROR:
    case CR_SERVER_LOST:
    case CR_CONNECTION_ERROR:
    case CR_CONN_HOST_ERROR:
    case CR_SERVER_LOST_EXTENDED:
        return true;
    default:
        return false;
    }
}

int DbConnection::socket() const
{
    return m_handle ? static_cast<int>(mysql_get_socket(m_handle->mysql)) : -1;
}

std::string DbConnection::wireText(std::string_view statement) const
{
    return m_charset.form == TextForm::Utf8 ? cp1255::toUtf8(statement) : std::string(statement);
}

size_t DbConnection::wireLength(std::string_view statement) const
{
    return m_charset.form == TextForm::Utf8 ? cp1255::utf8Length(statement) : statement.size();
}

void DbConnection::close()
{
    m_handle.reset();
}
