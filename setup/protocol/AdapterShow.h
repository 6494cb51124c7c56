#pragma once

#include "AdapterSettings.h"

#include <QString>
#include <QStringList>

// What the adapter's answer to "SHOW" says, as far as it was decoded.
struct AdapterReading
{
    static constexpr int Rows = 26; // lines 1 to 26 of the answer

    QString version;   // the whole firmware line
    QString joinToken; // shown only
    QString peerIndex;
    QString reportPeriod;
    QString batteryReportPeriod;
    QString adcControl;
    QString adcThreshold;
    QString digitalIo;
    AdapterSettings settings; // the eighteen values, those decoded so far

    // Rows decoded, in table order; decoding stops at the first that does not decode.
    int decoded = 0;
    bool complete() const { return decoded == Rows; }
    // The first row that did not decode: its capture line and the text found.
    int failedLine = -1;
    QString failedText;
};

// Decodes the "SHOW" layout from the capture, whose line `first` is the
// firmware line (1 in the setup tool: line 0 is the echo of "SHOW"; auto
// mode's layout sits two lines further down). Each value is its line's text
// from a fixed character on; the labels before it are not examined. A missing
// line, an integer that does not read, an address of fewer than four pieces
// or a choice outside its group stops the decoding there.
AdapterReading DecodeShow(const QStringList &lines, int first = 1);

// Rows of the layout, counted from the firmware line (0): peer i's address is
// row ShowPeerRow + i.
constexpr int ShowPeerRow = 5;
constexpr int ShowPeerMaskRow = 22;
// One row on its own, whatever the rows before it hold (auto mode learns each
// peer from its own line): true when its line is there and its value decodes
// into `reading`. `value` gets the value's text (empty when the line is missing).
bool DecodeShowRow(const QStringList &lines, int first, int row, AdapterReading *reading, QString *value = nullptr);
