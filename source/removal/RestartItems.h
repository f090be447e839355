// What this run could not remove now: items left for Windows to remove at the next restart (files and
// folders scheduled for deletion, and services marked for deletion while they still run), and items
// left in place for good because no deletion at restart could be asked for them safely. The counts tell
// the user that a restart finishes the job, or that the log lists what stayed. Process-wide; safe from
// any thread.
#pragma once

// One more item that goes only at the next restart.
void countItemRemovedAtRestart();

// How many items this process has left for the next restart so far.
int itemsRemovedAtRestart();

// One more item that stays where it is: still in use after every try, and not in a place where a
// deletion at restart is safe, or linked to another file.
void countItemLeftInPlace();

// How many items this process has left in place so far.
int itemsLeftInPlace();
