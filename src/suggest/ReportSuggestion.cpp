#include "suggest/ReportSuggestion.h"

#include "import/DateTimeSettings.h"
#include "import/FieldRules.h"
#include "import/HebrewVisual.h"
#include "text/Blank.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

namespace {

// What a character is, as far as telling record lines from the rest goes.
enum class Kind { Blank, Digit, Letter, Other };
constexpr int kKinds = 4;

bool isDosHebrew(unsigned char c)
{
    return c >= 128 && c <= 154;
}

Kind kindOf(unsigned char c)
{
    if (c <= 32)
        return Kind::Blank;
    if (c >= '0' && c <= '9')
        return Kind::Digit;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || isDosHebrew(c))
        return Kind::Letter;
    return Kind::Other;
}

Kind kindAt(std::string_view line, int position)
{
    return position < static_cast<int>(line.size()) ? kindOf(static_cast<unsigned char>(line[position]))
                                                    : Kind::Blank;
}

// Positions counted from 1, both included, as far as the line reaches.
std::string_view cutAt(std::string_view line, int start, int end)
{
    if (start < 1 || end < start || static_cast<int>(line.size()) < start)
        return {};
    return line.substr(start - 1, std::min<std::size_t>(end - start + 1, line.size() - (start - 1)));
}

bool isRuleLine(std::string_view line)
{
    int marks = 0;
    for (const char c : line) {
        if (c == '-' || c == '=' || c == '_')
            ++marks;
        else if (!text::isTrimmable(c) && c != '+' && c != '|' && c != '*')
            return false;
    }
    return marks >= 3;
}

// Letters where digits stand, or digits where letters stand: a heading over numbers, not a
// value longer than another or a sign, a point or a dash among digits.
bool lettersAgainstDigits(Kind a, Kind b)
{
    return (a == Kind::Letter && b == Kind::Digit) || (a == Kind::Digit && b == Kind::Letter);
}

// The candidates that agree with the given lines where nearly all of these agree: the positions
// where a share of them have one kind of character, and lines that differ there at few positions.
std::vector<int> linesLike(const std::vector<std::string_view>& lines, const std::vector<int>& like,
    const std::vector<int>& candidates, double share)
{
    std::size_t width = 0;
    for (const int i : like)
        width = std::max(width, lines[i].size());
    std::vector<std::pair<int, Kind>> stable;
    for (int p = 0; p < static_cast<int>(width); ++p) {
        std::array<int, kKinds> counts {};
        for (const int i : like)
            ++counts[static_cast<int>(kindAt(lines[i], p))];
        const auto most = std::max_element(counts.begin(), counts.end());
        if (*most >= share * static_cast<double>(like.size()))
            stable.emplace_back(p, static_cast<Kind>(most - counts.begin()));
    }
    // A blank against a character (a longer or shorter value) differs less than two characters
    // of different kinds (a heading's letters over digits).
    const double allowed = std::max(1.5, static_cast<double>(stable.size()) / 10);
    std::vector<int> next;
    for (const int i : candidates) {
        double differing = 0;
        for (const auto& [p, kind] : stable) {
            const Kind here = kindAt(lines[i], p);
            differing += here == kind ? 0 : lettersAgainstDigits(here, kind) ? 1 : 0.5;
        }
        if (differing <= allowed)
            next.push_back(i);
    }
    return next;
}

// The lines of one shape among the given ones: rounds of linesLike, each with the lines the
// round before kept.
std::vector<int> sameShape(const std::vector<std::string_view>& lines, std::vector<int> kept)
{
    if (kept.size() < 3)
        return kept;
    const std::vector<int> candidates = kept;
    for (const double share : { 0.6, 0.85, 0.95 }) {
        std::vector<int> next = linesLike(lines, kept, candidates, share);
        if (next.empty())
            break;
        kept = std::move(next);
    }
    return kept;
}

// How far apart two lines are: a character against a blank counts half (a value longer than
// another), two characters of different kinds count two (a heading's letters over digits). Stops
// counting beyond limit.
double distance(std::string_view a, std::string_view b, double limit)
{
    const std::size_t width = std::max(a.size(), b.size());
    double d = 0;
    for (std::size_t p = 0; p < width && d <= limit; ++p) {
        const Kind x = kindAt(a, static_cast<int>(p)), y = kindAt(b, static_cast<int>(p));
        d += x == y ? 0 : lettersAgainstDigits(x, y) ? 2 : 0.5;
    }
    return d;
}

