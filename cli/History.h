#pragma once

#include <QStringList>
#include <memory>

class HistoryWriter;

// corvel-cli history [--since DATE] [--until DATE] [--machine NAME]
// [--program NAME] [--result R] [--csv]: the recorded transfers, newest first,
// as a table for people or as CSV for tools. `args`: what follows "history".
int HistoryCommand(const QStringList &args);
extern const char *HistoryUsageText;

// While it lives, the program's transfers are recorded: its history writer
// (the notes database in the data folder, made when the data folder is
// known) is the recorder, and standard error hears when the history falls
// behind and when it has caught up. At its end it waits a moment for the
// last records and says how many wait in the journal, if any.
class CommandLineHistory
{
public:
    CommandLineHistory();
    ~CommandLineHistory();
    HistoryWriter &writer() { return *Writer; }

private:
    std::unique_ptr<HistoryWriter> Writer;
};
