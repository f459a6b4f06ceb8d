#include "db/ServerConnect.h"

#include "app/Workflow.h"
#include "db/DbConnection.h"
#include "text/Blank.h"
#include "text/Cp1255.h"

#include <stdexcept>

namespace {

constexpr size_t kErrorTextLimit = 200;

ConnectionCharset configuredCharset(const Workflow& workflow)
{
    const auto& settings = workflow.model().settings;
    const std::string name = settings ? settings->value("SQLCHARSET") : std::string();
    const auto charset = connectionCharset(name);
    if (!charset)
        throw std::runtime_error("SQLCHARSET " + name
                                 + " is not a character set the connection can use: name utf8mb4, utf8 "
                                   "or a single-byte set such as latin1 or hebrew");
    return *charset;
}

}  // namespace

void connectToServer(Workflow& workflow)
{
    UserInterface& ui = workflow.ui();
    const ConnectionCharset charset = configuredCharset(workflow);

    if (ui.fieldText(Field::Hostname).isEmpty() || ui.fieldText(Field::Username).isEmpty()
        || ui.fieldText(Field::Password).isEmpty())
        ui.showLoginModal();
    const QString host = ui.fieldText(Field::Hostname);
    const QString user = ui.fieldText(Field::Username);

    DbConnection& connection = workflow.connection();
    if (auto error = connection.connect(charset, host, user, ui.fieldText(Field::Password))) {
        if (error->size() > kErrorTextLimit)
            error->resize(kErrorTextLimit);
        ui.showMessage(std::string(text::trimmed(*error)));
        return;
    }
    workflow.setState(3);
    // The port in this line is fixed: the connection itself takes whatever the client
    // library's defaults say.
    ui.appendLog("CONNECTION: Connected to: " + cp1255::encode(user) + "@" + cp1255::encode(host) + ":3306");

    const std::string database = cp1255::encode(ui.fieldText(Field::DbName));
    if (!connection.selectDatabase(database)) {
        ui.showMessage("Error attaching to: " + database);
        return;
    }
    workflow.setState(4);
    ui.appendLog("CONNECTION: Connected to db: " + database);
}