// The record lines. Records need not be most of the lines (a short report has as many titles,
// headings and header lines as records), but they are the largest group of lines alike: the line
// with the most lines near it, among the first few hundred, and those lines start the search
// for the positions records share.
std::vector<int> recordLinesOf(const std::vector<std::string_view>& lines)
{
    std::vector<int> filled;
    for (int i = 0; i < static_cast<int>(lines.size()); ++i)
        if (!text::isBlank(lines[i]))
            filled.push_back(i);
    if (filled.size() < 3)
        return filled;
    const std::size_t sample = std::min<std::size_t>(filled.size(), 300);
    const auto characters = [&](int i) {
        return std::count_if(lines[i].begin(), lines[i].end(), [](char c) { return !text::isTrimmable(c); });
    };
    // Lines near each other hold about as many characters, too: a line that continues a record
    // holds far fewer than the record's first line, though its blanks stand where the first
    // line's blanks stand.
    std::vector<std::vector<int>> neighbourhoods;
    for (std::size_t a = 0; a < sample; ++a) {
        std::vector<int> near;
        const auto filledA = characters(filled[a]);
        for (std::size_t b = 0; b < sample; ++b) {
            const std::string_view x = lines[filled[a]], y = lines[filled[b]];
            const auto filledB = characters(filled[b]);
            if (filledA > 2 * filledB || filledB > 2 * filledA)
                continue;
            const double limit = std::max(1.0, 0.25 * static_cast<double>(std::max(x.size(), y.size())));
            if (distance(x, y, limit) <= limit)
                near.push_back(filled[b]);
        }
        neighbourhoods.push_back(std::move(near));
    }
    // The group with the most characters: a record's first line carries its key and most of its
    // fields, while the lines that continue it may be as many and more alike.
    std::size_t chosen = 0;
    long long most = -1;
    for (std::size_t a = 0; a < sample; ++a) {
        const long long weight = static_cast<long long>(neighbourhoods[a].size()) * characters(filled[a]);
        if (weight > most) {
            most = weight;
            chosen = a;
        }
    }
    const std::vector<int>& best = neighbourhoods[chosen];
    // Then every line is measured against the positions those lines share.
    std::vector<int> kept = best;
    for (const double share : { 0.85, 0.95 }) {
        std::vector<int> next = linesLike(lines, kept, filled, share);
        if (next.empty())
            break;
        kept = std::move(next);
    }
    return kept;
}

struct Run {
    int start = 0; // counted from 1
    int end = 0;
};

// The runs of positions that some record line fills, between positions that every one leaves
// blank.
std::vector<Run> filledRuns(const std::vector<std::string_view>& lines, const std::vector<int>& records)
{
    std::size_t width = 0;
    for (const int i : records)
        width = std::max(width, lines[i].size());
    std::vector<bool> filled(width, false);
    for (const int i : records)
        for (std::size_t p = 0; p < lines[i].size(); ++p)
            if (!text::isTrimmable(lines[i][p]))
                filled[p] = true;
    std::vector<Run> runs;
    for (int p = 0; p < static_cast<int>(width); ++p) {
        if (!filled[p])
            continue;
        if (!runs.empty() && runs.back().end == p)
            runs.back().end = p + 1;
        else
            runs.push_back({ p + 1, p + 1 });
    }
    return runs;
}

// The words of a line: runs of characters that are not blank, positions counted from 1.
std::vector<Run> wordsOf(std::string_view line)
{
    std::vector<Run> words;
    for (int p = 0; p < static_cast<int>(line.size()); ++p) {
        if (text::isTrimmable(line[p]))
            continue;
        if (!words.empty() && words.back().end == p)
            words.back().end = p + 1;
        else
            words.push_back({ p + 1, p + 1 });
    }
    return words;
}

int overlap(const Run& a, int start, int end)
{
    return std::max(0, std::min(a.end, end) - std::max(a.start, start) + 1);
}

