#include "app/CommandLine.h"

QString upperAsciiLetters(const QString& text)
{
    QString out = text;
    for (QChar& c : out)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - u'a' + u'A');
    return out;
}

CommandLineOptions parseCommandLine(const QStringList& arguments)
{
    CommandLineOptions options;
    for (const QString& argument : arguments) {
        const QString upper = upperAsciiLetters(argument);
        if (upper == u"/AUTORUN")
            options.autorun = true;
        if (upper.startsWith(u"/I=") && upper.size() > 3)
            options.iniFileName = upper.mid(3);
        if (upper.startsWith(u"/T=") && upper.size() > 3)
            options.txtFileName = argument.mid(3);
        if (upper == u"/AUTOCONNECT")
            options.autoconnect = true;
    }
    return options;
}
