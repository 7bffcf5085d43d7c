#include "choose_device.h"

#include "keyboard.h"
#include "manual.h"

#include <QAction>

#include "devicewindow.h"

Choose_Device::Choose_Device(QList<DeviceEntry> dispatch, QWidget *parent)
    : QMainWindow(parent), m_dispatch(std::move(dispatch))
{
    setupUi(this);
    connect(comboBox, &QComboBox::textActivated, this, &Choose_Device::select);
    addManualKey();
}

// The launcher has no menu bar; F1 shows the manual here as in the windows.
void Choose_Device::addManualKey()
{
    auto *manualKey = new QAction(this);
    manualKey->setObjectName(QStringLiteral("actionManual"));
    manualKey->setShortcut(keyboard::manualKey());
    connect(manualKey, &QAction::triggered, this, [] { manual::show(); });
    addAction(manualKey);
}

QPointer<QMainWindow> *Choose_Device::slotFor(char slot)
{
    switch (slot) {
    case 'W':
        return &W;
    case 'X':
        return &X;
    case 'Z':
        return &Z;
    default:
        return nullptr;
    }
}

QMainWindow *Choose_Device::slotWindow(char slot) const
{
    return const_cast<Choose_Device *>(this)->slotFor(slot)->data();
}

void Choose_Device::select(const QString &name)
{
    for (const DeviceEntry &entry : qAsConst(m_dispatch)) {
        if (entry.name != name)
            continue;
        QPointer<QMainWindow> *slot = slotFor(entry.slot);
        // The new window searches for its board while the old one still
        // holds its port; the old one goes only once the new one exists.
        QMainWindow *window = entry.create();
        QPointer<QMainWindow> old = *slot;
        *slot = window;
        if (old) {
            // Through its own close handling, so the board hears the
            // window's stop commands; then destroyed at once, which ends its
            // link and watch before the user goes on.
            old->close();
            delete old.data();
        }
        // A window that closed itself while starting (its board is in
        // stand-alone operation) is not shown again.
        auto *device = qobject_cast<DeviceWindow *>(window);
        if (!device || !device->hasClosed())
            window->show();
        return;
    }
}
