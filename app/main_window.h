#pragma once

#include <QMainWindow>

namespace qm::app {

// The program's one window.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
};

}  // namespace qm::app
