#include "dialogs/read_disks_screen.h"

#include <memory>

#include "base/settings.h"
#include "base/text.h"
#include "catalog/catalog_journal.h"
#include "catalog/catalog_tree.h"
#include "catalog/volume_compare.h"
#include "catalog/volume_update.h"
#include "dialogs/partition_choice.h"
#include "dialogs/verify_list.h"
#include "dialogs/volume_labels.h"
#include "platform/drives.h"
#include "platform/volume_reader.h"
#include "scan/content_hashing.h"
#include "scan/directory_walk.h"
#include "scan/media_scan.h"
#include "screen/console.h"
#include "screen/display.h"
#include "screen/grid.h"
#include "screen/help_box.h"
#include "screen/keyboard.h"
#include "screen/line_editor.h"

// F1 on this screen.
const HelpText updateHelp{"Help: Update",
                          {
                              "Reads a volume (disk, card, directory) into the catalog.",
                              "  A-Z    choose the drive letter; the directory it stands for is shown",
                              "  *      choose a path that you type after Enter",
                              "  Enter  read the chosen source",
                              "  +      media details on or off for this session (see --metadata)",
                              "  #      checksums off, sample or full for this session (see --hash)",
                              "  =      verify: read the source again and list what changed, went,",
                              "         came or is DAMAGED since it was catalogued (see --verify)",
                              "  Esc    back to the main menu",
                              "A volume without a label asks for one. A label already in the catalog",
                              "asks: U update it (comments are kept), L give it another label, Esc",
                              "drop what was read.",
                              helpDiffers,
                              "  Letters stand for directories or devices (see --drive X=PATH).",
                              "  \"*\" is no wildcard here: it reads a typed path.",
                              "  The masks and archive reading of Set-defaults apply to every read.",
                          }};

std::string lastVolumeRead = "<none>";

void resetReadDisksScreen() { lastVolumeRead = "<none>"; }