bool isDigits(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string_view withoutSign(std::string_view s)
{
    if (!s.empty() && (s.front() == '-' || s.front() == '+'))
        s.remove_prefix(1);
    return s;
}

bool isWhole(std::string_view s)
{
    return isDigits(withoutSign(s));
}

bool isDecimal(std::string_view s)
{
    s = withoutSign(s);
    const std::size_t point = s.find('.');
    return point != std::string_view::npos && point > 0 && isDigits(s.substr(0, point))
        && isDigits(s.substr(point + 1));
}

// Three runs of digits between two equal separators: d, m and y in some order.
struct DateParts {
    char separator = 0;
    std::array<std::size_t, 3> digits {};
};

std::optional<DateParts> datePartsOf(std::string_view s)
{
    DateParts parts;
    std::size_t part = 0, count = 0;
    for (const char c : s) {
        if (c >= '0' && c <= '9') {
            ++count;
            continue;
        }
        if ((c != '/' && c != '.' && c != '-') || count == 0 || part == 2)
            return std::nullopt;
        if (parts.separator != 0 && c != parts.separator)
            return std::nullopt;
        parts.separator = c;
        parts.digits[part++] = count;
        count = 0;
    }
    if (part != 2 || count == 0)
        return std::nullopt;
    parts.digits[2] = count;
    return parts;
}

bool isClockTime(std::string_view s)
{
    const std::size_t colon = s.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon > 2 || !isDigits(s.substr(0, colon)))
        return false;
    const std::string_view rest = s.substr(colon + 1);
    return (rest.size() == 2 && isDigits(rest))
        || (rest.size() == 5 && rest[2] == ':' && isDigits(rest.substr(0, 2)) && isDigits(rest.substr(3)));
}

struct Column {
    Run run;
    bool onContinuation = false;
    std::vector<std::string_view> texts; // cut from each record line, in order
    std::vector<std::string_view> values; // the texts that are not blank, trimmed
    bool hebrew = false;
    bool rightAligned = false; // every value ends at the same position
    bool leftAligned = false; // every value begins at the same position
    std::string type;
    std::string dateFormat;
    char dateSeparator = 0;
    std::vector<std::string> notes;
};

Column columnOf(const std::vector<std::string_view>& lines, const std::vector<int>& records, const Run& run)
{
    Column column;
    column.run = run;
    std::set<int> starts, ends;
    for (const int i : records) {
        const std::string_view text = cutAt(lines[i], run.start, run.end);
        column.texts.push_back(text);
        const std::string_view value = text::trimmed(text);
        if (value.empty())
            continue;
        column.values.push_back(value);
        const int first = run.start + static_cast<int>(value.data() - text.data());
        starts.insert(first);
        ends.insert(first + static_cast<int>(value.size()) - 1);
        for (const char c : value)
            column.hebrew = column.hebrew || isDosHebrew(static_cast<unsigned char>(c));
    }
    column.rightAligned = ends.size() == 1 && starts.size() > 1;
    column.leftAligned = starts.size() == 1 && ends.size() > 1;
    return column;
}

bool everyValue(const Column& column, bool (*test)(std::string_view))
{
    return !column.values.empty() && std::all_of(column.values.begin(), column.values.end(), test);
}

bool everyConverts(const Column& column, FieldType type, const DateTimeSettings& settings, int currentYear)
{
    std::string scratch;
    for (const std::string_view value : column.values) {
        try {
            if (convertInto(value, type, { settings, currentYear }, scratch).empty())
                return false;
        } catch (const std::runtime_error&) {
            return false;
        }
    }
    return true;
}

// The order of day, month and year that reads every value as a date; the first that does of
// day-first and month-first, or year-first when the first part has four digits.
void detectDate(Column& column, int currentYear)
{
    std::optional<DateParts> shape;
    for (const std::string_view value : column.values) {
        const std::optional<DateParts> parts = datePartsOf(value);
        if (!parts || (shape && parts->separator != shape->separator))
            return;
        if (!shape)
            shape = parts;
        for (std::size_t i = 0; i < 3; ++i)
            shape->digits[i] = std::max(shape->digits[i], parts->digits[i]);
    }
    if (!shape)
        return;
    const auto year = [&](std::size_t part) { return shape->digits[part] >= 3 ? "yyyy" : "yy"; };
    std::vector<std::string> orders;
    if (shape->digits[0] >= 3)
        orders = { std::string(year(0)) + "/mm/dd" };
    else
        orders = { "dd/mm/" + std::string(year(2)), "mm/dd/" + std::string(year(2)) };
    std::vector<std::string> reading;
    for (const std::string& order : orders) {
        DateTimeSettings settings;
        settings.shortDateFormat = order;
        settings.dateSeparator = shape->separator;
        if (everyConverts(column, FieldType::Date, settings, currentYear))
            reading.push_back(order);
    }
    if (reading.empty())
        return;
    column.type = "Date";
    column.dateFormat = reading.front();
    column.dateSeparator = shape->separator;
    if (reading.size() > 1)
        column.notes.push_back("unsure: every date here reads as " + reading.front() + " and as " + reading[1]
            + " too; " + reading.front() + " is proposed");
    if (reading.front().find("yyyy") == std::string::npos)
        column.notes.push_back("two-digit years fall into the hundred years that begin 50 years before the "
                               "year of the run");
}

