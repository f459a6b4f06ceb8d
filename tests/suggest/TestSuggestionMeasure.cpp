// How often a proposal reads every record exactly as the known layout does: reports generated
// with fixed seeds in several shapes, and the example and benchmark reports beside their
// hand-written configurations. The figures go into docs/configuration.md; the test holds the
// goals.
#include "config/ConfigLoader.h"
#include "import/FieldRules.h"
#include "import/RecordReader.h"
#include "model/RecordModel.h"
#include "serial/SerialPort.h"
#include "suggest/ReportSuggestion.h"
#include "suggest/SuggestionCheck.h"
#include "text/Blank.h"
#include "text/Pacer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

const QDateTime kNow(QDate(2026, 12, 18), QTime(9, 0));

// ---------------------------------------------------------------------------------------------
// The generator.

enum class Shape { Plain, Headed, RepeatedTitles, MultiLine, HeaderLines };

const char* shapeName(Shape shape)
{
    switch (shape) {
    case Shape::Plain:
        return "single-line records, no headings";
    case Shape::Headed:
        return "single-line records under a title, headings and a rule";
    case Shape::RepeatedTitles:
        return "single-line records, title and headings repeated on every page";
    case Shape::MultiLine:
        return "records of two lines";
    case Shape::HeaderLines:
        return "header lines before groups of records";
    }
    return "";
}

enum class Kind { Code, Integer, Real, Date, Time, Boolean, String, HebString };

struct TrueField {
    Kind kind = Kind::String;
    int start = 0; // counted from 1
    int width = 0;
    bool right = false;
    std::string type;
    std::string heading;
    bool onContinuation = false; // read from the record's second line
    bool header = false; // read from the header line, carried into the records after it
};

struct Generated {
    std::string bytes;
    std::vector<TrueField> fields;
    std::vector<std::vector<std::string>> expected; // per record, per field: the cell
};

const char* const kWords[] = { "BOLT", "NUT", "WASHER", "SCREW", "PIPE", "VALVE", "HINGE", "CLAMP", "SPRING",
    "GEAR", "red", "blue", "big", "small", "O-RING", "kid's", "A4", "50\"", "C\\D" };

class Generator {
public:
    Generator(unsigned seed, Shape shape)
        : m_rng(seed)
        , m_shape(shape)
    {
    }

