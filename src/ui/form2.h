#pragma once

#include <QMainWindow>

namespace cu::ui {

// The settings dialog.
class Form2 final : public QMainWindow {
    Q_OBJECT
public:
    explicit Form2(QWidget *parent = nullptr);
};

} // namespace cu::ui
