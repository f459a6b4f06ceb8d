#include "db/DbConnection.h"

#include "db/NameLookup.h"
#include "text/Blank.h"
#include "text/Cp1255.h"

#include <errmsg.h>
#include <mysql.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <poll.h>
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

// A whole connection attempt's time limit: the name lookup, TCP, TLS, the greeting,
// authentication and the statements sent while connecting together, whatever the server sends
// and however slowly. It is the connect timeout that the library ends up with (the option files'
// connect-timeout wins), read at the first wait, when the library has read them.
struct AttemptLimit {
    SteadyClock clock;
    std::chrono::steady_clock::time_point started;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    unsigned seconds = 0;
    bool reached = false;
};

// What a wait watches besides the socket: the stop descriptor (-1: none), and the attempt's
// limit while connecting.
struct Waiting {
    int stopDescriptor = -1;
    bool& stopped;
    AttemptLimit* attempt = nullptr;
};

// Waits for what a call of the client library's non-blocking interface waits for (`status`), or
// for the stop descriptor; returns the events that occurred. Once stopped, or once the attempt's
// limit is reached, every wait ends as if its time were up, so that the call fails at once.
int awaitEvents(MYSQL* mysql, int status, Waiting& waiting)
{
    AttemptLimit* const attempt = waiting.attempt;
    if (waiting.stopped || (attempt && attempt->reached))
        return MYSQL_WAIT_TIMEOUT;
    if (attempt && !attempt->deadline) {
        unsigned seconds = attempt->seconds;
        mysql_get_optionv(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &seconds);
        attempt->seconds = seconds;
        // 0 in an option file: the library's own waits, without a limit of the whole.
        attempt->deadline = seconds == 0 ? std::chrono::steady_clock::time_point::max()
                                         : attempt->started + std::chrono::seconds(seconds);
    }
    short events = 0;
    if (status & MYSQL_WAIT_READ)
        events |= POLLIN;
    if (status & MYSQL_WAIT_WRITE)
        events |= POLLOUT;
    if (status & MYSQL_WAIT_EXCEPT)
        events |= POLLPRI;
    // A descriptor of -1 is left alone by poll.
    pollfd watch[2]
        = { { static_cast<int>(mysql_get_socket(mysql)), events, 0 }, { waiting.stopDescriptor, POLLIN, 0 } };
    const bool timed = (status & MYSQL_WAIT_TIMEOUT) != 0;
    using Clock = std::chrono::steady_clock;
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    // The library's limit for this one wait, which restarts at every byte.
    const auto deadline = Clock::now() + milliseconds(timed ? mysql_get_timeout_value_ms(mysql) : 0);
    for (;;) {
        long long timeout = -1;
        if (timed)
            timeout = std::max<long long>(0, duration_cast<milliseconds>(deadline - Clock::now()).count());
        if (attempt && *attempt->deadline != Clock::time_point::max()) {
            const auto now = attempt->clock();
            if (now >= *attempt->deadline) {
                attempt->reached = true;
                return MYSQL_WAIT_TIMEOUT;
            }
            // Rounded up, so that a wait never ends a moment before the limit.
            const long long left = duration_cast<milliseconds>(*attempt->deadline - now).count() + 1;
            timeout = timeout < 0 ? left : std::min(timeout, left);
        }
        const int ready = ::poll(watch, 2, static_cast<int>(std::min<long long>(timeout, 1 << 30)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return MYSQL_WAIT_TIMEOUT;
        if (ready == 0) {
            // The library's own limit, or the attempt's, which the next round tells.
            if (timed && Clock::now() >= deadline)
                return MYSQL_WAIT_TIMEOUT;
            continue;
        }
        if (watch[1].revents != 0) {
            waiting.stopped = true;
            return MYSQL_WAIT_TIMEOUT;
        }
        int occurred = 0;
        if (watch[0].revents & (POLLIN | POLLERR | POLLHUP))
            occurred |= MYSQL_WAIT_READ;
        if (watch[0].revents & (POLLOUT | POLLERR | POLLHUP))
            occurred |= MYSQL_WAIT_WRITE;
        if (watch[0].revents & POLLPRI)
            occurred |= MYSQL_WAIT_EXCEPT;
        return occurred != 0 ? occurred : MYSQL_WAIT_TIMEOUT;
    }
}

// Drives one call of the non-blocking interface to its end: `step(events, first)` starts the call
// (first) or continues it with the events that occurred, and returns what it waits for next, 0
// when it is done.
template <typename Step> void drive(MYSQL* mysql, Waiting& waiting, Step step)
{
    int status = step(0, true);
    while (status != 0)
        status = step(awaitEvents(mysql, status, waiting), false);
}

// A statement sent while connecting, which a stop ends as well; 0 on success.
int queryWhileConnecting(MYSQL* mysql, std::string_view statement, Waiting& waiting)
{
    int result = 1;
    drive(mysql, waiting, [&](int events, bool first) {
        return first ? mysql_real_query_start(&result, mysql, statement.data(), statement.size())
                     : mysql_real_query_cont(&result, mysql, events);
    });
    return result;
}

// The one value of a query that gives one (ASCII), or empty; a stop ends it as well.
std::string sessionValue(MYSQL* mysql, std::string_view query, Waiting& waiting)
{
    std::string value;
    if (queryWhileConnecting(mysql, query, waiting) != 0)
        return value;
    MYSQL_RES* result = nullptr;
    drive(mysql, waiting, [&](int events, bool first) {
        return first ? mysql_store_result_start(&result, mysql)
                     : mysql_store_result_cont(&result, mysql, events);
    });
    if (result) {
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

namespace {

// How many prepared statements a connection keeps: a run uses one or a few (one for each set of
// columns its records fill), and the server's max_prepared_stmt_count bounds those of every
// session together.
constexpr size_t kPreparedKept = 8;

} // namespace

struct DbConnection::Handle {
    MYSQL* mysql = nullptr;
    // The prepared statements of the session, the most recently used last.
    struct Prepared {
        std::string text;
        MYSQL_STMT* statement = nullptr;
    };
    std::vector<Prepared> prepared;

    ~Handle()
    {
        for (Prepared& p : prepared)
            mysql_stmt_close(p.statement);
        if (mysql)
            mysql_close(mysql);
    }
};

DbConnection::DbConnection() = default;
DbConnection::~DbConnection() = default;

std::optional<std::string> DbConnection::connect(const ConnectionCharset& charset,
    const ConnectionTimeouts& timeouts, const QString& host, unsigned port, const QString& user,
    const QString& password, int stopDescriptor)
{
    close();
    m_stopped = false;
    m_connectError = 0;
    m_attemptDeadline.reset();
    AttemptLimit attempt { m_steadyClock ? m_steadyClock : SteadyClock(std::chrono::steady_clock::now), {},
        {}, timeouts.connectSeconds };
    attempt.started = attempt.clock();
    Waiting waiting { stopDescriptor, m_stopped, &attempt };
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
    // Connecting goes through the non-blocking interface, so that a stop ends an attempt at once;
    // statements later block as before.
    mysql_options(mysql, MYSQL_OPT_NONBLOCK, nullptr);

    const auto toConnection = [&](const QString& text) {
        return charset.form == TextForm::Utf8 ? text.toStdString() : cp1255::encode(text);
    };
    const std::string hostBytes = toConnection(host);
    const std::string userBytes = toConnection(user);
    const std::string passwordBytes = toConnection(password);
    // An empty field passes no value, so that the option files can supply it.
    const auto orNull = [](const std::string& text) { return text.empty() ? nullptr : text.c_str(); };
    const auto stoppedError = [this] {
        m_stopped = true;
        return std::string("the attempt was stopped");
    };
    // The attempt's limit reached: the library's error says where it was.
    const auto limitError = [&] {
        std::string error = mysql_error(mysql);
        if (charset.form == TextForm::Utf8)
            error = cp1255::encode(QString::fromUtf8(error));
        return "The server did not finish the connection within " + std::to_string(attempt.seconds) + " s ("
            + (attempt.seconds == timeouts.connectSeconds ? "SQLCONNECTTIMEOUT"
                                                          : "the option files' connect-timeout")
            + ")" + (error.empty() ? std::string() : ": " + error);
    };
    // The client library looks the name up without a bound of its own; a name server that does not
    // answer would hold the attempt for the resolver's whole timeout, beyond the connect timeout and
    // a stop. The name itself still goes to the library, which checks the server's certificate
    // against it.
    const NameLookup lookup = lookUpName(hostBytes, timeouts.connectSeconds, stopDescriptor);
    switch (lookup.outcome) {
    case NameLookup::Outcome::Found:
        break;
    case NameLookup::Outcome::Stopped:
        return stoppedError();
    case NameLookup::Outcome::TimedOut:
        return cp1255::encode(QString::fromStdString("Unknown server host '" + hostBytes
            + "': the name server did not answer within " + std::to_string(timeouts.connectSeconds) + " s"));
    case NameLookup::Outcome::NotFound:
        return cp1255::encode(
            QString::fromStdString("Unknown server host '" + hostBytes + "' (" + lookup.error + ")"));
    }
    // With CLIENT_FOUND_ROWS the server counts the rows an UPDATE matched, not only those it
    // changed: the one count of an UPDATE's outcome that does not depend on the server's
    // language (its info text is translated by lc_messages).
    MYSQL* connected = nullptr;
    drive(mysql, waiting, [&](int events, bool first) {
        return first ? mysql_real_connect_start(&connected, mysql, orNull(hostBytes), orNull(userBytes),
                   orNull(passwordBytes), nullptr, port, nullptr, CLIENT_FOUND_ROWS)
                     : mysql_real_connect_cont(&connected, mysql, events);
    });
    if (m_stopped)
        return stoppedError();
    if (attempt.reached)
        return limitError();
    if (!connected || mysql_errno(mysql) != 0) {
        m_connectError = static_cast<int>(mysql_errno(mysql));
        std::string error = mysql_error(mysql);
        if (charset.form == TextForm::Utf8)
            error = cp1255::encode(QString::fromUtf8(error));
        return error;
    }
    // An option file's default-character-set is applied during the connect and would replace
    // the set asked for; insist on it.
    if (lowerAscii(mysql_character_set_name(mysql)) != charset.name) {
        int failed = 1;
        drive(mysql, waiting, [&](int events, bool first) {
            return first ? mysql_set_character_set_start(&failed, mysql, charset.name.c_str())
                         : mysql_set_character_set_cont(&failed, mysql, events);
        });
        if (m_stopped)
            return stoppedError();
        if (attempt.reached)
            return limitError();
        if (failed != 0)
            return "Could not set the connection's character set " + charset.name + ": " + mysql_error(mysql);
    }
    // Values are escaped by doubling backslashes; under NO_BACKSLASH_ESCAPES the server would
    // keep both, so a value with a backslash would not land as read.
    if (mysql->server_status & SERVER_STATUS_NO_BACKSLASH_ESCAPES) {
        constexpr std::string_view restore = "SET SESSION sql_mode = TRIM(BOTH ',' FROM REPLACE(CONCAT(',', "
                                             "@@SESSION.sql_mode, ','), ',NO_BACKSLASH_ESCAPES,', ','))";
        const int failed = queryWhileConnecting(mysql, restore, waiting);
        if (m_stopped)
            return stoppedError();
        if (attempt.reached)
            return limitError();
        if (failed != 0)
            return "Could not switch off NO_BACKSLASH_ESCAPES: " + std::string(mysql_error(mysql));
    }
    // The option files may switch on multi-statements or automatic reconnection. Neither may
    // hold: one statement text is one statement, and a reconnected session would lack the
    // settings above, where a lost connection must show as failed statements.
    if (mysql->client_flag & CLIENT_MULTI_STATEMENTS) {
        int failed = 1;
        drive(mysql, waiting, [&](int events, bool first) {
            return first ? mysql_set_server_option_start(&failed, mysql, MYSQL_OPTION_MULTI_STATEMENTS_OFF)
                         : mysql_set_server_option_cont(&failed, mysql, events);
        });
        if (m_stopped)
            return stoppedError();
        if (attempt.reached)
            return limitError();
        if (failed != 0)
            return "Could not switch off multi-statements: " + std::string(mysql_error(mysql));
    }
    const my_bool noReconnect = 0;
    mysql_options(mysql, MYSQL_OPT_RECONNECT, &noReconnect);
    // The session's sql_mode: flag names only, which need no quoting.
    const std::string mode = sessionValue(mysql, "SELECT @@SESSION.sql_mode", waiting);
    // Read on every connection: the nodes of a host list may differ. A server that does not say
    // gets the smallest value it could have been started with.
    const std::string maxPacket = sessionValue(mysql, "SELECT @@SESSION.max_allowed_packet", waiting);
    if (m_stopped)
        return stoppedError();
    // A value not read in time is no value: the session is given up.
    if (attempt.reached)
        return limitError();
    m_sessionPrologue = "SET NAMES " + charset.name + ";\nSET SESSION sql_mode = '" + mode + "';\n";
    m_maxPacket = std::max(1024ull, std::strtoull(maxPacket.c_str(), nullptr, 10));
    unsigned long extended = 0;
    mariadb_get_infov(mysql, MARIADB_CONNECTION_EXTENDED_SERVER_CAPABILITIES, &extended);
    m_arrayCapable = (extended & (MARIADB_CLIENT_STMT_BULK_OPERATIONS >> 32)) != 0;
    m_handle = std::move(handle);
    ++m_sessionNumber;
    // The database selected next is part of the attempt.
    if (*attempt.deadline != std::chrono::steady_clock::time_point::max())
        m_attemptDeadline = *attempt.deadline;
    return std::nullopt;
}

bool DbConnection::isOpen() const
{
    return m_handle != nullptr;
}

bool DbConnection::selectDatabase(std::string_view name, int stopDescriptor)
{
    m_stopped = false;
    if (!m_handle)
        return false;
    const std::string bytes = m_charset.form == TextForm::Utf8 ? cp1255::toUtf8(name) : std::string(name);
    ++m_sessionNumber;
    int failed = 1;
    MYSQL* mysql = m_handle->mysql;
    // Right after connect(), within what is left of its attempt's limit.
    std::optional<AttemptLimit> attempt;
    if (m_attemptDeadline) {
        attempt = AttemptLimit { m_steadyClock ? m_steadyClock : SteadyClock(std::chrono::steady_clock::now),
            {}, *m_attemptDeadline };
        m_attemptDeadline.reset();
    }
    Waiting waiting { stopDescriptor, m_stopped, attempt ? &*attempt : nullptr };
    drive(mysql, waiting, [&](int events, bool first) {
        return first ? mysql_select_db_start(&failed, mysql, bytes.c_str())
                     : mysql_select_db_cont(&failed, mysql, events);
    });
    return failed == 0 && !m_stopped && !(attempt && attempt->reached);
}

int DbConnection::query(std::string_view statement)
{
    if (!m_handle)
        return 1;
    m_refusal.clear();
    m_statementError = 0;
    if (m_charset.form == TextForm::Utf8) {
        m_buffer.clear();
        cp1255::appendUtf8(m_buffer, statement);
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

int DbConnection::executeArray(std::string_view statement, const std::vector<BoundAs>& columns,
    const std::vector<std::string_view>& values)
{
    if (!m_handle)
        return 1;
    m_refusal.clear();
    m_statementError = 0;
    m_arrayNotPrepared = false;
    const size_t width = columns.size();
    const size_t rows = width == 0 ? 0 : values.size() / width;
    if (rows == 0 || rows * width != values.size())
        throw std::logic_error("executeArray: values do not fill whole rows");
    MYSQL* mysql = m_handle->mysql;
    const auto failed = [&](MYSQL_STMT* prepared) {
        m_statementError = static_cast<int>(mysql_stmt_errno(prepared));
        m_statementErrorText = mysql_stmt_error(prepared);
        if (m_charset.form == TextForm::Utf8)
            m_statementErrorText = cp1255::encode(QString::fromUtf8(m_statementErrorText));
        return m_statementError != 0 ? m_statementError : 1;
    };

    auto& kept = m_handle->prepared;
    auto found = std::find_if(
        kept.begin(), kept.end(), [&](const Handle::Prepared& p) { return p.text == statement; });
    if (found == kept.end()) {
        if (kept.size() >= kPreparedKept) {
            mysql_stmt_close(kept.front().statement);
            kept.erase(kept.begin());
        }
        MYSQL_STMT* prepared = mysql_stmt_init(mysql);
        if (!prepared)
            throw std::runtime_error("Out of memory for a prepared statement");
        const std::string text = wireText(statement);
        if (mysql_stmt_prepare(prepared, text.data(), text.size()) != 0) {
            const int result = failed(prepared);
            mysql_stmt_close(prepared);
            m_arrayNotPrepared = !connectionLost();
            return result;
        }
        kept.push_back({ std::string(statement), prepared });
    } else {
        std::rotate(found, found + 1, kept.end());
    }
    MYSQL_STMT* prepared = kept.back().statement;

    // The values as sent, one after another; then pointers to them, column by column.
    m_arrayBytes.clear();
    m_arrayOffsets.clear();
    m_arrayOffsets.reserve(values.size() + 1);
    for (const std::string_view value : values) {
        m_arrayOffsets.push_back(m_arrayBytes.size());
        if (m_charset.form == TextForm::Utf8)
            cp1255::appendUtf8(m_arrayBytes, value);
        else
            m_arrayBytes += value;
    }
    m_arrayOffsets.push_back(m_arrayBytes.size());
    std::vector<std::vector<char*>> pointers(width, std::vector<char*>(rows));
    std::vector<std::vector<unsigned long>> lengths(width, std::vector<unsigned long>(rows));
    for (size_t row = 0; row < rows; ++row)
        for (size_t column = 0; column < width; ++column) {
            const size_t at = row * width + column;
            pointers[column][row] = m_arrayBytes.data() + m_arrayOffsets[at];
            lengths[column][row] = static_cast<unsigned long>(m_arrayOffsets[at + 1] - m_arrayOffsets[at]);
        }
    std::vector<MYSQL_BIND> binds(width);
    for (size_t column = 0; column < width; ++column) {
        MYSQL_BIND& bind = binds[column];
        std::memset(&bind, 0, sizeof bind);
        bind.buffer_type = columns[column] == BoundAs::Number ? MYSQL_TYPE_NEWDECIMAL : MYSQL_TYPE_STRING;
        bind.buffer = pointers[column].data();
        bind.length = lengths[column].data();
    }
    unsigned int size = static_cast<unsigned int>(rows);
    if (mysql_stmt_attr_set(prepared, STMT_ATTR_ARRAY_SIZE, &size) != 0
        || mysql_stmt_bind_param(prepared, binds.data()) != 0 || mysql_stmt_execute(prepared) != 0)
        return failed(prepared);
    return 0;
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
    if (m_statementError != 0)
        return m_statementError;
    return m_handle ? static_cast<int>(mysql_errno(m_handle->mysql)) : CR_SERVER_GONE_ERROR;
}

std::string DbConnection::errorText() const
{
    if (!m_handle)
        return "not connected";
    if (!m_refusal.empty())
        return m_refusal;
    if (m_statementError != 0)
        return m_statementErrorText;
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

unsigned DbConnection::port() const
{
    unsigned port = 0;
    if (m_handle && mariadb_get_infov(m_handle->mysql, MARIADB_CONNECTION_PORT, &port) != 0)
        port = 0;
    return port;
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
