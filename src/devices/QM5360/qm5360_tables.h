#pragma once

#include "bitfieldeditor.h"
#include "registermap.h"

#include <QString>
#include <QVector>

// The QM5360's registers, its bit fields and their settings, as the window
// shows them. Both board revisions use these tables unchanged.
namespace qm5360 {

// The three register tables; a register's position in its name array is its
// row in its table. All addresses lie below 0x80, whose bit is the write flag.
inline constexpr const char *MRCONF_Address[]
    = {"0x00", "0x01", "0x02", "0x03", "0x04", "0x05", "0x06",
       "0x07", "0x08", "0x09", "0x0A", "0x0B", "0x0C"};
inline constexpr const char *MRCONF_Register[]
    = {"MRCONF0", "MRCONF1", "MRCONF2", "MRCONF3",  "MRCONF4",  "MRCONF5", "MRCONF6",
       "MRCONF7", "MRCONF8", "MRCONF9", "MRCONF10", "MRCONF11", "MRCONF12"};
inline constexpr int MRCONF_TableL = 13;

inline constexpr const char *MRSPCT_Address[]
    = {"0x10", "0x11", "0x12", "0x13", "0x14", "0x15", "0x16", "0x17", "0x18", "0x19", "0x1A"};
inline constexpr const char *MRSPCT_Register[]
    = {"MRSPCT0", "MRSPCT1", "MRSPCT2", "MRSPCT3", "MRSPCT4", "MRSPCT5",
       "MRSPCT6", "MRSPCT7", "MRSPCT8", "MRSPCT9", "MRSPCT10"};
inline constexpr int MRSPCT_TableL = 11;

inline constexpr const char *DIAGS_Address[]
    = {"0x20", "0x30", "0x31", "0x32", "0x33", "0x34", "0x35"};
inline constexpr const char *DIAGS_Register[]
    = {"MRACS", "MRACK", "MRODL", "MRRST", "MRORB", "MRDIAG0", "MRDIAG1"};
// The identification and diagnostic registers are only read: no write button.
inline constexpr const char *DIAGS_Access[] = {"R", "R", "RW", "RW", "RW", "R", "R"};
inline constexpr int DIAGS_TableL = 7;

// Rows of the DIAGS table that Read_MRDIAG reads.
inline constexpr int kMRDIAG0Row = 5;
inline constexpr int kMRDIAG1Row = 6;

QVector<RegisterMap::Register> MRCONF_Registers();
QVector<RegisterMap::Register> MRSPCT_Registers();
QVector<RegisterMap::Register> DIAGS_Registers();

// PGain and IGain: the option texts and the 7-bit codes they stand for.
inline constexpr int kGainCount = 33;
inline constexpr const char *Gain[kGainCount]
    = {"0",    "0.125", "0.25", "0.375", "0.5", "0.625", "0.75", "0.875", "1",  "1.25", "1.5",
       "1.75", "2",     "2.5",  "3",     "3.5", "4",     "5",    "6",     "7",  "8",    "10",
       "12",   "14",    "16",   "20",    "24",  "28",    "32",   "40",    "48", "56",   "64"};
inline constexpr quint32 Gain_Hex[kGainCount]
    = {0x70, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x00, 0x13, 0x12,
       0x11, 0x47, 0x23, 0x22, 0x21, 0x46, 0x33, 0x45, 0x31, 0x44, 0x43,
       0x42, 0x41, 0x40, 0x53, 0x52, 0x51, 0x50, 0x63, 0x62, 0x61, 0x60};

// The computed option lists: each list's item k, and its length.
struct ComputedList
{
    const char *name;
    int count;
    QString (*item)(int k);
};
extern const ComputedList FDTI; // dead time, us
extern const ComputedList SSTT; // soft-start time, s
extern const ComputedList STOSC; // start-up commutation time, ms
extern const ComputedList CLMASK; // current limit mask, us
extern const ComputedList FSCDL; // FET short protect voltage, V
extern const ComputedList OCMASK; // over current mask, us
extern const ComputedList CPTM; // locked rotor protect time
extern const ComputedList WDT; // watchdog timer, ms
extern const ComputedList LASET; // lead angle, deg
extern const ComputedList FGT; // FG frequency of the duty-cycle points

// The rows of the six bit-field tables of the "Abstract View", in the order
// of its tabs: "MRCONF0-1", "MRCONF2-7", "MRCONF8-10", "MRCONF11-12",
// "MRSPCT" and "DIAGS".
QVector<QVector<BitFieldEditor::FieldRow>> abstractTables();

} // namespace qm5360
