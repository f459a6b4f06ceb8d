#include "db/BatchWriter.h"

#include "db/DbConnection.h"
#include "db/RecordWriter.h"
#include "db/SqlStatement.h"
#include "db/StoredKey.h"
#include "model/RecordModel.h"

#include <algorithm>
#include <cctype>
#include <chrono>

namespace {

// No record, where an index of one is asked.
constexpr size_t kNone = static_cast<size_t>(-1);

// A batch larger than this goes as several statements in its one transaction: the server
// starts on a statement only once it has the whole of it.
constexpr size_t kStatementBytes = 4u << 20;

// The longest statement that a connection may send, as sent: the server's max_allowed_packet
// counts the command's byte and its own framing too.
size_t packetLimit(unsigned long long maxPacket)
{
    return static_cast<size_t>(maxPacket > 4096 ? maxPacket - 1024 : maxPacket / 2);
}

// A value that a number column of the same type stores as the UPDATE's assignment would.
bool isExactNumber(const std::string& columnType)
{
    static const std::vector<std::string> types { "tinyint", "smallint", "mediumint", "int", "bigint",
        "decimal" };
    return std::find(types.begin(), types.end(), columnType) != types.end();
}

// The numbers of the server's info text "Records: R  Duplicates: D  Warnings: W": its words
// follow the server's language, the order of the numbers does not.
std::vector<unsigned long long> infoNumbers(const std::string& info)
{
    std::vector<unsigned long long> numbers;
    for (size_t at = 0; at < info.size();) {
        if (!std::isdigit(static_cast<unsigned char>(info[at]))) {
            ++at;
            continue;
        }
        size_t end = at;
        while (end < info.size() && std::isdigit(static_cast<unsigned char>(info[end])))
            ++end;
        numbers.push_back(std::stoull(info.substr(at, end - at)));
        at = end;
    }
    return numbers;
}

// The digits of a number's whole part without its sign and leading zeros; none when the text
// is no plain number (a sign, digits, at most one point).
std::optional<std::string_view> wholeDigits(std::string_view value, bool& negative)
{
    negative = value.starts_with('-');
    if (negative || value.starts_with('+'))
        value.remove_prefix(1);
    const size_t point = value.find('.');
    const std::string_view whole = value.substr(0, point);
    const std::string_view fraction
        = point == std::string_view::npos ? std::string_view() : value.substr(point + 1);
    const auto digits = [](std::string_view text) {
        return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if ((whole.empty() && fraction.empty()) || !digits(whole) || !digits(fraction))
        return std::nullopt;
    const size_t first = whole.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view() : whole.substr(first);
}

// A date "yyyy-mm-dd", with " hh:mm:ss" and a fraction after it for a DATETIME or TIMESTAMP
// column, that names no day of the calendar or no time of a day: refused under a strict sql_mode
// (without ALLOW_INVALID_DATES). Zero parts are the sql_mode's business, other writings the
// server's: neither is judged.
bool impossibleDate(const ColumnTraits& column, std::string_view value)
{
    const bool withTime = column.type == "datetime" || column.type == "timestamp";
    if (column.type != "date" && !withTime)
        return false;
    const auto digitsAt = [&](size_t at, size_t count) {
        if (value.size() < at + count)
            return -1;
        int number = 0;
        for (size_t i = at; i < at + count; ++i) {
            if (value[i] < '0' || value[i] > '9')
                return -1;
            number = number * 10 + (value[i] - '0');
        }
        return number;
    };
    const int year = digitsAt(0, 4), month = digitsAt(5, 2), day = digitsAt(8, 2);
    if (year < 0 || month < 0 || day < 0 || value[4] != '-' || value[7] != '-')
        return false;
    if (value.size() > 10) {
        if (!withTime)
            return false;
        const int hour = digitsAt(11, 2), minute = digitsAt(14, 2), second = digitsAt(17, 2);
        const bool fraction = value.size() == 19
            || (value.size() > 20 && value[19] == '.'
                && value.find_first_not_of("0123456789", 20) == std::string_view::npos);
        if (value[10] != ' ' || hour < 0 || minute < 0 || second < 0 || value[13] != ':' || value[16] != ':'
            || !fraction)
            return false;
        if (hour > 23 || minute > 59 || second > 59)
            return true;
    }
    if (month == 0 || day == 0)
        return false;
    static constexpr int kDays[] { 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month > 12 || day > kDays[month - 1] || (month == 2 && day == 29 && !leap);
}

// A value that a column surely refuses under a strict sql_mode: a text longer than a CHAR or
// VARCHAR column in characters (code page 1255: one byte each; trailing blanks are cut with a
// note only), a number whose whole part is past an integer or DECIMAL column's range, a text
// with no number at all for a number column, a date that is no day (where `datesChecked`: not
// under ALLOW_INVALID_DATES). `kind` as RecordStatements::insertValues gives it.
bool valueRefused(const ColumnTraits& column, std::string_view value, char kind, bool datesChecked)
{
    if (kind == 'T' && datesChecked && impossibleDate(column, value))
        return true;
    // Each integer type's largest value, its smallest's magnitude, and its largest unsigned.
    struct Range {
        std::string_view type, positive, negative, unsignedMax;
    };
    static constexpr Range ranges[] { { "tinyint", "127", "128", "255" },
        { "smallint", "32767", "32768", "65535" }, { "mediumint", "8388607", "8388608", "16777215" },
        { "int", "2147483647", "2147483648", "4294967295" },
        { "bigint", "9223372036854775807", "9223372036854775808", "18446744073709551615" } };
    if ((column.type == "char" || column.type == "varchar") && kind == 'T' && column.maxCharacters) {
        const size_t end = value.find_last_not_of(' ');
        const size_t length = end == std::string_view::npos ? 0 : end + 1;
        return length > *column.maxCharacters;
    }
    const Range* integer = nullptr;
    for (const Range& range : ranges)
        if (range.type == column.type)
            integer = &range;
    const bool isDecimal = column.type == "decimal";
    if (!integer && !isDecimal)
        return false;
    if (kind == 'T') {
        const size_t start = value.find_first_not_of(' ');
        return start == std::string_view::npos
            || std::string_view("+-.0123456789").find(value[start]) == std::string_view::npos;
    }
    bool negative = false;
    const std::optional<std::string_view> whole = wholeDigits(value, negative);
    if (!whole)
        return false;
    if (isDecimal)
        return static_cast<int>(whole->size()) > column.precision - column.scale;
    // A whole part past the type's range, or a negative whole number for an unsigned column:
    // surely out of range. Within it the rounding of a fraction could still decide: left to the
    // server.
    if (column.isUnsigned && negative && !whole->empty())
        return true;
    const std::string_view limit = column.isUnsigned ? integer->unsignedMax
        : negative                                   ? integer->negative
                                                     : integer->positive;
    return whole->size() != limit.size() ? whole->size() > limit.size() : *whole > limit;
}

// The clause that turns a batch's INSERT into an upsert: each column the UPDATE assigns takes the
// row's value.
void appendUpdateClause(
    std::string& text, const std::vector<RecordStatements::Column>& columns, const std::vector<bool>& present)
{
    text += "\nON DUPLICATE KEY UPDATE ";
    for (size_t at = 0; at < columns.size(); ++at)
        if (present[at] && columns[at].inUpdate)
            text += columns[at].fieldName + " = VALUES(" + columns[at].fieldName + "),";
    text.pop_back();
}

} // namespace

BatchPlan planBatches(
    DbConnection& connection, DoMode mode, const RecordStatements& statements, int batchRecords)
{
    const std::string each = "BULK: " + std::to_string(batchRecords) + " records a batch, ";
    const auto oneByOne = [&](const std::string& why) {
        BatchPlan plan;
        plan.logLine = "BULK: records are written one by one: " + why;
        return plan;
    };
    std::string error;
    const std::optional<TableTraits> traits = learnTableTraits(connection, statements.table(), error);
    if (!traits) {
        BatchPlan plan = oneByOne(error);
        plan.connectionLost = connection.connectionLost();
        return plan;
    }
    if (!traits->transactional)
        return oneByOne("the table's engine " + traits->engine + " cannot undo a failed batch");
    if (traits->triggers > 0)
        return oneByOne("the table " + statements.table()
            + " has triggers, which would fire otherwise for a batch than for each record's own statements");
    BatchPlan plan;
    plan.mayRegroup = !traits->hasAutoIncrement();
    const std::string& prologue = connection.sessionPrologue();
    plan.strict = prologue.find("STRICT_TRANS_TABLES") != std::string::npos
        || prologue.find("STRICT_ALL_TABLES") != std::string::npos;
    plan.datesChecked = plan.strict && prologue.find("ALLOW_INVALID_DATES") == std::string::npos;
    for (const RecordStatements::Column& column : statements.columns()) {
        const ColumnTraits* known = traits->column(column.fieldName);
        plan.columns.push_back(known ? std::optional<ColumnTraits>(*known) : std::nullopt);
    }
    for (const ColumnTraits& column : traits->columns) {
        if (!column.needsValue)
            continue;
        std::optional<size_t> filledBy;
        for (size_t at = 0; at < plan.columns.size(); ++at)
            if (plan.columns[at] && plan.columns[at]->name == column.name)
                filledBy = at;
        plan.neededColumns.push_back(filledBy);
    }
    // The server's count of matched rows is not summed over the rows of a bulk UPDATE: an
    // UPDATEONLY batch goes as one statement text.
    plan.arrays = connection.bindsArrays() && mode != DoMode::UpdateOnly;
    const std::string arrays = plan.arrays ? ", the rows bound as arrays to a prepared statement" : "";
    if (mode == DoMode::InsertOnly) {
        const ColumnTraits* keyColumn = traits->column(statements.keyName());
        if (keyColumn && traits->uniqueBy(keyColumn->name) && keyTypeJudged(*keyColumn))
            plan.uniqueKey = *keyColumn;
        plan.path = BatchPath::InsertRows;
        plan.logLine = each + "each one INSERT of many rows in a transaction" + arrays;
        return plan;
    }

    const std::string& key = statements.keyName();
    if (key.empty())
        return oneByOne("the primary column has no FIELDNAME");
    if (!traits->uniqueOnlyBy(key))
        return oneByOne("the table " + statements.table() + " has no unique key on " + key
            + " alone, so an INSERT could meet another row than the UPDATE would");
    const ColumnTraits* keyColumn = traits->column(key);
    if (!keyColumn || !keyTypeJudged(*keyColumn))
        return oneByOne("the key column " + key + " (" + traits->columnType(key)
            + ") may compare otherwise than its values are stored");
    for (const RecordStatements::Column& column : statements.columns()) {
        if (mode == DoMode::UpdateOnly) {
            if (column.inUpdate && !column.quoted && !isExactNumber(traits->columnType(column.fieldName)))
                return oneByOne(column.fieldName + " takes unquoted numbers but is no exact number column");
            continue;
        }
        if (column.inUpdate && !column.inInsert)
            return oneByOne(column.fieldName + " is updated but not inserted");
    }
    plan.key = *keyColumn;
    if (mode == DoMode::UpdateOnly) {
        plan.path = BatchPath::UpdateRows;
        plan.logLine = each + "each one UPDATE of the table joined with the batch's rows in a transaction";
        return plan;
    }
    plan.path = BatchPath::InsertOrUpdateRows;
    plan.logLine
        = each + "each one INSERT ... ON DUPLICATE KEY UPDATE of many rows in a transaction" + arrays;
    return plan;
}

BatchWriter::BatchWriter(DbConnection& connection, const TableUpdateReport& report, const RecordModel& model,
    const RecordStatements& statements, RecordWriter& records, const BatchPlan& plan,
    bool insideRunTransaction)
    : m_connection(connection)
    , m_report(report)
    , m_model(model)
    , m_statements(statements)
    , m_records(records)
    , m_plan(plan)
    , m_insideRunTransaction(insideRunTransaction)
{
    // Each name can stand three times in a statement (column list, SELECT, ON DUPLICATE KEY
    // UPDATE), and in a record's own UPDATE and INSERT no more often; the rest is keywords.
    size_t names
        = m_connection.wireLength(m_statements.table()) + m_connection.wireLength(m_statements.keyName());
    for (const RecordStatements::Column& column : m_statements.columns())
        names += m_connection.wireLength(column.fieldName) + 24;
    m_statementFrame = 3 * names + 512;
}

std::string BatchWriter::rangeText(size_t first, size_t last) const
{
    return "BATCH: records " + std::to_string(m_batch[first].row + m_model.releasedRecords) + " to "
        + std::to_string(m_batch[last].row + m_model.releasedRecords);
}

void BatchWriter::goAlone(Record& record, Alone why)
{
    record.fate = Fate::OneByOne;
    record.why = why;
}

void BatchWriter::tellWhy(const Record& record)
{
    // Told once for the run, which may span several grids.
    unsigned& told = m_report.runSpan ? m_report.runSpan->toldAlone : m_toldAlone;
    const unsigned reason = 1u << static_cast<int>(record.why);
    if (told & reason)
        return;
    told |= reason;
    std::string line = "BULK: one by one: record " + std::to_string(record.row + m_model.releasedRecords)
        + " and each later record ";
    switch (record.why) {
    case Alone::KeyConverted:
        line += "whose key the column " + m_statements.keyName() + " (" + m_plan.key->type
            + ") would not store as it is written (here '"
            + std::string(m_model.grid.cell(m_statements.primaryColumn(), record.row))
            + "'), so that an INSERT could meet another row than the UPDATE would";
        break;
    case Alone::KeyWrittenOtherwise:
        line += "whose key the INSERT would write otherwise than the UPDATE compares it";
        break;
    case Alone::NothingToInsert:
        line += "that has no column to insert";
        break;
    case Alone::PastThePacket:
        line += "too long to share a statement under the server's max_allowed_packet of "
            + std::to_string(m_connection.maxPacket()) + " bytes";
        break;
    case Alone::Refused:
        line += "with a value that its column will refuse under the session's strict sql_mode (too "
                "long, out of range, not a number, a date that is no day, a column without a default left "
                "out), "
                "so that it meets the "
                "server's error alone";
        break;
    case Alone::KeyRepeated:
        line += "whose key repeats an earlier record's of its batch, so that its INSERT meets that "
                "record's row alone";
        break;
    case Alone::NotANumber:
        if (const auto at = textForNumber(record))
            line += "with a value for " + m_statements.columns()[at->first].fieldName
                + " that is no plain number (here '" + std::string(value(record, at->second))
                + "'), which its own statement writes as a text where the batch's rows are bound as "
                  "numbers";
        break;
    case Alone::Count:
        break;
    }
    m_report.log(line, LogKind::Plain);
}

void BatchWriter::classify(int firstRow, int lastRow)
{
    m_batch.resize(static_cast<size_t>(lastRow - firstRow + 1));
    const size_t packet = packetLimit(m_connection.maxPacket());
    const int keyColumn = m_statements.primaryColumn();
    bool keyQuoted = true;
    for (const RecordStatements::Column& column : m_statements.columns())
        if (column.index == keyColumn)
            keyQuoted = column.quoted;
    m_batchedKeys.clear();
    m_batchedKeys.reserve(m_batch.size());
    m_values.clear();
    m_valueEnds.assign(1, 0);
    for (int row = firstRow; row <= lastRow; ++row) {
        Record& record = m_batch[static_cast<size_t>(row - firstRow)];
        record.row = row;
        record.fate = Fate::Batched;
        record.tuple.clear();
        record.kinds.clear();
        record.identity.clear();
        const std::string_view key = m_model.grid.cell(keyColumn, row);
        std::optional<std::string> identity;
        switch (m_plan.path) {
        case BatchPath::InsertRows: {
            record.firstValue = m_valueEnds.size() - 1;
            const bool keyAsCell
                = m_statements.insertValues(row, m_values, m_valueEnds, record.kinds, record.present);
            if (std::find(record.present.begin(), record.present.end(), true) == record.present.end())
                goAlone(record, Alone::NothingToInsert);
            else if (m_plan.uniqueKey && keyAsCell && !key.empty())
                identity = storedKeyIdentity(
                    *m_plan.uniqueKey, key, keyQuoted || !isPlainNumber(key), m_connection.charset());
            break;
        }
        case BatchPath::InsertOrUpdateRows: {
            record.firstValue = m_valueEnds.size() - 1;
            const bool keyAsCell
                = m_statements.insertValues(row, m_values, m_valueEnds, record.kinds, record.present);
            // Records that the UPDATE would not touch are left as they are, as one by one.
            if (key.empty() || !m_statements.updatesAnything(record.present))
                record.fate = Fate::LeftAlone;
            else if (!keyAsCell)
                goAlone(record, Alone::KeyWrittenOtherwise);
            else if (!(identity = storedKeyIdentity(
                           *m_plan.key, key, keyQuoted || !isPlainNumber(key), m_connection.charset())))
                goAlone(record, Alone::KeyConverted);
            break;
        }
        case BatchPath::UpdateRows:
            if (!m_statements.appendUpdateSelect(row, record.tuple, record.present)
                || !m_statements.updatesAnything(record.present))
                record.fate = Fate::LeftAlone;
            else if (!(identity = storedKeyIdentity(*m_plan.key, key, true, m_connection.charset())))
                goAlone(record, Alone::KeyConverted);
            break;
        case BatchPath::RecordByRecord:
            goAlone(record, Alone::NothingToInsert);
            break;
        }
        if (identity)
            record.identity = std::move(*identity);
        if (record.fate != Fate::Batched)
            continue;
        if (m_plan.strict && foreseenRefusal(record)) {
            goAlone(record, Alone::Refused);
            continue;
        }
        // Bound, the rows of a statement share how each column is bound: a value written quoted
        // where the others are numbers would send the whole statement as text.
        if (m_plan.arrays && textForNumber(record)) {
            goAlone(record, Alone::NotANumber);
            continue;
        }
        record.wire = m_plan.path == BatchPath::UpdateRows ? m_connection.wireLength(record.tuple)
                                                           : insertWire(record);
        // Record by record, it meets the packet's limit alone or not at all.
        if (record.wire + m_statementFrame > packet)
            goAlone(record, Alone::PastThePacket);
        // Once the earlier record is inserted, a second INSERT of its key is refused: sent alone
        // after it, it meets that error without undoing its batch.
        else if (m_plan.path == BatchPath::InsertRows && !record.identity.empty()
            && !m_batchedKeys.insert(record.identity).second)
            goAlone(record, Alone::KeyRepeated);
    }
}

std::string_view BatchWriter::value(const Record& record, size_t at) const
{
    const size_t begin = m_valueEnds[record.firstValue + at];
    return std::string_view(m_values).substr(begin, m_valueEnds[record.firstValue + at + 1] - begin);
}

void BatchWriter::appendTuple(std::string& text, const Record& record) const
{
    // A value bound as a text is one its INSERT quotes; the others are plain numbers.
    text += '(';
    for (size_t at = 0; at < record.kinds.size(); ++at) {
        if (at > 0)
            text += ',';
        appendSqlValue(text, value(record, at), record.kinds[at] == 'T');
    }
    text += ')';
}

size_t BatchWriter::insertWire(const Record& record) const
{
    size_t text = 1; // the parentheses and the commas between values
    size_t bound = 0;
    for (size_t at = 0; at < record.kinds.size(); ++at) {
        const std::string_view given = value(record, at);
        const size_t length = m_connection.wireLength(given);
        text += length + 1;
        if (record.kinds[at] == 'T')
            text += 2 + static_cast<size_t>(std::count_if(given.begin(), given.end(), [](char c) {
                return c == '\'' || c == '\\';
            }));
        // Bound as arrays, a value adds its length and a few bytes of framing.
        bound += length + DbConnection::kArrayValueFraming;
    }
    return m_plan.arrays ? std::max(text, bound) : text;
}

bool BatchWriter::foreseenRefusal(const Record& record) const
{
    // Only what surely fails: a refusal missed costs the batch a failed statement, never a record.
    // The INSERT of a batch (INSERTONLY, UPDATE&INSERT) checks every row for the table's columns
    // without a default before any key is compared; one by one, only a record that is inserted does.
    if (m_plan.path == BatchPath::InsertRows || m_plan.path == BatchPath::InsertOrUpdateRows)
        for (const std::optional<size_t>& at : m_plan.neededColumns)
            if (!at || !record.present[*at])
                return true;
    size_t given = 0;
    for (size_t at = 0; at < record.present.size() && given < record.kinds.size(); ++at) {
        if (!record.present[at])
            continue;
        const std::optional<ColumnTraits>& column = m_plan.columns[at];
        const char kind = record.kinds[given];
        if (column && valueRefused(*column, value(record, given), kind, m_plan.datesChecked))
            return true;
        ++given;
    }
    return false;
}

std::optional<std::pair<size_t, size_t>> BatchWriter::textForNumber(const Record& record) const
{
    const auto& columns = m_statements.columns();
    size_t given = 0;
    for (size_t at = 0; at < record.present.size() && given < record.kinds.size(); ++at) {
        if (!record.present[at])
            continue;
        if (!columns[at].quoted && record.kinds[given] == 'T')
            return std::make_pair(at, given);
        ++given;
    }
    return std::nullopt;
}

bool BatchWriter::merge(TableUpdateSummary& into, const TableUpdateSummary& part) const
{
    into += part;
    if (part.connectionLostAfter && !into.connectionLostAfter)
        into.connectionLostAfter = part.connectionLostAfter;
    if (part.keptFromRow) {
        into.keptFromRow = part.keptFromRow;
        into.connectionLostAfter = part.connectionLostAfter;
        into.unanswered = part.unanswered;
        return false;
    }
    return !(m_insideRunTransaction && part.notWritten > 0);
}

TableUpdateSummary BatchWriter::write(int firstRow, int lastRow)
{
    // Plan: each record's fate, and the batch cut into pieces in report order.
    classify(firstRow, lastRow);
    m_pending.clear();
    std::vector<Piece> pieces;
    size_t start = 0;
    for (size_t at = 0; at <= m_batch.size(); ++at) {
        if (at < m_batch.size() && m_batch[at].fate != Fate::OneByOne)
            continue;
        if (start < at)
            pieces.push_back({ start, at - 1, Piece::Kind::Batch });
        if (at < m_batch.size())
            pieces.push_back({ at, at, Piece::Kind::OneByOneTold });
        start = at + 1;
    }
    then(pieces);
    // Send each piece in turn; a piece that cannot go whole leaves smaller ones in its place.
    // Report: the outcomes added up, in report order.
    TableUpdateSummary part;
    while (!m_pending.empty()) {
        const Piece piece = m_pending.back();
        m_pending.pop_back();
        if (!merge(part, sendPiece(piece)))
            break;
    }
    m_pending.clear();
    return part;
}

void BatchWriter::then(const std::vector<Piece>& pieces)
{
    // The list is a stack: the first piece goes last onto it.
    for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece)
        if (piece->last + 1 > piece->first) // none when last is first - 1
            m_pending.push_back(*piece);
}

TableUpdateSummary BatchWriter::sendPiece(const Piece& piece)
{
    switch (piece.kind) {
    case Piece::Kind::OneByOneTold:
        tellWhy(m_batch[piece.first]);
        return writeOneByOne(piece.first, piece.last);
    case Piece::Kind::OneByOne:
        return writeOneByOne(piece.first, piece.last);
    case Piece::Kind::Batch:
        break;
    }
    return writeSegment(piece.first, piece.last);
}

TableUpdateSummary BatchWriter::writeOneByOne(size_t first, size_t last)
{
    TableUpdateSummary part = m_records.writeRows(
        m_batch[first].row, m_batch[last].row, m_model.releasedRecords, m_insideRunTransaction);
    part.bulk.oneByOne += part.records - part.sentNothing;
    return part;
}

bool BatchWriter::mayRegroup(size_t first, size_t last) const
{
    // Sent in another order than the report's, records leave the same rows only when no two of
    // them can meet the same row: keys that the column surely tells apart, and no other unique
    // key (which the plan ensured).
    if (!m_plan.mayRegroup)
        return false;
    if (m_plan.path == BatchPath::InsertRows)
        return true;
    std::vector<std::string_view> keys;
    for (size_t at = first; at <= last; ++at) {
        if (m_batch[at].fate != Fate::Batched)
            continue;
        if (m_batch[at].identity.empty())
            return false;
        keys.push_back(m_batch[at].identity);
    }
    std::sort(keys.begin(), keys.end());
    return std::adjacent_find(keys.begin(), keys.end()) == keys.end();
}

std::vector<std::vector<size_t>> BatchWriter::runs(size_t first, size_t last, bool regroup) const
{
    // Records with the same columns go in one statement: in report order, the records in a row
    // that fill the same columns, or else all that fill them.
    std::vector<std::vector<size_t>> groups;
    for (size_t at = first; at <= last; ++at) {
        if (m_batch[at].fate != Fate::Batched)
            continue;
        auto group = groups.end();
        if (regroup)
            group = std::find_if(groups.begin(), groups.end(), [&](const std::vector<size_t>& g) {
                return m_batch[g.front()].present == m_batch[at].present;
            });
        else if (!groups.empty() && m_batch[groups.back().front()].present == m_batch[at].present)
            group = groups.end() - 1;
        if (group == groups.end()) {
            groups.emplace_back();
            group = groups.end() - 1;
        }
        group->push_back(at);
    }
    // A statement stays under its size, and one UPDATE of many rows takes each key once.
    const size_t limit = std::min(kStatementBytes, packetLimit(m_connection.maxPacket()));
    std::vector<std::vector<size_t>> runs;
    for (const std::vector<size_t>& group : groups) {
        size_t wire = limit;
        std::vector<std::string_view> keys;
        for (const size_t at : group) {
            const Record& record = m_batch[at];
            const size_t more = record.wire + 16;
            // A key whose text cannot tell which others the collation takes as equal to it shares
            // no UPDATE.
            const bool keyAgain = m_plan.path == BatchPath::UpdateRows
                && (record.identity.empty()
                    || std::find(keys.begin(), keys.end(), record.identity) != keys.end()
                    || std::find(keys.begin(), keys.end(), std::string_view()) != keys.end());
            if (wire + more > limit || keyAgain) {
                runs.emplace_back();
                keys.clear();
                wire = m_statementFrame;
            }
            runs.back().push_back(at);
            keys.push_back(record.identity);
            wire += more;
        }
    }
    return runs;
}

void BatchWriter::build(const std::vector<std::vector<size_t>>& runs)
{
    m_texts.clear();
    m_textRuns.clear();
    m_arrayTexts.clear();
    m_textWhy.clear();
    const auto& columns = m_statements.columns();
    for (const std::vector<size_t>& run : runs)
        if (run.size() > 1 || m_plan.path != BatchPath::InsertOrUpdateRows) {
            m_textRuns.push_back(run);
            // Bound, the rows of a statement share how each value is bound; a value that would
            // be read otherwise bound than written sends its statement as text.
            const std::string& kinds = m_batch[run.front()].kinds;
            std::string why;
            if (!m_plan.arrays)
                why = m_plan.path == BatchPath::UpdateRows
                    ? "UPDATEONLY, whose matched rows the server does not count over bound rows"
                    : "the server binds no arrays";
            for (size_t at = 0; why.empty() && at < run.size(); ++at) {
                const Record& record = m_batch[run[at]];
                const size_t odd = record.kinds.find('X');
                if (odd == std::string::npos)
                    continue;
                size_t column = 0;
                for (size_t given = 0;; ++column)
                    if (record.present[column] && given++ == odd)
                        break;
                why = "record " + std::to_string(record.row + m_model.releasedRecords) + "'s "
                    + columns[column].fieldName + " ('" + std::string(value(record, odd))
                    + "') would be read otherwise bound than written";
            }
            if (why.empty() && !std::all_of(run.begin(), run.end(), [&](const size_t at) {
                    return m_batch[at].kinds == kinds;
                }))
                why = "its rows bind their values differently";
            m_arrayTexts.emplace_back();
            if (why.empty())
                m_arrayTexts.back() = arrayStatement(run);
            m_textWhy.push_back(why);
            // A statement bound as arrays is made as text only if it has to go as one.
            m_texts.push_back(m_arrayTexts.back().empty() ? statementText(run) : std::string());
        }
}

std::string BatchWriter::sentAs() const
{
    const size_t bound = static_cast<size_t>(std::count_if(
        m_textWhy.begin(), m_textWhy.end(), [](const std::string& why) { return why.empty(); }));
    const size_t texts = m_textWhy.size() - bound;
    if (texts == 0)
        return "bound as arrays";
    std::string line = bound > 0 ? std::to_string(bound) + " bound as arrays, " + std::to_string(texts)
            + (texts == 1 ? " as a statement text: " : " as statement texts: ")
                                 : std::string(texts == 1 ? "as a statement text: " : "as statement texts: ");
    std::vector<std::string_view> told;
    for (const std::string& why : m_textWhy)
        if (!why.empty() && std::find(told.begin(), told.end(), why) == told.end()) {
            if (!told.empty())
                line += ", and ";
            line += why;
            told.push_back(why);
        }
    return line;
}

std::string BatchWriter::arrayStatement(const std::vector<size_t>& run) const
{
    const std::vector<bool>& present = m_batch[run.front()].present;
    const auto& columns = m_statements.columns();
    std::string text = "INSERT INTO " + m_statements.table() + "(";
    std::string marks;
    for (size_t at = 0; at < columns.size(); ++at)
        if (present[at]) {
            (text += columns[at].fieldName) += ',';
            marks += "?,";
        }
    text.back() = ')';
    marks.back() = ')';
    text += "\nVALUES (" + marks;
    if (m_plan.path == BatchPath::InsertOrUpdateRows)
        appendUpdateClause(text, columns, present);
    return text;
}

bool BatchWriter::sendArrays(size_t statement)
{
    const std::vector<size_t>& run = m_textRuns[statement];
    const std::string& kinds = m_batch[run.front()].kinds;
    m_boundAs.clear();
    for (const char kind : kinds)
        m_boundAs.push_back(kind == 'N' ? DbConnection::BoundAs::Number : DbConnection::BoundAs::Text);
    m_boundValues.clear();
    for (const size_t at : run)
        for (size_t column = 0; column < kinds.size(); ++column)
            m_boundValues.emplace_back(value(m_batch[at], column));
    if (m_connection.executeArray(m_arrayTexts[statement], m_boundAs, m_boundValues) == 0)
        return true;
    // A statement the server would not prepare (its bound on prepared statements reached, say)
    // goes as text.
    if (m_connection.arrayNotPrepared()) {
        m_textWhy[statement] = "the server would not prepare it (ERROR "
            + std::to_string(m_connection.errorNumber()) + ": " + m_connection.errorText() + ")";
        m_texts[statement] = statementText(run);
        return send(m_texts[statement]);
    }
    return false;
}

size_t BatchWriter::failedRecord(size_t statement) const
{
    // The server names the row of a multi-row INSERT at which a value did not fit its column
    // ("... at row 17"): the last number of the error's text, in any of the server's languages.
    // A guess only: a wrong one costs time, never a record.
    static const std::vector<int> valueErrors { 1048, 1264, 1265, 1292, 1366, 1406 };
    if (m_plan.path == BatchPath::UpdateRows || statement >= m_textRuns.size()
        || std::find(valueErrors.begin(), valueErrors.end(), m_connection.errorNumber()) == valueErrors.end())
        return kNone;
    const std::vector<unsigned long long> numbers = infoNumbers(m_connection.errorText());
    const std::vector<size_t>& run = m_textRuns[statement];
    if (numbers.empty() || numbers.back() < 1 || numbers.back() > run.size())
        return kNone;
    return run[static_cast<size_t>(numbers.back() - 1)];
}

std::string BatchWriter::statementText(const std::vector<size_t>& run) const
{
    const std::string& table = m_statements.table();
    const std::vector<bool>& present = m_batch[run.front()].present;
    const auto& columns = m_statements.columns();
    if (m_plan.path == BatchPath::UpdateRows) {
        // One UPDATE of the rows whose keys the batch's rows meet, compared as each record's
        // where would compare them, each key once.
        const std::string& key = m_statements.keyName();
        std::string text = "UPDATE " + table + " JOIN (\n";
        for (const size_t at : run) {
            if (at != run.front())
                text += "\nUNION ALL ";
            text += m_batch[at].tuple;
        }
        text += "\n) AS plinth_batch ON " + table + "." + key + " = plinth_batch." + key + "\nSET ";
        for (size_t at = 0; at < columns.size(); ++at)
            if (present[at])
                text
                    += table + "." + columns[at].fieldName + " = plinth_batch." + columns[at].fieldName + ",";
        text.pop_back();
        return text;
    }
    std::string text = "INSERT INTO " + table + "(";
    for (size_t at = 0; at < columns.size(); ++at)
        if (present[at])
            (text += columns[at].fieldName) += ',';
    text.back() = ')';
    text += "\nVALUES ";
    for (const size_t at : run) {
        if (at != run.front())
            text += ",\n";
        appendTuple(text, m_batch[at]);
    }
    if (m_plan.path == BatchPath::InsertOrUpdateRows)
        appendUpdateClause(text, columns, present);
    return text;
}

bool BatchWriter::send(const std::string& statement)
{
    const bool sent = m_connection.query(statement) == 0;
    m_connection.discardResults();
    return sent;
}

void BatchWriter::tellSentNothing(size_t first, size_t last) const
{
    if (!m_report.sentNothingFor)
        return;
    for (size_t at = first; at <= last; ++at)
        if (m_batch[at].fate == Fate::LeftAlone)
            m_report.sentNothingFor(
                m_batch[at].row + m_model.releasedRecords, m_statements.keyValue(m_batch[at].row));
}

TableUpdateSummary BatchWriter::lostConnection(size_t first, size_t last, int result)
{
    TableUpdateSummary part;
    part.connectionLostAfter = m_batch[first].row + m_model.releasedRecords - 1;
    if (m_report.keepOnLostConnection) {
        part.keptFromRow = m_batch[first].row;
        return part;
    }
    m_report.statementResult(result);
    part.records = static_cast<int>(last - first + 1);
    // The records that the batch would have written; those it would leave alone stay so.
    for (size_t at = first; at <= last; ++at) {
        if (m_batch[at].fate != Fate::Batched) {
            ++part.sentNothing;
            tellSentNothing(at, at);
            continue;
        }
        for (const RejectedRecord& record : unsentRecords(m_model, m_batch[at].row, m_batch[at].row,
                 m_connection.errorNumber(), m_connection.errorText()))
            m_report.rejected(record);
        ++part.notWritten;
    }
    return part;
}

BatchWriter::Sent BatchWriter::sendBatch(size_t first, size_t last)
{
    Sent sent;
    const std::vector<std::chrono::milliseconds>& pauses = m_report.transientRetry.pauses;
    for (size_t retry = 0;; ++retry) {
        m_duplicates = 0;
        m_matched = 0;
        sent.warnings = 0;
        sent.why.clear();
        sent.commitUnanswered = false;
        int failedError = 0;
        sent.suspect = kNone;
        sent.begun = send(m_insideRunTransaction ? "SAVEPOINT plinth_batch" : "START TRANSACTION");
        bool written = sent.begun;
        for (size_t at = 0; written && at < m_texts.size(); ++at) {
            written = m_arrayTexts[at].empty() ? send(m_texts[at]) : sendArrays(at);
            if (m_report.sent)
                m_report.sent(written ? 0 : m_connection.errorNumber());
            if (!written) {
                sent.suspect = failedRecord(at);
                break;
            }
            sent.warnings += m_connection.warningCount();
            m_matched += m_connection.matchedRows().value_or(0);
            const std::vector<unsigned long long> numbers = infoNumbers(m_connection.info());
            if (numbers.size() >= 2)
                m_duplicates += numbers[1];
        }
        // A warning may mean a value that the INSERT stores otherwise than the UPDATE would
        // have: the batch is undone and halved, down to records written one by one.
        const bool warned = m_plan.path != BatchPath::InsertRows && sent.warnings > 0;
        if (!written)
            failedError = m_connection.errorNumber();
        else if (warned)
            sent.why = std::to_string(sent.warnings) + " warnings";
        else if (!send(m_insideRunTransaction ? "RELEASE SAVEPOINT plinth_batch" : "COMMIT")) {
            failedError = m_connection.errorNumber();
            sent.commitUnanswered = !m_insideRunTransaction && m_connection.connectionLost();
        }
        if (failedError != 0)
            sent.why = "ERROR " + std::to_string(failedError) + ": " + m_connection.errorText();
        // A batch that a deadlock, a cluster's conflict or a lock wait ended is undone and sent
        // again as a whole; after the last retry it is halved like any other failed batch.
        if (failedError == 0 || !isTransientError(failedError) || retry >= pauses.size())
            break;
        if (sent.begun)
            send(m_insideRunTransaction ? "ROLLBACK TO SAVEPOINT plinth_batch" : "ROLLBACK");
        m_report.log("RETRY: " + rangeText(first, last) + ": " + sent.why + "; the batch is sent again in "
                + std::to_string(pauses[retry].count()) + " ms (retry " + std::to_string(retry + 1) + " of "
                + std::to_string(pauses.size()) + ")",
            LogKind::Plain);
        m_report.transientRetry.wait(pauses[retry]);
        if (m_report.retried)
            m_report.retried();
    }
    return sent;
}

TableUpdateSummary BatchWriter::writeSegment(size_t first, size_t last)
{
    int batched = 0;
    for (size_t at = first; at <= last; ++at)
        batched += m_batch[at].fate == Fate::Batched;
    // A batch of one record is that record, written with its own statements.
    if (batched <= 1)
        return writeOneByOne(first, last);
    const bool regroup = mayRegroup(first, last);
    const std::vector<std::vector<size_t>> planned = runs(first, last, regroup);
    // Under UPDATE&INSERT the server does not count the duplicates of a statement of one row,
    // which would not tell whether it inserted or updated: such a record is written one by one,
    // in its place in report order, or after the rest where its keys make the order of no matter.
    std::vector<size_t> alone;
    for (const std::vector<size_t>& run : planned) {
        if (run.size() != 1 || m_plan.path != BatchPath::InsertOrUpdateRows)
            continue;
        if (!regroup) {
            const size_t at = run.front();
            then({ { first, at - 1, Piece::Kind::Batch }, { at, at, Piece::Kind::OneByOne },
                { at + 1, last, Piece::Kind::Batch } });
            return {};
        }
        alone.push_back(run.front());
    }
    build(planned);
    if (m_texts.empty()) {
        TableUpdateSummary part;
        part.records = static_cast<int>(last - first + 1 - alone.size());
        part.sentNothing = part.records;
        tellSentNothing(first, last);
        thenAlone(alone);
        return part;
    }

    Sent sent = sendBatch(first, last);
    const std::string& why = sent.why;
    if (!why.empty()) {
        if (m_connection.connectionLost()) {
            m_report.log(rangeText(first, last) + ": " + why
                    + (sent.commitUnanswered ? " (at its COMMIT, every statement before it answered)" : "")
                    + "; " + sentAs(),
                LogKind::Failure);
            TableUpdateSummary part = lostConnection(first, last, m_connection.errorNumber());
            // Until it is found in the table or not, the batch as it would have counted.
            if (sent.commitUnanswered && part.keptFromRow) {
                UnansweredWrite& unanswered = part.unanswered.emplace();
                unanswered.firstRow = m_batch[first].row;
                unanswered.lastRow = m_batch[last].row;
                unanswered.commit = true;
                const int rows = batched - static_cast<int>(alone.size());
                unanswered.records = static_cast<int>(last - first + 1 - alone.size());
                unanswered.sentNothing = static_cast<int>(last - first + 1) - batched;
                if (m_plan.path == BatchPath::InsertOrUpdateRows) {
                    unanswered.updated = std::min(rows, static_cast<int>(m_duplicates));
                    unanswered.inserted = rows - unanswered.updated;
                } else if (m_plan.path == BatchPath::UpdateRows) {
                    unanswered.updated = static_cast<int>(m_matched);
                } else {
                    unanswered.inserted = rows;
                }
                // Records it left to go one by one after it are not in it: sent again with it.
                if (!alone.empty())
                    part.unanswered.reset();
            }
            return part;
        }
        if (sent.begun)
            send(m_insideRunTransaction ? "ROLLBACK TO SAVEPOINT plinth_batch" : "ROLLBACK");
        if (sent.suspect != kNone) {
            // The records before the one the error names, that one alone, the records after it:
            // in report order, so that failures stay in it.
            const size_t at = sent.suspect;
            m_report.log(rangeText(first, last) + ": " + why + "; undone, record "
                    + std::to_string(m_batch[at].row + m_model.releasedRecords) + " written one by one; "
                    + sentAs(),
                LogKind::Plain);
            then({ { first, at - 1, Piece::Kind::Batch }, { at, at, Piece::Kind::OneByOne },
                { at + 1, last, Piece::Kind::Batch } });
            return {};
        }
        // The halves in report order.
        size_t middle = first;
        for (int seen = 0; middle <= last; ++middle)
            if (m_batch[middle].fate == Fate::Batched && ++seen == batched / 2)
                break;
        m_report.log(rangeText(first, last) + ": " + why
                + (batched == 2 ? "; undone, written one by one; " : "; undone, sent again in halves; ")
                + sentAs(),
            LogKind::Plain);
        then({ { first, middle, Piece::Kind::Batch }, { middle + 1, last, Piece::Kind::Batch } });
        return {};
    }

    TableUpdateSummary part;
    const int rows = batched - static_cast<int>(alone.size());
    part.sentNothing = static_cast<int>(last - first + 1) - batched;
    int leftAlone = 0;
    if (m_plan.path == BatchPath::InsertOrUpdateRows) {
        part.updated = std::min(rows, static_cast<int>(m_duplicates));
        part.inserted = rows - part.updated;
    } else if (m_plan.path == BatchPath::UpdateRows) {
        part.updated = static_cast<int>(m_matched);
        leftAlone = rows - part.updated;
    } else {
        part.inserted = rows;
    }
    std::string line = rangeText(first, last) + ": " + std::to_string(m_texts.size())
        + (m_texts.size() == 1 ? " statement" : " statements") + ", Result: 0|"
        + std::to_string(part.inserted) + " inserted, " + std::to_string(part.updated) + " updated";
    if (leftAlone > 0)
        line += ", " + std::to_string(leftAlone) + " left as they were";
    if (part.sentNothing > 0)
        line += ", " + std::to_string(part.sentNothing) + " sent nothing";
    tellSentNothing(first, last);
    if (sent.warnings > 0)
        line += ", " + std::to_string(sent.warnings) + " warnings";
    if (!alone.empty())
        line += ", " + std::to_string(alone.size()) + " one by one";
    line += "; " + sentAs();
    m_report.log(line, LogKind::Plain);
    for (const std::string& why : m_textWhy)
        ++(why.empty() ? part.bulk.boundStatements : part.bulk.textStatements);
    part.records = static_cast<int>(last - first + 1 - alone.size());
    thenAlone(alone);
    return part;
}

void BatchWriter::thenAlone(const std::vector<size_t>& alone)
{
    std::vector<Piece> pieces;
    for (const size_t at : alone)
        pieces.push_back({ at, at, Piece::Kind::OneByOne });
    then(pieces);
}
