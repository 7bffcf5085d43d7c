#include "dispatch.h"

#include "top_Comp_PWM_Gen.h"
#include "top_Orrin_2Hz.h"
#include "top_QH9730.h"
#include "top_QM3140.h"
#include "top_QM4250.h"
#include "top_QM5360.h"
#include "top_QP6470.h"
#include "top_QR7580.h"
#include "top_QS8610_v2.h"
#include "top_QS8620.h"

namespace {

template<typename Window> QMainWindow *make()
{
    return new Window;
}

} // namespace

QList<DeviceEntry> deviceDispatch()
{
    // Matched in this order; the first row whose name equals the pick decides.
    // Windows join as they are built: a name with no row here is still
    // listed by the launcher and picking it does nothing.
    return {
        {QStringLiteral("QM4250"), 'W', &make<QM4250_top>},
        {QStringLiteral("QR7580"), 'X', &make<QR7580_top>},
        {QStringLiteral("QH9730"), 'X', &make<QH9730_top>},
        {QStringLiteral("QP6470"), 'X', &make<QP6470_top>},
        {QStringLiteral("QS8610"), 'X', &make<QS8610_top>},
        {QStringLiteral("QM5360_Reg_EEPROM_Flash"), 'Z', &make<Orrin_2Hz_top>},
        {QStringLiteral("QM3140"), 'Z', &make<QM3140_top>},
        {QStringLiteral("Comp_PWM_Gen"), 'Z', &make<Comp_PWM_Gen_top>},
        {QStringLiteral("QS8620"), 'Z', &make<QS8620_top>},
        {QStringLiteral("QM5360_EVB_v2_0"), 'Z',
         [] {
             return static_cast<QMainWindow *>(new QM5360_top(QM5360_top::BoardRevision::V2_0));
         }},
        {QStringLiteral("QM5360_EVB_v1_0"), 'Z',
         [] {
             return static_cast<QMainWindow *>(new QM5360_top(QM5360_top::BoardRevision::V1_0));
         }},
    };
}

DeviceEntry deviceNamed(const QString &name)
{
    for (const DeviceEntry &entry : deviceDispatch()) {
        if (entry.name == name)
            return entry;
    }
    return {};
}
