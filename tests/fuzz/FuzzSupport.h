#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <unistd.h>

// A file of the fuzzer's own that each input is written into, for the readers that take a path.
inline QString scratchFile(const char* name)
{
    return QDir::tempPath() + QStringLiteral("/plinth-fuzz-%1-%2").arg(::getpid()).arg(QLatin1String(name));
}

inline void writeScratch(const QString& path, std::string_view bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// A property the target checks has failed: the fuzzer reports the input.
#define FUZZ_CHECK(condition)                                                                                \
    do {                                                                                                     \
        if (!(condition))                                                                                    \
            __builtin_trap();                                                                                \
    } while (false)