namespace {

// Switches media details for the readings of this session.
constexpr int mediaDetailsKey = '+';
// Steps this session's checksums through off, sample and full.
constexpr int hashModeKey = '#';
// Reads the chosen source again and lists what changed.
constexpr int verifyKey = '=';

const char* const boxTop = "┌─────────────────────────────────────────────────────────┐";
const char* const boxEmpty = "│                                                         │";
const char* const boxRule = "├─────────────────────────────────────────────────────────┤";
const char* const boxBottom = "└─────────────────────────────────────────────────────────┘";

void useWindowColors() {
    setBackground(settings.colors[windowBackground]);
    setForeground(settings.colors[windowText]);
}

void writeAtCursor(int column, int row, std::string_view text) {
    moveCursor(column, row);
    writeText(text);
}

// The message area ends at column 66; a long name must not run over the frame.
constexpr int areaRight = 66;

void writeInArea(int column, int row, std::string_view text) {
    writeAtCursor(column, row, textLeft(text, areaRight - column + 1));
}

void clearBoxArea() { clearArea(13, 12, 66, 19, windowBackground); }

void drawBox() {
    int attr = windowColors();
    writeAt(4, 10, attr, boxTop);
    writeAt(5, 10, attr, "│                 Read disks into catalog                 │");
    writeAt(6, 10, attr, boxEmpty);
    writeAt(7, 10, attr, "│  Catalog file  :                                        │");
    writeAt(8, 10, attr, "│  Last Vol. Read:                                        │");
    writeAt(9, 10, attr, "│  Source drive  :                                        │");
    writeAt(10, 10, attr, boxRule);
    for (int row = 11; row <= 19; ++row) writeAt(row, 10, attr, boxEmpty);
    writeAt(20, 10, attr, boxBottom);
}

// The source, and beside it the directory its letter stands for now.
void showSource(const std::string& source) {
    writeAtCursor(29, 9, source);
    std::string beside;
    if (source.size() == 1 && source != "*") {
        std::string directory = driveDescription(source[0]);
        if (!directory.empty()) beside = "= " + directory;
    }
    writeAtCursor(31, 9, padRight(beside, 36));
}

// Shown only while checksums are taken, like the media details line.
void drawHashMode() {
    if (readHashMode == HashMode::sample) writeAtCursor(20, 12, "      Checksums: sample (# for full)");
    if (readHashMode == HashMode::full) writeAtCursor(20, 12, "      Checksums: full (# turns off)");
}

HashMode nextHashMode(HashMode mode) {
    if (mode == HashMode::off) return HashMode::sample;
    return mode == HashMode::sample ? HashMode::full : HashMode::off;
}

void drawState(const std::string& source) {
    showMemFree();
    useWindowColors();
    writeAtCursor(29, 7, textLeft(catalogFileName, 38));
    writeAtCursor(29, 8, padRight(lastVolumeRead, 12));
    showSource(source);
    clearBoxArea();
    writeAtCursor(13, 13, "Press A-Z to select source drive");
    writeAtCursor(13, 15, "Press <ENTER> to begin reading source diskette");
    writeAtCursor(20, 17, "      Exclude mask:         ");
    writeAtCursor(20, 18, "      Include mask:         ");
    writeAtCursor(20, 19, "      Reading Contents of Archives ");
    if (!settings.archiveRead) writeAt(19, 20, keepAttributes, "NOT");
    writeAtCursor(39, 17, settings.excludeActive ? " Active  " : " Inactive");
    writeAtCursor(39, 18, settings.includeActive ? " Active  " : " Inactive");
    // Shown only while on: the screen stays as it was without them.
    if (mediaDetailsWanted) writeAtCursor(20, 16, "      Reading Media Details (+ turns off)");
    drawHashMode();
}

// An update that would leave the volume empty (the medium not there, say)
// asks first; true when it may go ahead.
bool emptyUpdateWanted(const CatalogNode* volumeNode) {
    UpdateLoss loss = emptyUpdateLoss(volumeNode);
    if (loss.entries == 0) return true;
    setForeground(settings.colors[windowText]);
    clearBoxArea();
    writeInArea(13, 12, "Nothing was found on this disk. Updating");
    writeInArea(13, 13, volumeNode->name + " removes its " + updateLossText(loss) + ".");
    writeInArea(13, 15, "Update all the same? (Y/N)");
    return readAnswer("YN\x1B") == 'Y';
}

// Comments that no entry of the new reading could take: how many, and the
// file that lists them.
void tellDroppedComments(const std::vector<DroppedComment>& dropped) {
    if (dropped.empty()) return;
    std::string file = reportDroppedComments(catalogFileName, dropped);
    std::string count = std::to_string(dropped.size()) + (dropped.size() == 1 ? " COMMENT" : " COMMENTS");
    std::string where = file.empty() ? "COULD NOT BE LISTED" : "SEE " + file.substr(file.rfind('/') + 1);
    showMessage(" " + count + " NOT CARRIED OVER: " + where + " ");
}

// The "already exists" question; false when the user drops the volume.
bool resolveDuplicate(CatalogNode* volumeNode, const std::string& source) {
    for (;;) {
        setForeground(settings.colors[windowText]);
        clearBoxArea();
        const std::string& name = volumeNode->name;
        const std::string exists = " already exists.";
        int nameRoom = areaRight - 13 + 1 - textLength("Volume ") - textLength(exists);
        writeAtCursor(13, 12, "Volume " + textLeft(name, nameRoom) + exists);
        writeInArea(13, 14, "U: Update " + name + " in " + catalogFileName);
        writeInArea(13, 15, "L: Label diskette in drive " + source);
        int key = readCharacterKey();
        if (key == 'U') {
            if (!emptyUpdateWanted(volumeNode)) continue;
            // Drawn before the work, so that it shows while the update runs.
            setBackground(settings.colors[windowBackground]);
            setForeground(settings.colors[windowText] + 128);
            writeAtCursor(31, 16, "Updating volume...");
            showGrid();
            std::vector<DroppedComment> dropped;
            (void)updateVolume(volumeNode, &dropped);
            tellDroppedComments(dropped);
            return true;
        }
        if (key == 'L') {
            (void)labelDialog(volumeNode);
            return true;
        }
        if (key == keyEsc) return false;
    }
}

// The disk is in the catalog under another label (the same serial number):
// U updates that volume, which takes the new label; K keeps both; Esc drops
// the reading. False when it is dropped.
bool resolveSameDisk(CatalogNode* volumeNode) {
    CatalogNode* twin = volumeWithSerial(volumeNode);
    if (!twin) return true;
    for (;;) {
        setForeground(settings.colors[windowText]);
        clearBoxArea();
        writeInArea(13, 12, "This disk is in the catalog as " + twin->name);
        writeInArea(13, 13, "(the same serial number).");
        writeInArea(13, 14, "U: Update " + twin->name + ", named " + volumeNode->name);
        writeInArea(13, 15, "K: Keep both");
        int key = readCharacterKey();
        if (key == 'U') {
            setBackground(settings.colors[windowBackground]);
            setForeground(settings.colors[windowText] + 128);
            writeAtCursor(31, 16, "Updating volume...");
            showGrid();
            std::vector<DroppedComment> dropped;
            updateVolumeFrom(twin, volumeNode, &dropped);
            tellDroppedComments(dropped);
            return true;
        }
        if (key == 'K') return true;
        if (key == keyEsc) return false;
    }
}

bool acceptVolumeInto(CatalogNode* volumeNode, const std::string& source) {
    const std::string label = volumeNode->name;
    bool wanted = volumeNode->name == ":" ? labelDialog(volumeNode) : true;
    while (wanted && findChild(volumeNode->name, catalogRoot)) wanted = resolveDuplicate(volumeNode, source);
    // A label given in the label dialog has said that it is another volume.
    return wanted && (volumeNode->name != label || resolveSameDisk(volumeNode));
}

// The drive letter of a source that names one no directory or device
// stands for, or 0. A block device that is not mounted is mapped: reading
// it asks for the medium.
char unmappedDrive(const std::string& source) {
    bool named = source.size() == 1 || (pathSource && source.size() >= 2 && source[1] == ':');
    char drive = source.empty() ? 0 : char(source[0] & ~0x20);
    if (!named || drive < 'A' || drive > 'Z') return 0;
    DriveTarget target = resolveDrive(drive);
    return target.directory.empty() && !target.notMounted ? drive : 0;
}

void endAccept() {
    closeScanVolume();
    menuRows("", "", 30, " <ESC> to exit");
}

// The source to read: a typed path asked for, a drive that stands for
// nothing refused; nothing when there is nothing to read.
std::optional<std::string> sourceToRead(std::string source) {
    pathSource = false;
    clearBoxArea();
    if (source == "*") {
        pathSource = true;
        useWindowColors();
        writeAtCursor(18, 13, "Enter COMPLETE PATH to be assigned as VOLUME");
        writeAtCursor(13, 15, " -> ");
        EditedLine typed = editLine("", 80);
        if (typed.end == EditEnd::esc) return std::nullopt;  // nothing is read
        source = typedPathSource(typed.text);
    }
    // Said before "Reading Volume", which would claim the drive is there.
    if (char drive = unmappedDrive(source)) {
        acknowledgeMessage(std::string(" NO DIRECTORY OR DEVICE IS MAPPED TO DRIVE ") + drive + ": ");
        return std::nullopt;
    }
    // A disk with several file system partitions: which one.
    int partition = choosePartition(pathSource ? typedPathTarget(source) : resolveDrive(source[0]).directory);
    if (partition < 0) return std::nullopt;
    chosenPartition = partition;
    return source;
}

// Reads the source into the volume node under the words heading the box;
// false (and said why) when it could not be read.
bool readIntoBox(CatalogNode* volumeNode, const std::string& source, const std::string& heading) {
    clearBoxArea();
    useWindowColors();
    writeAtCursor(26, 13, heading + textLeft(source, 1) + ":");
    writeAtCursor(13, 16, "Volume   : ");
    writeAtCursor(13, 15, "Directory: ");
    showGrid();
    VolumeRead read = readVolume(volumeNode, source);
    chosenPartition = 0;
    // The key that closes it must not start the next read.
    if (read == VolumeRead::outOfMemory) acknowledgeMessage(tooLittleMemoryText);
    if (read == VolumeRead::stopped) acknowledgeMessage(" READING STOPPED: THE CATALOG IS AS IT WAS ");
    return read == VolumeRead::read;
}

// The catalogued volume the reading stands for; a reading without a label
// that no serial matches is set against the volume the user names.
const CatalogNode* verifiedVolume(CatalogNode* reread) {
    const CatalogNode* catalogued = cataloguedVolumeOf(reread);
    if (catalogued || reread->name != ":") return catalogued;
    clearBoxArea();
    useWindowColors();
    writeAtCursor(13, 12, "This volume has no label");
    writeAtCursor(13, 14, "Catalogued volume to verify against: ");
    EditedLine typed = editLine("", 12);
    if (typed.end == EditEnd::esc || typed.text.empty()) return nullptr;
    renameNode(reread, typed.text.ends_with(':') ? typed.text : typed.text + ":");
    return findChild(reread->name, catalogRoot);
}

// Reads the source again with the checksums the catalog keeps and lists
// what changed since it was catalogued; the catalog stays as it was.
void verifySource(const std::string& chosen) {
    std::optional<std::string> source = sourceToRead(chosen);
    if (!source) return endAccept();
    NodeOwner reread(newNode());
    HashMode hashMode = readHashMode;
    bool media = mediaDetailsWanted;
    readHashMode = verifyHashMode();
    mediaDetailsWanted = false;
    bool read = readIntoBox(reread.get(), *source, "Verifying Volume in drive ");
    readHashMode = hashMode;
    mediaDetailsWanted = media;
    const CatalogNode* catalogued = read ? verifiedVolume(reread.get()) : nullptr;
    if (catalogued) {
        std::string shown(std::string_view(catalogued->name));
        shown.pop_back();
        showVerifyList(shown, compareVolumes(catalogued, reread.get()));
    } else if (read && reread->name != ":") {
        std::string name(std::string_view(reread->name));
        name.pop_back();
        acknowledgeMessage(" VOLUME " + textLeft(name, 40) + " IS NOT IN THE CATALOG ");
    }
    reread.reset();
    endAccept();
}

}  // namespace

