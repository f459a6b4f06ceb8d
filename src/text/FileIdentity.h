#pragma once

#include <QString>
#include <optional>
#include <sys/stat.h>

// Which file a path led to and how it stood: its device and inode, its size, the time of its
// last change to the contents and the time of the last change to the file at all (ctime, which
// nobody can set back: a rewrite of the same size whose time was put back still shows), each to
// the nanosecond. Two equal identities are the same file, unchanged as far as the system tells.
struct FileIdentity {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    long long size = 0;
    long long modifiedNanoseconds = 0;
    long long changedNanoseconds = 0;

    bool operator==(const FileIdentity&) const = default;
    // The same file with the same contents as far as size and time tell, whatever was done to its
    // names (a rename changes its ctime).
    bool sameFileAs(const FileIdentity& other) const
    {
        return device == other.device && inode == other.inode && sameContentsAs(other);
    }
    // The same file, untouched in any way the system records: besides its contents' size and time,
    // its ctime, which a change of its mode, owner or links moves too, as does a rewrite whose
    // modification time was put back.
    bool untouchedSince(const FileIdentity& other) const
    {
        return sameFileAs(other) && changedNanoseconds == other.changedNanoseconds;
    }
    // The same contents as far as size and time tell, whichever file holds them (a copy that kept
    // its time).
    bool sameContentsAs(const FileIdentity& other) const
    {
        return size == other.size && modifiedNanoseconds == other.modifiedNanoseconds;
    }
};

// The identity of an open file, or of the file a path leads to; none when it cannot be looked at.
std::optional<FileIdentity> identityOf(int fd);
std::optional<FileIdentity> identityOf(const QString& path);
FileIdentity identityFrom(const struct stat& status);
