#pragma once

#include "linkenvironment.h"
#include "radioboard.h"
#include "virtualboard.h"
#include "virtualporthub.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <memory>

// A test's serial world: short protocol waits, a hub of virtual ports with
// their boards, and the link environment every link made meanwhile copies.
// The connection question is answered from a script (Dummy Mode when it
// runs out), unless a test asks for the real dialog. Links made by a board
// kind's name know the radio board's handshake as well.
class Bench
{
public:
    Bench();
    ~Bench();
    Bench(const Bench &) = delete;
    Bench &operator=(const Bench &) = delete;

    sim::VirtualPortHub hub;

    // An interface board on a port described as an Arduino.
    std::shared_ptr<sim::VirtualBoard> addBoard(const QString &port = QStringLiteral("ttyACM0"),
                                                const QString &description
                                                = QStringLiteral("Arduino Uno"));
    std::shared_ptr<sim::VirtualBoard> addBoard(const QString &port, const QString &description,
                                                std::unique_ptr<sim::Firmware> firmware);

    // Answers for the connection question, in order.
    void answer(QList<ConnectionChoice> choices) { m_answers = std::move(choices); }
    // Runs each time the question is asked, before it is answered: the user
    // plugging a board in while the dialog is up.
    void whileAsking(std::function<void()> action) { m_whileAsking = std::move(action); }
    // Every report the question was asked with.
    const QStringList &questions() const { return m_questions; }
    // Show the real connection dialog instead (answer it with ModalAnswerer).
    void useRealDialog();

private:
    void install();

    QList<ConnectionChoice> m_answers;
    std::function<void()> m_whileAsking;
    QStringList m_questions;
    bool m_realDialog = false;
    LinkEnvironment m_previous;
};

// Installs the short protocol waits; call once at the start of a test program.
void installFastTiming();