    Generated make()
    {
        chooseLayout();
        const int records = pick(25, 70);
        std::vector<std::string> lines;
        std::string header;
        int page = 0;
        const int pageSize = pick(8, 20);
        if (m_shape == Shape::Headed)
            titleBlock(lines, ++page);
        for (int r = 0; r < records; ++r) {
            if (m_shape == Shape::RepeatedTitles && r % pageSize == 0)
                titleBlock(lines, ++page);
            if (m_shape == Shape::HeaderLines && r % pageSize == 0) {
                header = headerValue();
                lines.push_back(std::string(m_fields.front().start - 1, ' ') + "GROUP: " + header);
            }
            std::vector<std::string> values;
            for (const TrueField& field : m_fields)
                values.push_back(field.header ? header : value(field, r));
            lines.push_back(lineOf(values, false));
            if (m_shape == Shape::MultiLine)
                lines.push_back(lineOf(values, true));
            std::vector<std::string> cells;
            for (std::size_t f = 0; f < m_fields.size(); ++f)
                cells.push_back(cell(m_fields[f], values[f]));
            m_generated.expected.push_back(std::move(cells));
        }
        if (m_shape == Shape::RepeatedTitles)
            lines.push_back("TOTAL RECORDS: " + std::to_string(records));
        for (const std::string& line : lines)
            m_generated.bytes += line + "\r\n";
        m_generated.fields = m_fields;
        return m_generated;
    }

private:
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_rng); }
    bool chance(double p) { return std::bernoulli_distribution(p)(m_rng); }

    void chooseLayout()
    {
        std::vector<Kind> kinds { Kind::Integer, Kind::Real, Kind::Date, Kind::Time, Kind::Boolean,
            Kind::String, Kind::HebString };
        std::shuffle(kinds.begin(), kinds.end(), m_rng);
        kinds.resize(pick(2, 6));
        kinds.insert(kinds.begin(), Kind::Code);
        const char* dateFormats[] = { "dd/mm/yy", "dd/mm/yyyy", "mm/dd/yyyy", "yyyy-mm-dd", "dd.mm.yy" };
        m_dateFormat = dateFormats[pick(0, 4)];
        int position = 1 + (chance(0.3) ? pick(1, 3) : 0);
        for (const Kind kind : kinds) {
            TrueField field;
            field.kind = kind;
            switch (kind) {
            case Kind::Code:
                field.width = pick(5, 8);
                field.type = "String";
                field.heading = "ITEM";
                break;
            case Kind::Integer:
                field.width = pick(5, 8);
                field.right = true;
                field.type = "Integer";
                field.heading = "QTY";
                break;
            case Kind::Real:
                field.width = pick(9, 11);
                field.right = true;
                field.type = "Real";
                field.heading = "PRICE";
                break;
            case Kind::Date:
                field.width = static_cast<int>(m_dateFormat.size()) + pick(0, 1);
                field.type = "Date";
                field.heading = "DATE";
                break;
            case Kind::Time:
                field.width = 5;
                field.type = "Time";
                field.heading = "AT";
                break;
            case Kind::Boolean:
                field.width = 1;
                field.type = "Boolean";
                field.heading = "F";
                break;
            case Kind::String:
                field.width = pick(14, 24);
                field.type = "String";
                field.heading = "DESCRIPTION";
                break;
            case Kind::HebString:
                field.width = pick(12, 20);
                field.right = chance(0.7);
                field.type = "HebString";
                field.heading = "\x9e\x8e\x99"; // "shem", visually
                break;
            }
            field.start = position;
            position += field.width + (chance(0.4) ? 1 : pick(2, 3));
            m_fields.push_back(field);
        }
        if (m_shape == Shape::MultiLine) {
            // The second line: a remark and a number after the first line's end.
            for (const Kind kind : { Kind::String, Kind::Integer }) {
                TrueField field;
                field.kind = kind;
                field.width = kind == Kind::String ? pick(14, 20) : pick(5, 7);
                field.right = kind == Kind::Integer;
                field.type = kind == Kind::String ? "String" : "Integer";
                field.start = position;
                field.onContinuation = true;
                position += field.width + pick(1, 3);
                m_fields.push_back(field);
            }
        }
        if (m_shape == Shape::HeaderLines) {
            TrueField field;
            field.kind = Kind::String;
            field.width = 6;
            field.start = m_fields.front().start + 7;
            field.type = "String";
            field.header = true;
            m_fields.insert(m_fields.begin() + 1, field);
        }
    }

    std::string headerValue() { return "G" + std::to_string(pick(10, 99)) + (chance(0.5) ? "-A" : ""); }

    std::string hebrewWord()
    {
        std::string word;
        for (int i = pick(2, 6); i > 0; --i)
            word += static_cast<char>(pick(128, 154));
        return word;
    }

    std::string date()
    {
        const int day = pick(1, 28), month = pick(1, 12), year = pick(1990, 2035);
        char text[16];
        if (m_dateFormat == "dd/mm/yy")
            std::snprintf(text, sizeof text, "%02d/%02d/%02d", day, month, year % 100);
        else if (m_dateFormat == "dd/mm/yyyy")
            std::snprintf(text, sizeof text, "%02d/%02d/%04d", day, month, year);
        else if (m_dateFormat == "mm/dd/yyyy")
            std::snprintf(text, sizeof text, "%02d/%02d/%04d", month, day, year);
        else if (m_dateFormat == "yyyy-mm-dd")
            std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
        else
            std::snprintf(text, sizeof text, "%02d.%02d.%02d", day, month, year % 100);
        return text;
    }

    std::string value(const TrueField& field, int record)
    {
        char text[32];
        switch (field.kind) {
        case Kind::Code:
            std::snprintf(
                text, sizeof text, "%c%0*d", 'A' + pick(0, 5), field.width - 2 - pick(0, 1), 1000 + record);
            return text;
        case Kind::Integer:
            return std::to_string(pick(-999, chance(0.5) ? 999 : 99999) / (field.width < 6 ? 10 : 1));
        case Kind::Real:
            std::snprintf(text, sizeof text, "%.2f", pick(-99999, 999999) / 100.0);
            return text;
        case Kind::Date:
            return date();
        case Kind::Time:
            std::snprintf(text, sizeof text, "%02d:%02d", pick(0, 23), pick(0, 59));
            return text;
        case Kind::Boolean:
            return chance(0.5) ? "Y" : "N";
        case Kind::String: {
            std::string words;
            for (int i = pick(1, 3); i > 0; --i) {
                const std::string word = kWords[pick(0, std::size(kWords) - 1)];
                if (words.size() + word.size() + 1 > static_cast<std::size_t>(field.width))
                    break;
                words += (words.empty() ? "" : " ") + word;
            }
            return words.empty() ? "X" : words;
        }
        case Kind::HebString: {
            std::string words = hebrewWord();
            while (chance(0.5)) {
                const std::string word = chance(0.3) ? std::to_string(pick(1, 500)) : hebrewWord();
                if (words.size() + word.size() + 1 > static_cast<std::size_t>(field.width))
                    break;
                words += " " + word;
            }
            return words;
        }
        }
        return {};
    }

    std::string lineOf(const std::vector<std::string>& values, bool continuation)
    {
        std::string line;
        for (std::size_t f = 0; f < m_fields.size(); ++f) {
            const TrueField& field = m_fields[f];
            if (field.header || field.onContinuation != continuation)
                continue;
            std::string text = values[f];
            if (static_cast<int>(text.size()) < field.width)
                text = field.right ? std::string(field.width - text.size(), ' ') + text
                                   : text + std::string(field.width - text.size(), ' ');
            if (static_cast<int>(line.size()) < field.start - 1)
                line.append(field.start - 1 - line.size(), ' ');
            line += text;
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        return line;
    }

    void titleBlock(std::vector<std::string>& lines, int page)
    {
        std::string title = std::string(pick(0, 20), ' ') + "** STOCK COUNT - WAREHOUSE "
            + std::to_string(pick(1, 4)) + " **   14/12/26   PAGE " + std::to_string(page);
        if (page > 1)
            title = "\f" + title;
        lines.push_back(title);
        lines.push_back("");
        std::string heading, rule;
        for (const TrueField& field : m_fields) {
            if (field.header || field.onContinuation)
                continue;
            const std::string word = field.heading.substr(0, field.width);
            const int at
                = field.right ? field.start + field.width - static_cast<int>(word.size()) : field.start;
            heading.append(std::max(0, at - 1 - static_cast<int>(heading.size())), ' ');
            heading += word;
            rule.append(std::max(0, field.start - 1 - static_cast<int>(rule.size())), ' ');
            rule += std::string(field.width, '-');
        }
        lines.push_back(heading);
        if (m_withRule)
            lines.push_back(rule);
    }

    // The cell the known layout gives: the field's text converted by its type, as step 2 does.
    std::string cell(const TrueField& field, const std::string& value)
    {
        std::string text = value;
        if (!field.header && static_cast<int>(text.size()) < field.width)
            text = field.right ? std::string(field.width - text.size(), ' ') + text
                               : text + std::string(field.width - text.size(), ' ');
        DateTimeSettings settings;
        settings.shortDateFormat = m_dateFormat;
        settings.dateSeparator = m_dateFormat.find('-') != std::string::npos ? '-'
            : m_dateFormat.find('.') != std::string::npos                    ? '.'
                                                                             : '/';
        settings.timeSeparator = ':';
        std::string scratch;
        return std::string(
            convertInto(text, fieldTypeOf(field.type), { settings, kNow.date().year() }, scratch));
    }

    std::mt19937 m_rng;
    Shape m_shape;
    std::string m_dateFormat;
    bool m_withRule = true;
    std::vector<TrueField> m_fields;
    Generated m_generated;

public:
    void setRule(bool withRule) { m_withRule = withRule; }
};

