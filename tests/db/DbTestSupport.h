#pragma once

// The table-update tests' harness: a workflow whose grid and settings are built by hand, with
// the test server's login in its fields.

#include "app/Workflow.h"
#include "model/RecordModel.h"
#include "support/RecordingUi.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace dbtest {

// A workflow over a RecordingUi with the test server's login in the fields and a grid built
// by hand: column definitions, records, the primary column in column 0 and the settings list.
struct Harness {
    RecordingUi ui;
    Workflow workflow { ui };

    explicit Harness(const std::string& database)
    {
        ui.fields[Field::Hostname] = QString::fromStdString(env("PLINTH_TEST_DB_HOST"));
        ui.fields[Field::Username] = QString::fromStdString(env("PLINTH_TEST_DB_USER"));
        ui.fields[Field::Password] = QString::fromStdString(env("PLINTH_TEST_DB_PASSWORD"));
        ui.fields[Field::DbName] = QString::fromStdString(database);
    }

    RecordModel& model() { return workflow.model(); }

    void configure(
        const std::vector<std::vector<std::string>>& definitions, const std::vector<std::string>& settings)
    {
        RecordModel& m = model();
        m.grid.setColumnCount(static_cast<int>(definitions.size()));
        m.grid.setRowCount(2);
        for (size_t column = 0; column < definitions.size(); ++column)
            if (!definitions[column].empty())
                m.grid.attachDefinition(
                    static_cast<int>(column), KeyValueList::fromLines(definitions[column]));
        m.primaryColumn = 0;
        m.settings = KeyValueList::fromLines(settings);
        m.firstRowToUpload = 1;
        m.incrementalUpload = false;
        workflow.setState(WorkflowState::ConfigurationLoaded);
    }

    void addRecord(const std::vector<std::string_view>& cells)
    {
        RecordGrid& grid = model().grid;
        const int row = grid.rowCount() - 1;
        grid.setRowCount(row + 2);
        grid.setRow(row, cells);
    }

    // Connects and selects the database; fails the test when that does not reach state 4.
    void connect()
    {
        workflow.ConnectClick();
        ASSERT_EQ(workflow.state(), WorkflowState::DatabaseSelected)
            << (ui.messages.empty() ? std::string() : ui.messages.back())
            << (ui.errors.empty() ? std::string() : ui.errors.back());
    }

    // Log lines appended after the first `from`, without the summary that ends each table update
    // (the summary's own tests look at it).
    // The log lines from `from` on, without the lines that frame a run (its start, its summary).
    std::vector<std::string> logFrom(size_t from) const
    {
        std::vector<std::string> lines;
        for (size_t i = from; i < ui.log.size(); ++i)
            if (!ui.log[i].starts_with("SUMMARY: ") && !ui.log[i].starts_with("UPDATE STARTED: "))
                lines.push_back(ui.log[i]);
        return lines;
    }
};

// The worked example's configuration: table stock keyed on code, qty an Integer, descr a String
// left out when blank.
inline std::vector<std::vector<std::string>> stockColumns()
{
    return {
        { "TABLE=stock", "FIELDNAME=code", "FIELDTYPE=String" },
        { "FIELDNAME=qty", "FIELDTYPE=Integer", "UPDATE=Y", "INSERT=Y" },
        { "FIELDNAME=descr", "FIELDTYPE=String", "UPDATE=Y", "INSERT=Y", "IFEMPTY=EXCLUDE" },
    };
}

inline const char* kStockTable
    = "CREATE TABLE stock (code VARCHAR(20) NOT NULL PRIMARY KEY, qty INT, descr VARCHAR(100))";

} // namespace dbtest
