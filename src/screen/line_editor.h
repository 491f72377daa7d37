// The line editor every typed input goes through.
#pragma once
#include <string>
#include <string_view>

// How the editor was left: Enter, Esc, PgUp (or Ctrl+A), PgDn (or Ctrl+B),
// or the form's own key (EditOptions::endKey).
enum class EditEnd { enter, esc, pageUp, pageDown, formKey };

// What Esc leaves as the edited text.
inline const std::string escText(1, '\x1b');

struct EditedLine {
    std::string text;  // escText after Esc, whatever was typed
    EditEnd end;
};

// Edits text at the cursor: one line of up to maxLen columns, or two lines
// of 40 for maxLen over 40. With view columns fewer than maxLen, the field
// is one line of maxLen characters that scrolls within those columns.
EditedLine editLine(std::string_view text, int maxLen, int view = 0);

// For the program's own forms, beyond the editor every dialog uses.
struct EditOptions {
    int view = 0;  // as editLine's view
    // Keys typed before the field opened are kept and acted on (the
    // dialogs drop them), so keys sent together all count.
    bool keepTypeAhead = false;
    // Tab and Down end the edit as PgDn does, Up as PgUp does: they move
    // between the fields of a form of one-line fields.
    bool fieldKeys = false;
    // The scan code of an extended key that ends the edit as EditEnd::formKey
    // (a form's key of its own, as Locate's page key); 0 for none.
    int endKey = 0;
};
EditedLine editLine(std::string_view text, int maxLen, const EditOptions& options);