void detectType(Column& column, int currentYear)
{
    const DateTimeSettings plain;
    if (column.values.empty()) {
        column.type = "String";
    } else if (std::all_of(column.values.begin(), column.values.end(),
                   [](std::string_view v) {
                       return v == "Y" || v == "N" || v == "y" || v == "n" || v == "\xeb";
                   })
        && column.run.start == column.run.end) {
        // Step 2 reads Y, y and the kaf of code page 1255 as yes, anything else as no.
        column.type = "Boolean";
    } else if (detectDate(column, currentYear); !column.type.empty()) {
    } else if (everyValue(column, isClockTime)) {
        DateTimeSettings settings;
        settings.timeSeparator = ':';
        column.type = everyConverts(column, FieldType::Time, settings, currentYear) ? "Time" : "String";
    } else if (everyValue(column, isWhole)) {
        // A code with leading zeros keeps them only as a String.
        const bool zeros = std::any_of(column.values.begin(), column.values.end(), [](std::string_view v) {
            const std::string_view digits = withoutSign(v);
            return digits.size() > 1 && digits.front() == '0';
        });
        column.type
            = !zeros && everyConverts(column, FieldType::Integer, plain, currentYear) ? "Integer" : "String";
    } else if (everyValue(column, [](std::string_view v) { return isWhole(v) || isDecimal(v); })) {
        column.type = "Real";
    } else {
        column.type = column.hebrew ? "HebString" : "String";
    }
}

// The words a heading line puts above each field, in logical order.
std::map<std::size_t, std::string> headingNames(std::string_view heading, const std::vector<Column>& columns)
{
    std::map<std::size_t, std::vector<Run>> wordsOfColumn;
    for (const Run& word : wordsOf(heading)) {
        std::size_t best = columns.size();
        int bestOverlap = 0;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const int o = overlap(word, columns[c].run.start, columns[c].run.end);
            if (o > bestOverlap) {
                bestOverlap = o;
                best = c;
            }
        }
        if (best < columns.size())
            wordsOfColumn[best].push_back(word);
    }
    std::map<std::size_t, std::string> names;
    for (const auto& [c, words] : wordsOfColumn) {
        const std::string_view span = cutAt(heading, words.front().start, words.back().end);
        std::string name;
        const bool hebrew = std::any_of(
            span.begin(), span.end(), [](char ch) { return isDosHebrew(static_cast<unsigned char>(ch)); });
        const std::string logical = hebrew ? VisualToLogical(span) : std::string(span);
        for (const char ch : logical) {
            if (text::isTrimmable(ch)) {
                if (!name.empty() && name.back() != ' ')
                    name += ' ';
            } else {
                name += ch;
            }
        }
        while (!name.empty() && name.back() == ' ')
            name.pop_back();
        if (!name.empty())
            names[c] = name;
    }
    return names;
}

} // namespace

std::vector<std::string_view> reportLines(std::string_view bytes)
{
    if (const std::size_t end = bytes.find('\x1a'); end != std::string_view::npos)
        bytes = bytes.substr(0, end);
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t cr = bytes.find('\r', start);
        if (cr == std::string_view::npos) {
            lines.push_back(bytes.substr(start));
            break;
        }
        lines.push_back(bytes.substr(start, cr - start));
        start = cr + 1;
        if (start < bytes.size() && bytes[start] == '\n')
            ++start;
    }
    return lines;
}

