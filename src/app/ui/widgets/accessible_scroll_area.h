#pragma once

// Gives every scroll area an accessible interface that answers "no child" for an index past its
// children. A reader asks for a child by an index it counted earlier; when a list shrinks and its
// scroll bar hides between the two questions, the toolkit's own interface reads past the end of its
// list and the program crashes. Call it before the first window is shown.
void installScrollAreaAccessible();