// ---------------------------------------------------------------------------------------------
// The comparison.

struct Reading {
    int records = 0;
    int headerColumn = -1;
    std::vector<std::pair<int, int>> ranges; // per grid column, positions of the field
    std::vector<std::vector<std::string>> rows; // per record, per column
};

Reading readingOf(const RecordModel& model)
{
    Reading reading;
    reading.records = model.grid.rowCount() - 2;
    reading.headerColumn = model.headerColumn;
    for (int c = 0; c < model.grid.columnCount(); ++c) {
        const ColumnDefinition* definition = model.grid.definition(c);
        const FieldRange range = definition ? FieldRange::of(*definition) : FieldRange {};
        reading.ranges.emplace_back(range.start, range.end);
    }
    for (int r = 1; r <= reading.records; ++r) {
        std::vector<std::string> row;
        for (int c = 0; c < model.grid.columnCount(); ++c)
            row.emplace_back(model.grid.cell(c, r));
        reading.rows.push_back(std::move(row));
    }
    return reading;
}

struct Agreement {
    bool exact = false; // every record, every field
    bool exactButRealBlanks = false; // the same with a Real's blanks set aside
    int fieldsAlike = 0; // known fields read alike in every record
    int fields = 0;
};

// The known fields (positions and the cells per record) against what a proposal read: each known
// field meets the proposal's column that overlaps it most (the header field the header column: it
// is read on other lines than the fields it overlaps); a proposal column that meets no known
// field, or meets two, makes the reading inexact.
Agreement compare(const std::vector<std::pair<int, int>>& knownRanges, const std::vector<bool>& knownReal,
    const std::vector<std::vector<std::string>>& known, const Reading& proposal, int knownHeader = -1)
{
    Agreement agreement;
    agreement.fields = static_cast<int>(knownRanges.size());
    std::vector<int> match;
    std::set<int> used;
    bool oneToOne = true;
    for (const auto& [start, end] : knownRanges) {
        int best = -1, bestOverlap = 0;
        const bool header = static_cast<int>(match.size()) == knownHeader;
        for (int c = 0; c < static_cast<int>(proposal.ranges.size()); ++c) {
            if ((c == proposal.headerColumn) != header)
                continue;
            const int o
                = std::min(end, proposal.ranges[c].second) - std::max(start, proposal.ranges[c].first) + 1;
            if (o > bestOverlap) {
                bestOverlap = o;
                best = c;
            }
        }
        match.push_back(best);
        oneToOne = oneToOne && best >= 0 && used.insert(best).second;
    }
    int proposalFields = 0;
    for (const auto& range : proposal.ranges)
        proposalFields += range.first > 0 ? 1 : 0;
    oneToOne = oneToOne && proposalFields == agreement.fields;
    const bool sameRecords = proposal.records == static_cast<int>(known.size());
    bool allAlike = true, alikeButBlanks = true;
    for (std::size_t f = 0; f < knownRanges.size(); ++f) {
        bool alike = sameRecords && match[f] >= 0, nearly = alike;
        for (std::size_t r = 0; alike && r < known.size(); ++r) {
            const std::string& got = proposal.rows[r][match[f]];
            if (got != known[r][f]) {
                alike = false;
                nearly = nearly && knownReal[f] && text::trimmed(got) == text::trimmed(known[r][f]);
            }
        }
        for (std::size_t r = 0; !alike && nearly && r < known.size(); ++r)
            nearly = text::trimmed(proposal.rows[r][match[f]]) == text::trimmed(known[r][f]);
        agreement.fieldsAlike += alike ? 1 : 0;
        allAlike = allAlike && alike;
        alikeButBlanks = alikeButBlanks && (alike || nearly);
    }
    agreement.exact = oneToOne && sameRecords && allAlike;
    agreement.exactButRealBlanks = oneToOne && sameRecords && alikeButBlanks;
    return agreement;
}

