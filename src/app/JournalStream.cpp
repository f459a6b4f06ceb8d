#include "app/JournalStream.h"

#include <QByteArray>
#include <QtGlobal>
#include <charconv>
#include <string>
#include <sys/stat.h>

bool isJournalStream(int fd, std::string_view journalStream)
{
    const size_t colon = journalStream.find(':');
    if (colon == std::string_view::npos)
        return false;
    unsigned long long device = 0, inode = 0;
    const char* begin = journalStream.data();
    const char* end = begin + journalStream.size();
    const auto deviceRead = std::from_chars(begin, begin + colon, device);
    const auto inodeRead = std::from_chars(begin + colon + 1, end, inode);
    if (deviceRead.ec != std::errc() || deviceRead.ptr != begin + colon || inodeRead.ec != std::errc()
        || inodeRead.ptr != end)
        return false;
    struct stat status { };
    if (::fstat(fd, &status) != 0)
        return false;
    return static_cast<unsigned long long>(status.st_dev) == device
        && static_cast<unsigned long long>(status.st_ino) == inode;
}

namespace {

bool isJournal(int fd)
{
    const QByteArray value = qgetenv("JOURNAL_STREAM");
    return !value.isEmpty() && isJournalStream(fd, std::string_view(value.constData(), value.size()));
}

} // namespace

bool standardErrorIsJournal()
{
    return isJournal(2);
}

bool standardOutputIsJournal()
{
    return isJournal(1);
}

std::string withPriority(std::string_view text, Priority priority)
{
    const std::string prefix = "<" + std::to_string(static_cast<int>(priority)) + ">";
    std::string out;
    out.reserve(text.size() + prefix.size());
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        const bool ended = end != std::string_view::npos;
        if (!ended)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        out += prefix;
        if (prefix.size() + line.size() + 1 > kJournalLineBytes) {
            // Cut where it is still one line, never carried on in another: the journal would read
            // the rest as an entry of its own, with whatever "<N>" stands at its start.
            const std::string mark = " [cut: " + std::to_string(line.size()) + " bytes in all]";
            size_t keep = kJournalLineBytes - prefix.size() - mark.size() - 1;
            // Not inside a UTF-8 character.
            for (int back = 0;
                 back < 3 && keep > 0 && (static_cast<unsigned char>(line[keep]) & 0xC0) == 0x80; ++back)
                --keep;
            out += line.substr(0, keep);
            out += mark;
        } else {
            out += line;
        }
        if (ended)
            out += '\n';
        start = end + 1;
    }
    return out;
}
