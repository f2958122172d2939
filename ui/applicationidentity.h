// Who the program is to the desktop: its name and version (the --version line,
// and the class of its windows on X11) and the desktop entry its windows belong
// to (their app id on Wayland), so that a desktop matches them with the launcher.
#pragma once

// Before the application object is made.
void setApplicationIdentity();
