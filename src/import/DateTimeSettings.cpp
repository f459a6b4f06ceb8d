#include "import/DateTimeSettings.h"

#include "text/Cp1255.h"

#include <QString>
#include <QStringDecoder>
#include <langinfo.h>
#include <vector>

namespace {

// One element of a strftime format: a literal text or a pattern element already written in
// our notation ("dd", "nn", "AM/PM", ...).
struct Token {
    bool literal = false;
    std::string text;
    bool seconds = false;
};

struct Formats {
    std::string_view date;
    std::string_view time;
    std::string_view timeAmPm;
};

void appendLiteral(std::vector<Token>& tokens, std::string_view text)
{
    if (!tokens.empty() && tokens.back().literal)
        tokens.back().text += text;
    else
        tokens.push_back({ true, std::string(text), false });
}

void tokenize(std::string_view format, const Formats& formats, int depth, std::vector<Token>& tokens)
{
    if (depth > 3)
        return; // a locale whose %r names itself
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            appendLiteral(tokens, format.substr(i, 1));
            continue;
        }
        bool unpadded = false;
        ++i;
        while (i < format.size() && std::string_view("-_0^#").find(format[i]) != std::string_view::npos) {
            unpadded = unpadded || format[i] == '-';
            ++i;
        }
        while (i < format.size() && format[i] >= '0' && format[i] <= '9')
            ++i;
        if (i < format.size() && (format[i] == 'E' || format[i] == 'O'))
            ++i;
        if (i >= format.size())
            break;
        const auto field = [&](const char* padded, const char* bare, bool seconds = false) {
            tokens.push_back({ false, unpadded ? bare : padded, seconds });
        };
        switch (format[i]) {
        case 'd':
            field("dd", "d");
            break;
        case 'e':
            field("d", "d");
            break;
        case 'm':
            field("mm", "m");
            break;
        case 'y':
            field("yy", "yy");
            break;
        case 'Y':
            field("yyyy", "yyyy");
            break;
        case 'b':
        case 'h':
            field("mmm", "mmm");
            break;
        case 'B':
            field("mmmm", "mmmm");
            break;
        case 'a':
            field("ddd", "ddd");
            break;
        case 'A':
            field("dddd", "dddd");
            break;
        case 'H':
        case 'I':
            field("hh", "h");
            break;
        case 'k':
        case 'l':
            field("h", "h");
            break;
        case 'M':
            field("nn", "n");
            break;
        case 'S':
            field("ss", "s", true);
            break;
        case 'p':
        case 'P':
            field("AM/PM", "AM/PM");
            break;
        case 'D':
            tokenize("%m/%d/%y", formats, depth + 1, tokens);
            break;
        case 'F':
            tokenize("%Y-%m-%d", formats, depth + 1, tokens);
            break;
        case 'T':
            tokenize("%H:%M:%S", formats, depth + 1, tokens);
            break;
        case 'R':
            tokenize("%H:%M", formats, depth + 1, tokens);
            break;
        case 'r':
            tokenize(formats.timeAmPm.empty() ? std::string_view("%I:%M:%S %p") : formats.timeAmPm, formats,
                depth + 1, tokens);
            break;
        case 'x':
            tokenize(formats.date, formats, depth + 1, tokens);
            break;
        case 'X':
            tokenize(formats.time, formats, depth + 1, tokens);
            break;
        case 'n':
        case 't':
            appendLiteral(tokens, " ");
            break;
        case '%':
            appendLiteral(tokens, "%");
            break;
        default:
            break; // era, week numbers and the like have no form in our notation
        }
    }
}

// A format without a single element (empty, or only what the notation cannot write) is
// replaced by the C locale's.
bool hasField(const std::vector<Token>& tokens)
{
    for (const Token& token : tokens)
        if (!token.literal)
            return true;
    return false;
}

// The separator is the first mark that stands between two elements of the format.
char separatorOf(const std::vector<Token>& tokens, char fallback)
{
    for (std::size_t i = 1; i + 1 < tokens.size(); ++i) {
        if (!tokens[i].literal)
            continue;
        for (char c : tokens[i].text)
            if (c != ' ')
                return c;
    }
    return fallback;
}

