/*
 * Builds the register window for a chip name that must match exactly, case included; the window is
 * new, has no parent and belongs to the caller, and both QM5360 names give one class with a
 * different board revision.
 */
#pragma once

#include "top_QH9730.h"
#include "top_QM5360.h"
#include "top_QP6470.h"
#include "top_QS8610_v2.h"
#include "top_QS8620.h"

// A register window by its chip's name; nullptr for a chip without one.
inline DeviceWindow *makeWindow(const QString &chip)
{
    if (chip == QLatin1String("QM5360_EVB_v2_0"))
        return new QM5360_top(QM5360_top::BoardRevision::V2_0);
    if (chip == QLatin1String("QM5360_EVB_v1_0"))
        return new QM5360_top(QM5360_top::BoardRevision::V1_0);
    if (chip == QLatin1String("QH9730"))
        return new QH9730_top;
    if (chip == QLatin1String("QP6470"))
        return new QP6470_top;
    if (chip == QLatin1String("QS8610"))
        return new QS8610_top;
    if (chip == QLatin1String("QS8620"))
        return new QS8620_top;
    return nullptr;
}
