#include "gui/IsolatedValues.h"

namespace {

constexpr QChar kFirstStrongIsolate(0x2068);
constexpr QChar kPopDirectionalIsolate(0x2069);

bool isRightToLeft(QChar c)
{
    const QChar::Direction direction = c.direction();
    return direction == QChar::DirR || direction == QChar::DirAL;
}

bool isLeftToRight(QChar c)
{
    return c.direction() == QChar::DirL;
}

// The closing quote of the value that opens at `open`; a doubled quote is one quote of the
// value. -1 when the line ends first.
qsizetype closingQuote(const QString& line, qsizetype open)
{
    for (qsizetype at = open + 1; at < line.size(); ++at) {
        if (line[at] != u'\'')
            continue;
        if (at + 1 < line.size() && line[at + 1] == u'\'') {
            ++at;
            continue;
        }
        return at;
    }
    return -1;
}

} // namespace

QString withValuesIsolated(const QString& line)
{
    bool anyRightToLeft = false;
    for (const QChar c : line)
        anyRightToLeft = anyRightToLeft || isRightToLeft(c);
    // Left-to-right text is laid out in its stored order already.
    if (!anyRightToLeft)
        return line;

    QString shown;
    shown.reserve(line.size() + 16);
    const auto isolate = [&](qsizetype from, qsizetype count) {
        shown += kFirstStrongIsolate;
        shown += QStringView(line).mid(from, count);
        shown += kPopDirectionalIsolate;
    };
    qsizetype at = 0;
    while (at < line.size()) {
        const QChar c = line[at];
        if (c == u'\'') {
            const qsizetype close = closingQuote(line, at);
            if (close >= 0) {
                shown += c;
                isolate(at + 1, close - at - 1);
                shown += line[close];
                at = close + 1;
                continue;
            }
        } else if (isRightToLeft(c)) {
            // The run ends at its last Hebrew letter before left-to-right text or a quote: digits
            // and blanks between two Hebrew words belong to it, those after it to what follows.
            qsizetype last = at;
            for (qsizetype next = at; next < line.size() && line[next] != u'\'' && !isLeftToRight(line[next]);
                 ++next) {
                if (isRightToLeft(line[next]))
                    last = next;
            }
            isolate(at, last - at + 1);
            at = last + 1;
            continue;
        }
        shown += c;
        ++at;
    }
    return shown;
}
