#include "check/DoneDirCheck.h"

#include "text/Blank.h"
#include "text/Cp1255.h"
#include "text/FileLookup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The key of [SETUP] that step 1 reads.
const IniEntry* setupKey(const CheckedFile& file, std::string_view name)
{
    for (const IniEntry& entry : file.outline)
        if (entry.kind == IniEntry::Kind::Key && entry.fate != IniEntry::Fate::Repeated
            && entry.fate != IniEntry::Fate::BeyondList && entry.fate != IniEntry::Fate::OutsideSection
            && text::toUpperAscii(entry.section) == "SETUP" && text::toUpperAscii(entry.name) == name)
            return &entry;
    return nullptr;
}

// 0 when the process may make and remove names in the directory, else the reason: a read-only
// file system (a service's ProtectSystem=) as well as a mode.
int writableDirectory(const QString& path)
{
    const QByteArray local = QFile::encodeName(path);
    if (!QFileInfo(path).isDir())
        return ENOTDIR;
    return ::access(local.constData(), W_OK | X_OK) == 0 ? 0 : errno;
}

} // namespace

std::optional<Finding> checkDoneDirectory(const CheckedFile& file, const std::optional<QString>& report)
{
    const IniEntry* done = setupKey(file, "DONEDIR");
    if (!done)
        return std::nullopt;
    QString reportName;
    if (report)
        reportName = *report;
    else if (const IniEntry* txt = setupKey(file, "TXTFILE"); txt && !txt->value.empty())
        reportName = cp1255::decode(txt->value);
    if (reportName.isEmpty())
        return std::nullopt;
    const QString resolved = resolveFileName(reportName);
    // The move renames the name it is given: a link would go instead of the report it leads to
    // (and come back as changed), a device such as /dev/stdin would leave its place.
    struct stat status { };
    if (::lstat(QFile::encodeName(resolved).constData(), &status) == 0 && !S_ISREG(status.st_mode))
        return Finding { done->line, Severity::Error, done->section, done->name,
            "DONEDIR=" + done->value + ": the report " + cp1255::encode(resolved)
                + (S_ISLNK(status.st_mode) ? " is a symbolic link" : " is not a regular file")
                + ", and DONEDIR moves only a report named as a file of its own: name the file itself "
                  "(TXTFILE or /T=), or leave DONEDIR out" };
    const QFileInfo source(resolved);
    if (!source.isFile())
        return std::nullopt;

    const QString directory = cp1255::decode(done->value);
    const QString target = QDir::cleanPath(
        QDir::isRelativePath(directory) ? source.absoluteDir().filePath(directory) : directory);
    const auto finding = [&](const std::string& what, int error) {
        return Finding { done->line, Severity::Error, done->section, done->name,
            "DONEDIR=" + done->value + ": " + what + " (" + std::strerror(error)
                + "), so a loaded report would stay where it is and the next run would load it again" };
    };
    if (const int error = writableDirectory(source.absolutePath()))
        return finding(
            "the report's directory " + cp1255::encode(source.absolutePath()) + " cannot be written", error);
    // A missing DONEDIR is made by the move: its nearest existing parent must take it.
    QString existing = target;
    while (!QFileInfo::exists(existing) && QFileInfo(existing).dir().path() != existing)
        existing = QFileInfo(existing).dir().path();
    if (const int error = writableDirectory(existing))
        return finding(existing == target
                ? cp1255::encode(target) + " cannot be written"
                : cp1255::encode(target) + " cannot be made in " + cp1255::encode(existing),
            error);
    return std::nullopt;
}