struct Outcome {
    Agreement agreement;
    bool checked = false; // no finding beyond TABLE and FIELDNAME, every record read as its line
};

Outcome proposeAndCompare(const std::string& bytes, const QString& reportFile,
    const std::vector<std::pair<int, int>>& knownRanges, const std::vector<bool>& knownReal,
    const std::vector<std::vector<std::string>>& known, int knownHeader)
{
    Outcome outcome;
    const ReportSuggestion suggestion = suggestFromReport(bytes, "report.txt", kNow.date().year());
    const SuggestionCheck check = checkSuggestion(suggestion, bytes, reportFile, kNow);
    outcome.checked = check.unexpected.empty() && check.differences.empty();
    outcome.agreement = compare(knownRanges, knownReal, known, readingOf(check.model), knownHeader);
    return outcome;
}

struct Tally {
    int reports = 0, exact = 0, nearly = 0, checked = 0;
    double percent(int n) const { return reports ? 100.0 * n / reports : 0; }
};

Tally measureShape(Shape shape, int reports, unsigned firstSeed)
{
    Tally tally;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("report.txt"));
    for (int i = 0; i < reports; ++i) {
        Generator generator(firstSeed + static_cast<unsigned>(i), shape);
        generator.setRule(i % 2 == 0);
        const Generated generated = generator.make();
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(generated.bytes.data(), static_cast<qint64>(generated.bytes.size()));
        out.close();
        std::vector<std::pair<int, int>> ranges;
        std::vector<bool> real;
        int header = -1;
        for (const TrueField& field : generated.fields) {
            if (field.header)
                header = static_cast<int>(ranges.size());
            ranges.emplace_back(field.start, field.start + field.width - 1);
            real.push_back(field.type == "Real");
        }
        const Outcome outcome
            = proposeAndCompare(generated.bytes, file, ranges, real, generated.expected, header);
        // PLINTH_SUGGEST_DUMP=DIR keeps each report that did not read exactly, with its proposal.
        const QString dump = qEnvironmentVariable("PLINTH_SUGGEST_DUMP");
        if (!dump.isEmpty() && !outcome.agreement.exactButRealBlanks) {
            const QString base = dump + QStringLiteral("/%1-%2").arg(static_cast<int>(shape)).arg(i);
            QFile::remove(base + QStringLiteral(".txt"));
            QFile::copy(file, base + QStringLiteral(".txt"));
            QFile ini(base + QStringLiteral(".ini"));
            if (ini.open(QIODevice::WriteOnly)) {
                const std::string text
                    = suggestionText(suggestFromReport(generated.bytes, "report.txt", kNow.date().year()));
                ini.write(text.data(), static_cast<qint64>(text.size()));
            }
        }
        ++tally.reports;
        tally.exact += outcome.agreement.exact ? 1 : 0;
        tally.nearly += outcome.agreement.exactButRealBlanks ? 1 : 0;
        tally.checked += outcome.checked ? 1 : 0;
    }
    return tally;
}

