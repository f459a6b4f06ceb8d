#pragma once

#include "text/Pacer.h"

#include <QString>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How texts travel on a connection. The model holds code page 1255 bytes; on a UTF-8
// connection they are converted on the way out (and the server's texts on the way back), on a
// single-byte connection they go unchanged.
enum class TextForm { Utf8, SingleByte };

struct ConnectionCharset {
    std::string name; // as the server names it, lower case
    TextForm form = TextForm::Utf8;
};

// The connection's character set for a configured name (empty: utf8mb4). Only UTF-8 and
// single-byte sets are accepted: in a multi-byte set such as gbk or sjis a quote or backslash
// byte can be the second half of a character, which would undo the escaping of values.
std::optional<ConnectionCharset> connectionCharset(std::string_view configuredName);

// How long the client waits for the server: to connect, and for each read or write of a
// statement. A server that accepts and never answers would otherwise hang the program for ever.
struct ConnectionTimeouts {
    unsigned connectSeconds = 10;
    unsigned statementSeconds = 60;
};

// The client library's number for "server has gone away", for records that could not be sent.
constexpr int kServerGoneError = 2006;
// The server's "Got a packet bigger than 'max_allowed_packet' bytes", also for a statement that
// is not sent because it is.
constexpr int kPacketTooLargeError = 1153;
// The server's "WSREP has not yet prepared node for application use": a cluster node outside the
// cluster's primary component, which refuses every statement for as long as it stays so.
constexpr int kNodeNotReadyError = 1047;

// The one connection to the database server.
class DbConnection final {
public:
    DbConnection();
    ~DbConnection();
    DbConnection(const DbConnection&) = delete;
    DbConnection& operator=(const DbConnection&) = delete;

    // Opens a new connection with host, user and password, and the port when it is not 0 (else
    // port, socket and TLS come from the client option files and the environment; an empty text
    // leaves the value to them), closing the one it replaces. Returns the library's error text,
    // in code page 1255, when it fails; the connection is then closed. The host name is looked
    // up within the connect timeout too, which bounds the whole attempt: the lookup, TCP, TLS, the
    // greeting, authentication and the statements sent while connecting, however slowly the
    // server sends (the database selected right after it counts too). When `stopDescriptor` (not -1) becomes
    // readable, the attempt ends at once and fails (wasStopped()).
    std::optional<std::string> connect(const ConnectionCharset& charset, const ConnectionTimeouts& timeouts,
        const QString& host, unsigned port, const QString& user, const QString& password,
        int stopDescriptor = -1);
    bool isOpen() const;
    const ConnectionCharset& charset() const { return m_charset; }
    // The clock that a connection attempt's limit is measured by (tests pass their own).
    void setSteadyClock(SteadyClock clock) { m_steadyClock = std::move(clock); }
    // The last connect() or selectDatabase() ended because its stop descriptor became readable.
    bool wasStopped() const { return m_stopped; }
    // Changes with every connection opened and every database selected: what was learned of a
    // table on the server holds for one session number only.
    unsigned long sessionNumber() const { return m_sessionNumber; }

    // The database name as code page 1255 bytes; true when it is selected. It ends at once, and
    // fails, when `stopDescriptor` becomes readable.
    bool selectDatabase(std::string_view name, int stopDescriptor = -1);

    // Sends one statement text (code page 1255) with its length; 0 on success. A statement
    // longer as sent than the server's max_allowed_packet fails unsent (kPacketTooLargeError),
    // and the connection stays.
    int query(std::string_view statement);
    // Runs a statement that gives rows (code page 1255 in, texts in code page 1255 out; NULL
    // as none); none when the statement fails.
    using Row = std::vector<std::optional<std::string>>;
    std::optional<std::vector<Row>> selectRows(std::string_view statement);
    // Fetches and frees whatever result set the last statement left.
    void discardResults();
    // The rows the last UPDATE matched, whether it changed them or not; none after an error.
    std::optional<unsigned long long> matchedRows() const;
    // The server's info text of the last statement in code page 1255; empty when none. It is
    // in the server's language: for the log, never to be read by the program.
    std::string info() const;

