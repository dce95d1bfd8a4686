#pragma once

// Shows the About box (six paragraphs separated by empty lines) and returns
// when it is closed.
void showAboutBox();
