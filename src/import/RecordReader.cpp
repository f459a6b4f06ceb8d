#include "import/RecordReader.h"

#include "import/FieldRules.h"
#include "import/TaggedFields.h"
#include "model/RecordModel.h"
#include "serial/SerialLineEnd.h"
#include "text/Blank.h"
#include "text/Cp1255.h"
#include "text/FileLookup.h"
#include "text/Pacer.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr char kEndOfText = 26; // Ctrl-Z
constexpr size_t kBlockSize = size_t(1) << 20;
constexpr int kSelectionStep = 20;
constexpr std::chrono::milliseconds kRepaintInterval(100);

enum class Role { Primary, Header, Other };

// A column's definition read once per run, so that no line looks up a key.
struct ColumnPlan {
    int column = 0;
    Role role = Role::Other;
    FieldRange range;
    bool hasDefault = false;
    std::string defaultText;
    std::string left;
    std::string right;
    std::vector<std::string> exceptions;
    FieldType type = FieldType::Unchanged;
    bool tagged = false;
    bool command = false;
    std::string assembled; // the field text when concatenation builds it
    std::string converted; // conversion output

    // The field text of this column on the line: cut, DEFAULT, concatenations, EXCEPT rules.
    std::string_view prepare(std::string_view line)
    {
        std::string_view text = hasDefault ? std::string_view(defaultText) : range.cut(line);
        if (!left.empty() || !right.empty()) {
            assembled.assign(left);
            assembled.append(text);
            assembled.append(right);
            text = assembled;
        }
        for (const std::string& exception : exceptions)
            if (text == exception)
                return {};
        return text;
    }
};

// The report's lines turned into records, one line at a time.
class LineProcessor final {
public:
    LineProcessor(RecordModel& model, const ReadContext& context)
        : m_model(model)
        , m_grid(m_model.grid)
        , m_read(context)
        , m_context { context.dateTime, context.now.date().year() }
        , m_tags(TagSearch::of(m_grid))
        , m_image(static_cast<size_t>(m_grid.columnCount()))
        , m_written(static_cast<size_t>(m_grid.columnCount()))
        , m_painter(context.steadyClock, kRepaintInterval)
    {
        for (int column = 0; column < m_grid.columnCount(); ++column) {
            const ColumnDefinition* definition = m_grid.definition(column);
            if (column == m_model.primaryColumn)
                m_plans.push_back(plan(column, Role::Primary, definition));
            else if (column == m_model.headerColumn)
                m_plans.push_back(plan(column, Role::Header, definition));
            else if (definition)
                m_plans.push_back(plan(column, Role::Other, definition));
        }
        for (ColumnPlan& p : m_plans) {
            if (p.role == Role::Primary)
                m_primary = &p;
            else if (p.role == Role::Header)
                m_header = &p;
        }
    }

    // The size of the file the lines come from, for the progress; 0 for a serial line.
    void setInputSize(long long bytes) { m_inputSize = bytes; }

    void process(std::string_view line)
    {
        ++m_lineNumber;
        m_bytesSeen += static_cast<long long>(line.size()) + 1;
        m_lastRole = LineRole::Empty;
        if (!line.empty())
            classify(line);
        afterLine();
    }

    // How the last line was taken.
    LineRole lastRole() const { return m_lastRole; }
    // The lines taken so far.
    long long lineNumber() const { return m_lineNumber; }
    // The progress counts the records released from the grid too.
    void countReleased() { m_countReleased = true; }

private:
    ColumnPlan plan(int column, Role role, const ColumnDefinition* definition) const
    {
        static const ColumnDefinition kNone;
        const ColumnDefinition& d = definition ? *definition : kNone;
        const DateTimeSettings& settings = m_read.dateTime;
        const QDateTime& now = m_read.now;
        ColumnPlan p;
        p.column = column;
        p.role = role;
        p.range = FieldRange::of(d);
        // The primary column takes no DEFAULT, and its concatenations stand as written.
        if (role != Role::Primary && d.contains("DEFAULT")) {
            p.hasDefault = true;
            p.defaultText = expandMacroAt(d.value("DEFAULT"), settings, now);
        }
        p.left = role == Role::Primary ? d.value("LEFTCONCAT")
                                       : expandMacroAt(d.value("LEFTCONCAT"), settings, now);
        p.right = role == Role::Primary ? d.value("RIGHTCONCAT")
                                        : expandMacroAt(d.value("RIGHTCONCAT"), settings, now);
        p.exceptions = exceptValuesOf(d);
        p.type = fieldTypeOf(d.value("FIELDTYPE"));
        p.tagged = d.contains("IDENTIFY");
        p.command = d.value("FIELDTYPE") == "Command";
        return p;
    }

