#pragma once

#include <QString>
#include <optional>

// Which file a path led to and how it stood: its device and inode, its size and the time of its
// last change to the nanosecond. Two equal identities are the same file, unchanged as far as
// the system tells.
struct FileIdentity {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    long long size = 0;
    long long modifiedNanoseconds = 0;

    bool operator==(const FileIdentity&) const = default;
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
