#pragma once

#include <QDialog>

// An empty window kept for the File, Properties item, which stays disabled.
class TPropertiesWin final : public QDialog {
    Q_OBJECT

public:
    explicit TPropertiesWin(QWidget* parent = nullptr);
};