// Writes the tokens in our notation: the separator becomes its placeholder, and every other
// literal character that the notation would read as a pattern letter or placeholder is quoted.
std::string render(const std::vector<Token>& tokens, char separator, char placeholder)
{
    std::string out;
    for (const Token& token : tokens) {
        if (!token.literal) {
            out += token.text;
            continue;
        }
        for (char c : token.text) {
            const auto u = static_cast<unsigned char>(c);
            const bool plain = u >= 0x20 && u < 0x7f && !((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
                && c != '/' && c != ':' && c != '"' && c != '\'';
            if (c == separator)
                out += placeholder;
            else if (plain)
                out += c;
            else if (c == '"')
                out += "'\"'";
            else
                out += std::string("\"") + c + '"';
        }
    }
    return out;
}

// Converts a locale text to code page 1255, the form of every text the program compares.
std::string toCp1255(const char* text, const char* codeset)
{
    if (!text)
        return {};
    QStringDecoder decoder(codeset);
    const QString decoded
        = decoder.isValid() ? decoder.decode(QByteArray(text)) : QString::fromLocal8Bit(text);
    return cp1255::encode(decoded);
}

} // namespace

DateTimeSettings DateTimeSettings::fromLocaleTexts(std::string_view dateFormat, std::string_view timeFormat,
    std::string_view timeFormatAmPm, std::string_view am, std::string_view pm, std::string_view radix)
{
    DateTimeSettings settings;
    const Formats formats { dateFormat, timeFormat, timeFormatAmPm };

    std::vector<Token> date;
    tokenize(dateFormat, formats, 0, date);
    if (!hasField(date))
        tokenize("%m/%d/%y", formats, 0, date = {});
    settings.dateSeparator = separatorOf(date, '/');
    settings.shortDateFormat = render(date, settings.dateSeparator, '/');

    std::vector<Token> time;
    tokenize(timeFormat, formats, 0, time);
    if (!hasField(time))
        tokenize("%H:%M:%S", formats, 0, time = {});
    settings.timeSeparator = separatorOf(time, ':');
    settings.longTimeFormat = render(time, settings.timeSeparator, ':');

    // The short time is the long one without its seconds and the separator before them.
    std::vector<Token> shortTime;
    for (const Token& token : time) {
        if (token.seconds) {
            if (!shortTime.empty() && shortTime.back().literal && shortTime.back().text.size() == 1
                && shortTime.back().text[0] == settings.timeSeparator)
                shortTime.pop_back();
            continue;
        }
        if (token.literal && !shortTime.empty() && shortTime.back().literal)
            shortTime.back().text += token.text;
        else
            shortTime.push_back(token);
    }
    settings.shortTimeFormat = render(shortTime, settings.timeSeparator, ':');

    // A locale without AM and PM strings keeps the English ones: an empty marker would be
    // found in front of every time.
    settings.amString = am.empty() ? "AM" : std::string(am);
    settings.pmString = pm.empty() ? "PM" : std::string(pm);
    if (radix.size() == 1 && radix[0] > ' ' && radix[0] < 0x7f)
        settings.decimalSeparator = radix[0];
    settings.twoDigitYearWindow = 50;
    return settings;
}

DateTimeSettings DateTimeSettings::fromLocale()
{
    const char* codeset = nl_langinfo(CODESET);
    const std::string dateFormat = toCp1255(nl_langinfo(D_FMT), codeset);
    const std::string timeFormat = toCp1255(nl_langinfo(T_FMT), codeset);
    const std::string timeFormatAmPm = toCp1255(nl_langinfo(T_FMT_AMPM), codeset);
    const std::string am = toCp1255(nl_langinfo(AM_STR), codeset);
    const std::string pm = toCp1255(nl_langinfo(PM_STR), codeset);
    const char* radix = nl_langinfo(RADIXCHAR);
    return fromLocaleTexts(dateFormat, timeFormat, timeFormatAmPm, am, pm, radix ? radix : ".");
}
