#include "gui/LogTailModel.h"

#include "gui/IsolatedValues.h"
#include "text/Cp1255.h"

#include <QBrush>
#include <QColor>

LogTailModel::LogTailModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void LogTailModel::setCapacity(int lines)
{
    m_capacity = std::max(lines, 1);
    if (static_cast<int>(m_lines.size()) > m_capacity) {
        beginResetModel();
        m_lines.erase(m_lines.begin(), m_lines.end() - m_capacity);
        m_trimmed = true;
        endResetModel();
    }
}

void LogTailModel::setLogFileName(const QString& name)
{
    m_logFileName = name;
    if (m_trimmed)
        Q_EMIT dataChanged(index(0), index(0));
}

void LogTailModel::markTrimmed()
{
    if (m_trimmed)
        return;
    beginInsertRows(QModelIndex(), 0, 0);
    m_trimmed = true;
    endInsertRows();
}

void LogTailModel::append(std::vector<Line>&& lines)
{
    if (lines.empty())
        return;
    // More than it keeps: only the newest come in.
    auto first = lines.begin();
    if (static_cast<int>(lines.size()) > m_capacity) {
        first = lines.end() - m_capacity;
        markTrimmed();
    }
    const int incoming = static_cast<int>(lines.end() - first);
    const int overflow = static_cast<int>(m_lines.size()) + incoming - m_capacity;
    if (overflow > 0) {
        markTrimmed();
        // The mark stays in row 0; the oldest lines are the rows after it.
        beginRemoveRows(QModelIndex(), 1, overflow);
        m_lines.erase(m_lines.begin(), m_lines.begin() + overflow);
        endRemoveRows();
    }
    const int at = rowCount();
    beginInsertRows(QModelIndex(), at, at + incoming - 1);
    m_lines.insert(m_lines.end(), std::make_move_iterator(first), std::make_move_iterator(lines.end()));
    endInsertRows();
}

const LogTailModel::Line* LogTailModel::line(int row) const
{
    const int at = row - (m_trimmed ? 1 : 0);
    if (at < 0 || at >= static_cast<int>(m_lines.size()))
        return nullptr;
    return &m_lines[static_cast<size_t>(at)];
}

QString LogTailModel::trimmedMark() const
{
    return m_logFileName.isEmpty() ? tr("... earlier lines are no longer shown here (no log file is written)")
        : m_logFileName.contains(u'*') ? tr("... earlier lines are in the log files %1").arg(m_logFileName)
                                       : tr("... earlier lines are in the log file %1").arg(m_logFileName);
}

QString LogTailModel::text(int row) const
{
    if (m_trimmed && row == 0)
        return trimmedMark();
    const Line* found = line(row);
    return found ? cp1255::decode(found->text) : QString();
}

int LogTailModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_lines.size()) + (m_trimmed ? 1 : 0);
}

QVariant LogTailModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const bool mark = m_trimmed && index.row() == 0;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return withValuesIsolated(text(index.row()));
    case Qt::ForegroundRole: {
        const Line* found = line(index.row());
        if (found && (found->kind == LogKind::FailedStatement || found->kind == LogKind::Failure))
            return QBrush(QColor(0xB0, 0x00, 0x00));
        return {};
    }
    case Qt::FontRole: {
        const Line* found = line(index.row());
        QFont font = m_font;
        if (mark)
            font.setItalic(true);
        else if (found && (found->kind == LogKind::FailedStatement || found->kind == LogKind::Failure))
            font.setBold(true);
        else
            return {};
        return font;
    }
    default:
        return {};
    }
}
