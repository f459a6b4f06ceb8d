// The record reader with the value rules: the input is an INI part and a report part, divided by
// the first NUL byte, so that positions, EXCLUDE, header lines, tags, Ctrl-Z and every CR/LF
// combination meet hostile reports. The report part is also read as serial lines, cut at each
// LF CR pair.
#include "FuzzSupport.h"
#include "config/ConfigLoader.h"
#include "import/RecordReader.h"
#include "model/RecordModel.h"
#include "serial/SerialPort.h"

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t divide = bytes.find('\0');
    const std::string_view iniPart = bytes.substr(0, divide);
    const std::string_view reportPart
        = divide == std::string_view::npos ? std::string_view() : bytes.substr(divide + 1);

    static const QString iniPath = scratchFile("report.ini");
    static const QString reportPath = scratchFile("report.txt");
    writeScratch(iniPath, iniPart);
    writeScratch(reportPath, reportPart);

    RecordModel model;
    DateTimeSettings dateTime;
    SerialPort port;
    if (loadConfiguration(iniPath, model, dateTime, port).error)
        return 0;
    const ReadContext context {
        .dateTime = dateTime,
        .now = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)),
        .steadyClock = steadyNow,
        .progress = {},
        .stopRequested = {},
    };
    try {
        readReportFile(model, reportPath, context);
    } catch (const std::runtime_error&) {
        // An Integer beyond 64 bits ends a read; the grid must still be whole.
    }
    FUZZ_CHECK(model.grid.rowCount() >= 2);
    FUZZ_CHECK(model.currentRow < model.grid.rowCount());

    std::size_t begin = 0;
    while (begin < reportPart.size()) {
        const std::size_t end = reportPart.find("\n\r", begin);
        const std::size_t stop = end == std::string_view::npos ? reportPart.size() : end + 2;
        try {
            readSerialLine(model, reportPart.substr(begin, stop - begin), context);
        } catch (const std::runtime_error&) {
        }
        begin = stop;
    }
    FUZZ_CHECK(model.currentRow < model.grid.rowCount());
    return 0;
}
