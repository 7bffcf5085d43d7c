/*
 * Provides one application-wide proxy style that overrides a single style hint and leaves the
 * others to QProxyStyle.
 */
#include "comboboxstyle.h"

#include <QCoreApplication>
#include <QPointer>

ComboBoxStyle::ComboBoxStyle() = default;

ComboBoxStyle *ComboBoxStyle::shared()
{
    // Becomes null when the application deletes the style, so a later call never returns a
    // dangling pointer.
    static QPointer<ComboBoxStyle> style;
    if (!style) {
        style = new ComboBoxStyle;
        // Lives as long as the application, which outlives every window.
        style->setParent(QCoreApplication::instance());
    }
    return style;
}

int ComboBoxStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                             QStyleHintReturn *returnData) const
{
    if (hint == SH_ComboBox_Popup)
        return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}