    // A value that stops the run says where it stood, so that a large report can be mended.
    std::string_view convert(ColumnPlan& p, std::string_view text)
    {
        try {
            return convertInto(text, p.type, m_context, p.converted);
        } catch (const std::runtime_error& error) {
            throw std::runtime_error(std::string(error.what()) + " (line " + std::to_string(m_lineNumber)
                + ", " + std::string(m_grid.cell(p.column, 0)) + ": " + std::string(text::trimmed(text))
                + ")");
        }
    }

    void classify(std::string_view line)
    {
        if (m_primary) {
            const std::string_view key = m_primary->prepare(line);
            if (!text::isBlank(key)) {
                // The record's number, counting records a service has released.
                const int n = m_grid.rowCount() - 1 + m_model.releasedRecords;
                if (m_model.excludeFirst <= n && n <= m_model.excludeLast) {
                    --m_model.excludeLast;
                    m_lastRole = LineRole::Excluded;
                    return;
                }
                m_lastRole = LineRole::Record;
                m_grid.setRowCount(m_grid.rowCount() + 1);
                m_model.currentRow = m_grid.rowCount() - 2;
                beginRow();
                write(m_primary->column, convert(*m_primary, key));
                columnPass(line);
                return;
            }
            if (m_header) {
                const std::string_view header = m_header->prepare(line);
                if (!text::isBlank(header)) {
                    m_headerValue.assign(convert(*m_header, header));
                    m_lastRole = LineRole::Header;
                    return;
                }
            }
        }
        m_lastRole = LineRole::Continuation;
        beginRow();
        columnPass(line);
    }

    // Every column in order; the cells go to the current row in one write at the end.
    void columnPass(std::string_view line)
    {
        try {
            for (ColumnPlan& p : m_plans) {
                if (p.role == Role::Primary)
                    continue;
                if (p.role == Role::Header) {
                    if (!m_headerValue.empty())
                        write(p.column, m_headerValue);
                    continue;
                }
                if (p.tagged)
                    continue;
                const std::string_view text = p.prepare(line);
                if (text.empty())
                    continue;
                if (p.command)
                    m_tags.search(text, [this](int column, std::string_view value) { write(column, value); });
                else
                    write(p.column, convert(p, text));
            }
        } catch (...) {
            // What the line wrote before the failing value stays, as with cell-by-cell writes.
            commitRow();
            throw;
        }
        commitRow();
    }

    // A new record's row is the former spare row, which lines before the first record may
    // have written; so the image always starts from the grid.
    void beginRow()
    {
        const int row = m_model.currentRow;
        for (int column = 0; column < m_grid.columnCount(); ++column)
            m_image[column] = m_grid.cell(column, row);
        std::fill(m_written.begin(), m_written.end(), false);
        m_anyWritten = false;
    }

    // The value must outlive the line: it points into the line, a plan's buffers, the
    // carried header value or a constant, never into the grid.
    void write(int column, std::string_view value)
    {
        m_image[column] = value;
        m_written[column] = true;
        m_anyWritten = true;
    }

    void commitRow()
    {
        if (!m_anyWritten)
            return;
        const int row = m_model.currentRow;
        bool sameLengths = true;
        for (int column = 0; column < m_grid.columnCount() && sameLengths; ++column)
            if (m_written[column])
                sameLengths = m_grid.cell(column, row).size() == m_image[column].size();
        if (sameLengths) {
            // Cells of unchanged length are rewritten in place, without a new row block.
            for (int column = 0; column < m_grid.columnCount(); ++column)
                if (m_written[column])
                    m_grid.setCell(column, row, m_image[column]);
        } else {
            // Empty cells are handed on with a valid pointer: the grid copies every cell with
            // memcpy, which must not see a null source even for no bytes.
            for (std::string_view& cell : m_image)
                if (!cell.data())
                    cell = std::string_view("", 0);
            m_grid.setRow(row, m_image);
        }
        m_anyWritten = false;
    }

    void afterLine()
    {
        const int rows = m_grid.rowCount();
        if (m_read.stopRequested && m_read.stopRequested())
            throw RunStopped(rows - 2 + m_model.releasedRecords);
        if (rows % kSelectionStep != 0 || m_grid.selectedRow() == rows - 1)
            return;
        m_grid.selectRow(rows - 1);
        // The view is repainted now and then during a long read, not at every jump.
        if (m_painter.due() && m_read.progress)
            m_read.progress(progress(rows - 2 + (m_countReleased ? m_model.releasedRecords : 0)));
    }

