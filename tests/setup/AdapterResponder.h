#pragma once

#include "AdapterSettings.h"
#include "ShowAnswer.h"

#include <QByteArray>
#include <QStringList>
#include <functional>

// The far end of an adapter's port, as the tests play it: data mode until
// "+++", then it echoes what it is sent (CR as CR LF), applies each setting
// command, answers "SHOW" from what it holds, ends every answer with the
// prompt, and goes back to data mode on "EX". Silent, it hears nothing (an
// adapter at another speed). Bytes go back through `send`.
class AdapterResponder
{
public:
    explicit AdapterResponder(std::function<void(const QByteArray &)> send) : Send(std::move(send)) {}

    AdapterSettings Settings;
    bool CommandMode = false;
    bool Silent = false;
    QStringList Commands; // every setting command taken

    void take(const QByteArray &bytes)
    {
        for (char c : bytes)
            take(c);
    }

    // The answer to "SHOW" for what it holds, with its own shown-only values.
    QStringList showValues() const
    {
        QStringList v = fullShowValues();
        v[1] = Settings.id;
        v[3] = Settings.linkToken.text();
        for (int i = 0; i < 8; ++i)
            v[5 + i] = Settings.peers[i].text();
        v[13] = QString::number(Settings.channel + 1);
        v[14] = QString::number(Settings.power + 1);
        v[17] = QString::number(Settings.speed + 1);
        const AdapterFrame &fr = Settings.frame;
        const int bits = (fr.parity ? 0x80 : 0) | (fr.parity == 2 ? 0x40 : 0) | (fr.dataBits7 ? 0x10 : 0) |
                         (fr.stopBits2 ? 0x08 : 0);
        v[18] = QStringLiteral("$%1").arg(bits, 2, 16, QLatin1Char('0')).toUpper();
        v[22] = PeerMaskText(Settings.peerMask);
        v[23] = QString::number(Settings.showAddress);
        v[24] = QString::number(Settings.flowControl);
        v[25] = QString::number(Settings.txFailure);
        return v;
    }

private:
    void take(char c)
    {
        if (Silent) return;
        if (!CommandMode) {
            Data += c;
            if (Data.endsWith("+++")) {
                Data.clear();
                CommandMode = true;
                Send("MORVEIL>");
            }
            return;
        }
        if (c != '\r') {
            Send(QByteArray(1, c));
            Typed += c;
            return;
        }
        Send("\r\n");
        const QString command = QString::fromLatin1(Typed);
        Typed.clear();
        if (command == QLatin1String("EX")) {
            CommandMode = false;
            return;
        }
        QByteArray answer;
        if (command == QLatin1String("SHOW")) {
            for (const QString &l : showAnswerLines(showValues()))
                answer += l.toLatin1() + "\r\n";
        } else if (!command.isEmpty()) {
            Commands << command;
            answer = apply(command) ? "OK\r\n" : "ERROR\r\n";
        }
        Send(answer + "MORVEIL>");
    }

    bool apply(const QString &command)
    {
        const QStringList &prefixes = AdapterCommandPrefixes();
        for (int i = 0; i < prefixes.size(); ++i)
            if (command.startsWith(prefixes.at(i))) {
                QStringList fields = Settings.fields();
                fields[i] = command.mid(prefixes.at(i).size());
                if (const auto s = AdapterSettings::fromFields(fields)) {
                    Settings = *s;
                    return true;
                }
                return false;
            }
        return false;
    }

    std::function<void(const QByteArray &)> Send;
    QByteArray Data;
    QByteArray Typed;
};
