// F1 help: a box telling the keys of the screen the user is on. A screen
// names its topic for as long as it runs (HelpScope); F1 is taken where keys
// are read, so every screen, dialog and line editor gets help without
// reading the key itself. The screen underneath comes back cell for cell.
#pragma once
#include <string>
#include <vector>

enum class HelpTopic {
    none,
    mainMenu,
    catalogFile,
    browser,
    comments,
    findBox,
    sortBox,
    printBox,
    update,
    deleteVolumes,
    setDefaults,
    colors,
    printLayout,
    masks,
    locateForm,
    locateResult,
};

// The topic F1 shows now; none when no screen has named one (F1 then reaches
// the program as an ordinary extended key). Changed only by HelpScope.
extern HelpTopic helpTopic;

// Names the topic while it lives and gives back the one before at its end,
// so a dialog opened from a screen has its own help and the screen gets its
// own back.
class HelpScope {
public:
    explicit HelpScope(HelpTopic topic);
    ~HelpScope();
    HelpScope(const HelpScope&) = delete;
    HelpScope& operator=(const HelpScope&) = delete;
private:
    HelpTopic previous;
};

// The title and lines of a topic's box.
struct HelpText {
    std::string title;
    std::vector<std::string> lines;
};
const HelpText& helpText(HelpTopic topic);

// Shows the box of the current topic over the screen, waits for Esc or F1
// and puts the screen back as it was.
void showHelpBox();

// Back to no topic (start-up and tests).
void resetHelp();
