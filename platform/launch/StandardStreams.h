#pragma once
// The standard streams as the program found them. A stream its parent left
// closed is opened on /dev/null before anything else is opened, so that no
// file the program opens takes its number: a pipe of its own on 0 would be
// read as input forever, a file on 1 would take the answers.

struct StandardStreams {
    bool inputWasClosed = false;
    bool outputWasClosed = false;
    bool errorWasClosed = false;
};

// Checks descriptors 0, 1 and 2 in turn and opens each closed one on
// /dev/null (best-effort: one that can't be opened stays closed). To be
// called first thing, before any file, pipe or thread is made.
StandardStreams claimStandardStreams();