    RunProgress progress(int records) const
    {
        RunProgress p;
        p.kind = RunProgress::Kind::Read;
        p.done = records;
        if (m_inputSize > 0)
            p.fraction = std::min(1.0, static_cast<double>(m_bytesSeen) / static_cast<double>(m_inputSize));
        p.seconds = std::chrono::duration<double>(m_read.steadyClock() - m_started).count();
        return p;
    }

    RecordModel& m_model;
    RecordGrid& m_grid;
    const ReadContext& m_read;
    ConversionContext m_context;
    TagSearch m_tags;
    std::vector<ColumnPlan> m_plans;
    ColumnPlan* m_primary = nullptr;
    ColumnPlan* m_header = nullptr;
    std::string m_headerValue;
    LineRole m_lastRole = LineRole::Empty;
    long long m_lineNumber = 0;
    std::vector<std::string_view> m_image;
    std::vector<char> m_written;
    bool m_anyWritten = false;
    Pacer m_painter;
    std::chrono::steady_clock::time_point m_started = m_read.steadyClock();
    long long m_inputSize = 0;
    long long m_bytesSeen = 0;
    bool m_countReleased = false;
};

// A name that leads to no regular file: "File access denied", and for the log what it is.
ReportFileError notARegularFile(const struct stat& status, const QString& path)
{
    const char* what = S_ISDIR(status.st_mode)               ? "a directory"
        : S_ISFIFO(status.st_mode)                           ? "a named pipe"
        : S_ISSOCK(status.st_mode)                           ? "a socket"
        : S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode) ? "a device"
                                                             : "not a regular file";
    return ReportFileError("File access denied", cp1255::encode(path),
        std::string("it is ") + what + ", and only a regular file is read as a report");
}

// The texts under which a failed open or read ends the run.
ReportFileError fileError(int code, const QString& path)
{
    const std::string name = cp1255::encode(path);
    switch (code) {
    case ENOENT: {
        // Either the file or a directory on its path is missing; they read differently.
        const QFileInfo parent(QFileInfo(path).absolutePath());
        if (parent.isDir())
            return ReportFileError("File not found", name);
        return ReportFileError("Invalid filename", name);
    }
    case ENOTDIR:
        return ReportFileError("Invalid filename", name);
    case EACCES:
    case EPERM:
        return ReportFileError("File access denied", name);
    default:
        return ReportFileError("I/O error " + std::to_string(code), name);
    }
}

