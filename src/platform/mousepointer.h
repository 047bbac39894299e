#pragma once

// The application-wide pointer: 11 shows the busy pointer (once, never
// stacked), 0 restores the default whatever was stacked.
void SetMousePointer(int pointer);
int MousePointer();

// Handles the pending window events, then returns.
void DoEvents();
