#include "app/Workflow.h"

#include "config/ConfigLoader.h"
#include "db/DbConnection.h"
#include "db/ServerConnect.h"
#include "db/TableUpdate.h"
#include "import/RecordReader.h"

#include <exception>

Workflow::Workflow(UserInterface& ui)
    : m_ui(ui), m_dateTime(DateTimeSettings::fromLocale()), m_connection(std::make_unique<DbConnection>())
{
}

Workflow::~Workflow() = default;

std::string Workflow::errorBoxText(std::string text)
{
    if (text.empty() || text.back() != '.')
        text += '.';
    return text;
}

template <typename Work>
bool Workflow::runStep(Work&& work)
{
    try {
        work();
        return true;
    } catch (const std::exception& error) {
        m_ui.gridChanged();
        m_ui.showError(errorBoxText(error.what()));
        return false;
    }
}

bool Workflow::ReadINIFile()
{
    const BusyScope busy(m_busy);
    if (m_state != 0) {
        m_ui.showMessage("Already Read INI File");
        return true;
    }
    const bool done = runStep([this] {
        loadConfiguration(*this);
        m_state = 1;
    });
    m_ui.gridChanged();
    return done;
}

bool Workflow::Button1Click()
{
    const BusyScope busy(m_busy);
    if (m_state <= 0) {
        m_ui.showMessage("First load .INI file");
        return true;
    }
    const bool done = runStep([this] {
        const BusyScope gridWork(m_gridWork);
        readReport(*this);
        if (m_state == 1)
            m_state = 2;
    });
    m_ui.gridChanged();
    return done;
}

bool Workflow::ConnectClick()
{
    const BusyScope busy(m_busy);
    if (m_state <= 0 || m_state == 4) {
        m_ui.showMessage("Could not connected to server");
        return true;
    }
    return runStep([this] { connectToServer(*this); });
}

bool Workflow::UpdateSQLTable()
{
    const BusyScope busy(m_busy);
    if (m_state != 4) {
        m_ui.showMessage("First Connect to Server");
        return true;
    }
    return runStep([this] {
        const BusyScope gridWork(m_gridWork);
        updateTable(*this);
    });
}

void Workflow::Button3Click()
{
    RecordGrid& grid = m_model.grid;
    for (int column = 0; column < grid.columnCount(); ++column)
        grid.clearColumn(column);
    grid.setColumnCount(kResetColumns);
    grid.setRowCount(2);
    m_model.releasedRecords = 0;
    if (m_state == 4)
        m_connection->close();
    m_state = 0;
    m_ui.gridChanged();
}

void Workflow::Button5Click()
{
    m_ui.closeMainWindow();
}
