#pragma once

#include <QString>
#include <optional>
#include <string>

struct DateTimeSettings;
class SerialPort;
struct RecordModel;

// The SETUP values that go into the edit fields, as the file gives them (code page 1255); a key
// the file does not give is none.
struct SetupFields {
    std::optional<std::string> txtFile;
    std::optional<std::string> dbName;
    std::optional<std::string> host;
    std::optional<std::string> user;
    std::optional<std::string> password;
};

// What a load did, also when it stopped on an error: the fields and the poll belong to the
// part of the file read before the error.
struct LoadedConfiguration {
    SetupFields fields;
    // MODE named a serial port: the poll is to run.
    bool pollWanted = false;
    // The error that stopped the load ("Grid index out of range", a port setting's failure, a
    // file that cannot be read); none when it went to its end.
    std::optional<std::string> error;
};

// Step 1's work: reads the configuration file, shapes the grid and attaches the column
// definitions, and applies the SETUP settings to the model, the date and time settings and the
// serial port.
LoadedConfiguration loadConfiguration(
    const QString& iniFileName, RecordModel& model, DateTimeSettings& dateTime, SerialPort& port);
