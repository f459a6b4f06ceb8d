#include "gui/TPropertiesWin.h"

TPropertiesWin::TPropertiesWin(QWidget* parent)
    : QDialog(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("PropertiesWin"));
    setWindowTitle(QStringLiteral("Properties"));
    resize(513, 337);
}
