#include "windowmemory.h"

#include <QFileInfo>
#include <QSettings>
#include <QWidget>

namespace windowmemory {

namespace {

QString geometryKey(const QString &kind)
{
    return QStringLiteral("windows/%1/geometry").arg(kind);
}

QString recentKey(const QString &chip)
{
    return QStringLiteral("recentRegisterFiles/%1").arg(chip);
}

} // namespace

bool restoreGeometry(QWidget *window, const QString &kind)
{
    const QSettings settings;
    if (settings.status() != QSettings::NoError)
        return false;
    const QVariant value = settings.value(geometryKey(kind));
    // Anything but bytes (a garbled file gives a text or a list) is none.
    if (value.type() != QVariant::ByteArray)
        return false;
    // QWidget::restoreGeometry checks its own marker and keeps the window on
    // a screen that is there now.
    return window->restoreGeometry(value.toByteArray());
}

void saveGeometry(const QWidget *window, const QString &kind)
{
    QSettings settings;
    settings.setValue(geometryKey(kind), window->saveGeometry());
}

QStringList recentFiles(const QString &chip)
{
    const QSettings settings;
    if (settings.status() != QSettings::NoError)
        return {};
    const QVariant value = settings.value(recentKey(chip));
    QStringList files;
    for (const QString &file : value.toStringList()) {
        if (!file.trimmed().isEmpty() && !files.contains(file) && files.size() < kRecentFiles)
            files << file;
    }
    return files;
}

void addRecentFile(const QString &chip, const QString &path)
{
    const QString file = QFileInfo(path).absoluteFilePath();
    QStringList files = recentFiles(chip);
    files.removeAll(file);
    files.prepend(file);
    while (files.size() > kRecentFiles)
        files.removeLast();
    QSettings settings;
    settings.setValue(recentKey(chip), files);
}

} // namespace windowmemory
