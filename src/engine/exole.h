// The OLE functions of the language (category 11): each acts on the OLE object shown by
// the Display or Interaction icon it names; an icon that shows none gives 0 or the empty
// text and nothing is done.
#pragma once

// Registers the rows with the system-function table (program start).
void exole_register();

// Marks the results of OLEGetTrigger, OLEGetTriggerVerb and OLEGetObjectVerbs changed
// (trigger event 17): a display has just made an OLE object.
void exole_mark_results();
