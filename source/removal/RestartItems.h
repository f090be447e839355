// What this run could not remove now and left for Windows to remove at the next restart: files and
// folders scheduled for deletion, and services marked for deletion while they still run. The count
// tells the user that a restart finishes the job. Process-wide; safe from any thread.
#pragma once

// One more item that goes only at the next restart.
void countItemRemovedAtRestart();

// How many items this process has left for the next restart so far.
int itemsRemovedAtRestart();
