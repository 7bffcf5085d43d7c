#pragma once

#include "ui_choose_controller.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>

#include <functional>

// One row of the launcher's dispatch: the name matched, the slot the window
// goes to, and how to construct the window.
struct DeviceEntry
{
    QString name;
    char slot; // 'W', 'X' or 'Z'
    std::function<QMainWindow *()> create;
};

// The launcher: a list of boards; picking one opens that device's window.
class Choose_Device : public QMainWindow, private choose_controller::Ui::MainWindow
{
    Q_OBJECT
public:
    explicit Choose_Device(QList<DeviceEntry> dispatch, QWidget *parent = nullptr);

    QComboBox *deviceList() const { return comboBox; }
    // The window a slot holds, if it is still open.
    QMainWindow *slotWindow(char slot) const;

public Q_SLOTS:
    void select(const QString &name);

private:
    void addManualKey();
    QPointer<QMainWindow> *slotFor(char slot);

    QList<DeviceEntry> m_dispatch;
    // Guarded, non-owning: a window that closes deletes itself and its slot
    // then holds nothing.
    QPointer<QMainWindow> W;
    QPointer<QMainWindow> X;
    QPointer<QMainWindow> Z;
};
