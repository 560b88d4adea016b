#pragma once

// N_("Undo"): marks a text for the translation template where it is written, in English, to be
// translated where it is shown (platform::translate). Headers use this alone; code that
// translates includes platform/core/Localization.h, which has the other markers.
#define N_(text) text
// NC_("key", "Delete"): the same for a text whose translation depends on its context (the
// Delete key is "Entf", the Delete button "Löschen"), looked up with translateInContext.
#define NC_(context, text) text
