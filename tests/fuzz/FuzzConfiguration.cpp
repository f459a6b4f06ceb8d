// The INI reader and the configuration loader over a whole file of bytes.
#include "FuzzSupport.h"
#include "config/ConfigLoader.h"
#include "config/IniFile.h"
#include "import/DateTimeSettings.h"
#include "model/RecordModel.h"
#include "serial/SerialPort.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const IniFile ini = IniFile::parse(bytes);
    for (const std::string& name : ini.sectionNames())
        FUZZ_CHECK(ini.hasSection(name));

    static const QString path = scratchFile("configuration.ini");
    writeScratch(path, bytes);
    RecordModel model;
    DateTimeSettings dateTime;
    SerialPort port;
    const LoadedConfiguration loaded = loadConfiguration(path, model, dateTime, port);
    // A load either stops with an error or leaves a shaped grid whose special columns exist.
    if (!loaded.error) {
        FUZZ_CHECK(model.primaryColumn < model.grid.columnCount());
        FUZZ_CHECK(model.headerColumn < model.grid.columnCount());
    }
    return 0;
}