// The report file, open for reading; closed however the run ends.
class ReportFile final {
public:
    explicit ReportFile(const QString& path)
        : m_path(path)
    {
        // A directory would fail only after the grid was emptied, a pipe would block the open,
        // a device would never end: only a regular file is a report. It is looked at before it
        // is opened (opening a device can act on it) and again once open, without blocking.
        const QByteArray encoded = QFile::encodeName(path);
        struct stat status { };
        if (::stat(encoded.constData(), &status) != 0)
            throw fileError(errno, path);
        if (!S_ISREG(status.st_mode))
            throw notARegularFile(status, path);
        do
            m_fd = ::open(encoded.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        while (m_fd < 0 && errno == EINTR);
        if (m_fd < 0)
            throw fileError(errno, path);
        if (::fstat(m_fd, &status) != 0 || !S_ISREG(status.st_mode)) {
            ::close(m_fd);
            throw notARegularFile(status, path);
        }
        m_size = status.st_size;
    }
    ~ReportFile() { ::close(m_fd); }
    long long size() const { return m_size; }
    int descriptor() const { return m_fd; }
    // The file as read: when the read reached its end, the size is what was read, so that a line
    // added after the last read does not pass for read.
    FileIdentity identity() const
    {
        FileIdentity identity = identityOf(m_fd).value_or(FileIdentity {});
        if (m_reachedEnd)
            identity.size = m_bytesRead;
        return identity;
    }
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    // Fills up to size bytes; 0 at the end of the file.
    size_t read(char* into, size_t size)
    {
        for (;;) {
            const ssize_t got = ::read(m_fd, into, size);
            if (got >= 0) {
                m_bytesRead += got;
                m_reachedEnd = got == 0;
                return static_cast<size_t>(got);
            }
            if (errno != EINTR)
                throw fileError(errno, m_path);
        }
    }

private:
    QString m_path;
    int m_fd = -1;
    long long m_size = 0;
    long long m_bytesRead = 0;
    bool m_reachedEnd = false;
};

// Text held in memory, read as a file is: one serial line.
class TextInMemory final {
public:
    explicit TextInMemory(std::string_view text)
        : m_text(text)
    {
    }
    size_t read(char* into, size_t size)
    {
        const size_t count = std::min(size, m_text.size());
        std::memcpy(into, m_text.data(), count);
        m_text.remove_prefix(count);
        return count;
    }

private:
    std::string_view m_text;
};

// Splits a text into lines: a CR ends a line and swallows an LF right after it; a bare LF is
// an ordinary character; Ctrl-Z ends the text. Blocks are read whole and lines handed on as
// views into them; a line longer than a block makes the block grow. The one rule for a report
// file and a serial line, so that the same bytes give the same records. With lineStart, the
// offset of each line's first byte is put there before the line is handed on.
template <typename Source, typename OnLine>
void forEachLine(Source& file, OnLine&& onLine, size_t capacity = kBlockSize, long long* lineStart = nullptr)
{
    long long base = 0; // the offset of the buffer's first byte
    std::unique_ptr<char[]> buffer(new char[capacity]);
    size_t begin = 0; // start of the line being looked at
    size_t end = 0; // end of the bytes read
    size_t scanned = 0; // bytes after begin already known to hold no CR
    bool atEnd = false;
    bool swallowLineFeed = false;
    for (;;) {
        if (swallowLineFeed && begin < end) {
            if (buffer[begin] == kLineFeed)
                ++begin;
            swallowLineFeed = false;
        }
        if (!swallowLineFeed) {
            const char* from = buffer.get() + begin + scanned;
            const auto* cr
                = static_cast<const char*>(std::memchr(from, kCarriageReturn, end - begin - scanned));
            if (cr) {
                const size_t lineEnd = static_cast<size_t>(cr - buffer.get());
                if (lineStart)
                    *lineStart = base + static_cast<long long>(begin);
                onLine(std::string_view(buffer.get() + begin, lineEnd - begin));
                begin = lineEnd + 1;
                scanned = 0;
                swallowLineFeed = true;
                continue;
            }
            scanned = end - begin;
        }
        if (atEnd) {
            if (begin < end && lineStart)
                *lineStart = base + static_cast<long long>(begin);
            if (begin < end)
                onLine(std::string_view(buffer.get() + begin, end - begin));
            return;
        }
        // Keep the unfinished line at the front and read behind it.
        if (begin > 0) {
            std::memmove(buffer.get(), buffer.get() + begin, end - begin);
            base += static_cast<long long>(begin);
            end -= begin;
            begin = 0;
        }
        if (end == capacity) {
            std::unique_ptr<char[]> larger(new char[capacity * 2]);
            std::memcpy(larger.get(), buffer.get(), end);
            buffer = std::move(larger);
            capacity *= 2;
        }
        size_t got = file.read(buffer.get() + end, capacity - end);
        if (got == 0) {
            atEnd = true;
        } else if (const void* stop = std::memchr(buffer.get() + end, kEndOfText, got)) {
            got = static_cast<size_t>(static_cast<const char*>(stop) - (buffer.get() + end));
            atEnd = true;
        }
        end += got;
    }
}

std::string_view withoutSerialLineEnd(std::string_view line)
{
    if (endsWithSerialLineEnd(line))
        line.remove_suffix(2);
    return line;
}

} // namespace

void readSerialLine(RecordModel& model, std::string_view line, const ReadContext& context)
{
    // The grid keeps its rows. The line end is not data: a field that runs to the end of the line
    // reads the same as from a file. A lone CR inside the line ends a line there, as in a file.
    LineProcessor lines(model, context);
    const std::string_view bytes = withoutSerialLineEnd(line);
    TextInMemory text(bytes);
    forEachLine(
        text, [&](std::string_view part) { lines.process(part); }, bytes.size() + 1);
}

RecordModel configuredCopy(const RecordModel& configured)
{
    RecordModel model;
    const RecordGrid& from = configured.grid;
    model.grid.setColumnCount(from.columnCount());
    for (int column = 0; column < from.columnCount(); ++column) {
        model.grid.setCell(column, 0, from.cell(column, 0));
        if (const ColumnDefinition* definition = from.definition(column))
            model.grid.attachDefinition(column, *definition);
    }
    model.settings = configured.settings;
    model.primaryColumn = configured.primaryColumn;
    model.headerColumn = configured.headerColumn;
    model.excludeFirst = configured.excludeFirst;
    model.excludeLast = configured.excludeLast;
    return model;
}