namespace {

// The nearest line before (step -1) or after (step 1) line i that is not blank; -1 when none.
int nearestFilled(const std::vector<std::string_view>& lines, int i, int step)
{
    for (i += step; i >= 0 && i < static_cast<int>(lines.size()); i += step)
        if (!text::isBlank(lines[i]))
            return i;
    return -1;
}

// Header lines: lines of one shape right before a record, with a word at one position that
// differs from line to line (a warehouse, a branch). The field is that word's widest extent,
// named by the word before it.
struct HeaderFound {
    std::vector<int> lines;
    Run run;
    std::string name;
};

std::optional<HeaderFound> findHeader(
    const std::vector<std::string_view>& lines, const std::set<int>& records, const std::vector<int>& others)
{
    std::vector<int> candidates;
    for (const int i : others) {
        const int next = nearestFilled(lines, i, 1);
        if (!text::isBlank(lines[i]) && !isRuleLine(lines[i]) && next >= 0 && records.count(next))
            candidates.push_back(i);
    }
    if (candidates.size() < 2)
        return std::nullopt;
    // The words at each position, and the widest of them.
    std::map<int, std::set<std::string_view>> wordsAt;
    std::map<int, int> ends;
    for (const int i : candidates) {
        for (const Run& word : wordsOf(lines[i])) {
            wordsAt[word.start].insert(cutAt(lines[i], word.start, word.end));
            ends[word.start] = std::max(ends[word.start], word.end);
        }
    }
    // The value's position: the one most header candidates have a word at, different from line
    // to line, on lines that share a label (the same word at another position).
    std::optional<HeaderFound> best;
    for (const auto& [start, words] : wordsAt) {
        if (words.size() < 2)
            continue;
        std::vector<int> with;
        for (const int i : candidates)
            for (const Run& word : wordsOf(lines[i]))
                if (word.start == start)
                    with.push_back(i);
        if (with.size() < 2 || (best && best->lines.size() >= with.size()))
            continue;
        std::optional<Run> label;
        for (const Run& word : wordsOf(lines[with.front()])) {
            if (word.start == start)
                continue;
            const std::string_view text = cutAt(lines[with.front()], word.start, word.end);
            const bool shared = std::all_of(with.begin(), with.end(),
                [&](int i) { return cutAt(lines[i], word.start, word.end) == text; });
            if (shared && (!label || word.start < start))
                label = word;
        }
        if (!label)
            continue;
        HeaderFound found;
        found.lines = with;
        found.run = { start, ends[start] };
        // The label before the value names it: "WAREHOUSE:" gives WAREHOUSE.
        std::string name(cutAt(lines[with.front()], label->start, label->end));
        while (!name.empty() && (name.back() == ':' || name.back() == '='))
            name.pop_back();
        found.name = name;
        best = std::move(found);
    }
    return best;
}

// Continuation lines: lines of one shape that follow a record, for at least a quarter of the
// records.
std::vector<int> findContinuation(
    const std::vector<std::string_view>& lines, const std::set<int>& records, const std::vector<int>& others)
{
    std::vector<int> candidates;
    for (const int i : others) {
        const int previous = nearestFilled(lines, i, -1);
        if (!text::isBlank(lines[i]) && !isRuleLine(lines[i]) && previous >= 0 && records.count(previous))
            candidates.push_back(i);
    }
    if (candidates.size() < 2 || candidates.size() * 4 < records.size())
        return {};
    std::vector<int> kept = sameShape(lines, candidates);
    if (kept.size() < 2 || kept.size() * 4 < records.size())
        return {};
    return kept;
}

DateTimeSettings settingsFor(const Column& column)
{
    DateTimeSettings settings;
    if (!column.dateFormat.empty()) {
        settings.shortDateFormat = column.dateFormat;
        settings.dateSeparator = column.dateSeparator;
    }
    settings.timeSeparator = ':';
    return settings;
}

bool converts(
    std::string_view text, const std::string& type, const DateTimeSettings& settings, int currentYear)
{
    std::string scratch;
    try {
        return !convertInto(text, fieldTypeOf(type), { settings, currentYear }, scratch).empty();
    } catch (const std::runtime_error&) {
        return true;
    }
}

// The texts of the lines that would write over the field (or, on the primary and header field,
// would start a record or set the header value), less those that a line the field is read from
// also gives with a value: excepting them would take that value away.
struct ExceptInput {
    const std::vector<std::string_view>& lines;
    std::vector<int> writers; // in report order
    std::vector<int> readFrom; // the lines whose values the field holds
    bool blankMatters = true; // false on the primary and header fields: a blank text is no value
    int currentYear = 0;
};

void exceptOthers(SuggestedField& field, const Column& column, const ExceptInput& input)
{
    std::set<std::string> texts;
    for (const int i : input.writers) {
        const std::string_view cut = cutAt(input.lines[i], field.start, field.end);
        if (!cut.empty() && (input.blankMatters || !text::isBlank(cut)))
            texts.insert(std::string(cut));
    }
    const DateTimeSettings settings = settingsFor(column);
    std::set<std::string> clashing;
    for (const int i : input.readFrom) {
        const std::string cut(cutAt(input.lines[i], field.start, field.end));
        if (texts.count(cut)
            && (!input.blankMatters || converts(cut, field.type, settings, input.currentYear)))
            clashing.insert(cut);
    }
    for (const std::string& text : clashing)
        texts.erase(text);
    if (!clashing.empty())
        field.notes.push_back("unsure: " + std::to_string(clashing.size())
            + " texts of other lines are also values here (\"" + *clashing.begin() + "\"), so they cannot be "
            + "excepted: such a line "
            + (field.role == SuggestedField::Role::Primary       ? "starts a record"
                    : field.role == SuggestedField::Role::Header ? "sets the header value"
                                                                 : "writes over the record before it"));
    for (const int i : input.writers) {
        const std::string cut(cutAt(input.lines[i], field.start, field.end));
        if (texts.erase(cut))
            field.excepts.push_back(cut);
    }
    if (field.excepts.size() > 20)
        field.notes.push_back("unsure: " + std::to_string(field.excepts.size())
            + " different texts of other lines stand here (page numbers, totals?); another report of "
              "this layout may bring others");
}

std::vector<int> without(const std::vector<int>& all, const std::vector<int>& some)
{
    const std::set<int> drop(some.begin(), some.end());
    std::vector<int> kept;
    for (const int i : all)
        if (!drop.count(i))
            kept.push_back(i);
    return kept;
}

// The field a record starts with: on the record's first line, not a flag, filled on every record
// line, with values that differ from line to line; the leftmost such, else the one filled on most
// lines and differing most. columns.size() when none can.
std::size_t primaryOf(const std::vector<Column>& columns, std::size_t records)
{
    std::size_t primary = columns.size();
    double bestScore = -1;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const Column& column = columns[c];
        if (column.type == "Boolean" || column.onContinuation || column.values.empty())
            continue;
        const std::set<std::string_view> distinct(column.values.begin(), column.values.end());
        const double filled = static_cast<double>(column.values.size()) / static_cast<double>(records);
        const double differing
            = static_cast<double>(distinct.size()) / static_cast<double>(column.values.size());
        // Filled everywhere and nearly all different beats anything; then the more filled and different.
        const double score = (filled == 1.0 && differing >= 0.9 ? 10.0 : 0.0) + filled * 2 + differing;
        if (score > bestScore + 1e-9) {
            bestScore = score;
            primary = c;
        }
    }
    return primary;
}

} // namespace