// A report beside its hand-written configuration: the configuration's reading is the known one.
struct HandMeasure {
    Agreement agreement;
    bool checked = false;
    int knownRecords = 0, proposedRecords = 0;
};

HandMeasure measureHandWritten(const QString& iniFile, const QString& reportFile)
{
    RecordModel model;
    DateTimeSettings dateTime = DateTimeSettings::fromLocale();
    SerialPort port;
    const LoadedConfiguration loaded = loadConfiguration(iniFile, model, dateTime, port);
    EXPECT_FALSE(loaded.error);
    const ReadContext context { dateTime, kNow, steadyNow, {}, {} };
    readReportFile(model, reportFile, context);
    const Reading known = readingOf(model);
    std::vector<std::pair<int, int>> ranges;
    std::vector<bool> real;
    std::vector<int> columns;
    int header = -1;
    for (int c = 0; c < static_cast<int>(known.ranges.size()); ++c) {
        const ColumnDefinition* definition = model.grid.definition(c);
        if (known.ranges[c].first < 1 || !definition || definition->value("FIELDTYPE") == "Command"
            || definition->contains("DEFAULT"))
            continue;
        ranges.push_back(known.ranges[c]);
        real.push_back(definition->value("FIELDTYPE") == "Real");
        if (c == model.headerColumn)
            header = static_cast<int>(columns.size());
        columns.push_back(c);
    }
    std::vector<std::vector<std::string>> rows;
    for (const auto& row : known.rows) {
        std::vector<std::string> cells;
        for (const int c : columns)
            cells.push_back(row[c]);
        rows.push_back(std::move(cells));
    }
    QFile file(reportFile);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    const std::string bytes(data.constData(), static_cast<std::size_t>(data.size()));
    const ReportSuggestion suggestion = suggestFromReport(bytes, "report.txt", kNow.date().year());
    const SuggestionCheck check = checkSuggestion(suggestion, bytes, reportFile, kNow);
    HandMeasure measure;
    measure.checked = check.unexpected.empty() && check.differences.empty();
    measure.agreement = compare(ranges, real, rows, readingOf(check.model), header);
    measure.knownRecords = known.records;
    measure.proposedRecords = check.records;
    return measure;
}

} // namespace

