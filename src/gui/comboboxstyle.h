#pragma once

#include <QProxyStyle>

// The style of every bit-field combo box: its list drops down below the box
// instead of opening as a menu laid out around the current item, which with
// long lists costs hundreds of milliseconds per popup. One instance serves
// all combo boxes.
class ComboBoxStyle : public QProxyStyle
{
    Q_OBJECT
public:
    static ComboBoxStyle *shared();

    int styleHint(StyleHint hint, const QStyleOption *option = nullptr,
                  const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;

private:
    ComboBoxStyle();
};
