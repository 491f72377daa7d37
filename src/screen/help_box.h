// F1 help: a box telling the keys of the screen the user is on. Each screen
// defines its own text beside its code and names it for as long as it runs
// (HelpScope); F1 is taken where keys are read, so every screen, dialog and
// line editor gets help without reading the key itself. The box shows only
// the text it is given; the screen underneath comes back cell for cell.
#pragma once
#include <string>
#include <vector>

// The title and lines of a screen's box. Each fits the standard screen: at
// most 76 characters a line and 21 lines.
struct HelpText {
    std::string title;
    std::vector<std::string> lines;
};

// The line before what a screen does differently from most programs.
inline constexpr const char* helpDiffers = "Unlike most Linux programs:";

// The text F1 shows now; null when no screen has named one (F1 then reaches
// the program as an ordinary extended key). Changed only by HelpScope.
extern const HelpText* helpTopic;

// Names the screen's text while it lives and gives back the one before at
// its end, so a dialog opened from a screen has its own help and the screen
// gets its own back. The text must outlive the scope.
class HelpScope {
public:
    explicit HelpScope(const HelpText& text);
    // No help while it lives: F1 is an ordinary key (the error boxes).
    struct Off {};
    explicit HelpScope(Off);
    ~HelpScope();
    HelpScope(const HelpScope&) = delete;
    HelpScope& operator=(const HelpScope&) = delete;

private:
    void name(const HelpText* text);
    const HelpText* previous;
};

// Shows the box of the current text over the screen, waits for Esc or F1
// and puts the screen back as it was.
void showHelpBox();

// Back to no help (start-up and tests).
void resetHelp();
