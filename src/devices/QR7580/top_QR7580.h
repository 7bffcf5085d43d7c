#pragma once

#include "devicewindow.h"
#include "radioprotocol.h"
#include "receivehistory.h"
#include "ui_QR7580.h"

#include <QElapsedTimer>

class QTimer;

// The QR7580 2.4 GHz radio test window. The radio board runs a text command
// line of its own: the window sends it command lines ("setch 0B \n") and
// reads its text replies. In "Tx" the radio is put on a channel and a power,
// given a payload and made to send packets; in "Rx" it receives, and every
// "Data:" line it prints lands in the "Data Received:" box.
class QR7580_top : public DeviceWindow, public qr7580::Ui::MainWindow
{
    Q_OBJECT
public:
    explicit QR7580_top(QWidget *parent = nullptr);
    ~QR7580_top() override;

    // The receive poll; stopped while its tick runs, so the next tick comes
    // a whole interval after the last one ended. It is not the frame's T
    // (the stand-alone switch poll, which this board has no switch for):
    // the frame would take any timer put there for its own watch.
    QTimer *T = nullptr;

    // Entries of the device mode combo, which are also the pages of the stack.
    enum DeviceMode { NoMode = 0, TxMode = 1, RxMode = 2 };

    // The box shows the latest this many data lines; the saved file holds
    // every line since the fields were last reset.
    static constexpr int kShownLines = 1000;

    // Data lines since "Receive Mode" was pressed or the fields were reset.
    qint64 receivedLines() const { return m_rxCount; }
    // Of those, the lines too long to keep whole: each is kept as its first
    // kMaxLongLine bytes and says so at its end.
    qint64 cutLines() const { return m_rxCut; }
    const qr7580::ReceiveHistory &history() const { return m_history; }

public Q_SLOTS:
    void Reset();
    void Set_Channel_Tx();
    void Set_Tx_Power();
    void Set_Payload();
    void Tx_Payload();
    void Tx_Forever();
    void CCA();
    void Exit_Mode();
    void Rx_Mode();
    void Set_Channel_Rx();
    void Energy_Level();
    void Link_Quality_Indicator();
    void Timer_Monitor(int index);
    void Receive_Data();
    // The field reset from anywhere but the "Reset" button: back to no mode.
    void default_() override;
    void saveReceivedData();

protected:
    void Init_Variables() override;
    void Signal_Connections() override;
    void closeFirstSteps() override;

private:
    enum class KeepMode { No, Yes };
    void fieldReset(KeepMode keep);
    void sendChannel(const QString &comboText);
    // Sends a command that has a one-line answer and returns that line
    // without prompts and line end; empty when none came.
    QByteArray request(const qr7580::radio::CommandLine &command);
    // Every line that has arrived: data lines to the box, the rest dropped.
    void takeWaitingData();
    // The data lines among lines as the link gave them go to the box and the
    // file; the others are dropped.
    void appendData(const QList<QByteArray> &lines);
    void clearReceived();
    // The line count and the rate start again from nothing (Rx_Mode, a field reset).
    void restartCount();
    void showCount();
    void showRate();

    // The start-up texts of the fields the reset puts back, as the form has them.
    struct StartUpTexts
    {
        QString packets, interval, length, payload;
    } m_startUp;
    int m_startUpPower = 0;

    qr7580::ReceiveHistory m_history;
    qr7580::RateMeter m_rate;
    QElapsedTimer m_clock;
    qint64 m_rxCount = 0;
    qint64 m_rxCut = 0;
};
