#pragma once
// The program is the subreaper of its child programs: what they leave running when they end
// comes to it, so that their groups can be waited for. Each such orphan is reaped when it
// ends, never left a zombie. The program's own children are left to their owners: the child
// programs registered with the cleanup, and any child in the program's own session (a helper
// forked there waits for itself).

// Reaps every adopted child that has ended; async-signal-safe.
void reapAdoptedChildren();
// From now on every child that ends is looked at (a SIGCHLD handler); installed once.
void reapAdoptedChildrenFromNowOn();
