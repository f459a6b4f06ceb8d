#pragma once

#include "check/ReportLayout.h"
#include "import/DateTimeSettings.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QScrollArea;
class ReportLayoutView;

// The layout view: the report's first lines under a ruler with the configured fields shaded.
// The main window hands it the configuration each time step 1 or RESET changes it. Close or Esc
// closes it.
class TLayoutWin final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kLines = 60;

    explicit TLayoutWin(QWidget* parent = nullptr);

    // Shows the configured model's fields over the first lines of the report (none: fields
    // only); a report that cannot be read is named in the window.
    void showConfiguration(
        const RecordModel& configured, const DateTimeSettings& dateTime, const QString& reportFile);
    // Nothing loaded.
    void showNothing();

    ReportLayoutView* view() const { return m_view; }
    QLabel* note() const { return m_note; }
    QPushButton* closeButton() const { return m_close; }

protected:
    // Esc closes the window (while a step runs the main window's Esc stops the step first).
    void keyPressEvent(QKeyEvent* event) override;

private:
    ReportLayoutView* m_view = nullptr;
    QScrollArea* m_scroll = nullptr;
    QLabel* m_note = nullptr;
    QPushButton* m_close = nullptr;
};
