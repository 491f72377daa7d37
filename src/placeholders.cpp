// Placeholders for the commands that have not landed yet. Each one is
// removed from here when its real implementation arrives.
#include "browser/browser.h"
#include "browser/command_shell.h"
#include "browser/deletion.h"
#include "browser/list_box.h"
#include "browser/print.h"
#include "catalog/catalog_dialogs.h"
#include "catalog/rescue_copy.h"
#include "errors/critical_error.h"
#include "scan/read_disks_screen.h"
#include "settings/defaults_file.h"
#include "settings/settings_menu.h"
#include "shell/command_line.h"

// browser (print, deletion, shell)