ReportSuggestion suggestFromReport(std::string_view bytes, const std::string& reportFile, int currentYear)
{
    const std::vector<std::string_view> lines = reportLines(bytes);
    ReportSuggestion suggestion;
    suggestion.reportFile = reportFile;
    suggestion.lines = static_cast<int>(lines.size());
    suggestion.recordLines = recordLinesOf(lines);
    if (suggestion.recordLines.empty())
        throw std::runtime_error("the report has no line that is not blank");
    // Lines alike may be a record's first lines and the lines that continue it, where both fill
    // the same columns here and there: the record lines are those that fill the field a record
    // starts with.
    {
        std::vector<Column> trial;
        for (const Run& run : filledRuns(lines, suggestion.recordLines))
            trial.push_back(columnOf(lines, suggestion.recordLines, run));
        const std::size_t key = primaryOf(trial, suggestion.recordLines.size());
        if (key < trial.size()) {
            std::vector<int> keyed;
            for (std::size_t r = 0; r < suggestion.recordLines.size(); ++r)
                if (!text::isBlank(trial[key].texts[r]))
                    keyed.push_back(suggestion.recordLines[r]);
            if (keyed.size() >= 2 && keyed.size() * 4 >= suggestion.recordLines.size())
                suggestion.recordLines = std::move(keyed);
        }
    }
    const std::vector<int>& records = suggestion.recordLines;
    if (lines.size() == 1 && bytes.find('\n') != std::string_view::npos)
        suggestion.notes.push_back(
            "the report's lines end with bare line feeds, which step 2 reads as one long "
            "line: it needs CR LF line ends");

    const std::set<int> recordSet(records.begin(), records.end());
    std::vector<int> others; // lines that are not records and not empty: step 2 reads them too
    for (int i = 0; i < static_cast<int>(lines.size()); ++i)
        if (!lines[i].empty() && !recordSet.count(i))
            others.push_back(i);
    suggestion.continuationLines = findContinuation(lines, recordSet, others);
    const std::vector<int>& continuation = suggestion.continuationLines;

    std::vector<Column> columns;
    for (const Run& run : filledRuns(lines, records))
        columns.push_back(columnOf(lines, records, run));

    // A rule line's dashes give a field's whole width where a run of them lies over one field only.
    for (const int i : others) {
        if (!isRuleLine(lines[i]))
            continue;
        for (const Run& dashes : wordsOf(lines[i])) {
            std::vector<std::size_t> under;
            for (std::size_t c = 0; c < columns.size(); ++c)
                if (overlap(dashes, columns[c].run.start, columns[c].run.end) > 0)
                    under.push_back(c);
            if (under.size() != 1)
                continue;
            Column& column = columns[under.front()];
            const int previousEnd = under.front() > 0 ? columns[under.front() - 1].run.end : -1;
            const int nextStart
                = under.front() + 1 < columns.size() ? columns[under.front() + 1].run.start : 1 << 30;
            column.run.start = std::max(std::min(column.run.start, dashes.start), previousEnd + 2);
            column.run.end = std::min(std::max(column.run.end, dashes.end), nextStart - 2);
        }
        break; // one rule line says it; a second is the same or a footer's
    }

    // The fields of the continuation lines, where the record's first line has none: step 2 reads
    // every field from every line of a record, so a field of both would take the later line's text.
    int overlapping = 0;
    for (const Run& run : filledRuns(lines, continuation)) {
        const bool clash = std::any_of(columns.begin(), columns.end(), [&](const Column& column) {
            return !column.onContinuation && overlap(run, column.run.start, column.run.end) > 0;
        });
        if (clash) {
            ++overlapping;
            continue;
        }
        Column column = columnOf(lines, continuation, run);
        column.onContinuation = true;
        columns.push_back(std::move(column));
    }
    if (std::none_of(
            columns.begin(), columns.end(), [](const Column& column) { return column.onContinuation; }))
        suggestion.continuationLines.clear();
    // Header lines among the rest: a line that continues a record is none.
    const std::optional<HeaderFound> header = findHeader(lines, recordSet, without(others, continuation));
    if (header)
        suggestion.headerLines = header->lines;
    if (overlapping > 0)
        suggestion.notes.push_back("unsure: the lines that continue a record put text in "
            + std::to_string(overlapping)
            + " places where its first line has a field; step 2 cannot read both, so they are left out");
    std::sort(columns.begin(), columns.end(),
        [](const Column& a, const Column& b) { return a.run.start < b.run.start; });

    for (Column& column : columns)
        detectType(column, currentYear);

    // Without a rule, a right-aligned number or text takes the room up to one blank after the field
    // before it, and any other text the room up to one blank before the next: values longer
    // than this report's still fit. A Boolean stays on its one character.
    std::vector<Run> widest;
    for (const Column& column : columns)
        widest.push_back(column.run);
    for (std::size_t c = 0; c < columns.size(); ++c) {
        Column& column = columns[c];
        if (column.type == "Boolean" || column.type == "Date" || column.type == "Time"
            || !column.rightAligned)
            continue;
        column.run.start = c == 0 ? 1 : std::min(column.run.start, widest[c - 1].end + 2);
    }
    for (std::size_t c = 0; c < columns.size(); ++c) {
        Column& column = columns[c];
        if ((column.type != "String" && column.type != "HebString") || column.rightAligned
            || c + 1 == columns.size())
            continue;
        column.run.end = std::max(column.run.end, columns[c + 1].run.start - 2);
    }

    // The primary field: on the record's first line, filled on every record line, with values that
    // differ from line to line; the leftmost such, else the one that differs most.
    const std::size_t primary = primaryOf(columns, records.size());
    if (primary == columns.size())
        throw std::runtime_error("the report's record lines have no field that could start a record");
    {
        Column& column = columns[primary];
        if (column.values.size() < records.size())
            column.notes.push_back("unsure: no field is filled on every record line; a record line whose "
                                   "characters here are blank does not start a record, it adds to the record "
                                   "before it");
        const std::set<std::string_view> distinct(column.values.begin(), column.values.end());
        if (distinct.size() < column.values.size())
            column.notes.push_back("unsure: " + std::to_string(column.values.size() - distinct.size())
                + " record lines repeat a value here; the table's key may need another field");
    }

    // The date format is one for the whole file: a second date field read another way stays a String.
    for (Column& column : columns) {
        if (column.type != "Date")
            continue;
        if (suggestion.dateFormat.empty()) {
            suggestion.dateFormat = column.dateFormat;
            suggestion.dateSeparator = column.dateSeparator;
        } else if (column.dateFormat != suggestion.dateFormat
            || column.dateSeparator != suggestion.dateSeparator) {
            column.type = "String";
            column.notes.push_back("its dates are written as " + column.dateFormat + " with "
                + std::string(1, column.dateSeparator) + ", another field's as " + suggestion.dateFormat
                + "; one DATEFORMAT reads them all, so it is a String");
        }
    }
    for (const Column& column : columns)
        if (column.type == "Time")
            suggestion.timeSeparator = ':';

    // Names from the heading line: the nearest line above the first record that is neither
    // blank, a rule nor a header line.
    std::map<std::size_t, std::string> names;
    const std::set<int> headerSet(suggestion.headerLines.begin(), suggestion.headerLines.end());
    for (int i = records.front() - 1; i >= 0 && i >= records.front() - 4; --i) {
        if (text::isBlank(lines[i]) || isRuleLine(lines[i]) || headerSet.count(i))
            continue;
        names = headingNames(lines[i], columns);
        break;
    }

    std::set<std::string> taken;
    const auto uniqueName = [&](const std::string& name) {
        std::string unique = name;
        for (int n = 2; taken.count(text::toUpperAscii(unique)); ++n)
            unique = name + " " + std::to_string(n);
        taken.insert(text::toUpperAscii(unique));
        return unique;
    };
    const std::vector<int> reachColumnPass = without(others, suggestion.headerLines);
    const auto fieldOf
        = [&](const Column& column, SuggestedField::Role role, const std::string& name, bool named) {
              SuggestedField field;
              field.role = role;
              field.onContinuation = column.onContinuation;
              field.namedByHeading = named;
              field.name = uniqueName(name);
              field.start = column.run.start;
              field.end = column.run.end;
              field.type = column.type;
              field.notes = column.notes;
              return field;
          };

    // The primary field: every line that is no record must not start one.
    {
        SuggestedField field = fieldOf(columns[primary], SuggestedField::Role::Primary,
            names.count(primary) ? names[primary] : "PRIMARY", names.count(primary) > 0);
        exceptOthers(field, columns[primary], { lines, others, records, false, currentYear });
        suggestion.fields.push_back(std::move(field));
    }
    if (header) {
        Column column = columnOf(lines, header->lines, header->run);
        detectType(column, currentYear);
        if (column.type == "Date"
            && (column.dateFormat != suggestion.dateFormat
                || column.dateSeparator != suggestion.dateSeparator))
            column.type = "String";
        SuggestedField field = fieldOf(column, SuggestedField::Role::Header,
            header->name.empty() ? std::string("HEADER") : header->name, !header->name.empty());
        // Lines that reach the header test (no record starts on them) and are no header lines.
        exceptOthers(field, column, { lines, reachColumnPass, header->lines, false, currentYear });
        suggestion.fields.push_back(std::move(field));
    }
    int fieldNumber = 0;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        if (c == primary)
            continue;
        ++fieldNumber;
        const Column& column = columns[c];
        SuggestedField field = fieldOf(column, SuggestedField::Role::Field,
            names.count(c) ? names[c] : "FIELD" + std::to_string(fieldNumber), names.count(c) > 0);
        if (column.onContinuation) {
            // The record's first line writes here first; its continuation lines then write over it.
            exceptOthers(field, column,
                { lines, without(reachColumnPass, continuation), continuation, true, currentYear });
        } else {
            // Lines before the first record write into the row the first record takes over: they
            // matter only where the first record's line leaves this field alone.
            std::vector<int> writers;
            const std::string_view firstCut = cutAt(lines[records.front()], field.start, field.end);
            for (const int i : reachColumnPass) {
                if (i > records.front())
                    writers.push_back(i);
            }
            bool firstExcepted = firstCut.empty();
            for (const int i : writers)
                firstExcepted = firstExcepted || cutAt(lines[i], field.start, field.end) == firstCut;
            if (firstExcepted) {
                writers.clear();
                writers = reachColumnPass;
            }
            exceptOthers(field, column, { lines, writers, records, true, currentYear });
        }
        suggestion.fields.push_back(std::move(field));
    }
    if (!others.empty())
        suggestion.notes.push_back(
            std::to_string(others.size() - continuation.size() - suggestion.headerLines.size())
            + " lines that are not records (titles, headings, rules, blank lines) are left out by the EXCEPT "
              "values of the fields they put text in");
    if (!continuation.empty())
        suggestion.notes.push_back(std::to_string(continuation.size())
            + " lines continue the record before them; their fields are read from them");
    if (header)
        suggestion.notes.push_back(std::to_string(header->lines.size())
            + " header lines give their value to the records after them (the HEADER section)");
    return suggestion;
}
