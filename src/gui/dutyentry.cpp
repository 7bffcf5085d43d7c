/*
 * Parses a typed number in 64 bits and clamps it before narrowing to int: 5000000000 on a 0 to 100
 * slider becomes 100.
 */
#include "dutyentry.h"

#include <QLineEdit>
#include <QSlider>

bool takeTypedDuty(QLineEdit *entry, QSlider *slider)
{
    bool ok = false;
    const qint64 typed = entry->text().toLongLong(&ok);
    if (!ok)
        return false;
    const int duty = int(qBound<qint64>(slider->minimum(), typed, slider->maximum()));
    slider->setValue(duty);
    if (typed != duty)
        entry->setText(QString::number(duty));
    return true;
}