TEST(SuggestionMeasure, GeneratedReportsReadAsTheirKnownLayouts)
{
    // Per cent of reports read exactly, a Real's leading blanks aside (step 2 keeps a Real's text
    // as it stands, blanks included, and where a right-aligned field begins inside the blanks
    // before it no report shows without a rule line; docs/configuration.md tells both figures).
    struct Goal {
        Shape shape;
        double exact;
    };
    const Goal goals[] = {
        { Shape::Plain, 95 },
        { Shape::Headed, 95 },
        { Shape::RepeatedTitles, 80 },
        { Shape::MultiLine, 80 },
        { Shape::HeaderLines, 80 },
    };
    std::cout << "| Shape | Reports | Every record exact | Exact, a Real's blanks aside | Checks passed |\n";
    unsigned seed = 1000;
    for (const Goal& goal : goals) {
        const Tally tally = measureShape(goal.shape, 60, seed);
        seed += 1000;
        std::printf("| %s | %d | %.0f%% | %.0f%% | %.0f%% |\n", shapeName(goal.shape), tally.reports,
            tally.percent(tally.exact), tally.percent(tally.nearly), tally.percent(tally.checked));
        EXPECT_GE(tally.percent(tally.nearly), goal.exact) << shapeName(goal.shape);
    }
}

TEST(SuggestionMeasure, TheExampleAndTheBenchmarkReportsBesideTheirConfigurations)
{
    QTemporaryDir dir;
    const QString examples = QStringLiteral(PLINTH_EXAMPLES);
    const QString bench = examples + QStringLiteral("/../bench");
    const QString flat = dir.filePath(QStringLiteral("flat.txt"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("python3"),
                  { bench + QStringLiteral("/generate_report.py"), flat, QStringLiteral("--lines=2000") }),
        0);
    struct Report {
        const char* name;
        QString ini;
        QString report;
    };
    const Report reports[] = {
        { "examples/stock.txt with examples/stock.ini", examples + QStringLiteral("/stock.ini"),
            examples + QStringLiteral("/stock.txt") },
        { "bench's flat report (2,000 lines) with bench/gui/flat.ini",
            bench + QStringLiteral("/gui/flat.ini"), flat },
    };
    for (const Report& report : reports) {
        const HandMeasure measure = measureHandWritten(report.ini, report.report);
        std::printf("| %s | %d of %d | %d of %d records | %s |\n", report.name, measure.agreement.fieldsAlike,
            measure.agreement.fields, measure.proposedRecords, measure.knownRecords,
            measure.checked ? "passed" : "not passed");
        // Whatever else differs, the proposal finds the records the configuration finds.
        EXPECT_EQ(measure.proposedRecords, measure.knownRecords) << report.name;
        EXPECT_GT(measure.agreement.fieldsAlike, 0) << report.name;
    }
}
