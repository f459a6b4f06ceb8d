// Step 2 over a large report: builds the configuration a loader would leave for the flat or
// rich layout of generate_report.py, reads the file through Workflow::Button1Click and
// prints the time, the records kept and the peak resident memory.

#include "app/UserInterface.h"
#include "app/Workflow.h"

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

// Only the TXT File field and the error box matter here.
class BenchUi final : public UserInterface {
public:
    QString txtFile;
    std::vector<std::string> errors;

    void showMessage(const std::string& text) override { errors.push_back(text); }
    void showError(const std::string& text) override { errors.push_back(text); }
    void showLoginModal() override { }
    void appendLogEntry(const std::string&, LogKind) override { }
    bool isLogVisible() const override { return false; }
    void showLog() override { }
    void setLogVisible(bool) override { }
    QString fieldText(Field field) const override { return field == Field::TxtFile ? txtFile : QString(); }
    void setFieldText(Field field, const QString& text) override
    {
        if (field == Field::TxtFile)
            txtFile = text;
    }
    void closeMainWindow() override { }
};

using Definitions = std::vector<std::vector<std::string>>;

const Definitions kFlat = {
    { "NAME=Item", "STARTCHAR=1", "ENDCHAR=10", "FIELDTYPE=String", "FIELDNAME=item" },
    { "NAME=Description", "STARTCHAR=12", "ENDCHAR=41", "FIELDTYPE=String" },
    { "NAME=Qty", "STARTCHAR=43", "ENDCHAR=52", "FIELDTYPE=Integer" },
    { "NAME=Price", "STARTCHAR=54", "ENDCHAR=63", "FIELDTYPE=Real" },
    { "NAME=Date", "STARTCHAR=65", "ENDCHAR=74", "FIELDTYPE=Date" },
    { "NAME=Time", "STARTCHAR=76", "ENDCHAR=83", "FIELDTYPE=Time" },
    { "NAME=Flag", "STARTCHAR=85", "ENDCHAR=85", "FIELDTYPE=Boolean" },
    { "NAME=Code", "STARTCHAR=87", "ENDCHAR=99", "FIELDTYPE=String" },
};

const Definitions kRich = {
    { "NAME=Item", "STARTCHAR=1", "ENDCHAR=8", "FIELDTYPE=String" },
    { "NAME=Branch", "STARTCHAR=10", "ENDCHAR=21", "FIELDTYPE=String" },
    { "NAME=Description", "STARTCHAR=23", "ENDCHAR=52", "FIELDTYPE=HebString" },
    { "NAME=Qty", "STARTCHAR=54", "ENDCHAR=63", "FIELDTYPE=Integer", "EXCEPT1=       0.0" },
    { "NAME=Date", "STARTCHAR=65", "ENDCHAR=72", "FIELDTYPE=Date" },
    { "NAME=Active", "STARTCHAR=74", "ENDCHAR=74", "FIELDTYPE=Boolean" },
    { "NAME=Command", "STARTCHAR=76", "ENDCHAR=120", "FIELDTYPE=Command" },
    { "NAME=Q", "IDENTIFY=Q=", "FIELDTYPE=Integer" },
    { "NAME=P", "IDENTIFY=P=", "FIELDTYPE=Boolean" },
    { "NAME=N", "IDENTIFY=N=", "FIELDTYPE=String" },
    { "NAME=Loaded", "DEFAULT=%TODAY%", "FIELDTYPE=Date" },
};

long peakResidentKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s REPORT [flat|rich] [runs]\n", argv[0]);
        return 2;
    }
    const bool rich = argc > 2 && std::strcmp(argv[2], "rich") == 0;
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
    const Definitions& columns = rich ? kRich : kFlat;

    BenchUi ui;
    Workflow workflow(ui);
    workflow.dateTime().shortDateFormat = rich ? "dd/mm/yy" : "dd/mm/yyyy";
    workflow.dateTime().dateSeparator = '/';
    workflow.dateTime().timeSeparator = ':';
    workflow.dateTime().decimalSeparator = '.';
    RecordModel& model = workflow.model();
    model.grid.setColumnCount(static_cast<int>(columns.size()));
    for (size_t c = 0; c < columns.size(); ++c) {
        model.grid.attachDefinition(static_cast<int>(c), KeyValueList::fromLines(columns[c]));
        model.grid.addTitle(static_cast<int>(c), model.grid.definition(static_cast<int>(c))->value("NAME"));
    }
    model.primaryColumn = 0;
    model.headerColumn = rich ? 1 : -1;
    model.currentRow = 1;
    workflow.setState(WorkflowState::ConfigurationLoaded);
    ui.txtFile = QString::fromLocal8Bit(argv[1]);

    for (int run = 1; run <= runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const bool done = workflow.Button1Click();
        const double seconds
            = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!done || !ui.errors.empty()) {
            std::fprintf(stderr, "error: %s\n", ui.errors.empty() ? "?" : ui.errors.front().c_str());
            return 1;
        }
        const RecordGrid& grid = model.grid;
        std::printf("run %d: %s layout, %d records in %.3f s, peak RSS %.1f MB\n", run,
            rich ? "rich" : "flat", grid.rowCount() - 2, seconds, peakResidentKiB() / 1024.0);
    }
    // A sample of what was read, so that a wrong layout shows at once.
    const RecordGrid& grid = model.grid;
    for (int row : { 1, 2, grid.rowCount() - 2 }) {
        if (row < 1 || row >= grid.rowCount() - 1)
            continue;
        std::string line;
        for (int c = 0; c < grid.columnCount(); ++c)
            line += (c ? " | " : "") + std::string(grid.cell(c, row));
        std::printf("row %d: %s\n", row, line.c_str());
    }
    return 0;
}
