/*
 * Reads, repairs and writes the program's Option.ini and reads the chosen language file. TOption
 * keeps one string list per option section in Options. The constructor fills them from first-run
 * values when the file is absent, otherwise from the file, and then loads the language named by
 * the second [General] value. parseLines rebuilds each section even when headers or lines are
 * damaged, and records an OptionRepair for every guess it makes. ReadBytes and ReadLists hold what
 * was read, so SaveOption can merge this run's changes with whatever the file holds at save time,
 * and it keeps a copy of a damaged file before writing over it.
 */
#include "UnitOption.h"

#include "CommaText.h"
#include "OptionMerge.h"
#include "TextFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace {
// Returned by keys() for lists that have no fixed keys; being static, the reference it returns
// stays valid after the call.
QStringList empty;

// Position of a header line (whole line, letter case ignored), -1 when absent.
int findHeader(const QStringList &lines, const QString &header)
{
    for (int i = 0; i < lines.size(); ++i)
        if (lines.at(i).compare(header, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

// A line counts as a header only when the whole line matches one of the headers, so a key line
// such as "Path=x" never does.
bool isKnownHeader(const QString &line, const QStringList &headers)
{
    for (const QString &h : headers)
        if (line.compare(h, Qt::CaseInsensitive) == 0) return true;
    return false;
}

// Whole-text base-10 parse: empty text, "12a" and values outside the int range all fail.
bool isDecimal(const QString &text)
{
    bool ok = false;
    text.toInt(&ok, 10);
    return ok;
}

// A geometry passes when it parses and has at least `fields` numbers, so extra fields are
// accepted.
bool isGeometry(const QString &text, int fields)
{
    QList<int> values;
    return OptionDefaults::ParseGeometry(text, &values) && values.size() >= fields;
}

// Keys carry their '=', so "PathList=x" does not count as a "Path=" line.
bool startsWithKey(const QString &line, const QString &key)
{
    return line.startsWith(key, Qt::CaseInsensitive);
}

// A value as a message shows it: long ones cut in the middle.
QString shown(const QString &value)
{
    // Example: a 100-character value becomes its first 30 characters, "..." and its last 27, which
    // is 60 characters in all.
    constexpr int Most = 60;
    if (value.size() <= Most) return value;
    return value.left(Most / 2) + QStringLiteral("...") + value.right(Most / 2 - 3);
}
} // namespace

// The "line N: " prefix appears only when a file line is known (fileLine above 0). A repair with
// no key but a slot names the window one-based, so slot 2 reads as "window 3".
QString OptionRepair::describe() const
{
    const QString where = fileLine > 0 ? QStringLiteral("line %1: ").arg(fileLine) : QString();
    const QString item = key.isEmpty() && slot >= 0 ? QStringLiteral("window %1").arg(slot + 1) : key;
    switch (kind) {
    case HeaderMissing:
        return QStringLiteral("the header %1 is missing; %2 of its lines were found and kept").arg(section).arg(kept);
    case LineMissing:
        return QStringLiteral("%1 %2 is missing; it takes its first-run value \"%3\"")
            .arg(section, item, shown(value));
    case ValueInvalid:
        return QStringLiteral("%1%2 %3 holds \"%4\", which is not valid; it takes its first-run value \"%5\"")
            .arg(where, section, item, shown(found), shown(value));
    case SectionMissing:
        return QStringLiteral("%1 is missing; it takes its first-run lines").arg(section);
    case HeaderOutOfPlace:
        return QStringLiteral("%1the header %2 among the lines of %3 was left out").arg(where, found, section);
    case EndMissing:
        return QStringLiteral("[End] is missing: the file may have been cut short");
    case Unreadable:
        return QStringLiteral("the file cannot be read (%1); every setting takes its first-run value")
            .arg(found);
    }
    return QString();
}

// headers.at(list) is used throughout, so this order must match the list numbers (Main first,
// WindowsSize fifth), and [End] is always at position 5.
const QStringList &TOption::sectionHeaders()
{
    static const QStringList h{QStringLiteral("[Main]"),        QStringLiteral("[General]"),
                               QStringLiteral("[Transfer]"),    QStringLiteral("[Editor]"),
                               QStringLiteral("[WindowsSize]"), QStringLiteral("[End]")};
    return h;
}

// Language list k takes the lines under header k; each of these headers also ends the section
// before it.
const QStringList &TOption::languageHeaders()
{
    static const QStringList h{QStringLiteral("[Main]"),        QStringLiteral("[General]"),
                               QStringLiteral("[Transfer]"),    QStringLiteral("[TransferFile]"),
                               QStringLiteral("[ReceiveFile]"), QStringLiteral("[AutoMode]"),
                               QStringLiteral("[Viewer]"),      QStringLiteral("[Editor]"),
                               QStringLiteral("[About]"),       QStringLiteral("[End]")};
    return h;
}

// Key order is value order: value i of a list is the text after key i. Transfer and WindowsSize
// get the empty list because their lines are free text.
const QStringList &TOption::keys(int i)
{
    static const QStringList mainKeys{QStringLiteral("Path="), QStringLiteral("ExtList="),
                                      QStringLiteral("Ext="), QStringLiteral("Font=")};
    static const QStringList generalKeys{
        QStringLiteral("Check="),    QStringLiteral("Language="),  QStringLiteral("Editor="),
        QStringLiteral("Source="),   QStringLiteral("Viewer="),    QStringLiteral("FileSave="),
        QStringLiteral("ATRead="),   QStringLiteral("ATPath="),    QStringLiteral("ATFolder="),
        QStringLiteral("PathList="), QStringLiteral("FolderList=")};
    static const QStringList editorKeys{QStringLiteral("Size="), QStringLiteral("Style="),
                                        QStringLiteral("Color=")};
    switch (i) {
    case Main:
        return mainKeys;
    case General:
        return generalKeys;
    case Editor:
        return editorKeys;
    default:
        return empty;
    }
}

// Only a missing file counts as a first start. A file that exists but cannot be opened goes
// through LoadOption and is marked Unreadable. The language is loaded last because its name is a
// [General] value.
TOption::TOption(const QString &folder, const QString &languageFolder, const OptionEnvironment &env)
    : Folder(folder), LanguageFolder(languageFolder), Env(env)
{
    FirstStart = !QFileInfo::exists(optionFilePath());
    if (FirstStart)
        LoadDefault();
    else
        LoadOption();
    LoadLanguage();
}

QString TOption::optionFilePath() const
{
    // Folder is prefixed as it is, so it has to end with a separator.
    return Folder + QStringLiteral("Option.ini");
}

QStringList &TOption::getOptionList(int i)
{
    Q_ASSERT(i >= 0 && i < OptionCount);
    return Options[static_cast<size_t>(i)];
}

void TOption::setOptionList(int i, const QStringList &lines)
{
    Options[static_cast<size_t>(i)] = lines;
}

QStringList TOption::getPortSetting(int i) const
{
    // Out-of-range indexes give an empty list; otherwise line i is split into its comma fields.
    const QStringList &list = Options[Transfer];
    if (i < 0 || i >= list.size()) return QStringList();
    return CommaTextSplit(list.at(i));
}

QString TOption::getWindowsSize(int i) const
{
    const QStringList &list = Options[WindowsSize];
    // An index past the list gives that slot's first-run value without storing it.
    if (i < 0 || i >= list.size()) return OptionDefaults::windowsSize(Env, i);
    return list.at(i);
}

void TOption::setWindowsSize(int i, const QString &text)
{
    QStringList &list = Options[WindowsSize];
    // Pads with first-run values until index i exists. Example: with 3 lines, i = 5 appends the
    // defaults for slots 3, 4 and 5, and then slot 5 takes the text.
    while (list.size() <= i)
        list << OptionDefaults::windowsSize(Env, list.size());
    list[i] = text;
}

QStringList &TOption::getLanguageList(int i)
{
    Q_ASSERT(i >= 0 && i < LanguageCount);
    return Language[static_cast<size_t>(i)];
}

void TOption::LoadDefault()
{
    // ReadLists is set to these defaults and ReadBytes is left empty. If a file then appears,
    // SaveOption sees bytes that differ and merges against it.
    for (QStringList &l : Options)
        l.clear();
    Options[Main] = OptionDefaults::mainValues(Env);
    Options[General] = OptionDefaults::generalValues(Env);
    Options[Transfer] = {OptionDefaults::portSetting(Env)};
    Options[Editor] = OptionDefaults::editorValues();
    for (int slot = 0; slot < 5; ++slot)
        Options[WindowsSize] << OptionDefaults::windowsSize(Env, slot);
    Repaired.clear();
    Repairs.clear();
    ReadOrigin = Origin::Defaults;
    ReadBytes.clear();
    ReadLists = Options;
    ReadFileLines = {};
    DamagedCopy.clear();
}

void TOption::LoadOption()
{
    QFile file(optionFilePath());
    // An unopenable file leaves first-run values in memory, one Unreadable repair and all five
    // sections marked repaired. SaveOption then refuses to write.
    if (!file.open(QIODevice::ReadOnly)) {
        LoadDefault();
        ReadOrigin = Origin::Unreadable;
        OptionRepair r;
        r.kind = OptionRepair::Unreadable;
        r.section = QStringLiteral("Option.ini");
        r.found = file.errorString();
        Repairs = {r};
        Repaired = QStringList(sectionHeaders().mid(0, 5));
        return;
    }
    const QByteArray bytes = file.readAll();
    // The raw bytes are kept so that SaveOption can tell byte for byte whether the file changed
    // since this read.
    loadParsed(TextFile::splitLines(TextFile::decode(bytes)));
    ReadOrigin = Origin::File;
    ReadBytes = bytes;
}

void TOption::LoadOptionLines(const QStringList &lines)
{
    // With the Lines origin, SaveOption does not read the file back and writes these lists over
    // it; keepDamagedCopy keeps nothing.
    loadParsed(lines);
    ReadOrigin = Origin::Lines;
    ReadBytes.clear();
}

void TOption::loadParsed(const QStringList &lines)
{
    Repairs.clear();
    Options = parseLines(lines, Env, &Repairs, &ReadFileLines);
    Repaired.clear();
    // Repaired gets each damaged section's header once, in the sorted order of the repairs.
    for (const OptionRepair &r : Repairs) {
        const QString section = r.kind == OptionRepair::EndMissing ? sectionHeaders().at(5) : r.section;
        if (!Repaired.contains(section)) Repaired << section;
    }
    ReadLists = Options;
    DamagedCopy.clear();
}

// repairs must not be null; fileLines is optional. Free ranges are claimed first, so the key
// search of the fixed sections cannot take their lines. Main, General, Transfer, Editor and
// WindowsSize are then read in file order, window sizes are padded to five slots, [End] is
// checked, and the notes are sorted by section.
TOption::Lists TOption::parseLines(const QStringList &lines, const OptionEnvironment &env,
                                   QList<OptionRepair> *repairs, std::array<QList<int>, OptionCount> *fileLines)
{
    Lists options;
    std::array<QList<int>, OptionCount> sources;
    const QStringList &headers = sectionHeaders();
    // Indexes of lines already given to a section; no other section takes them.
    QSet<int> claimed; // lines taken by a section
    auto note = [&](OptionRepair::Kind kind, int list, const QString &key, int slot, int at,
                    const QString &found, const QString &value) {
        OptionRepair r;
        r.kind = kind;
        r.section = headers.at(list);
        r.key = key;
        r.slot = slot;
        // The note stores one-based line numbers and uses 0 for "no line".
        r.fileLine = at >= 0 ? at + 1 : 0;
        r.found = found;
        r.value = value;
        repairs->append(r);
        // Returns the note's index so that the caller can fill in its kept count.
        return repairs->size() - 1;
    };
    // End of the section whose header is at h: the next known header.
    auto sectionEnd = [&](int h) {
        for (int i = h + 1; i < lines.size(); ++i)
            if (isKnownHeader(lines.at(i), headers)) return i;
        // Without a later header, the section runs to the end of the lines.
        return static_cast<int>(lines.size());
    };
    // Lines of a free section: up to the expected next header, else the next known one.
    auto freeRange = [&](int list, const QString &endHeader) -> std::pair<int, int> {
        // The expected next header ends the range only when it lies after the start. Example:
        // [Transfer] at 10 and [Editor] at 4 means the range ends at the next known header after
        // 10.
        const int s = findHeader(lines, headers.at(list));
        if (s < 0) return {-1, -1};
        const int e = findHeader(lines, endHeader);
        return {s, e > s ? e : sectionEnd(s)};
    };
    const auto transfer = freeRange(Transfer, QStringLiteral("[Editor]"));
    const auto sizes = freeRange(WindowsSize, QStringLiteral("[End]"));
    // A port setting is recognised by its shape: exactly ten comma fields.
    auto isPortSetting = [](const QString &line) { return CommaTextSplit(line).size() == 10; };
    // Without the [Editor] header after it, the port settings end at the next
    // known header: only the lines of their shape are taken, the others may
    // be the lines of the section whose header is damaged.
    const bool transferByShape = transfer.first >= 0 && findHeader(lines, QStringLiteral("[Editor]")) < transfer.first;
    // The header line itself (i == s) is always claimed. In by-shape mode, lines that are not port
    // settings stay free, so the fixed sections can still find their keys there.
    for (const auto &[s, e] : {transfer, sizes})
        for (int i = s; s >= 0 && i < e; ++i)
            if (!(transferByShape && s == transfer.first && i > s && !isPortSetting(lines.at(i))))
                claimed.insert(i);
    // When a free section has lost its header, readFree searches only after this line.
    int frontier = -1; // the last line the sections read so far took

    // Fixed lines by position after the header; the key's length is cut off.
    // A line that is not where it belongs (one before it is missing) is found
    // by its key within the section; without the header, anywhere.
    auto readFixed = [&](int list, const QStringList &defaults, auto valid) {
        const QStringList &k = keys(list);
        const int h = findHeader(lines, headers.at(list));
        const int end = h >= 0 ? sectionEnd(h) : static_cast<int>(lines.size());
        QStringList &out = options[static_cast<size_t>(list)];
        QList<int> &source = sources[static_cast<size_t>(list)];
        auto take = [&](int line) {
            claimed.insert(line);
            frontier = std::max(frontier, line);
        };
        auto byKey = [&](const QString &key) {
            // With h = -1 this searches from the first line to the end of the file.
            for (int j = h + 1; j < end; ++j)
                if (!claimed.contains(j) && startsWithKey(lines.at(j), key) &&
                    !isKnownHeader(lines.at(j), headers))
                    return j;
            return -1;
        };
        auto anyKey = [&](const QString &line) {
            for (const QString &key : k)
                if (startsWithKey(line, key)) return true;
            return false;
        };
        // Remembered so that the per-line notes can be dropped if the section turns out to be
        // absent entirely.
        const qsizetype first = repairs->size();
        int found = 0;
        // The header is claimed so that no other section reads it as a value.
        if (h >= 0) take(h);
        for (int i = 0; i < k.size(); ++i) {
            const int at = h + 1 + i;
            int from = -1;
            if (h >= 0 && at < end && !claimed.contains(at) && startsWithKey(lines.at(at), k.at(i)))
                from = at;
            if (from < 0) from = byKey(k.at(i));
            // Any other text where the line belongs is taken as it (its key misspelt).
            if (from < 0 && h >= 0 && at < end && !claimed.contains(at) && !anyKey(lines.at(at)))
                from = at;
            if (from < 0) {
                out << defaults.at(i);
                source << 0;
                note(OptionRepair::LineMissing, list, k.at(i), i, -1, QString(), defaults.at(i));
                continue;
            }
            take(from);
            ++found;
            // The key's length is cut off even from a misspelt line. Example: under key "Path=",
            // the line "Pth=/x/" gives the value "x/".
            const QString value = lines.at(from).mid(k.at(i).size());
            if (!valid(i, value)) {
                out << defaults.at(i);
                source << 0;
                note(OptionRepair::ValueInvalid, list, k.at(i), i, from, value, defaults.at(i));
                continue;
            }
            out << value;
            source << from + 1;
        }
        // With its header present, a section reports only its missing or invalid lines, with no
        // section-level note.
        if (h >= 0) return;
        if (found == 0) {
            // Nothing of it anywhere: one note for the section, not one a line.
            repairs->erase(repairs->begin() + first, repairs->end());
            note(OptionRepair::SectionMissing, list, QString(), -1, -1, QString(), QString());
        } else {
            (*repairs)[note(OptionRepair::HeaderMissing, list, QString(), -1, -1, QString(), QString())].kept =
                found;
        }
    };
    // The lines of a free section, with the line of the file each came from;
    // without its header, the lines of its shape that lie where it belongs
    // (after the sections before it).
    auto readFree = [&](int list, std::pair<int, int> range, auto fits, QList<int> *from, bool byShape) {
        QStringList &out = options[static_cast<size_t>(list)];
        const auto [s, e] = range;
        if (s >= 0) {
            // A header inside (a damaged file) is no value: kept, it would be
            // read as that section's start the next time.
            for (int i = s + 1; i < e; ++i) {
                if (byShape && !fits(lines.at(i))) continue;
                if (isKnownHeader(lines.at(i), headers)) {
                    note(OptionRepair::HeaderOutOfPlace, list, QString(), -1, i, lines.at(i), QString());
                } else {
                    out << lines.at(i);
                    from->append(i);
                }
            }
            // The frontier moves past the whole range, including lines skipped by shape.
            frontier = std::max(frontier, e - 1);
            return true;
        }
        for (int i = frontier + 1; i < lines.size() && !isKnownHeader(lines.at(i), headers); ++i) {
            if (claimed.contains(i) || !fits(lines.at(i))) continue;
            out << lines.at(i);
            from->append(i);
            claimed.insert(i);
            frontier = i;
        }
        // Nothing found: for Transfer the caller puts in the first-run port setting; for window
        // sizes the padding below adds no per-slot notes.
        if (out.isEmpty()) {
            note(OptionRepair::SectionMissing, list, QString(), -1, -1, QString(), QString());
            return false;
        }
        (*repairs)[note(OptionRepair::HeaderMissing, list, QString(), -1, -1, QString(), QString())].kept =
            static_cast<int>(out.size());
        return true;
    };

    // Only the fourth [Main] value (after "Font=") has to be a decimal number.
    readFixed(Main, OptionDefaults::mainValues(env),
              [](int i, const QString &v) { return i != 3 || isDecimal(v); });
    // "Check=" and "Source=" values have to be decimal numbers; the other [General] values may be
    // any text.
    readFixed(General, OptionDefaults::generalValues(env),
              [](int i, const QString &v) { return (i != 0 && i != 3) || isDecimal(v); });
    QList<int> &from = sources[Transfer];
    if (!readFree(Transfer, transfer, isPortSetting, &from, transferByShape)) {
        options[Transfer] = {OptionDefaults::portSetting(env)};
        // -1 becomes 0 after the increment below, meaning no file line.
        from = {-1};
    }
    // Size and Style have to be decimal numbers; Color may be any text.
    readFixed(Editor, OptionDefaults::editorValues(),
              [](int i, const QString &v) { return i == 2 || isDecimal(v); });
    QList<int> &at = sources[WindowsSize];
    const bool hadSizes =
        readFree(WindowsSize, sizes, [](const QString &line) { return isGeometry(line, 2); }, &at, false);
    QStringList &sizesList = options[WindowsSize];
    // Five slots are checked, each against its own field count. Missing slots get first-run values
    // and are noted only when some sizes were found. Invalid slots are replaced and lose their
    // file line.
    for (int slot = 0; slot < 5; ++slot) {
        const QString first = OptionDefaults::windowsSize(env, slot);
        if (slot >= sizesList.size()) {
            sizesList << first;
            at << -1;
            if (hadSizes) note(OptionRepair::LineMissing, WindowsSize, QString(), slot, -1, QString(), first);
        } else if (!isGeometry(sizesList.at(slot), OptionDefaults::windowsSizeFieldCount(slot))) {
            note(OptionRepair::ValueInvalid, WindowsSize, QString(), slot, at.value(slot, -1), sizesList.at(slot),
                 first);
            sizesList[slot] = first;
            at[slot] = -1;
        }
    }
    // The free sections noted the index of the line, the fixed ones its number.
    for (const int list : {int(Transfer), int(WindowsSize)})
        for (int &line : sources[static_cast<size_t>(list)])
            ++line;
    if (fileLines) *fileLines = sources;
    // The missing [End] is noted last. The file may still be complete, so nothing is replaced for
    // it.
    if (findHeader(lines, headers.at(5)) < 0) {
        OptionRepair r;
        r.kind = OptionRepair::EndMissing;
        r.section = headers.at(5);
        repairs->append(r);
    }
    // The stable sort orders notes by section and then by slot, keeping their order otherwise.
    // Section notes have slot -1, so they come before the line notes of their section.
    std::stable_sort(repairs->begin(), repairs->end(), [](const OptionRepair &a, const OptionRepair &b) {
        const int sa = sectionHeaders().indexOf(a.section);
        const int sb = sectionHeaders().indexOf(b.section);
        return sa != sb ? sa < sb : a.slot < b.slot;
    });
    return options;
}
int TOption::fileLine(int list, int index) const
{
    // Gives the one-based file line of a value, or 0 when the list or index is out of range or the
    // value is a first-run value.
    if (list < 0 || list >= OptionCount) return 0;
    return ReadFileLines[static_cast<size_t>(list)].value(index, 0);
}

// Builds the file in a fixed section order. Keyed sections write every key, with an empty value
// when the list is short. Free sections write their lines as they are. Lines are UTF-8, each ended
// by CR LF.
QByteArray TOption::fileBytes(const Lists &lists)
{
    QStringList out;
    const QStringList &headers = sectionHeaders();
    auto keyed = [&](int list) {
        out << headers.at(list);
        const QStringList &k = keys(list);
        const QStringList &values = lists[static_cast<size_t>(list)];
        for (int i = 0; i < k.size(); ++i)
            out << k.at(i) + (i < values.size() ? values.at(i) : QString());
    };
    keyed(Main);
    keyed(General);
    out << headers.at(Transfer);
    out << lists[Transfer];
    keyed(Editor);
    out << headers.at(WindowsSize);
    out << lists[WindowsSize];
    out << headers.at(5);
    QByteArray bytes("\xEF\xBB\xBF");
    for (const QString &line : out)
        bytes += line.toUtf8() + "\r\n";
    return bytes;
}

// Same as Options except for this run's transient port settings, matched by their first comma
// field.
TOption::Lists TOption::savedLists() const
{
    Lists lists = Options;
    // A setting for this run only stays out, also when the operator edited it,
    // as long as it keeps its name; under a new name it is the operator's own.
    QStringList transient;
    for (const QString &line : Transient)
        transient << CommaTextSplit(line).value(0);
    QStringList &transfer = lists[Transfer];
    // Each transient name removes only the first matching line. Example: one transient "A" and two
    // saved "A" lines leaves the second "A" in the file.
    for (qsizetype i = 0; i < transfer.size();) {
        if (transient.removeOne(CommaTextSplit(transfer.at(i)).value(0)))
            transfer.removeAt(i);
        else
            ++i;
    }
    return lists;
}

// Reuses an earlier copy with identical bytes. Otherwise it writes a new copy named by the time,
// adding "-2", "-3" and so on when that name already exists.
bool TOption::keepCopy(const QByteArray &bytes, QString *path, QString *error) const
{
    const QString name = QStringLiteral("Option.ini.damaged-");
    const QDir folder(Folder);
    // The same damage kept before (a start that ended without writing) is not kept twice.
    for (const QFileInfo &info : folder.entryInfoList({name + QLatin1Char('*')}, QDir::Files)) {
        QFile kept(info.absoluteFilePath());
        if (info.size() == bytes.size() && kept.open(QIODevice::ReadOnly) && kept.readAll() == bytes) {
            *path = info.absoluteFilePath();
            return true;
        }
    }
    const QString stem =
        Folder + name + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
    QString candidate = stem;
    for (int n = 2; QFileInfo::exists(candidate); ++n)
        candidate = stem + QLatin1Char('-') + QString::number(n);
    if (!TextFile::writeAtomically(candidate, bytes, error)) return false;
    *path = candidate;
    return true;
}

bool TOption::keepDamagedCopy(QString *error)
{
    // At most one copy per read: DamagedCopy keeps its path. Nothing to keep also counts as
    // success.
    if (Repairs.isEmpty() || !DamagedCopy.isEmpty()) return true;
    if (ReadOrigin != Origin::File) return true; // no bytes: nothing to keep (and nothing is written over)
    return keepCopy(ReadBytes, &DamagedCopy, error);
}

// Saves in three cases. If the file is unchanged since it was read, this run's lists are written
// only when they differ or the file was damaged. If it changed, it is parsed again, a damaged
// version is copied, its damaged parts take what was read earlier, and each list is merged three
// ways. A missing file, or lines given by LoadOptionLines, are written directly.
bool TOption::SaveOption(QString *error)
{
    Conflicts.clear();
    Wrote = false;
    const Lists ours = savedLists();
    const QString path = optionFilePath();
    Lists merged = ours;
    Lists onDisk;             // the file's lists now
    bool mustWrite = true;    // the file does not hold `merged` as the program writes it
    QByteArray diskBytes;
    bool diskRead = false;
    QFile file(path);
    if (ReadOrigin == Origin::Unreadable) {
        // What could not be read is never written over.
        if (error)
            *error = QStringLiteral("%1 could not be read when the program started (%2); it is left as it is.")
                         .arg(QDir::toNativeSeparators(path), Repairs.value(0).found);
        return false;
    }
    if (ReadOrigin != Origin::Lines && file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            if (error)
                *error = QStringLiteral("%1 cannot be read again to see what changed (%2); it is left as it is.")
                             .arg(QDir::toNativeSeparators(path), file.errorString());
            return false;
        }
        diskBytes = file.readAll();
        file.close();
        diskRead = true;
    }
    if (diskRead) {
        QList<OptionRepair> diskRepairs;
        // Nothing else touched the file, so merged stays as this run's lists, and onDisk is what
        // was read.
        if (ReadOrigin == Origin::File && diskBytes == ReadBytes) {
            onDisk = ReadLists;
            diskRepairs = Repairs;
            if (!diskRepairs.isEmpty() && !keepDamagedCopy(error)) return false;
        } else {
            // Changed on disk since it was read (or made by another program
            // since a first start): merged item by item.
            onDisk = parseLines(TextFile::splitLines(TextFile::decode(diskBytes)), Env, &diskRepairs);
            if (!diskRepairs.isEmpty()) {
                QString kept;
                if (!keepCopy(diskBytes, &kept, error)) return false;
                // What the file lost takes what Corvel read there, not a first-run value.
                for (const OptionRepair &r : diskRepairs) {
                    const int list = static_cast<int>(sectionHeaders().indexOf(r.section));
                    if (list < 0 || list >= OptionCount) continue;
                    QStringList &l = onDisk[static_cast<size_t>(list)];
                    if (r.kind == OptionRepair::SectionMissing || r.kind == OptionRepair::Unreadable)
                        l = ReadLists[static_cast<size_t>(list)];
                    else if ((r.kind == OptionRepair::LineMissing || r.kind == OptionRepair::ValueInvalid) &&
                             r.slot >= 0 && r.slot < l.size() &&
                             r.slot < ReadLists[static_cast<size_t>(list)].size())
                        l[r.slot] = ReadLists[static_cast<size_t>(list)].at(r.slot);
                }
            }
            // Port settings merge by name and the other lists by position. Each list's conflicts
            // are recorded under its header, with the slot kept only for window sizes.
            for (int i = 0; i < OptionCount; ++i) {
                const size_t n = static_cast<size_t>(i);
                QList<OptionMerge::Conflict> found;
                merged[n] = i == Transfer
                                ? OptionMerge::byName(ReadLists[n], ours[n], onDisk[n], &found)
                                : OptionMerge::byPosition(ReadLists[n], ours[n], onDisk[n], keys(i), &found);
                for (const OptionMerge::Conflict &c : found)
                    Conflicts.append({sectionHeaders().at(i), c.item, c.kept, c.dropped,
                                      i == WindowsSize ? c.index : -1});
            }
        }
        // Example: no setting changed and the file was intact, so nothing is written and Wrote
        // stays false.
        mustWrite = merged != onDisk || !diskRepairs.isEmpty();
    }
    QByteArray bytes = diskBytes;
    if (mustWrite) {
        bytes = fileBytes(merged);
        if (!TextFile::writeAtomically(path, bytes, error)) return false;
        Wrote = true;
    }
    // From here on the file is what the program read.
    ReadOrigin = Origin::File;
    ReadBytes = bytes;
    ReadLists = merged;
    QList<OptionRepair> none;
    // Parsed again only to refresh ReadFileLines; its repair notes are discarded.
    parseLines(TextFile::splitLines(TextFile::decode(bytes)), Env, &none, &ReadFileLines);
    Repairs.clear();
    Repaired.clear();
    // The lists now hold what the file holds, and this run's own settings.
    const QStringList transfer = Options[Transfer];
    Options = merged;
    for (const QString &line : transfer)
        if (!ours[Transfer].contains(line)) Options[Transfer] << line;
    return true;
}

void TOption::addTransientPortSetting(const QString &text)
{
    // Kept in both lists: Options makes the setting usable now, and Transient keeps it out of the
    // saved file.
    Transient << text;
    Options[Transfer] << text;
}

QString TOption::languageFilePath() const
{
    // The language name is the second [General] value ("Language="); ".ini" is added to it.
    const QString name = Options[General].value(1);
    return LanguageFolder + name + QStringLiteral(".ini");
}

void TOption::LoadLanguage()
{
    for (QStringList &l : Language)
        l.clear();
    LanguageProblem.clear();
    const QString name = Options[General].value(1);
    // A language is a file name in the language folder, never a path elsewhere.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.startsWith(QLatin1Char('.'))) {
        LanguageProblem = QStringLiteral("The language \"%1\" is not a language file name.").arg(name);
        return;
    }
    QStringList lines;
    QString error;
    if (!TextFile::readLines(languageFilePath(), &lines, &error)) {
        LanguageProblem =
            QStringLiteral("The language file %1 cannot be read: %2").arg(languageFilePath(), error);
        return;
    }
    LoadLanguageLines(lines);
}

void TOption::LoadLanguageLines(const QStringList &lines)
{
    // The lists are cleared first, so an absent section leaves its list empty. With duplicate
    // headers, the first one is read.
    for (QStringList &l : Language)
        l.clear();
    LanguageProblem.clear();
    const QStringList &headers = languageHeaders();
    QStringList missing;
    for (int k = 0; k < LanguageCount; ++k) {
        const int s = findHeader(lines, headers.at(k));
        if (s < 0) {
            missing << headers.at(k);
            continue;
        }
        int e = lines.size();
        for (int i = s + 1; i < lines.size(); ++i)
            if (isKnownHeader(lines.at(i), headers)) {
                e = i;
                break;
            }
        // A section runs to the next known language header or to the end of the lines; missing
        // sections are reported together while the others still load.
        for (int i = s + 1; i < e; ++i)
            Language[static_cast<size_t>(k)] << lines.at(i);
    }
    if (!missing.isEmpty())
        LanguageProblem = QStringLiteral("The language file %1 lacks the sections %2.")
                              .arg(languageFilePath(), missing.join(QStringLiteral(", ")));
}
