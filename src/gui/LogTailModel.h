#pragma once

#include "text/LogLines.h"

#include <QAbstractListModel>
#include <QFont>
#include <deque>
#include <string>
#include <vector>

// The newest lines of the log, as code page 1255 bytes, for a list view: a line costs about its
// text, and is decoded only when it is on the screen. Once older lines have gone, a first row
// says where they are.
class LogTailModel final : public QAbstractListModel {
    Q_OBJECT

public:
    struct Line {
        std::string text;
        LogKind kind = LogKind::Plain;
    };

    explicit LogTailModel(QObject* parent = nullptr);

    // How many lines it keeps, and the file that has the others (empty: none).
    void setCapacity(int lines);
    void setLogFileName(const QString& name);
    // The view's font, from which failures (bold) and the mark (italic) are made.
    void setFont(const QFont& font) { m_font = font; }
    int capacity() const { return m_capacity; }

    // Appends the lines at the end, dropping the oldest beyond the capacity.
    void append(std::vector<Line>&& lines);
    // Lines were dropped before they reached the model.
    void markTrimmed();

    // The row's text as it was written, decoded (the display role adds the isolates that keep
    // its values in place).
    QString text(int row) const;
    bool isTrimmed() const { return m_trimmed; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QString trimmedMark() const;
    const Line* line(int row) const;

    std::deque<Line> m_lines;
    int m_capacity = 100000;
    bool m_trimmed = false;
    QString m_logFileName;
    QFont m_font;
};
