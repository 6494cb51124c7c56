/*
 * Reads auto mode's settings from the [General] values by position: the Check value is unpacked
 * into flags, of which entries 4 to 7 are the four check boxes, and the two tables are split from
 * comma text, while the name and restart keywords come from their current settings instead.
 */
#include "AutoModeOptions.h"

#include "CommaText.h"
#include "NameKeyword.h"
#include "SettingsDialogRules.h"
#include "UnitOption.h"

AutoModeOptions AutoModeOptions::fromGeneralValues(const QStringList &general)
{
    // Positions of the [General] values (the order of their keys).
    enum
    {
        Check = 0,
        FileSave = 5,
        ATRead = 6,
        ATPath = 7,
        ATFolder = 8,
        PathList = 9,
        FolderList = 10
    };
    AutoModeOptions o;
    // QStringList::value gives an empty string for a missing position, so a short list empties
    // those fields instead of keeping the defaults.
    const GeneralRules::CheckFlags flags = GeneralRules::unpackCheck(general.value(Check));
    o.cover = flags[4];
    o.note = flags[5];
    o.errorReply = flags[6];
    o.saveReply = flags[7];
    o.replyNumber = general.value(FileSave);
    o.readNumber = general.value(ATRead);
    o.pathKey = general.value(ATPath);
    o.folderKey = general.value(ATFolder);
    o.nameKey = NameKeyword::current();
    o.restartKey = RestartKeyword::current();
    o.pathList = CommaTextSplit(general.value(PathList));
    o.folderList = CommaTextSplit(general.value(FolderList));
    return o;
}

AutoModeOptions AutoModeOptions::fromOption(TOption &option)
{
    return fromGeneralValues(option.getOptionList(TOption::General));
}
