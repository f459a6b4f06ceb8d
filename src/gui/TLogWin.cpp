#include "gui/TLogWin.h"

#include "text/Cp1255.h"

#include <QApplication>
#include <QClipboard>
#include <QGlyphRun>
#include <QHBoxLayout>
#include <QHash>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Every character a log line can hold besides ASCII: what code page 1255 decodes to, and the
// isolates that order its values on screen.
QString nonAsciiCharacters()
{
    std::string all;
    for (int byte = 0x80; byte <= 0xFF; ++byte)
        all += static_cast<char>(byte);
    return QStringLiteral("_Ag") + cp1255::decode(all) + QStringLiteral("\u2066\u2067\u2068\u2069");
}

// Rows as tall as every font a line may be drawn in. The rows share one height (Qt takes it from
// the last line, mostly plain ASCII), but a line with Hebrew may be drawn partly in another font
// when the chosen one has no Hebrew letters; where that font is taller, the line sat lower in
// its row and lost its underscores at the bottom edge.
class LogLineDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        size.setHeight(
            size.height() + std::max(0, tallestLine(item.font) - QFontMetrics(item.font).height()));
        return size;
    }

private:
    // The height of a line that uses every font the characters above fall back to.
    int tallestLine(const QFont& font) const
    {
        const QString key = font.key();
        if (const auto found = m_heights.constFind(key); found != m_heights.constEnd())
            return *found;
        QTextLayout layout(nonAsciiCharacters(), font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        qreal tallest = 0;
        for (const QGlyphRun& run : layout.glyphRuns())
            tallest = std::max(tallest, run.rawFont().ascent() + run.rawFont().descent());
        const int height = static_cast<int>(std::ceil(tallest));
        m_heights.insert(key, height);
        return height;
    }

    mutable QHash<QString, int> m_heights;
};

} // namespace

TLogWin::TLogWin(QWidget* parent)
    : QDialog(parent)
    , m_view(new QListView(this))
    , m_find(new QLineEdit(this))
    , m_note(new QLineEdit(this))
    , m_closeButton(new QPushButton(tr("Close"), this))
{
    setObjectName(QStringLiteral("LogWin"));
    setWindowTitle(QStringLiteral("Plinth LOG FILE"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setSizeGripEnabled(true);

    m_view->setObjectName(QStringLiteral("Memo1"));
    // Statements read left to right whatever the language of the desktop.
    m_view->setLayoutDirection(Qt::LeftToRight);
    // One row per line, all of one height: a hundred thousand lines scroll as fast as ten.
    m_view->setUniformItemSizes(true);
    m_view->setItemDelegate(new LogLineDelegate(m_view));
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_model.setFont(m_view->font());
    m_model.setCapacity(kDefaultLines);
    m_view->setModel(&m_model);
    m_model.append({ { "PLINTH LOG:", LogKind::Plain } });
    auto* copy = new QShortcut(QKeySequence::Copy, m_view);
    copy->setContext(Qt::WidgetShortcut);
    connect(
        copy, &QShortcut::activated, this, [this] { QApplication::clipboard()->setText(selectedText()); });

    m_find->setObjectName(QStringLiteral("FindField"));
    m_find->setPlaceholderText(tr("Find (Ctrl+F), Enter for the next"));
    m_find->setClearButtonEnabled(true);
    connect(m_find, &QLineEdit::returnPressed, this, [this] { findNext(m_find->text()); });
    auto* findShortcut = new QShortcut(QKeySequence::Find, this);
    connect(findShortcut, &QShortcut::activated, this, [this] {
        m_find->setFocus();
        m_find->selectAll();
    });

    m_note->setObjectName(QStringLiteral("NoteField"));
    m_note->setPlaceholderText(tr("Note for the log, Enter to add it"));
    connect(m_note, &QLineEdit::returnPressed, this, [this] {
        if (m_note->text().trimmed().isEmpty())
            return;
        Q_EMIT noteEntered(m_note->text());
        m_note->clear();
    });

    m_closeButton->setAutoDefault(false);
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::close);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(4, 2, 4, 4);
    buttons->addWidget(m_find, 1);
    buttons->addWidget(m_closeButton);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_note);
    layout->addLayout(buttons);

    move(291, 231);
    resize(367, 361 + m_note->sizeHint().height() + m_closeButton->sizeHint().height() + 6);
}

void TLogWin::setTail(int lines, const QString& logFileName)
{
    flush();
    m_model.setLogFileName(logFileName);
    m_model.setCapacity(std::max(lines, 100));
}

void TLogWin::appendLine(std::string_view line, LogKind kind)
{
    // A window that is not painted for a long while keeps no more than it could show.
    const size_t bound = 2 * static_cast<size_t>(m_model.capacity());
    if (m_pending.size() >= bound) {
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(bound / 2));
        m_model.markTrimmed();
    }
    const std::string lines = logEntryLines(line, {});
    size_t start = 0;
    for (size_t end; (end = lines.find('\n', start)) != std::string::npos; start = end + 1)
        m_pending.push_back({ lines.substr(start, end - start), kind });
    m_pending.push_back({ lines.substr(start), kind });
    if (!m_flushPosted) {
        // Once the program is back in its event loop, the user sees the whole log.
        m_flushPosted = true;
        QMetaObject::invokeMethod(this, &TLogWin::flush, Qt::QueuedConnection);
    }
}

bool TLogWin::isAtEnd() const
{
    const QScrollBar* bar = m_view->verticalScrollBar();
    return bar->value() >= bar->maximum() - bar->singleStep();
}

void TLogWin::flush()
{
    m_flushPosted = false;
    if (m_pending.empty())
        return;
    const bool wasAtEnd = isAtEnd();
    m_model.append(std::exchange(m_pending, {}));
    // Keeps the newest line in view while the view is at the end.
    if (wasAtEnd)
        m_view->scrollToBottom();
}

QStringList TLogWin::lines()
{
    flush();
    QStringList all;
    for (int row = 0; row < m_model.rowCount(); ++row)
        all << m_model.text(row);
    return all;
}

bool TLogWin::hasDroppedLines()
{
    flush();
    return m_model.isTrimmed();
}

bool TLogWin::findNext(const QString& text)
{
    flush();
    const int rows = m_model.rowCount();
    if (text.isEmpty() || rows == 0)
        return false;
    const int current = m_view->currentIndex().isValid() ? m_view->currentIndex().row() : -1;
    // From the line after the current one, and from the top again after the last.
    for (int step = 1; step <= rows; ++step) {
        const int row = (current + step) % rows;
        if (m_model.text(row).contains(text, Qt::CaseInsensitive)) {
            const QModelIndex found = m_model.index(row);
            m_view->setCurrentIndex(found);
            m_view->scrollTo(found, QAbstractItemView::PositionAtCenter);
            return true;
        }
    }
    return false;
}

QString TLogWin::selectedText() const
{
    QModelIndexList selected = m_view->selectionModel()->selectedRows();
    std::sort(selected.begin(), selected.end());
    QStringList text;
    for (const QModelIndex& index : selected)
        text << m_model.text(index.row());
    return text.join(QLatin1Char('\n'));
}

void TLogWin::showEvent(QShowEvent* event)
{
    flush();
    QDialog::showEvent(event);
    // The newest lines are what the person opens the log for.
    m_view->scrollToBottom();
}

void TLogWin::repaintNow()
{
    if (!isVisible())
        return;
    flush();
    m_view->viewport()->repaint();
}