std::optional<std::string> acceptVolume(std::string chosen) {
    std::optional<std::string> typed = sourceToRead(std::move(chosen));
    if (!typed) {
        endAccept();
        return std::nullopt;
    }
    const std::string& source = *typed;
    // The volume is outside the tree until it is inserted; whatever ends
    // this function early frees it.
    NodeOwner volumeNode(newNode());
    if (!readIntoBox(volumeNode.get(), source, "Reading Volume in drive ")) {
        volumeNode.reset();
        endAccept();
        return std::nullopt;
    }
    showMemFree();
    bool wanted = acceptVolumeInto(volumeNode.get(), source);
    std::string result = volumeNode->name == ":" ? std::string("<no label>") : volumeNode->name;
    if (wanted && volumeNode->name != ":") {
        insertReadVolume(volumeNode.release());
    } else {
        volumeNode.reset();
    }
    endAccept();
    return result;
}

void readDisksScreen() {
    HelpScope help(updateHelp);
    showMemFree();
    menuRows("", "", 65, "<ESC> to exit");
    drawBox();
    std::string source;
    for (;;) {
        drawState(source);
        int key = readCharacterKey();
        if ((key >= 'A' && key <= 'Z') || key == '*') {
            source = std::string(1, char(key));
        } else if (key == mediaDetailsKey) {
            mediaDetailsWanted = !mediaDetailsWanted;
        } else if (key == hashModeKey) {
            readHashMode = nextHashMode(readHashMode);
        } else if (key == verifyKey && !source.empty()) {
            verifySource(source);
        } else if (key == keyEnter && !source.empty()) {
            if (std::optional<std::string> read = acceptVolume(source))
                lastVolumeRead = *read == "<no label>" ? *read : read->substr(0, read->size() - 1);
        }
        if (key == keyEsc && !keyWaiting()) break;
    }
    clearArea(10, 4, 70, 20, screenBackground);
}