    // The warnings and notes the last statement drew.
    unsigned warningCount() const;

    // The error of the last statement: the library's or the server's number (0 for none) and
    // its text in code page 1255.
    int errorNumber() const;
    std::string errorText() const;
    // The number of the error with which the last connect() failed (0 when it did not).
    int connectErrorNumber() const { return m_connectError; }
    // True when the last statement failed because the connection is gone (or there is none).
    bool connectionLost() const;
    // The connection's socket, or -1: a stop signal may shut it down to end a statement at once.
    int socket() const;
    // The TCP port the connection went to (the option files or MYSQL_TCP_PORT may have chosen
    // it); 0 without a connection or over a local socket.
    unsigned port() const;

    // What a client must send to read statements as this connection does: the character set
    // and the session's sql_mode, one statement a line, each ended by ";".
    const std::string& sessionPrologue() const { return m_sessionPrologue; }
    // A statement text as this connection sends it: in UTF-8 on a UTF-8 connection.
    std::string wireText(std::string_view statement) const;
    // The length in bytes of wireText(statement).
    size_t wireLength(std::string_view statement) const;
    // The server's max_allowed_packet as this connection met it when it was made: no statement
    // may be longer, as sent. A statement that is fails, and the server drops the connection.
    unsigned long long maxPacket() const { return m_maxPacket; }

    // Batches of rows may go as arrays of values bound to one prepared statement, which the
    // server executes as one bulk operation: it announced that capability (MariaDB; MySQL does
    // not), and setArrayBinding did not switch it off.
    bool bindsArrays() const { return m_arrayCapable && m_arrayBinding; }
    // Off, the connection acts as one to a server without the capability: for comparing the forms.
    void setArrayBinding(bool allowed) { m_arrayBinding = allowed; }
    // How a value of an array is bound: as a text, or as an exact number that the server reads
    // as it reads the same digits written in a statement.
    enum class BoundAs : unsigned char { Text, Number };
    // Executes `statement` (code page 1255, one ? for each of `columns`) once for each row of
    // `values` (row after row, columns.size() values each, code page 1255 texts) as one bulk
    // operation. The statement is prepared once a connection and kept among the last few
    // prepared (the server bounds the prepared statements of all sessions together). 0 on
    // success; the error, info() and warningCount() then tell as after query(). The caller
    // keeps the whole within max_allowed_packet (kArrayValueFraming).
    int executeArray(std::string_view statement, const std::vector<BoundAs>& columns,
        const std::vector<std::string_view>& values);
    // The last executeArray failed before it sent rows: the server would not prepare its
    // statement (its bound on prepared statements reached, say).
    bool arrayNotPrepared() const { return m_arrayNotPrepared; }
    // A bound on what one value of executeArray adds to its packet beside its wireLength.
    static constexpr size_t kArrayValueFraming = 10;

    void close();

private:
    struct Handle;
    std::unique_ptr<Handle> m_handle;
    ConnectionCharset m_charset;
    std::string m_buffer;
    std::string m_sessionPrologue;
    bool m_stopped = false;
    int m_connectError = 0;
    SteadyClock m_steadyClock; // empty: the system's
    // The end of the last connect()'s attempt, which the database selected after it keeps to.
    std::optional<std::chrono::steady_clock::time_point> m_attemptDeadline;
    unsigned long long m_maxPacket = 0;
    std::string m_refusal; // why the last statement was not sent, if it was not
    // The last prepared statement's error, when it failed there rather than on the connection.
    int m_statementError = 0;
    std::string m_statementErrorText;
    bool m_arrayCapable = false;
    bool m_arrayBinding = true;
    bool m_arrayNotPrepared = false;
    // executeArray's values as sent, reused from execution to execution.
    std::string m_arrayBytes;
    std::vector<size_t> m_arrayOffsets;
    unsigned long m_sessionNumber = 0;
};
