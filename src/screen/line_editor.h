// The line editor every typed input goes through.
#pragma once
#include <string>

// The key that ended the editor: 13 Enter, 27 Esc, 1 PgUp, 2 PgDn.
extern int editKey;
void resetLineEditor();
// What Esc leaves in the edited text.
inline const std::string escText(1, '\x1b');

// Edits text in place at the cursor: one line of up to maxLen columns, or two
// lines of 40 for maxLen over 40. Esc leaves the one-character text Esc.
// With view columns fewer than maxLen, the field is one line of maxLen
// characters that scrolls within those columns.
void editLine(std::string& text, int maxLen, int view = 0);
