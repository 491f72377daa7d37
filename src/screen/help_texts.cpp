// The texts of the help boxes. Each fits the standard screen: at most 76
// characters a line and 21 lines.
#include "screen/help_box.h"

namespace {

const std::string differs = "Unlike most Linux programs:";

const HelpText mainMenuHelp{"Help: Main menu", {
    "One key runs one command; lower case works as well.",
    "  V    View: browse every entry of the catalog",
    "  U    Update: read a disk or a directory into the catalog",
    "  D    Delete-volumes: remove whole volumes from the catalog",
    "  S    Set-defaults: colours, masks, print layout, switches",
    "  R    Read a catalog file        W    Write the catalog to its file",
    "  L    Locate: every hit of a search across the whole catalog",
    "  F1   help, on every screen",
    "  Esc  leave Nelox",
    differs,
    "  Esc here leads to leaving: first the question whether to save the",
    "  changes, then the exit box, which answers only to Y or N.",
    "  Nothing is saved by itself: W writes the catalog file.",
    "  Ctrl+C ends at once; unsaved changes go to a .SAV copy of the file.",
}};

const HelpText catalogFileHelp{"Help: Catalog file", {
    "Type the name of the catalog file, or press Enter for the one shown.",
    "  Enter  take the name            Esc  cancel",
    "  A name that names no file yet is offered as a new catalog (Y/N).",
    "  Before a load or the exit, unsaved changes are offered for saving:",
    "  Y saves, N drops them, Esc goes back.",
    differs,
    "  A name is taken as typed when that file exists, else in capitals.",
    "  A save writes a new file and renames it over the old one.",
}};

const HelpText browserHelp{"Help: Browser", {
    "The entries of the catalog, one box per level (up to seven).",
    "  Arrows Home End PgUp PgDn  move the bar",
    "  I  information box on/off      C  edit the comment",
    "  D  open the directory or archive under the bar as a new level",
    "  V  the list of volumes         F  Find        N  Next-find",
    "  S  sort this level             P  print this level",
    "  E  erase the entry             W  write the catalog file",
    "  O  a shell; type exit to come back",
    "  Left F9 < ,  copy the comment  Right F10 > .  paste it",
    "  L  Locate: every hit of a search across the whole catalog",
    "  Esc  close this level",
    differs,
    "  The first level lists every file of every volume, not one folder.",
    "  Erased entries show as »DELETED« until you leave View; only then",
    "  are they removed.",
    "  Sort orders this level's list only; the catalog keeps its order.",
}};

const HelpText commentsHelp{"Help: Comment", {
    "A comment of up to 80 characters, on two lines.",
    "  Enter       keep the text        Esc  leave the comment as it was",
    "  PgUp PgDn   keep the text and go on to the entry above or below",
    "  Alt+C       clear the field",
    "  Arrows Home End  move the cursor;  Del Backspace  delete",
    differs,
    "  Typing always inserts: there is no overwrite mode.",
    "  An empty text removes the comment.",
    "  Opening the editor counts as a change of the catalog.",
}};

const HelpText findHelp{"Help: Find", {
    "Finds the first entry of this level that matches, from the top.",
    "  F    by file name, with * and ? as wildcards",
    "  C    by a piece of the comment",
    "  S    by free space: a volume with more free bytes than the number",
    "  Esc  no search",
    "Type the text and press Enter; N in the browser finds the next one.",
    differs,
    "  A name without wildcards finds every name that begins with it:",
    "  READ finds README.TXT. Case does not matter.",
    "  *.* finds only names that contain a dot.",
    "  The free-space number is digits only: 12K is refused.",
    "  A search never starts again from the top.",
}};

const HelpText sortHelp{"Help: Sort", {
    "Sorts the list of this level.",
    "  F Filename  E Extension  P Path  D Date  S Size",
    "  then A Ascending or D Descending",
    "  Esc at either question leaves the list as it was.",
    differs,
    "  Only this level's list changes; the catalog keeps its own order.",
    "  Names compare by character code: capitals before small letters.",
    "  The bar keeps its line number, so it may show another entry.",
}};

const HelpText printHelp{"Help: Print", {
    "Prints this level's list in its current order.",
    "  Y    to the printer (the system's print spooler)",
    "  D    to a listing file: type its name, or Enter for the one shown",
    "  N    no printing            Esc  no printing",
    "  Esc while printing stops it.",
    differs,
    "  The columns come from Set-defaults, Print-settings.",
    "  A listing name without an extension gets .LST.",
}};

const HelpText updateHelp{"Help: Update", {
    "Reads a volume (disk, card, directory) into the catalog.",
    "  A-Z    choose the drive letter; the directory it stands for is shown",
    "  *      choose a path that you type after Enter",
    "  Enter  read the chosen source",
    "  Esc    back to the main menu",
    "A volume without a label asks for one. A label already in the catalog",
    "asks: U update it (comments are kept), L give it another label, Esc",
    "drop what was read.",
    differs,
    "  Letters stand for directories or devices (see --drive X=PATH).",
    "  \"*\" is no wildcard here: it reads a typed path.",
    "  The masks and archive reading of Set-defaults apply to every read.",
}};

const HelpText deleteVolumesHelp{"Help: Delete volumes", {
    "Removes a whole volume with everything under it.",
    "  Arrows Home End PgUp PgDn  move the bar",
    "  D    delete the volume under the bar; then Y confirms, any other",
    "       key keeps it, and Esc keeps it and leaves",
    "  Esc  back to the main menu",
    differs,
    "  The volume leaves the catalog at once, comments and all; the file",
    "  changes only when you write the catalog (W in the main menu).",
}};

const HelpText setDefaultsHelp{"Help: Set defaults", {
    "Changes take effect at once; W keeps them in the defaults file.",
    "  C  colours              P  print layout        M  masks",
    "  F  default catalog      D  defaults file name  T  title screen",
    "  S  auto-sort on/off     A  archive reading on/off",
    "  R  read the defaults file again           W  write it",
    "  Esc  back to the main menu",
    differs,
    "  Nothing outlasts this run unless you press W.",
    "  Arrow keys act as letters here: Down opens the print layout,",
    "  Right the masks, Ins reads the defaults, Del toggles auto-sort.",
}};

const HelpText colorsHelp{"Help: Colours", {
    "Choose an item, then its colour.",
    "  Up Down           the item (Screen background ... Menu highlights)",
    "  Right or Space    the next colour",
    "  Left or Backspace the previous colour",
    "  Esc               done",
    differs,
    "  Each step is in force at once; there is no undo.",
    "  The capitals H K M P act as the arrows.",
    "  A background of 8 or more makes the text blink.",
}};

const HelpText printLayoutHelp{"Help: Print layout", {
    "Which columns are printed, where they start and how wide they are.",
    "  Up Down  move the bar",
    "  Enter    select the item, then type its start column and width",
    "  C        clear the item: it is no longer printed",
    "  Esc      done",
    "  * marks the printed items; the last item is the lines per page.",
    differs,
    "  Enter selects the item whatever you type next.",
    "  Overlapping columns are reported, and kept as they are.",
    "  Changes are in force at once; W in Set-defaults writes them.",
}};

const HelpText masksHelp{"Help: Masks", {
    "Which files a disk read takes into the catalog.",
    "  Arrows    move the bar; Left Right go to the other list",
    "  Enter     type a new mask for the place under the bar",
    "  C         clear the mask under the bar",
    "  I   E     switch the include or the exclude list on or off",
    "  Esc       done",
    differs,
    "  Masks are upper-cased and compared with upper-cased names.",
    "  A mask without wildcards takes every name that begins with it.",
    "  » « mark a list that is switched on.",
}};

const HelpText locateFormHelp{"Help: Locate", {
    "Finds every entry of the whole catalog that passes all filled fields.",
    "  Name      * and ? as wildcards, case ignored; or / followed by a",
    "            regular expression (case counts unless it has (?i))",
    "  Size      more than / less than: digits with K M G or T",
    "  Modified  on or after / before: YYYY-MM-DD",
    "  Comment   a piece of the comment        Volume  a volume pattern",
    "  Enter     search                        Esc     leave Locate",
    "  PgDn      next field                    PgUp    previous field",
    "Empty fields do not filter. The fields are kept for the next Locate.",
    differs,
    "  A name without wildcards finds every name that begins with it.",
    "  Alt+C clears a field; typing always inserts.",
}};

const HelpText locateResultHelp{"Help: Locate result", {
    "Every hit of the search, one line each; the list fills the terminal.",
    "  Arrows Home End PgUp PgDn  move the bar",
    "  Enter  open the hit's directory or archive; Esc there comes back",
    "  S      sort by Name, Extension, Date, Size, Path or Volume",
    "  I      the information box of the hit (a key closes it)",
    "  C      edit the hit's comment (PgUp PgDn: the hit above or below)",
    "  D      duplicates: entries of the whole catalog that share name",
    "         and size, the biggest groups first",
    "  X      write the list to a CSV file",
    "  F      back to the search form          Esc  leave Locate",
    differs,
    "  Sizes show as 1.2M (multiples of 1024); dates as YYYY-MM-DD.",
    "  The CSV file has the columns of nelox --export csv.",
}};

const HelpText noHelp{"Help", {"No help for this screen."}};

}  // namespace

const HelpText& helpText(HelpTopic topic) {
    switch (topic) {
    case HelpTopic::mainMenu: return mainMenuHelp;
    case HelpTopic::catalogFile: return catalogFileHelp;
    case HelpTopic::browser: return browserHelp;
    case HelpTopic::comments: return commentsHelp;
    case HelpTopic::findBox: return findHelp;
    case HelpTopic::sortBox: return sortHelp;
    case HelpTopic::printBox: return printHelp;
    case HelpTopic::update: return updateHelp;
    case HelpTopic::deleteVolumes: return deleteVolumesHelp;
    case HelpTopic::setDefaults: return setDefaultsHelp;
    case HelpTopic::colors: return colorsHelp;
    case HelpTopic::printLayout: return printLayoutHelp;
    case HelpTopic::masks: return masksHelp;
    case HelpTopic::locateForm: return locateFormHelp;
    case HelpTopic::locateResult: return locateResultHelp;
    case HelpTopic::none: break;
    }
    return noHelp;
}
