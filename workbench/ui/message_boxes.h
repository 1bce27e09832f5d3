// The program's modal message boxes for `messages::show` and
// `messages::askYesNo`, over the active window with the program's title.
#pragma once

// Makes the message boxes present the model's and the windows' messages.
void InstallMessageBoxes();