ReportPreview previewReport(
    const RecordModel& configured, const QString& fileName, const ReadContext& context, int maxLines)
{
    ReportPreview preview;
    preview.model = configuredCopy(configured);
    if (fileName.isEmpty())
        throw std::runtime_error("No TXT file name given");
    ReportFile file(resolveFileName(fileName));
    RecordModel& model = preview.model;
    RecordGrid& grid = model.grid;
    grid.setRowCount(2);
    grid.setRow(1, std::vector<std::string_view>(static_cast<size_t>(grid.columnCount())));
    model.currentRow = 1;
    model.releasedRecords = 0;

    // The reader goes on to the end of the file; the preview stops it after its lines.
    struct Enough { };
    LineProcessor lines(model, context);
    try {
        forEachLine(file, [&](std::string_view line) {
            if (static_cast<int>(preview.lines.size()) >= maxLines)
                throw Enough {};
            lines.process(line);
            const LineRole role = lines.lastRole();
            const bool wrote = role == LineRole::Record || role == LineRole::Continuation;
            preview.lines.push_back({ std::string(line), role, wrote ? model.currentRow : 0 });
        });
    } catch (const Enough&) {
    }
    return preview;
}

FileIdentity readReportFile(RecordModel& model, const QString& fileName, const ReadContext& context)
{
    if (fileName.isEmpty())
        throw std::runtime_error("No TXT file name given");
    ReportFile file(resolveFileName(fileName));

    RecordGrid& grid = model.grid;
    grid.setRowCount(2);
    grid.setRow(1, std::vector<std::string_view>(static_cast<size_t>(grid.columnCount())));
    // The rows of an earlier read are gone; lines before the first record write into row 1.
    model.currentRow = 1;
    model.releasedRecords = 0;

    LineProcessor lines(model, context);
    lines.setInputSize(file.size());
    forEachLine(file, [&](std::string_view line) { lines.process(line); });
    grid.selectRow(1);
    return file.identity();
}

FileIdentity streamReportFile(RecordModel& model, const QString& fileName, const ReadContext& context,
    int chunkRecords, const ReportChunkSink& onChunk, const std::optional<FileIdentity>& expected)
{
    if (fileName.isEmpty())
        throw std::runtime_error("No TXT file name given");
    const QString path = resolveFileName(fileName);
    ReportFile file(path);
    // The file that is open and the file the name leads to: a record read from a file that has
    // changed since the earlier read may be half old, half new.
    const auto checkUnchanged = [&] {
        if (!expected)
            return;
        // Any change the system records stops the run: a rewrite in place whose modification time
        // was put back shows only in the ctime, as a chmod or a new link does.
        const auto changed = [] {
            return ReportChangedError("the report changed after it was read (its size, its modification "
                                      "time or its change time is not what step 2 read)");
        };
        const std::optional<FileIdentity> open = identityOf(file.descriptor());
        if (!open || !open->untouchedSince(*expected))
            throw changed();
        // The file may change between the two looks: only another device or inode is another file.
        const std::optional<FileIdentity> named = identityOf(path);
        if (!named || named->device != expected->device || named->inode != expected->inode)
            throw ReportChangedError("the report's name leads to another file than the one step 2 read");
        if (!named->untouchedSince(*expected))
            throw changed();
    };
    checkUnchanged();

    RecordGrid& grid = model.grid;
    grid.setRowCount(2);
    grid.setRow(1, std::vector<std::string_view>(static_cast<size_t>(grid.columnCount())));
    model.currentRow = 1;
    model.releasedRecords = 0;
    chunkRecords = std::max(1, chunkRecords);

    LineProcessor lines(model, context);
    lines.setInputSize(file.size());
    lines.countReleased();
    long long lineStart = 0;
    ReportPlace first;
    forEachLine(
        file,
        [&](std::string_view line) {
            lines.process(line);
            if (lines.lastRole() != LineRole::Record)
                return;
            const ReportPlace place { model.currentRow + model.releasedRecords, lines.lineNumber(),
                lineStart };
            if (model.currentRow == 1)
                first = place;
            if (model.currentRow <= chunkRecords)
                return;
            // The chunk's last record is whole: the next one has begun.
            checkUnchanged();
            onChunk(model, chunkRecords, first, false);
            grid.removeRows(1, chunkRecords);
            model.currentRow -= chunkRecords;
            model.releasedRecords += chunkRecords;
            first = place;
        },
        kBlockSize, &lineStart);
    const int records = grid.rowCount() - 2;
    if (records > 0) {
        checkUnchanged();
        onChunk(model, records, first, true);
        grid.removeRows(1, records);
        model.currentRow = 1;
        model.releasedRecords += records;
    }
    grid.selectRow(1);
    return file.identity();
}
